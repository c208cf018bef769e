// CPng: a whole picture in memory, saved to and loaded from files, with the
// row progress and the data hook that sees every block of file bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lib/user/gaf004/Png.h"
#include "support/TempDir.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

namespace {

// Gathers the progress calls of one save or load: rows keeps the row numbers in call order, height
// the value of the latest call.
struct Rows {
  std::vector<UINT> rows;
  UINT height = 0;
};

// The data pointer must be the Rows passed next to the callback. Save and load both run to their
// last row while this returns 0.
UINT CountRow(UINT row, UINT height, void* data) {
  Rows* r = static_cast<Rows*>(data);
  r->rows.push_back(row);
  r->height = height;
  return 0;
}

// Scrambles each byte by its offset from the picture's start.
void XorByOffset(BYTE* bytes, UINT length, UINT offset, void*) {
  // XOR undoes itself, so the same hook serves saving and loading. The key depends on the offset
  // alone, which makes the block sizes irrelevant: offset 1 gives 8, offset 37 gives 260, cut to
  // 4.
  for (UINT i = 0; i < length; ++i) bytes[i] ^= static_cast<BYTE>((offset + i) * 7 + 1);
}

// Needs a picture from Create. Covers the whole buffer, pitch times height, and wraps at 256: byte
// 20 gets 260, stored as 4.
void Fill(CPng& png) {
  BYTE* p = png.GetPixels();
  for (UINT i = 0; i < png.GetPitch() * png.GetHeight(); ++i) p[i] = static_cast<BYTE>(i * 13);
}

TEST(PngPictureTest, SavesAndLoadsThroughTheHook) {
  kptest::TempDir dir;
  const std::string path = dir.enginePath() + "picture.bin";
  CPng png;
  ASSERT_EQ(png.Create(5, 3), IMAGE_OK);
  // Five pixels of 4 bytes each.
  EXPECT_EQ(png.GetPitch(), 20u);
  EXPECT_EQ(png.GetFormat(), CPNG_FORMAT_RGBA8);
  Fill(png);
  // 20 bytes a row times 3 rows. The copy is taken before saving, so it also stands apart from
  // anything the save does to the buffer.
  const std::vector<BYTE> original(png.GetPixels(), png.GetPixels() + 60);
  Rows saved;
  ASSERT_EQ(png.SaveToFile(path.c_str(), nullptr, CountRow, &saved, XorByOffset, nullptr),
            IMAGE_OK);
  EXPECT_EQ(saved.rows, (std::vector<UINT>{0, 1, 2}));
  // A PNG file has "PNG" at bytes 1 to 3. The keys there are 8, 15 and 22, which turn it into
  // "XAQ".
  EXPECT_NE(dir.read("picture.bin").substr(1, 3), "PNG");  // the file is scrambled

  CPng loaded;
  Rows read;
  ASSERT_EQ(loaded.LoadFromFile(path.c_str(), CountRow, &read, XorByOffset, nullptr), IMAGE_OK);
  EXPECT_EQ(read.rows, (std::vector<UINT>{0, 1, 2}));
  EXPECT_EQ(read.height, 3u);
  // Asserted, because the comparison below reads 60 bytes from the loaded buffer.
  ASSERT_EQ(loaded.GetWidth(), 5u);
  ASSERT_EQ(loaded.GetHeight(), 3u);
  EXPECT_EQ(std::vector<BYTE>(loaded.GetPixels(), loaded.GetPixels() + 60), original);

  CPng plain;
  // Without the hook the scrambled signature reaches the loader as it is. The failed load leaves
  // no pixel buffer behind.
  EXPECT_EQ(plain.LoadFromFile(path.c_str(), nullptr, nullptr, nullptr, nullptr),
            IMAGE_E_BROKEN_DATA);
  EXPECT_EQ(plain.GetPixels(), nullptr);
}

TEST(PngPictureTest, FormatsRectanglesAndOffsets) {
  kptest::TempDir dir;
  CPng png;
  ASSERT_EQ(png.Create(6, 4), IMAGE_OK);
  Fill(png);
  // Sets what the file will hold; the picture in memory keeps 4 bytes a pixel, as the comparison
  // below relies on.
  ASSERT_EQ(png.SetFormat(CPNG_FORMAT_GRAY8), IMAGE_OK);
  const RECT rect{-5, 1, 3, 99};  // clipped to 0, 1, 3, 4
  // Save after 10 bytes of something else: the picture starts where the file is.
  const std::string path = dir.enginePath() + "gray.bin";
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, "0123456789", 10, &written, nullptr);
  ASSERT_EQ(png.SaveToHandle(h, &rect, nullptr, nullptr, nullptr, nullptr, 0), IMAGE_OK);
  CloseHandle(h);

  h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  // Steps over the ten digits, since loading begins at the handle's current position.
  SetFilePointer(h, 10, nullptr, FILE_BEGIN);
  CPng loaded;
  ASSERT_EQ(loaded.LoadFromHandle(h, nullptr, nullptr, nullptr, nullptr, 0), IMAGE_OK);
  CloseHandle(h);
  EXPECT_EQ(loaded.GetFormat(), CPNG_FORMAT_GRAY8);
  ASSERT_EQ(loaded.GetWidth(), 3u);
  ASSERT_EQ(loaded.GetHeight(), 3u);
  for (UINT y = 0; y < 3; ++y) {
    for (UINT x = 0; x < 3; ++x) {
      // Source rows are 6 * 4 = 24 bytes and the saved part starts at row 1; loaded rows are 3 * 4
      // = 12. For x = 2, y = 1 this compares byte 56 with byte 20.
      const BYTE gray = png.GetPixels()[(y + 1) * 24 + x * 4];  // the red byte
      const BYTE* p = loaded.GetPixels() + y * 12 + x * 4;
      EXPECT_EQ(p[0], gray);
      EXPECT_EQ(p[1], gray);
      // The gray file carries no alpha, so loaded pixels are opaque.
      EXPECT_EQ(p[3], 255);
    }
  }
  // Nothing of this rectangle lies inside the 6 x 4 picture. The refused save leaves the pixels in
  // memory.
  const RECT outside{10, 10, 20, 20};
  EXPECT_EQ(png.SaveToFile(path.c_str(), &outside, nullptr, nullptr, nullptr, nullptr),
            IMAGE_E_EMPTY_RECT);
  EXPECT_NE(png.GetPixels(), nullptr);
}

TEST(PngPictureTest, Failures) {
  kptest::TempDir dir;
  CPng png;
  EXPECT_EQ(png.Create(0, 5), IMAGE_E_INVALIDARG);
  EXPECT_EQ(png.SetFormat(4), IMAGE_E_INVALIDARG);
  const std::string path = dir.enginePath() + "none.png";
  EXPECT_EQ(png.SaveToFile(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr),
            IMAGE_E_NO_PIXELS);
  // The same path as the refused save above, so this also shows that the save created no file.
  EXPECT_EQ(png.LoadFromFile(path.c_str(), nullptr, nullptr, nullptr, nullptr),
            IMAGE_E_OPEN_FAILED);
  ASSERT_EQ(png.Create(2, 2), IMAGE_OK);
  const std::string folder = dir.enginePath() + "missing\\x.png";
  EXPECT_EQ(png.SaveToFile(folder.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr),
            IMAGE_E_OPEN_FAILED);
  png.Release();
  EXPECT_EQ(png.GetWidth(), 0u);
  EXPECT_EQ(png.GetPixels(), nullptr);
}

}  // namespace
