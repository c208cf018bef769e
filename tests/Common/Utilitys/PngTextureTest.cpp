// PNG pictures into system-memory textures and surfaces, and the PNG-set job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/DirectGraphics/Surface.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/Utilitys/PngTexture.h"
#include "Lib/app/VpakWriter.h"

using namespace pictest;

namespace {

// These HRESULTs carry Win32 error codes in their low 16 bits: 0x0D is ERROR_INVALID_DATA and
// 0x4C7 is ERROR_CANCELLED. In these tests a picture that does not fit or is too large gives
// kInvalidData, a stopped single load gives kCancelled, and kBroken is the result a set job hands
// back when one of its entries failed.
constexpr HRESULT kInvalidData = static_cast<HRESULT>(0x8007000Du);
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x800704C7u);
constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049Cu);
// Written into a target before a load, so that pixels the load did not touch can be recognised
// afterwards.
constexpr DWORD kSentinel = 0x12345678u;

// A cancel callback that asks to stop on its first call; a nonzero return ends the load with
// kCancelled.
UINT CancelAlways(void*) { return 1; }

// Expected 16-bit pixel for a 32-bit colour. The low bits of each channel are cut off, not
// rounded, and alpha is dropped. For 0x00FF8040 red gives 31, green 32 and blue 8, so the word is
// 0xF800 | 0x0400 | 0x0008 = 0xFC08.
WORD Pack565(DWORD argb) {
  return static_cast<WORD>((((argb >> 16) & 0xFF) >> 3) << 11 | (((argb >> 8) & 0xFF) >> 2) << 5 |
                           ((argb & 0xFF) >> 3));
}

// Shared helpers for the tests below. The sources start at a nonzero offset, so a loader that
// rewound to the start of the file, rather than reading from the handle's position, would meet the
// prefix and fail.
class PngTextureTest : public PictureTest {
 protected:
  // A file holding a few bytes and then the PNG; the handle is left at the PNG.
  HANDLE OpenPngAtOffset(UINT width, UINT height, const std::string& name = "pic.bin") {
    // The prefix is 7 bytes long, which is why 7 is the start position here and in every later
    // rewind of such a handle. A changed prefix length means changing all of them.
    const std::string path = Write(name, std::string("prefix!") + MakePng(width, height));
    HANDLE h = OpenRead(path);
    LARGE_INTEGER at;
    at.QuadPart = 7;
    EXPECT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    return h;
  }

  // Checks the top-left width x height pixels of a 32-bit texture.
  static void ExpectPicture(CSTexture* texture, UINT width, UINT height) {
    // ReadTexture32 gives edge x edge pixels with no row padding, so pixel (x, y) is at y * edge +
    // x. Textures are square here, hence the stride is the texture's edge and not the picture's
    // width.
    const std::vector<DWORD> pixels = ReadTexture32(texture);
    const UINT edge = texture->GsGetWidth();
    ASSERT_EQ(pixels.size(), size_t(edge) * edge);
    // Steps of 7 and 13 sample the picture without reading every pixel. At 300 x 200 they reach
    // column 299 but stop at row 196, so the last pixel is checked separately below.
    for (UINT y = 0; y < height; y += 7)
      for (UINT x = 0; x < width; x += 13)
        ASSERT_EQ(pixels[y * edge + x], ColourArgb(x, y)) << x << "," << y;
    EXPECT_EQ(pixels[(height - 1) * edge + width - 1], ColourArgb(width - 1, height - 1));
  }
};

// With creation allowed, the square texture's edge is the larger picture side rounded up to a
// power of two: 300 x 200 gives 512. The size output still reports the picture, so the caller can
// tell the used part from the rest.
TEST_F(PngTextureTest, CreateMakesPowerOfTwoTextureFromHandlePosition) {
  HANDLE h = OpenPngAtOffset(300, 200);
  CSTexture texture;
  UINT size[2] = {0, 0};
  CPngLoader loader;
  ASSERT_EQ(LoadPngIntoTexture(&texture, size, h, D3DFMT_UNKNOWN, true, &loader, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(texture.GsGetWidth(), 512u);
  EXPECT_EQ(texture.GetFormat(), D3DFMT_A8R8G8B8);  // the device's texture format
  EXPECT_EQ(size[0], 300u);
  EXPECT_EQ(size[1], 200u);
  EXPECT_EQ(loader.GetWidth(), 300u);  // the caller's loader was used
  ExpectPicture(&texture, 300, 200);

  // A 16-bit format packs each channel by its mask.
  LARGE_INTEGER at;
  // The first load moved the handle through the PNG, so it has to go back to the PNG's first byte
  // before a second load.
  at.QuadPart = 7;
  ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
  CSTexture small;
  ASSERT_EQ(LoadPngTexture(&small, nullptr, h, "pic", D3DFMT_R5G6B5, true, nullptr, nullptr), S_OK);
  EXPECT_EQ(small.GetFormat(), D3DFMT_R5G6B5);
  void* bits = nullptr;
  INT pitch = 0;
  ASSERT_EQ(small.Lock(0, nullptr, 0, &bits, &pitch), S_OK);
  // First, middle and last rows and columns of the picture. Rows are found through the pitch that
  // Lock returned, since a locked row may be longer than width * 2 bytes.
  for (UINT y : {0u, 57u, 199u}) {
    for (UINT x : {0u, 131u, 299u}) {
      const WORD* row = reinterpret_cast<const WORD*>(static_cast<BYTE*>(bits) + y * pitch);
      EXPECT_EQ(row[x], Pack565(ColourArgb(x, y))) << x << "," << y;
    }
  }
  small.Unlock(0);
  CloseHandle(h);
}

// With creation off, the caller's texture must be at least as large as the picture on both sides.
// An edge of 256 holds the 200 rows but not the 300 columns, 299 is one texel short, and 300 fits
// exactly although it is no power of two.
TEST_F(PngTextureTest, ExistingTextureMustHoldThePicture) {
  struct Case {
    UINT edge;
    HRESULT expected;
  };
  for (const Case& c :
       {Case{256, kInvalidData}, Case{299, kInvalidData}, Case{300, S_OK}, Case{512, S_OK}}) {
    SCOPED_TRACE(c.edge);
    HANDLE h = OpenPngAtOffset(300, 200);
    CSTexture texture;
    ASSERT_EQ(texture.Create(&g_Graphics, c.edge, D3DFMT_A8R8G8B8), S_OK);
    // Fills the texture first so that a refused load can be shown to have written no pixel.
    FillTexture32(&texture, kSentinel);
    UINT size[2] = {0, 0};
    EXPECT_EQ(LoadPngTexture(&texture, size, h, "pic", D3DFMT_UNKNOWN, false, nullptr, nullptr),
              c.expected);
    ASSERT_NE(texture.GetD3DTexture(), nullptr);  // the caller's texture stays
    EXPECT_EQ(texture.GsGetWidth(), c.edge);
    if (SUCCEEDED(c.expected)) {
      ExpectPicture(&texture, 300, 200);
    } else {
      // The refusal comes before any pixel is stored and before the size output is set.
      for (DWORD p : ReadTexture32(&texture)) ASSERT_EQ(p, kSentinel);
      EXPECT_EQ(size[0], 0u);
    }
    CloseHandle(h);
  }
}

TEST_F(PngTextureTest, PicturesBeyondTheLargestTextureEdgeAreRefusedBeforeCreating) {
  // The recording device takes textures of up to 8192 texels a side.
  ASSERT_EQ(g_Graphics.GetCaps().MaxTextureWidth, 8192u);
  // The recorder lists the calls made on the device, which lets the test prove that no creation
  // was even tried.
  D3D9Recorder* recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
  ASSERT_NE(recorder, nullptr);
  struct Size {
    UINT width;
    UINT height;
  };
  // Each size exceeds the limit on one side only, so both width and height have to be checked.
  for (const Size& size : {Size{8193, 1}, Size{1, 8193}}) {
    const UINT width = size.width, height = size.height;
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    // Drops the calls of earlier cases; the empty lists expected below then speak for this case
    // alone.
    recorder->ClearCalls();
    HANDLE h = OpenPngAtOffset(width, height);
    CSTexture texture;
    UINT sizeOut[2] = {0, 0};
    EXPECT_EQ(
        LoadPngIntoTexture(&texture, sizeOut, h, D3DFMT_UNKNOWN, true, nullptr, nullptr, nullptr),
        kInvalidData);
    EXPECT_EQ(texture.GetD3DTexture(), nullptr);
    LARGE_INTEGER at;
    // Back to the PNG's start, so that the surface load reads the same header and is refused for
    // its size, not for bytes read from the wrong place.
    at.QuadPart = 7;
    ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    CSSurface surface;
    EXPECT_EQ(
        LoadPngIntoSurface(&surface, sizeOut, h, D3DFMT_UNKNOWN, true, nullptr, nullptr, nullptr),
        kInvalidData);
    CloseHandle(h);
    EXPECT_EQ(sizeOut[0], 0u);
    // A failed creation would still be recorded, so an empty list shows that the size check came
    // first.
    EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::CreateTexture).empty());
    EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::CreateOffscreenPlainSurface).empty());
  }
}

// Unlike textures, surfaces are created at the exact picture size with no rounding to a power of
// two. A caller's larger surface is filled from its top-left corner and keeps its other pixels.
TEST_F(PngTextureTest, SurfacesFitOrAreCreatedAtThePictureSize) {
  HANDLE h = OpenPngAtOffset(300, 200);
  // 200 rows are enough for the picture but 200 columns are not; the load is refused and the
  // caller's surface stays.
  CSSurface tooSmall;
  ASSERT_EQ(tooSmall.Create(&g_Graphics, 200, 200, D3DFMT_A8R8G8B8), S_OK);
  EXPECT_EQ(LoadPngSurface(&tooSmall, nullptr, h, "pic", D3DFMT_UNKNOWN, false, nullptr, nullptr),
            kInvalidData);
  EXPECT_NE(tooSmall.GetD3DSurface(), nullptr);

  SetFilePointer(h, 7, nullptr, FILE_BEGIN);
  CSSurface surface;
  ASSERT_EQ(surface.Create(&g_Graphics, 400, 300, D3DFMT_A8R8G8B8), S_OK);
  ASSERT_EQ(surface.Fill(kSentinel), S_OK);
  UINT size[2] = {0, 0};
  ASSERT_EQ(LoadPngSurface(&surface, size, h, "pic", D3DFMT_UNKNOWN, false, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(size[0], 300u);
  void* bits = nullptr;
  INT pitch = 0;
  ASSERT_EQ(surface.LockRect(nullptr, 0, &bits, &pitch), S_OK);
  // Reads one pixel by way of the pitch. It uses the locked pointer, so it may be called only
  // until UnlockRect.
  auto at = [&](UINT x, UINT y) {
    return reinterpret_cast<const DWORD*>(static_cast<BYTE*>(bits) + y * pitch)[x];
  };
  EXPECT_EQ(at(0, 0), ColourArgb(0, 0));
  EXPECT_EQ(at(299, 199), ColourArgb(299, 199));
  // The pixels just right of and just below the 300 x 200 picture still hold the fill, so the copy
  // stops exactly at its edges.
  EXPECT_EQ(at(300, 0), kSentinel);
  EXPECT_EQ(at(0, 200), kSentinel);
  surface.UnlockRect();

  SetFilePointer(h, 7, nullptr, FILE_BEGIN);
  CSSurface created;
  ASSERT_EQ(LoadPngSurface(&created, nullptr, h, "pic", D3DFMT_X8R8G8B8, true, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(created.GsGetWidth(), 300u);
  // Here this getter returns the height of the created surface.
  EXPECT_EQ(created.GsGetFifthField(), 200u);
  EXPECT_EQ(created.GetFormat(), D3DFMT_X8R8G8B8);
  CloseHandle(h);
}

// A target format whose channel masks are not known gives E_FAIL rather than kInvalidData. What
// happens to the target then depends on who made it: the caller's texture is kept, one made by the
// call is released.
TEST_F(PngTextureTest, FormatWithoutPixelLayoutReleasesOnlyWhatTheCallMade) {
  HANDLE h = OpenPngAtOffset(16, 16);
  // The caller's texture in a format without a known layout is refused and kept.
  CSTexture owned;
  ASSERT_EQ(owned.Create(&g_Graphics, 64, D3DFMT_A8B8G8R8), S_OK);
  EXPECT_EQ(LoadPngTexture(&owned, nullptr, h, "pic", D3DFMT_UNKNOWN, false, nullptr, nullptr),
            E_FAIL);
  EXPECT_NE(owned.GetD3DTexture(), nullptr);
  EXPECT_EQ(owned.GsGetWidth(), 64u);
  // A texture the call creates in such a format is given up again.
  SetFilePointer(h, 7, nullptr, FILE_BEGIN);
  CSTexture created;
  EXPECT_EQ(LoadPngTexture(&created, nullptr, h, "pic", D3DFMT_A8B8G8R8, true, nullptr, nullptr),
            E_FAIL);
  EXPECT_EQ(created.GetD3DTexture(), nullptr);
  CloseHandle(h);
}

// A decode that fails midway follows the same ownership rule. With creation off the caller's
// texture object survives; with creation on the CSTexture ends up empty, even if it held a texture
// before the call.
TEST_F(PngTextureTest, DamagedOrCancelledDecodeKeepsCallersTexture) {
  std::string png = MakePng(64, 64);
  // Keeps only the first half of the file, so the data ends before the picture is complete.
  const std::string path = Write("cut.png", png.substr(0, png.size() / 2));
  HANDLE cut = OpenRead(path);
  CSTexture owned;
  ASSERT_EQ(owned.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8), S_OK);
  EXPECT_TRUE(
      FAILED(LoadPngTexture(&owned, nullptr, cut, "cut", D3DFMT_UNKNOWN, false, nullptr, nullptr)));
  EXPECT_NE(owned.GetD3DTexture(), nullptr);
  SetFilePointer(cut, 0, nullptr, FILE_BEGIN);
  CSTexture created;
  // Starts with an 8 x 8 texture on purpose: with creation on, a failed load leaves neither the
  // old texture nor a new one.
  ASSERT_EQ(created.Create(&g_Graphics, 8, D3DFMT_A8R8G8B8), S_OK);
  EXPECT_TRUE(FAILED(
      LoadPngTexture(&created, nullptr, cut, "cut", D3DFMT_UNKNOWN, true, nullptr, nullptr)));
  EXPECT_EQ(created.GetD3DTexture(), nullptr);
  CloseHandle(cut);

  HANDLE h = OpenPngAtOffset(32, 32);
  // Clears the records of the damaged loads, so the count below covers only the cancelled one.
  ClearLog();
  EXPECT_EQ(LoadPngTexture(&owned, nullptr, h, "pic", D3DFMT_UNKNOWN, false, CancelAlways, nullptr),
            kCancelled);
  EXPECT_NE(owned.GetD3DTexture(), nullptr);
  EXPECT_GE(CountLogged("cancel"), 1u);
  SetFilePointer(h, 7, nullptr, FILE_BEGIN);
  EXPECT_EQ(
      LoadPngTexture(&created, nullptr, h, "pic", D3DFMT_UNKNOWN, true, CancelAlways, nullptr),
      kCancelled);
  EXPECT_EQ(created.GetD3DTexture(), nullptr);
  CloseHandle(h);
}

// Whether a failure is the PNG's own bytes' (the caller names the file then)
// or the texture's, memory's or a cancel's.
TEST_F(PngTextureTest, AFailureTellsWhetherThePngsBytesFailed) {
  D3D9Recorder* recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
  ASSERT_NE(recorder, nullptr);
  std::string flipped = MakePng(64, 64);
  // Inverts 16 bytes in the middle; the file keeps its length and its start, so this case differs
  // from the one cut in half.
  for (size_t i = flipped.size() / 2; i < flipped.size() / 2 + 16; ++i)
    flipped[i] = static_cast<char>(~flipped[i]);
  const std::string png = MakePng(64, 64);
  // What is arranged before a load: nothing, a 32-texel texture that cannot hold the 64 x 64
  // picture, a device that fails one creation, or a callback that cancels.
  enum Setup { kNone, kSmallTexture, kNoMemory, kCancel };
  struct Case {
    const char* what;
    std::string bytes;
    Setup setup;
    bool fileFailed;
  };
  const Case cases[] = {
      {"cut in half", png.substr(0, png.size() / 2), kNone, true},
      {"bytes flipped", flipped, kNone, true},
      {"not a PNG", std::string(64, 'x'), kNone, true},
      {"texture too small", png, kSmallTexture, false},
      {"no video memory", png, kNoMemory, false},
      {"cancelled", png, kCancel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE h = OpenRead(Write("case.png", c.bytes));
    CSTexture texture;
    if (c.setup == kSmallTexture) {
      ASSERT_EQ(texture.Create(&g_Graphics, 32, D3DFMT_A8R8G8B8), S_OK);
    }
    // Makes the next creation on the device fail with this code, once.
    if (c.setup == kNoMemory) recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1);
    // Starts as the opposite of the expected value, so a load that never sets the flag fails the
    // check for both true and false.
    bool fileFailed = !c.fileFailed;
    // Creation is off only for the small texture; if it were on, the load would make a fitting
    // texture and the size refusal would not occur.
    const HRESULT hr =
        LoadPngTexture(&texture, nullptr, h, "case", D3DFMT_UNKNOWN, c.setup != kSmallTexture,
                       c.setup == kCancel ? CancelAlways : nullptr, nullptr, &fileFailed);
    CloseHandle(h);
    // Disarms the recorder, so a failure that was not used up cannot leak into the next case.
    recorder->FailCreations(S_OK, 0);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(fileFailed, c.fileFailed);
    if (c.setup == kNoMemory) {
      EXPECT_EQ(hr, D3DERR_OUTOFVIDEOMEMORY);
    }
  }
}

// --- The PNG-set job -------------------------------------------------------------------

TEST_F(PngTextureTest, SetJobLoadsEveryEntryAndReportsMissingOnes) {
  CVpakWriter archive;
  const std::string b = MakePng(20, 10);
  const std::string c = MakePng(8, 30);
  ASSERT_EQ(archive.AddBytes("b.png", b.data(), b.size()), S_OK);
  ASSERT_EQ(archive.AddBytes("c.png", c.data(), c.size()), S_OK);
  ASSERT_EQ(archive.Write(Path("pics.arc").c_str()), S_OK);
  Write("loose.png", MakePng(5, 6));

  // This entry reads through an open handle, which the test keeps open until the job has been
  // collected.
  HANDLE h = OpenPngAtOffset(40, 40);
  CSTexture textures[6];
  UINT sizes[6][2] = {};
  auto* job = new CThreadJob_LoadPngSetForSTexture();
  ASSERT_EQ(job->AddEntry(h, &textures[0], sizes[0], true, D3DFMT_UNKNOWN), S_OK);
  ASSERT_EQ(job->AddContentEntry("pics.arc", "missing.png", 0, &textures[1], sizes[1], true,
                                 D3DFMT_UNKNOWN),
            S_OK);
  ASSERT_EQ(
      job->AddContentEntry("pics.arc", "b.png", 0, &textures[2], sizes[2], true, D3DFMT_UNKNOWN),
      S_OK);
  // Without a member name the index picks the member: 1 is the second one added, c.png.
  ASSERT_EQ(
      job->AddContentEntry("pics.arc", nullptr, 1, &textures[3], sizes[3], true, D3DFMT_UNKNOWN),
      S_OK);
  // Without an archive name the picture is a loose file in the data folder.
  ASSERT_EQ(
      job->AddContentEntry(nullptr, "loose.png", 0, &textures[4], sizes[4], true, D3DFMT_UNKNOWN),
      S_OK);
  // A name from data may not leave the data folder.
  ASSERT_EQ(job->AddContentEntry(nullptr, "..\\outside.png", 0, &textures[5], sizes[5], true,
                                 D3DFMT_UNKNOWN),
            S_OK);
  char text[32];
  ASSERT_EQ(job->Describe(text, sizeof text), S_OK);
  EXPECT_STREQ(text, "count=6");

  StartWorker();
  DWORD handle = THREAD_JOB_NO_HANDLE;
  ASSERT_EQ(g_ThreadWorker.AddJob(&handle, job, 1000), TWR_OK);
  HRESULT result = S_OK;
  EXPECT_EQ(Collect(handle, &result), TWR_JOB_FAILED);
  EXPECT_EQ(result, kBroken);

  // One row per entry in the order added. The missing member and the path outside the folder keep
  // the size 0 x 0 set above and must have no texture.
  const UINT expected[6][2] = {{40, 40}, {0, 0}, {20, 10}, {8, 30}, {5, 6}, {0, 0}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sizes[i][0], expected[i][0]);
    EXPECT_EQ(sizes[i][1], expected[i][1]);
    EXPECT_EQ(textures[i].GetD3DTexture() != nullptr, expected[i][0] != 0);
  }
  // c.png is 8 x 30; its larger side 30 rounds up to 32.
  EXPECT_EQ(textures[3].GsGetWidth(), 32u);
  EXPECT_EQ(CountLogged("ファイル \"missing.png\" が存在していません。"), 1u);
  CloseHandle(h);
}

// The set's result says only that a picture failed; each picture's own code,
// and whether its file failed, go to its owner, so that lack of memory can be
// told from damage.
TEST_F(PngTextureTest, SetJobGivesEachFailedPictureItsOwnCode) {
  D3D9Recorder* recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
  ASSERT_NE(recorder, nullptr);
  const std::string png = MakePng(16, 16);
  HANDLE intact = OpenRead(Write("intact.png", png));
  HANDLE cut = OpenRead(Write("cut.png", png.substr(0, png.size() / 2)));
  HANDLE fine = OpenRead(Write("fine.png", png));
  CSTexture textures[3];
  HRESULT failures[3] = {S_OK, S_OK, S_OK};
  // Starting values are the opposite of what is expected for the first two pictures, so the job
  // has to write both true and false.
  bool fileFailed[3] = {true, false, false};
  auto* job = new CThreadJob_LoadPngSetForSTexture();
  const HANDLE files[3] = {intact, cut, fine};
  // The order matters: the single armed creation failure must hit the intact picture, which is
  // loaded first. The third picture then shows that both later loads and later creations still
  // work.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(job->AddEntry(files[i], &textures[i], nullptr, true, D3DFMT_UNKNOWN, &failures[i],
                            &fileFailed[i]),
              S_OK);
  }
  recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1);  // the first picture's texture
  StartWorker();
  DWORD handle = THREAD_JOB_NO_HANDLE;
  ASSERT_EQ(g_ThreadWorker.AddJob(&handle, job, 1000), TWR_OK);
  HRESULT result = S_OK;
  EXPECT_EQ(Collect(handle, &result), TWR_JOB_FAILED);
  recorder->FailCreations(S_OK, 0);
  EXPECT_EQ(result, kBroken);
  EXPECT_EQ(failures[0], D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_TRUE(FAILED(failures[1]));
  // The cut file must bring its own code, not the one left by the picture before it.
  EXPECT_NE(failures[1], D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(failures[2], S_OK);
  EXPECT_FALSE(fileFailed[0]);
  EXPECT_TRUE(fileFailed[1]);
  EXPECT_NE(textures[2].GetD3DTexture(), nullptr);
  for (HANDLE h : {intact, cut, fine}) CloseHandle(h);
}

// A picture read by handle with its archive and member given: the job's
// description and its records of a failure name them.
TEST_F(PngTextureTest, SetJobRecordsNameTheArchiveAndMemberAHandleReads) {
  const std::string png = MakePng(16, 16);
  HANDLE h = OpenRead(Write("member.png", png.substr(0, png.size() / 2)));
  CSTexture texture;
  auto* job = new CThreadJob_LoadPngSetForSTexture();
  // The two names serve only as labels. The bytes come from the handle, which is open on
  // member.png.
  ASSERT_EQ(job->AddEntry(h, &texture, nullptr, true, D3DFMT_UNKNOWN, nullptr, nullptr,
                          "kp7364.bin", "sunset_a.png"),
            S_OK);
  char text[128];
  ASSERT_EQ(job->Describe(text, sizeof text), S_OK);
  // With names given, the description adds them to the count; the six-entry job above is described
  // by its count alone.
  EXPECT_STREQ(text, "count=1, file=\"kp7364.bin\", content=\"sunset_a.png\"");
  ClearLog();
  StartWorker();
  DWORD handle = THREAD_JOB_NO_HANDLE;
  ASSERT_EQ(g_ThreadWorker.AddJob(&handle, job, 1000), TWR_OK);
  HRESULT result = S_OK;
  EXPECT_EQ(Collect(handle, &result), TWR_JOB_FAILED);
  // The entry's failure and the worker's record of the failed job.
  EXPECT_EQ(CountLogged("file=\"kp7364.bin\", content=\"sunset_a.png\""), 2u);
  CloseHandle(h);
}

// The cancel arrives while the first entry is being loaded, so the job ends as TWR_CANCELLED and
// not as failed. The texture in work is released and the second entry is left alone.
TEST_F(PngTextureTest, SetJobCancelledWhileLoadingReleasesTheTextureItCreated) {
  HANDLE h = OpenPngAtOffset(64, 64);
  CSTexture first;
  CSTexture second;
  // The 4 x 4 texture gives the job something to replace; it is gone as well once the job is
  // cancelled.
  ASSERT_EQ(first.Create(&g_Graphics, 4, D3DFMT_A8R8G8B8), S_OK);
  auto* job = new CThreadJob_LoadPngSetForSTexture();
  // Both entries share one handle and so one file position. That is harmless here because the
  // second entry does not run.
  ASSERT_EQ(job->AddEntry(h, &first, nullptr, true, D3DFMT_UNKNOWN), S_OK);
  ASSERT_EQ(job->AddEntry(h, &second, nullptr, true, D3DFMT_UNKNOWN), S_OK);
  StartWorker();
  DWORD handle = THREAD_JOB_NO_HANDLE;
  // The job re-creates the texture after it has read the picture's header
  // through the shared handle.
  ASSERT_NO_FATAL_FAILURE(CancelAtTextureLock(job, &first, h, 7, &handle));
  HRESULT result = S_OK;
  EXPECT_EQ(Collect(handle, &result), TWR_CANCELLED);
  EXPECT_EQ(first.GetD3DTexture(), nullptr);
  EXPECT_EQ(second.GetD3DTexture(), nullptr);  // never started
  CloseHandle(h);
}

TEST_F(PngTextureTest, SetJobArgumentsAndEarlyCancel) {
  CSTexture texture;
  // Lives on the stack and is run directly, without the worker that the other job tests use.
  CThreadJob_LoadPngSetForSTexture job;
  EXPECT_STREQ(job.GetName(), "CThreadJob_LoadPngSetForSTexture");
  HANDLE h = OpenPngAtOffset(4, 4);
  // A bad handle, a null texture or two empty names are refused when added, so such an entry does
  // not enter the job.
  EXPECT_EQ(job.AddEntry(INVALID_HANDLE_VALUE, &texture, nullptr, true, D3DFMT_UNKNOWN),
            E_INVALIDARG);
  EXPECT_EQ(job.AddEntry(h, nullptr, nullptr, true, D3DFMT_UNKNOWN), E_INVALIDARG);
  EXPECT_EQ(job.AddContentEntry("", "", 0, &texture, nullptr, true, D3DFMT_UNKNOWN), E_INVALIDARG);
  ASSERT_EQ(job.AddEntry(h, &texture, nullptr, true, D3DFMT_UNKNOWN), S_OK);
  EXPECT_EQ(job.Describe(nullptr, 8), E_INVALIDARG);
  // The text "count=1" needs 8 bytes with its terminator, so 4 are too few and Describe must
  // report failure.
  char tiny[4];
  EXPECT_TRUE(FAILED(job.Describe(tiny, sizeof tiny)));
  // Cancelling before Run must stop the job before its first entry; the handle position below
  // proves that not even the header was read.
  job.Cancel();
  EXPECT_EQ(job.Run(nullptr), TWR_CANCELLED);
  EXPECT_EQ(texture.GetD3DTexture(), nullptr);
  EXPECT_EQ(HandlePosition(h), 7u);  // nothing was read
  CloseHandle(h);
}

}  // namespace
