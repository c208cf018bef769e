// The image buffer's pages and the arrangement of cell blocks on them.
#include <gtest/gtest.h>

#include <vector>

#include "Common/AdvObject/ImageBuffer.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/SurfaceCopy.h"
#include "Common/DirectGraphics/Texture.h"

namespace {

using AdvObject::CImageBuffer;
using AdvObject::CRectArrangement;
using AdvObject::SImagePosition;

constexpr HRESULT kNoRoom = MAKE_HRESULT_VALUE(0x80070103);
constexpr HRESULT kTaken = MAKE_HRESULT_VALUE(0x80071392);
constexpr HRESULT kNotFound = MAKE_HRESULT_VALUE(0x80070490);

class ImageBufferTest : public sprite_test::RecordingTest {
 protected:
  // The pages are textures of g_Graphics, so they are given back before the base class takes its
  // own set-up down.
  void TearDown() override {
    buffer.Release();
    RecordingTest::TearDown();
  }
  // Allocates a block and checks where it went.
  WORD Take(DWORD width, DWORD height, SImagePosition* position, DWORD page, WORD x, WORD y) {
    WORD handle = AdvObject::kNoImageHandle;
    EXPECT_EQ(buffer.Allocate(width, height, position, &handle), S_OK);
    EXPECT_EQ(position->page, page);
    EXPECT_EQ(position->cellX, x);
    EXPECT_EQ(position->cellY, y);
    return handle;
  }
  // Reads one 32-bit pixel of a page's system copy, not of its video texture. The pitch counts
  // bytes, so the row is found on a byte pointer before x is applied as a DWORD index. The page
  // must exist.
  DWORD Pixel(DWORD page, UINT x, UINT y) {
    CSTexture* system = buffer.GetPage(page)->system;
    void* bits = nullptr;
    INT pitch = 0;
    EXPECT_EQ(system->Lock(0, nullptr, 0, &bits, &pitch), S_OK);
    const DWORD value = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + y * pitch)[x];
    system->Unlock(0);
    return value;
  }

  CImageBuffer buffer;
};

TEST_F(ImageBufferTest, CreateChecksItsArguments) {
  struct Case {
    DWORD cellSize, perSide, pages;
    HRESULT expected;
  };
  // 101 pages is one more than the largest count used below. 0x80000000 times 2 is 0 in 32 bits,
  // so a check of the product alone would accept it. Three cells per side are refused although 768
  // pixels would fit a 1024 page.
  for (const Case& c :
       {Case{0, 2, 2, E_INVALIDARG}, Case{512, 0, 2, E_INVALIDARG}, Case{512, 2, 0, E_INVALIDARG},
        Case{512, 2, 101, E_INVALIDARG}, Case{512, 11, 2, E_INVALIDARG},
        Case{0x80000000u, 2, 1, E_INVALIDARG}, Case{256, 3, 1, E_INVALIDARG}}) {
    // Folds the case into one number for the failure message: 512, 2 and 101 give 512000 + 20 +
    // 101 = 512121.
    SCOPED_TRACE(c.cellSize * 1000 + c.perSide * 10 + c.pages);
    EXPECT_EQ(buffer.Create(&g_Graphics, c.cellSize, c.perSide, c.pages), c.expected);
    EXPECT_FALSE(buffer.IsCreated());
  }
  EXPECT_EQ(buffer.Create(nullptr, 512, 2, 2), E_INVALIDARG);
  ASSERT_EQ(buffer.Create(&g_Graphics, 300, 2, 2), S_OK);  // 600 px -> 1024 px pages
  EXPECT_EQ(buffer.GetPage(1)->video->GsGetWidth(), 1024u);
  EXPECT_EQ(buffer.GetPage(1)->video->GetSource(), buffer.GetPage(1)->system);
  // Two pages of 2 by 2 cells.
  EXPECT_EQ(buffer.GetTotalCells(), 8u);
  const UINT textures = g_Graphics.GetTextureCount();
  buffer.Release();
  // The count falls by one for each of the two pages, although a page has both a system and a
  // video texture.
  EXPECT_EQ(g_Graphics.GetTextureCount(), textures - 2);
  EXPECT_FALSE(buffer.IsCreated());
}

TEST_F(ImageBufferTest, HalfPagesFillColumnsThenWholePagesTakeAPage) {
  ASSERT_EQ(buffer.Create(&g_Graphics, 512, 2, 2), S_OK);
  SImagePosition a, b, c, d;
  // With 512-pixel cells, a width of 300 takes one column and a height of 576 takes both rows, so
  // the block fills half a page.
  const WORD first = Take(300, 576, &a, 0, 0, 0);
  Take(300, 576, &b, 0, 1, 0);
  // A width of 1024 needs both columns. Page 0 has none left, so the block goes to page 1 and the
  // buffer is full.
  Take(1024, 576, &c, 1, 0, 0);
  WORD none = 0;
  EXPECT_EQ(buffer.Allocate(1, 1, &d, &none), kNoRoom);

  CVTexture* texture = nullptr;
  RECT rect{};
  ASSERT_EQ(buffer.GetImage(first, &texture, &rect), S_OK);
  EXPECT_EQ(texture, buffer.GetPage(0)->video);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  // The rectangle covers the cells taken, 512 by 1024, and not the 300 by 576 that was asked for.
  EXPECT_EQ(rect.right, 512);
  EXPECT_EQ(rect.bottom, 1024);
  EXPECT_EQ(buffer.GetImage(77, &texture, &rect), kNotFound);

  // Height 1 to 512 still takes two cells down; freeing gives the place back.
  EXPECT_EQ(buffer.Free(first), S_OK);
  // Freeing a handle twice, or freeing kNoImageHandle, still answers S_OK here, whereas
  // CRectArrangement::Free answers S_FALSE for a handle that is not in use.
  EXPECT_EQ(buffer.Free(first), S_OK);
  EXPECT_EQ(buffer.Free(AdvObject::kNoImageHandle), S_OK);
  Take(1, 1, &d, 0, 0, 0);
  // Wider than a page, or more than two cells down: refused.
  EXPECT_EQ(buffer.Allocate(1025, 10, &d, &none), E_INVALIDARG);
  EXPECT_EQ(buffer.Allocate(10, 1025, &d, &none), E_INVALIDARG);
  EXPECT_EQ(buffer.Allocate(10, 10, nullptr, &none), E_INVALIDARG);
}

TEST_F(ImageBufferTest, AWholePageMovesAHalfBlockOntoAnEarlierPage) {
  ASSERT_EQ(buffer.Create(&g_Graphics, 512, 2, 2), S_OK);
  // The buffer keeps the address of each position it is given and writes to it again when it moves
  // the block, so these must live as long as their blocks do.
  SImagePosition onPage0, onPage1, whole;
  Take(512, 1024, &onPage0, 0, 0, 0);
  Take(512, 1024, &onPage1, 0, 1, 0);
  // Free column 1 of page 0 again and put the second picture on page 1.
  WORD handle = 0;
  ASSERT_EQ(buffer.GetArrangement()->Query(1, nullptr, nullptr, nullptr, nullptr), S_OK);
  // The second block got handle 1, which the query above confirms before it is freed.
  buffer.Free(1);
  onPage1 = SImagePosition{1, 0, 0};
  ASSERT_EQ(buffer.AllocateAt(512, 1024, &onPage1, &handle), S_OK);
  // Mark the moving picture's pixels on page 1.
  ASSERT_EQ(FillTextureRect(buffer.GetPage(1)->system, 0x0000FF, 0xFF, nullptr), S_OK);

  // Neither page is empty, but page 0 has column 1 free. The block on page 1 moves there, and the
  // whole page 1 goes to the new picture.
  Take(1024, 1024, &whole, 1, 0, 0);
  EXPECT_EQ(onPage1.page, 0u);
  EXPECT_EQ(onPage1.cellX, 1);
  EXPECT_EQ(onPage1.cellY, 0);
  DWORD page = 9, x = 9, y = 9;
  ASSERT_EQ(buffer.GetArrangement()->Query(handle, nullptr, &page, &x, &y), S_OK);
  EXPECT_EQ(page, 0u);
  EXPECT_EQ(x, 1u);
  // x 600 lies in column 1 (512 to 1023), where the moved block went; x 100 lies in column 0,
  // which must keep its own pixels.
  EXPECT_EQ(Pixel(0, 600, 900), 0xFFFF0000u);  // the pixels went along
  EXPECT_NE(Pixel(0, 100, 900), 0xFFFF0000u);
  // Nothing left to move: the next whole page finds no room.
  SImagePosition more;
  WORD none = 0;
  EXPECT_EQ(buffer.Allocate(1024, 1024, &more, &none), kNoRoom);
}

TEST_F(ImageBufferTest, HandlesRunOutBeforeCells) {
  ASSERT_EQ(buffer.Create(&g_Graphics, 8, 2, 100), S_OK);  // small pages: 100 of them
  // Sized once up front: growing the vector would move positions whose addresses the buffer has
  // kept.
  std::vector<SImagePosition> positions(101);
  WORD handle = 0;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(buffer.Allocate(8, 8, &positions[i], &handle), S_OK);
  EXPECT_EQ(handle, 99);
  // Two half-page blocks fit on a page, so block 99 lands on page 99 / 2 = 49. The next request
  // fails with 50 pages still empty, because the handles 0 to 99 are used up.
  EXPECT_EQ(positions[99].page, 49u);
  EXPECT_EQ(buffer.Allocate(8, 8, &positions[100], &handle), kNoRoom);
}

TEST_F(ImageBufferTest, WantedPlacesAreCheckedBeforeUse) {
  ASSERT_EQ(buffer.Create(&g_Graphics, 512, 2, 2), S_OK);
  SImagePosition held{1, 0, 0};
  WORD handle = 0;
  ASSERT_EQ(buffer.AllocateAt(1024, 1024, &held, &handle), S_OK);
  // Column 1 of page 1 belongs to the whole-page block held above, which starts in column 0.
  SImagePosition wanted{1, 1, 0};
  EXPECT_EQ(buffer.AllocateAt(300, 600, &wanted, &handle), kTaken);
  // Places read from a save may lie anywhere: refused before a cell is read.
  for (const SImagePosition& bad :
       {SImagePosition{2, 0, 0}, SImagePosition{0xFFFFFFFFu, 0, 0}, SImagePosition{0, 2, 0},
        SImagePosition{0, 0, 1}, SImagePosition{0, 0xFFFF, 0xFFFF}}) {
    SImagePosition copy = bad;
    EXPECT_EQ(buffer.AllocateAt(300, 600, &copy, &handle), E_INVALIDARG);
  }
  // Two columns starting at column 1 would end beyond the page.
  SImagePosition whole{0, 1, 0};
  EXPECT_EQ(buffer.AllocateAt(1024, 1024, &whole, &handle), E_INVALIDARG);
}

TEST_F(ImageBufferTest, VideoPagesAreReleasedAndRestoredTogether) {
  ASSERT_EQ(buffer.Create(&g_Graphics, 512, 2, 2), S_OK);
  // This only files the requests; the textures are let go when g_Graphics processes them.
  ASSERT_EQ(buffer.ReleaseVideoPages(), S_OK);
  for (DWORD page = 0; page < 2; ++page)
    EXPECT_TRUE(buffer.GetPage(page)->video->IsReleaseRequested());
  ASSERT_EQ(g_Graphics.ProcessReleaseRequests(), S_OK);
  EXPECT_TRUE(buffer.GetPage(1)->video->IsReleased());
  ASSERT_EQ(buffer.RestoreVideoPages(), S_OK);
  EXPECT_FALSE(buffer.GetPage(1)->video->IsReleased());
  EXPECT_NE(buffer.GetPage(1)->video->GetD3DTexture(), nullptr);
}

TEST(RectArrangementTest, ServesOnlyHalfAndWholePages) {
  CRectArrangement arrangement;
  EXPECT_EQ(arrangement.Create(2, 3, 3), E_INVALIDARG);
  EXPECT_EQ(arrangement.Create(0, 2, 2), E_INVALIDARG);
  ASSERT_EQ(arrangement.Create(1, 2, 2), S_OK);
  SImagePosition position;
  WORD handle = 0;
  // A single cell is not served here. The image buffer gets by because it takes two rows even for
  // a block one pixel high.
  EXPECT_EQ(arrangement.Allocate(1, 1, &position, &handle), E_NOTIMPL);
  EXPECT_EQ(arrangement.PlaceAt(0, 0, 0, 2, 1, &position, &handle), E_NOTIMPL);
  EXPECT_EQ(arrangement.Free(3), S_FALSE);
  // Places outside the arrangement count as not free instead of failing: page 1 of a single page,
  // then two columns starting at column 1.
  EXPECT_FALSE(arrangement.IsFree(1, 0, 0, 1, 2));
  EXPECT_FALSE(arrangement.IsFree(0, 1, 0, 2, 2));
  ASSERT_EQ(arrangement.PlaceAt(0, 1, 0, 1, 2, &position, &handle), S_OK);
  EXPECT_TRUE(arrangement.IsFree(0, 0, 0, 1, 2));
  EXPECT_FALSE(arrangement.IsFree(0, 0, 0, 2, 2));
  const AdvObject::SCellRecord* cell = nullptr;
  ASSERT_EQ(arrangement.Query(handle, &cell, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(cell->width, 1);
  EXPECT_EQ(cell->height, 2);
  EXPECT_EQ(arrangement.Free(handle), S_OK);
  EXPECT_EQ(arrangement.Query(handle, &cell, nullptr, nullptr, nullptr), kNotFound);
}

}  // namespace
