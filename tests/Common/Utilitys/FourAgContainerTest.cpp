// ".4ag" picture containers: names and numbering, the content-id check, size,
// origin and tag queries, loading into textures, mosaic information and
// texture arrays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Utilitys/FourAgContainer.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/user/gaf004/MosaicArea.h"
#include "support/CutMember.h"

using namespace pictest;

namespace {

// Expected here for a missing origin record, for mosaic data that is unsupported or too long, and
// for an impossible picture count.
constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049Cu);
// The container was readable but no tag matched, unlike E_FAIL for a container that is refused.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490u);
// Fills a texture before a load, so a texel that still holds it was not written.
constexpr DWORD kSentinel = 0x0BADF00Du;

class FourAgContainerTest : public PictureTest {
 protected:
  // The name serves both as the file name and as the name the container is built for. The two must
  // agree, since the key for opening a container comes from its name.
  std::string Write4ag(const std::string& name, const std::vector<SPictureSpec>& pictures,
                       const char* contentId = k4agGenericContentId) {
    return Write(name, Build4ag(name.c_str(), pictures, contentId));
  }
};

TEST_F(FourAgContainerTest, NamesOfNumberedPictures) {
  struct Case {
    UINT number;
    const char* bg;
    const char* bu;
    UINT index;
  };
  // A container holds 512 pictures, so the number splits into file and index by division: 511 is
  // the last of file 0, 512 is index 0 of file 1, and 5 * 512 + 77 = 2637 is index 77 of file 5.
  for (const Case& c :
       {Case{0, "bg0000.4ag", "bu0000.4ag", 0}, Case{511, "bg0000.4ag", "bu0000.4ag", 511},
        Case{512, "bg0001.4ag", "bu0001.4ag", 0},
        Case{5 * 512 + 77, "bg0005.4ag", "bu0005.4ag", 77}}) {
    char name[MAX_PATH];
    UINT index = 9999;
    ASSERT_EQ(MakeBgFileName(name, sizeof name, &index, c.number), S_OK);
    EXPECT_STREQ(name, c.bg);
    EXPECT_EQ(index, c.index);
    ASSERT_EQ(MakeBustupFileName(name, sizeof name, &index, c.number), S_OK);
    EXPECT_STREQ(name, c.bu);
    ASSERT_EQ(MakeBustupPath(name, sizeof name, &index, c.number), S_OK);
    EXPECT_EQ(std::string(name), Path(c.bu));
  }
  // "bg0000.4ag" needs 11 bytes with its terminator, so 8 are too few even without a folder in
  // front.
  char tiny[8];
  EXPECT_TRUE(FAILED(MakeBgPath(tiny, sizeof tiny, nullptr, 0)));

  EXPECT_TRUE(IsKnown4agContentId("generic"));
  EXPECT_TRUE(IsKnown4agContentId(k4agProductContentId));
  // The content id is compared with case, and null counts as unknown.
  EXPECT_FALSE(IsKnown4agContentId("Generic"));
  EXPECT_FALSE(IsKnown4agContentId(nullptr));
}

// Script ids start at 1 and picture numbers at 0, so id 513 and number 512 name the same picture.
// An id of 0 has no picture.
TEST_F(FourAgContainerTest, ScriptIdsMapToContainerAndIndex) {
  // bg0000.4ag holds ids 1 to 512, bg0001.4ag begins with id 513.
  std::vector<SPictureSpec> first;
  // Sizes vary with the index so that a wrong index shows: id 7 is i = 6, which gives width 1 + 6
  // % 5 = 2 and height 1 + 6 / 128 = 1.
  for (UINT i = 0; i < 512; ++i) first.push_back(Picture(1 + i % 5, 1 + i / 128));
  // A size of its own for the last slot shows that id 512 still belongs to the first container.
  first[511] = Picture(9, 7);
  Write4ag("bg0000.4ag", first);
  Write4ag("bg0001.4ag", {Picture(11, 3)});

  struct Case {
    UINT id;
    bool ok;
    UINT width;
    UINT height;
  };
  // Id 514 falls in bg0001.4ag behind its only picture, while 1025 would need a third container,
  // since (1025 - 1) / 512 = 2. Both fail and leave the size at 0.
  for (const Case& c :
       {Case{0, false, 0, 0}, Case{1, true, 1, 1}, Case{7, true, 2, 1}, Case{512, true, 9, 7},
        Case{513, true, 11, 3}, Case{514, false, 0, 0}, Case{1025, false, 0, 0}}) {
    SCOPED_TRACE(c.id);
    UINT size[2] = {0, 0};
    EXPECT_EQ(GetBgImageSize(c.id, size), c.ok);
    EXPECT_EQ(size[0], c.width);
    EXPECT_EQ(size[1], c.height);
  }

  // Picture number 512 (script id 513) is index 0 of bg0001.4ag.
  CSTexture texture;
  UINT size[2] = {0, 0};
  ASSERT_EQ(LoadBgTexture(&texture, 512, true, size, nullptr, nullptr), S_OK);
  EXPECT_EQ(size[0], 11u);
  // The texture edge is the picture's longer side rounded up to a power of two, 11 to 16. The size
  // output keeps the picture's own 11.
  EXPECT_EQ(texture.GsGetWidth(), 16u);
  // Rows are 16 texels apart, not 11, so this is texel (10, 2), the last pixel of the 11 x 3
  // picture.
  EXPECT_EQ(ReadTexture32(&texture)[2 * 16 + 10], ColourArgb(10, 2));
  EXPECT_EQ(LoadBgTexture(nullptr, 0, true, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(FourAgContainerTest, UnknownContentIdFailsEveryQueryAndLoad) {
  // Only the content id is wrong here; the name and the picture are valid, so each E_FAIL below
  // comes from the id check.
  Write4ag("bg0000.4ag", {Picture(4, 4)}, "someone-else");
  UINT size[2];
  LONG origin[2];
  UINT index;
  CSTexture texture;
  EXPECT_EQ(Read4agImageSize("bg0000.4ag", 0, size), E_FAIL);
  EXPECT_EQ(Read4agOrigin(origin, "bg0000.4ag", 0, nullptr, 0), E_FAIL);
  EXPECT_EQ(Find4agPicture(&index, "bg0000.4ag", "x.png", false, nullptr, 0), E_FAIL);
  EXPECT_EQ(Load4agTextureFromFile(&texture, size, "bg0000.4ag", 0, true, 0, 0, D3DFMT_UNKNOWN,
                                   nullptr, 0),
            E_FAIL);
  EXPECT_EQ(texture.GetD3DTexture(), nullptr);
  CEsMosaicArea area;
  ASSERT_EQ(area.Create(4, 1024, 576), MOSAIC_OK);
  // Drops a failure noted by the calls above, so that the path taken below belongs to this read.
  LetDataFileFailurePass();
  EXPECT_EQ(Read4agMosaicInfoFromFile(Path("bg0000.4ag").c_str(), 0, nullptr, 0, &area), E_FAIL);
  // The container that could not be read is named with its failure.
  EXPECT_EQ(TakeDataFileFailure(E_FAIL).path, Path("bg0000.4ag"));
  CSTextureArray array;
  CRWFile file;
  ASSERT_EQ(file.Open(Path("bg0000.4ag").c_str(), true, false, false), S_OK);
  EXPECT_EQ(array.LoadFromFile(&file, "bg0000.4ag", nullptr, nullptr), E_FAIL);
  EXPECT_FALSE(GetBgImageSize(1, nullptr));

  // The product's own id is accepted like "generic".
  Write4ag("bg0001.4ag", {Picture(4, 5)}, k4agProductContentId);
  EXPECT_EQ(Read4agImageSize("bg0001.4ag", 0, size), S_OK);
  EXPECT_EQ(size[1], 5u);
}

TEST_F(FourAgContainerTest, OriginsOfCharacterPictures) {
  SPictureSpec withOrigin = Picture(6, 8);
  withOrigin.origin = true;
  withOrigin.originX = -12;
  withOrigin.originY = 345;
  Write4ag("bu0000.4ag", {withOrigin, Picture(3, 3)});

  LONG origin[2] = {0, 0};
  ASSERT_EQ(Read4agOrigin(origin, "bu0000.4ag", 0, nullptr, 0), S_OK);
  EXPECT_EQ(origin[0], -12);
  EXPECT_EQ(origin[1], 345);
  // The second picture is intact but carries no origin record, which counts as broken data when
  // the origin is asked for.
  EXPECT_EQ(Read4agOrigin(origin, "bu0000.4ag", 1, nullptr, 0), kBroken);
  UINT size[2] = {0, 0};
  // This query takes an id starting at 1, while LoadBustupTexture below takes a number starting at
  // 0. The flag demands an origin record: picture 2 fails with it and gives its size without it.
  EXPECT_TRUE(GetBustupImageSize(1, true, size));
  EXPECT_EQ(size[0], 6u);
  EXPECT_FALSE(GetBustupImageSize(2, true, size));
  EXPECT_TRUE(GetBustupImageSize(2, false, size));
  EXPECT_EQ(size[0], 3u);
  EXPECT_FALSE(GetBustupImageSize(0, false, size));
  // The picture itself still decodes with the record after its stream.
  CSTexture texture;
  ASSERT_EQ(LoadBustupTexture(&texture, 0, true, nullptr, nullptr, nullptr), S_OK);
  // The 6 x 8 picture lies in an 8 x 8 texture, so index 7 * 8 + 5 is its last pixel.
  EXPECT_EQ(ReadTexture32(&texture)[7 * 8 + 5], ColourArgb(5, 7));

  // A container made by the gaf4 tool, with the record at a handle position.
  Write("face.png", MakePng(10, 12));
  ASSERT_EQ(
      kptest::RunTool("gaf4 create " + (m_dir.path() / "bu0001.4ag").string() + " --origin 40,-3 " +
                      (m_dir.path() / "face.png").string() + " >/dev/null 2>&1"),
      0);
  // Three bytes in front move the container to offset 3. The read must count from the handle's
  // position, because offsets taken from the start of the file would be wrong by 3.
  const std::string bytes = "pad" + m_dir.read("bu0001.4ag");
  HANDLE h = OpenRead(Write("packed.bin", bytes));
  SetFilePointer(h, 3, nullptr, FILE_BEGIN);
  ASSERT_EQ(Read4agOriginFromHandle(origin, h, "bu0001.4ag", 0, nullptr, 0), S_OK);
  EXPECT_EQ(origin[0], 40);
  EXPECT_EQ(origin[1], -3);
  CloseHandle(h);
}

TEST_F(FourAgContainerTest, SizeQueryLeavesTheHandleWhereItWas) {
  const std::vector<BYTE> container = Build4ag("bg0007.4ag", {Picture(30, 20), Picture(5, 9)});
  // Ten digits in front, so the container starts at offset 10 of the file.
  std::string bytes = "0123456789";
  bytes.append(container.begin(), container.end());
  HANDLE h = OpenRead(Write("inside.bin", bytes));
  SetFilePointer(h, 10, nullptr, FILE_BEGIN);
  UINT size[2] = {0, 0};
  // A folder and capital letters in the name do not matter: the container was built as
  // "bg0007.4ag" and still opens.
  ASSERT_EQ(Read4agImageSizeFromHandle(h, "D:\\Game\\BG0007.4AG", 1, size), S_OK);
  EXPECT_EQ(size[0], 5u);
  EXPECT_EQ(size[1], 9u);
  // The query puts the position back, so a caller can load from the same handle without seeking.
  EXPECT_EQ(HandlePosition(h), 10u);
  // The open key comes from the name: another name cannot open it.
  EXPECT_TRUE(FAILED(Read4agImageSizeFromHandle(h, "bg0008.4ag", 0, size)));
  EXPECT_EQ(Read4agImageSizeFromHandle(INVALID_HANDLE_VALUE, "x", 0, size), E_INVALIDARG);
  EXPECT_EQ(Read4agImageSizeFromHandle(h, "x", 0, nullptr), E_INVALIDARG);
  CloseHandle(h);
}

TEST_F(FourAgContainerTest, FindsPicturesByTheirFileTag) {
  // A picture without a tag comes first, so the search has to pass over it and still count it in
  // the index.
  SPictureSpec untagged = Picture(2, 2);
  SPictureSpec other = Picture(2, 2);
  other.tags = {"D:\\work\\other.png"};
  SPictureSpec face = Picture(2, 2);
  face.tags = {"D:\\work\\face01.PNG"};
  SPictureSpec rain = Picture(2, 2);
  rain.tags = {"D:\\work\\\x89\x4A.png"};  // 雨: its trail byte is 'J'
  Write4ag("sys.4ag", {untagged, other, face, rain});

  struct Case {
    const char* text;
    bool wholeTag;
    HRESULT expected;
    UINT index;
  };
  // Without wholeTag the text is compared with the file name at the end of the tag; with it, the
  // folder must be given too. Letters match in either case, but a trail byte must match exactly:
  // 0x4A and 0x6A differ just as 'J' and 'j' do, and folding them would confuse two different
  // characters.
  for (const Case& c :
       {Case{"Face01.png", false, S_OK, 2}, Case{"other.PNG", false, S_OK, 1},
        Case{"Face01.png", true, kNotFound, 0}, Case{"d:\\WORK\\face01.png", true, S_OK, 2},
        Case{"face02.png", false, kNotFound, 0}, Case{"\x89\x4A.PNG", false, S_OK, 3},
        Case{"\x89\x6A.png", false, kNotFound, 0}}) {  // 泳: trail 'j'
    SCOPED_TRACE(c.text);
    UINT index = 77;
    EXPECT_EQ(Find4agPicture(&index, "sys.4ag", c.text, c.wholeTag, nullptr, 0), c.expected);
    if (SUCCEEDED(c.expected)) {
      EXPECT_EQ(index, c.index);
    }
  }
  UINT index;
  // A name that leads out of the folder has an error of its own, different from a container that
  // is absent.
  EXPECT_EQ(Find4agPicture(&index, "..\\sys.4ag", "x", false, nullptr, 0), E_ACCESSDENIED);
  EXPECT_TRUE(FAILED(Find4agPicture(&index, "none.4ag", "x", false, nullptr, 0)));
}

TEST_F(FourAgContainerTest, LoadIntoExistingOrCreatedTexture) {
  Write4ag("sys.4ag", {Picture(256, 256), Picture(300, 200)});
  BYTE key[k4agKeyBufferSize];
  // Load4agIntoTexture wants the key from its caller, whereas Load4agTexture also accepts none and
  // works from the name.
  const UINT keyLength = Derive4agKeyFromPath("sys.4ag", key);
  HANDLE h = OpenRead(Path("sys.4ag"));

  CSTexture texture;
  ASSERT_EQ(texture.Create(&g_Graphics, 256, D3DFMT_A8R8G8B8), S_OK);
  // Exactly as large as the picture at (0, 0) fits; one pixel further does not.
  FillTexture32(&texture, kSentinel);
  // At x = 1 the picture would end at 1 + 256 = 257, beyond the edge of 256. The load must refuse
  // before it writes, so the sentinel has to survive in the whole texture.
  EXPECT_EQ(Load4agIntoTexture(&texture, nullptr, h, 0, false, 1, 0, D3DFMT_UNKNOWN, "sys.4ag", key,
                               keyLength, nullptr),
            E_FAIL);
  for (DWORD p : ReadTexture32(&texture)) ASSERT_EQ(p, kSentinel);
  // The container is read from the handle's current position and a load may move it, so the handle
  // is rewound before the next one.
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  UINT size[2] = {0, 0};
  ASSERT_EQ(Load4agIntoTexture(&texture, size, h, 0, false, 0, 0, D3DFMT_UNKNOWN, "sys.4ag", key,
                               keyLength, nullptr),
            S_OK);
  EXPECT_EQ(size[0], 256u);
  EXPECT_EQ(ReadTexture32(&texture)[255 * 256 + 255], ColourArgb(255, 255));

  // At (100, 50) of a larger texture.
  CSTexture large;
  ASSERT_EQ(large.Create(&g_Graphics, 512, D3DFMT_A8R8G8B8), S_OK);
  FillTexture32(&large, kSentinel);
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  CGaf004Loader loader;
  ASSERT_EQ(Load4agIntoTexture(&large, nullptr, h, 0, false, 100, 50, D3DFMT_UNKNOWN, "sys.4ag",
                               key, keyLength, &loader),
            S_OK);
  EXPECT_FALSE(loader.IsOpen());  // a given loader is closed at the end
  // The picture covers x from 100 to 355 and y from 50 to 305. The first two checks read its
  // opposite corners; the other three read texels just outside, which must keep the sentinel.
  std::vector<DWORD> pixels = ReadTexture32(&large);
  EXPECT_EQ(pixels[50 * 512 + 100], ColourArgb(0, 0));
  EXPECT_EQ(pixels[305 * 512 + 355], ColourArgb(255, 255));
  EXPECT_EQ(pixels[50 * 512 + 99], kSentinel);
  EXPECT_EQ(pixels[49 * 512 + 100], kSentinel);
  EXPECT_EQ(pixels[306 * 512 + 356], kSentinel);

  // With the create flag: a power-of-two square, the picture at (0, 0).
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  // The position (7, 7) has no effect when the texture is created. The edge becomes 512, the next
  // power of two above 300, and the former contents of the object are replaced.
  ASSERT_EQ(Load4agTexture(&large, size, h, 1, true, 7, 7, D3DFMT_UNKNOWN, "sys.4ag", nullptr, 0),
            S_OK);
  EXPECT_EQ(large.GsGetWidth(), 512u);
  EXPECT_EQ(size[0], 300u);
  EXPECT_EQ(size[1], 200u);
  pixels = ReadTexture32(&large);
  EXPECT_EQ(pixels[0], ColourArgb(0, 0));
  EXPECT_EQ(pixels[199 * 512 + 299], ColourArgb(299, 199));

  // A failure before anything was made leaves the caller's texture alone.
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  // The container has two pictures, so index 2 does not exist.
  EXPECT_TRUE(FAILED(
      Load4agTexture(&large, size, h, 2, true, 0, 0, D3DFMT_UNKNOWN, "sys.4ag", nullptr, 0)));
  EXPECT_NE(large.GetD3DTexture(), nullptr);
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  // A negative position is a bad argument, unlike one that is merely too far right, which gives
  // E_FAIL above.
  EXPECT_EQ(Load4agIntoTexture(&texture, nullptr, h, 0, false, -1, 0, D3DFMT_UNKNOWN, "sys.4ag",
                               key, keyLength, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(Load4agIntoTexture(&texture, nullptr, h, 0, false, 0, 0, D3DFMT_UNKNOWN, "sys.4ag",
                               nullptr, 0, nullptr),
            E_INVALIDARG);
  CloseHandle(h);

  // A broken picture stream into a created texture releases it.
  SPictureSpec broken = Picture(16, 16);
  broken.broken = true;
  Write4ag("bad.4ag", {broken});
  CSTexture made;
  EXPECT_TRUE(FAILED(Load4agTextureFromFile(&made, nullptr, "bad.4ag", 0, true, 0, 0,
                                            D3DFMT_UNKNOWN, nullptr, 0)));
  EXPECT_EQ(made.GetD3DTexture(), nullptr);
}

TEST_F(FourAgContainerTest, PicturesBeyondTheLargestTextureEdgeAreRefusedBeforeCreating) {
  // The recording device takes textures of up to 8192 texels a side.
  Write4ag("wide.4ag", {Picture(8193, 1), Picture(1, 8193)});
  D3D9Recorder* recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
  // Each picture is one texel over the limit in a single direction, so width and height must both
  // be checked.
  ASSERT_NE(recorder, nullptr);
  // Forgets creations made before this point; otherwise the empty list expected at the end would
  // prove nothing.
  recorder->ClearCalls();
  for (UINT index : {0u, 1u}) {
    CSTexture texture;
    EXPECT_EQ(Load4agTextureFromFile(&texture, nullptr, "wide.4ag", index, true, 0, 0,
                                     D3DFMT_UNKNOWN, nullptr, 0),
              HRESULT_FROM_WIN32(ERROR_INVALID_DATA))
        << index;
  }
  CRWFile file;
  ASSERT_EQ(file.Open(Path("wide.4ag").c_str(), true, false, false), S_OK);
  CSTextureArray array;
  EXPECT_EQ(array.LoadFromFile(&file, "wide.4ag", nullptr, nullptr),
            HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
  EXPECT_EQ(array.GetCount(), 0u);
  EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::CreateTexture).empty());
}

// Separates two kinds of failure: bytes of the container that cannot be read, and a device or
// memory shortage that says nothing about the file. Only the first may be reported as a data file
// failure.
TEST_F(FourAgContainerTest, OnlyAContainerWhoseBytesFailIsNamed) {
  const std::vector<BYTE> bytes = Build4ag("bg0000.4ag", {Picture(4, 4)});
  Write("bg0000.4ag", bytes);
  D3D9Recorder* recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
  ASSERT_NE(recorder, nullptr);
  for (HRESULT lack : {D3DERR_OUTOFVIDEOMEMORY, E_OUTOFMEMORY}) {
    // Makes the next creation fail with this code. The load has to hand it on unchanged and must
    // leave no file name behind.
    recorder->FailCreations(lack, 1);
    LetDataFileFailurePass();
    CSTexture texture;
    EXPECT_EQ(Load4agTextureFromFile(&texture, nullptr, "bg0000.4ag", 0, true, 0, 0, D3DFMT_UNKNOWN,
                                     nullptr, 0),
              lack);
    EXPECT_TRUE(TakeAnyDataFileFailure().path.empty());
  }

  // A member cut short in its archive is read no further than its end, though
  // the rest of its bytes follow it: the load fails as the container's.
  const std::string archive = Path("pictures.arc");
  ASSERT_TRUE(kptest::WriteArchive(archive, {{"bg0000.4ag", {bytes.begin(), bytes.end()}}}));
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "whole");
    if (cut) {
      ASSERT_TRUE(kptest::HalveArchiveMember(archive, "bg0000.4ag"));
    }
    // The archive is opened anew in each pass, because the second pass has altered it.
    CArchiveReader reader;
    ASSERT_EQ(OpenArchiveContent(&reader, "pictures.arc", "bg0000.4ag"), S_OK);
    CSTexture texture;
    // Starts as the opposite of the expected result, so the check also proves that the load sets
    // the flag on success as well as on failure.
    bool fileFailed = !cut;
    const HRESULT hr = Load4agTexture(&texture, nullptr, reader.GetHandle(), 0, true, 0, 0,
                                      D3DFMT_UNKNOWN, "bg0000.4ag", nullptr, 0, &fileFailed);
    EXPECT_EQ(FAILED(hr), cut);
    EXPECT_EQ(fileFailed, cut);
  }

  // The array of a container's pictures tells the same apart: the cut member
  // failed, a texture that lacked memory did not.
  {
    CArchiveReader reader;
    ASSERT_EQ(OpenArchiveContent(&reader, "pictures.arc", "bg0000.4ag"), S_OK);
    CSTextureArray array;
    bool fileFailed = false;
    EXPECT_TRUE(
        FAILED(array.Load(reader.GetHandle(), "bg0000.4ag", nullptr, nullptr, &fileFailed)));
    EXPECT_TRUE(fileFailed);
  }
  CRWFile file;
  ASSERT_EQ(file.Open(Path("bg0000.4ag").c_str(), true, false, false), S_OK);
  recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1);
  CSTextureArray array;
  // Starts true for the same reason: the shortage must actively clear it.
  bool fileFailed = true;
  EXPECT_EQ(array.Load(file.GetHandle(), "bg0000.4ag", nullptr, nullptr, &fileFailed),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_FALSE(fileFailed);
}

TEST_F(FourAgContainerTest, MosaicInformation) {
  SPictureSpec plain = Picture(8, 8);
  SPictureSpec mosaic = Picture(8, 8);
  // A record is a shape kind followed by x, y, width and height; kind 0 is the rectangle.
  mosaic.mosaic = {{0, {100, 80, 10, 20}}, {0, {500, 300, 4, 4}}};
  SPictureSpec corner = Picture(8, 8);
  // The first record is valid and the second has kind 1, which shows whether a partly usable list
  // is refused as a whole.
  corner.mosaic = {{0, {10, 10, 2, 2}}, {1, {0, 0, 30, 30}}};
  SPictureSpec huge = Picture(8, 8);
  // One byte more than 1 MiB, that is 1048577 bytes.
  huge.rawMosaic.assign((1u << 20) + 1, 0);
  Write4ag("bg0000.4ag", {plain, mosaic, corner, huge});

  CEsMosaicArea area;
  ASSERT_EQ(area.Create(8, 1024, 576), MOSAIC_OK);
  // An old entry that a load must remove even when the new picture has no mosaic data; otherwise
  // the previous picture's areas would stay in force.
  SMosaicAreaShape stale = {0, {50, 50, 5, 5}, 0.0f};
  ASSERT_EQ(area.Add(&stale), MOSAIC_OK);

  // No mosaic data: the area is cleared, the picture loads.
  CSTexture texture;
  ASSERT_EQ(LoadBgTexture(&texture, 0, true, nullptr, &area, nullptr), S_OK);
  EXPECT_TRUE(area.IsEmpty());
  EXPECT_NE(texture.GetD3DTexture(), nullptr);
  BYTE key[k4agKeyBufferSize];
  const UINT keyLength = Derive4agKeyFromPath("bg0000.4ag", key);
  HANDLE h = OpenRead(Path("bg0000.4ag"));
  // S_FALSE tells the caller that the picture has no mosaic data. The file variant below reports
  // the same case as plain S_OK.
  EXPECT_EQ(Read4agMosaicInfoFromHandle(h, 0, key, keyLength, &area), S_FALSE);
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  EXPECT_TRUE(FAILED(Read4agMosaicInfoFromHandle(h, 0, nullptr, 0, &area)));  // needs the key
  CloseHandle(h);
  EXPECT_EQ(Read4agMosaicInfoFromFile(Path("bg0000.4ag").c_str(), 0, nullptr, 0, &area), S_OK);

  // Rectangles are copied as they are.
  CSTexture second;
  ASSERT_EQ(LoadBgTexture(&second, 1, true, nullptr, &area, nullptr), S_OK);
  ASSERT_EQ(area.GetCount(), 2u);
  SMosaicAreaShape shape;
  // The second record is read back, so both the order and the values are checked.
  ASSERT_TRUE(area.GetAt(1, &shape));
  EXPECT_EQ(shape.values[0], 500);
  EXPECT_EQ(shape.values[3], 4);

  // Another shape: the text is logged, nothing is loaded, the area stays clear.
  ClearLog();
  CSTexture third;
  // One unsupported record fails the whole load. The valid rectangle before it must not remain in
  // the area either.
  EXPECT_EQ(LoadBgTexture(&third, 2, true, nullptr, &area, nullptr), kBroken);
  EXPECT_EQ(third.GetD3DTexture(), nullptr);
  EXPECT_TRUE(area.IsEmpty());
  EXPECT_EQ(CountLogged("モザイク情報にサポートしない形状が含まれています。: index=2"), 1u);

  // Mosaic data longer than any record can be is refused before it is read.
  EXPECT_EQ(LoadBgTexture(&third, 3, true, nullptr, &area, nullptr), kBroken);
  EXPECT_EQ(third.GetD3DTexture(), nullptr);
}

TEST_F(FourAgContainerTest, TextureArrays) {
  Write4ag("empty.4ag", {});
  SPictureSpec broken = Picture(4, 4);
  broken.broken = true;
  Write4ag("three.4ag", {Picture(3, 3), Picture(100, 20), Picture(2, 70)});
  Write4ag("bad.4ag", {Picture(3, 3), Picture(5, 5), broken});

  CSTextureArray array;
  EXPECT_EQ(array.Allocate(0), E_INVALIDARG);
  CRWFile file;
  ASSERT_EQ(file.Open(Path("empty.4ag").c_str(), true, false, false), S_OK);
  // A container without pictures is a success with an empty array, although Allocate refuses a
  // count of 0.
  EXPECT_EQ(array.LoadFromFile(&file, "empty.4ag", nullptr, nullptr), S_OK);
  EXPECT_EQ(array.GetCount(), 0u);
  file.Close();

  ASSERT_EQ(file.Open(Path("three.4ag").c_str(), true, false, false), S_OK);
  ASSERT_EQ(array.LoadFromFile(&file, "three.4ag", nullptr, nullptr), S_OK);
  file.Close();
  ASSERT_EQ(array.GetCount(), 3u);
  // The longer side decides the edge: 3 gives 4, 100 x 20 gives 128, and 2 x 70 also gives 128
  // because of its height.
  const UINT edges[3] = {4, 128, 128};
  for (UINT i = 0; i < 3; ++i) EXPECT_EQ(array.At(i)->GsGetWidth(), edges[i]);
  // Texel (1, 69) is the last pixel of the 2 x 70 picture, in rows of 128.
  EXPECT_EQ(ReadTexture32(array.At(2))[69 * 128 + 1], ColourArgb(1, 69));
  ClearLog();
  EXPECT_EQ(array.At(3), nullptr);
  EXPECT_EQ(CountLogged("error"), 1u);

  // A failure at the third picture leaves the array empty.
  ASSERT_EQ(file.Open(Path("bad.4ag").c_str(), true, false, false), S_OK);
  // The array still held three textures from the load before; these are gone as well, not only the
  // two read ahead of the broken one.
  EXPECT_TRUE(FAILED(array.LoadFromFile(&file, "bad.4ag", nullptr, nullptr)));
  EXPECT_EQ(array.GetCount(), 0u);
  EXPECT_EQ(array.LoadFromFile(nullptr, "bad.4ag", nullptr, nullptr), E_INVALIDARG);
  file.Close();

  // A picture count that the file cannot hold (an offset table of 1000
  // entries and nothing behind them) is refused before anything is sized.
  std::vector<BYTE> bytes = Build4ag("many.4ag", {Picture(2, 2)});
  BYTE key[k4agKeyBufferSize];
  const DWORD keyLength = Derive4agKeyFromPath("many.4ag", key);
  DWORD filler1 = 0, filler2 = 0;
  // The filler lengths depend on the key, and without them neither the offset table nor the
  // checksum can be located.
  Gaf4DeriveFillerLengths(key, keyLength, &filler1, &filler2);
  const DWORD count = 1000;
  // The count is stored lowest byte first: 1000 is 0x3E8, so the bytes become E8 03 00 00.
  for (int i = 0; i < 4; ++i) bytes[70 + i] = static_cast<BYTE>(count >> (8 * i));
  // The single offset of the one real picture takes the last 4 bytes before this point.
  const size_t tableEnd = kGaf4FixedHeaderSize + filler1 + 4;
  // Adds 999 zero entries, 3996 bytes, so that the table really has the length the count claims.
  bytes.insert(bytes.begin() + tableEnd, 4 * (count - 1), 0);
  const size_t crcAt = tableEnd + 4 * (count - 1) + filler2;
  WORD crc = 0;
  // The checksum covers the bytes up to its own place and must match again; otherwise the load
  // could fail on it before reaching the count. Unlike the count, it is stored high byte first.
  Crc16Update(bytes.data(), crcAt, &crc);
  bytes[crcAt] = static_cast<BYTE>(crc >> 8);
  bytes[crcAt + 1] = static_cast<BYTE>(crc);
  // At 14 bytes a picture, 1000 pictures would need 14000 bytes; the file has to be shorter for
  // its count to be impossible.
  ASSERT_LT(bytes.size(), 14u * count);
  Write("many.4ag", bytes);
  ASSERT_EQ(file.Open(Path("many.4ag").c_str(), true, false, false), S_OK);
  ClearLog();
  EXPECT_EQ(array.LoadFromFile(&file, "many.4ag", nullptr, nullptr), kBroken);
  // The logged count shows that the refusal came from the count check and not from some other
  // broken field.
  EXPECT_EQ(CountLogged("picture count 1000"), 1u);
  EXPECT_EQ(array.GetCount(), 0u);
  EXPECT_EQ(array.Load(INVALID_HANDLE_VALUE, "bad.4ag", nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
