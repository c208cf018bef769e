// Worker-thread loading of ".4ag" pictures into textures.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Common/Utilitys/FourAgContainer.h"
#include "Common/Utilitys/FourAgJobs.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Lib/app/DataFileFailure.h"

using namespace pictest;

namespace {

// Tests the loading of ".4ag" pictures by jobs on the worker thread, from queuing up to the
// finished texture or surface. Most tests write a container into the temporary folder, queue a job
// through the loading functions or build one by hand, then wait for the worker and compare status,
// result code and pixels. Poll yields just the result code, while the base fixture's Collect
// yields the run status as well. Expected pixels come from ColourArgb, the same formula that
// painted the pictures, so a shifted or mixed-up copy shows.
constexpr HRESULT kInvalidData = static_cast<HRESULT>(0x8007000Du);
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x800704C7u);
constexpr HRESULT kWrongThread = static_cast<HRESULT>(0x80040202u);
// Cannot occur in a test picture: its top byte is 0x0B (11), while Colour keeps alpha between 128
// and 255. A pixel with this value was therefore not written by a load.
constexpr DWORD kSentinel = 0x0BADF00Du;

class FourAgJobsTest : public PictureTest {
 protected:
  // The base part has to come first, since it makes this thread the main thread, sets the data
  // folders and creates the device. The base TearDown stops the worker before it releases that
  // device, so no override is needed for it here.
  void SetUp() override {
    PictureTest::SetUp();
    StartWorker();
  }

  // Polls the job every "frame" as a task procedure does.
  HRESULT Poll(DWORD handle) {
    HRESULT hr = S_FALSE;
    // S_FALSE stands for a job still under way; anything else ends the wait and is returned. After
    // a timeout the S_FALSE is handed back, so a caller's comparison with S_OK fails too.
    EXPECT_TRUE(WaitUntil([&] { return (hr = g_ThreadWorker.PollJobResult(handle)) != S_FALSE; }));
    return hr;
  }
};

TEST_F(FourAgJobsTest, QueuedFromFileCreatesPowerOfTwoTexture) {
  // The small first picture is a decoy: index 1 must pick the 640 x 480 one, and the size checks
  // below would show a wrong choice.
  Write("bg0000.4ag", Build4ag("bg0000.4ag", {Picture(4, 4), Picture(640, 480)}));
  CSTexture texture;
  UINT size[2] = {0, 0};
  DWORD handle = THREAD_JOB_NO_HANDLE;
  ASSERT_EQ(LoadBgTexture(&texture, 1, true, size, nullptr, &handle), S_OK);
  ASSERT_NE(handle, THREAD_JOB_NO_HANDLE);
  ASSERT_EQ(Poll(handle), S_OK);
  // The texture is square with a power-of-two edge: 512 is too small for 640, so 1024 is used. The
  // size array still receives the picture's own 640 x 480.
  EXPECT_EQ(texture.GsGetWidth(), 1024u);
  EXPECT_EQ(size[0], 640u);
  EXPECT_EQ(size[1], 480u);
  const std::vector<DWORD> pixels = ReadTexture32(&texture);
  // Rows are 1024 pixels apart, the texture's edge and not the picture's width. This is the
  // picture's last pixel, at 479 * 1024 + 639 = 491135.
  EXPECT_EQ(pixels[479 * 1024 + 639], ColourArgb(639, 479));
  EXPECT_EQ(pixels[123 * 1024 + 456], ColourArgb(456, 123));

  // A missing file and a path that climbs out of the folder are refused by the queuing call
  // itself, so no job is collected for them.
  EXPECT_EQ(QueueLoad4agTextureFromFile(&texture, size, "missing.4ag", 0, true, 0, 0,
                                        D3DFMT_UNKNOWN, nullptr, 0, &handle, 1000),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(QueueLoad4agTextureFromFile(&texture, size, "..\\bg0000.4ag", 0, true, 0, 0,
                                        D3DFMT_UNKNOWN, nullptr, 0, &handle, 1000),
            E_ACCESSDENIED);
}

TEST_F(FourAgJobsTest, QueuedOnCallersHandleReadsFromItsPosition) {
  const std::vector<BYTE> container = Build4ag("sys.4ag", {Picture(256, 256)});
  // Four bytes ahead of the container make a job that reads from the start of the file, rather
  // than from the handle's position, fail.
  std::string bytes = "head";
  bytes.append(container.begin(), container.end());
  HANDLE h = OpenRead(Write("packed.bin", bytes));
  SetFilePointer(h, 4, nullptr, FILE_BEGIN);

  // The picture is 256 x 256 and edge is the side of the square texture it goes into. At x = 1 it
  // needs 257 columns of 256, and at y = 257 it needs 513 rows of 512, so both are refused; at
  // (100, 50) it ends at 356 and 306 and fits.
  struct Case {
    UINT edge;
    INT x, y;
    HRESULT expected;
  };
  // The same fit rule as the direct load: at least x + width wide, y + height high.
  for (const Case& c : {Case{256, 0, 0, S_OK}, Case{256, 1, 0, E_INVALIDARG},
                        Case{512, 100, 50, S_OK}, Case{512, 0, 257, E_INVALIDARG}}) {
    SCOPED_TRACE(c.x + c.edge);
    // The cases share one handle and reading moves its position, so each starts again at the
    // container.
    SetFilePointer(h, 4, nullptr, FILE_BEGIN);
    CSTexture texture;
    ASSERT_EQ(texture.Create(&g_Graphics, c.edge, D3DFMT_A8R8G8B8), S_OK);
    FillTexture32(&texture, kSentinel);
    DWORD handle = THREAD_JOB_NO_HANDLE;
    // A place that does not fit is still queued with S_OK. The refusal appears only in the job's
    // own result, collected below.
    ASSERT_EQ(QueueLoad4agTexture(&texture, nullptr, h, 0, false, c.x, c.y, D3DFMT_UNKNOWN,
                                  "sys.4ag", nullptr, 0, &handle, 1000),
              S_OK);
    HRESULT result = S_OK;
    const DWORD status = Collect(handle, &result);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(status, SUCCEEDED(c.expected) ? TWR_OK : TWR_JOB_FAILED);
    ASSERT_NE(texture.GetD3DTexture(), nullptr);  // the caller's texture stays
    const std::vector<DWORD> pixels = ReadTexture32(&texture);
    if (SUCCEEDED(c.expected)) {
      EXPECT_EQ(pixels[c.y * c.edge + c.x], ColourArgb(0, 0));
      EXPECT_EQ(pixels[(c.y + 255) * c.edge + c.x + 255], ColourArgb(255, 255));
      // Only a picture placed away from the left edge has a neighbour on that side; the pixel must
      // still hold the fill value.
      if (c.x > 0) {
        EXPECT_EQ(pixels[c.y * c.edge + c.x - 1], kSentinel);
      }
    } else {
      // A refused placement must leave the whole texture as it was, not merely the area the
      // picture would have covered.
      for (DWORD p : pixels) ASSERT_EQ(p, kSentinel);
    }
  }
  // The caller's handle stays open and usable.
  char head[4];
  DWORD read = 0;
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  EXPECT_TRUE(ReadFile(h, head, 4, &read, nullptr));
  EXPECT_EQ(std::string(head, 4), "head");
  CloseHandle(h);
}

TEST_F(FourAgJobsTest, FailedJobsStoreTheirResult) {
  // Well formed apart from its content id, which replaces the generic one Build4ag uses by
  // default.
  Write("odd.4ag", Build4ag("odd.4ag", {Picture(8, 8)}, "someone-else"));
  Write("sys.4ag", Build4ag("sys.4ag", {Picture(8, 8)}));
  Write("wide.4ag", Build4ag("wide.4ag", {Picture(8193, 1)}));
  D3D9Recorder* recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
  ASSERT_NE(recorder, nullptr);
  struct Case {
    const char* name;
    UINT index;
    HRESULT failCreation;  // S_OK: the device makes the texture
    HRESULT expected;
    bool named;  // the container is noted as the file that failed
  };
  // An unknown content id; a picture index the container does not hold; a
  // picture wider than the device's largest texture; a texture the device
  // has no memory for. Only what the container's bytes failed names it.
  for (const Case& c : {Case{"odd.4ag", 0, S_OK, kInvalidData, true},
                        Case{"sys.4ag", 1, S_OK, static_cast<HRESULT>(0x8007049Cu), true},
                        Case{"wide.4ag", 0, S_OK, kInvalidData, false},
                        Case{"sys.4ag", 0, D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY, false},
                        Case{"sys.4ag", 0, E_OUTOFMEMORY, E_OUTOFMEMORY, false}}) {
    SCOPED_TRACE(c.name + std::to_string(c.index));
    // The count of 1 limits the refusal to a single creation, the one this case's job is about to
    // attempt.
    if (c.failCreation != S_OK) recorder->FailCreations(c.failCreation, 1);
    LetDataFileFailurePass();
    CSTexture texture;
    DWORD handle = THREAD_JOB_NO_HANDLE;
    ASSERT_EQ(QueueLoad4agTextureFromFile(&texture, nullptr, c.name, c.index, true, 0, 0,
                                          D3DFMT_UNKNOWN, nullptr, 0, &handle, 1000),
              S_OK);
    HRESULT result = S_OK;
    EXPECT_EQ(Collect(handle, &result), TWR_JOB_FAILED);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(texture.GetD3DTexture(), nullptr);
    EXPECT_EQ(TakeAnyDataFileFailure().path, c.named ? Path(c.name) : std::string());
  }
  recorder->FailCreations(S_OK, 0);
}

TEST_F(FourAgJobsTest, QueueingRefusals) {
  Write("sys.4ag", Build4ag("sys.4ag", {Picture(8, 8)}));
  HANDLE h = OpenRead(Path("sys.4ag"));
  CSTexture texture;
  DWORD handle = THREAD_JOB_NO_HANDLE;
  // One byte over the accepted limit. The same buffer serves the last call of this test, which
  // passes a length of 1024.
  std::vector<BYTE> key(1025, 0x5A);
  EXPECT_EQ(QueueLoad4agTexture(&texture, nullptr, h, 0, true, 0, 0, D3DFMT_UNKNOWN, "sys.4ag",
                                key.data(), 1025, &handle, 1000),
            E_INVALIDARG);
  // The over-long key is turned down before any job reaches the worker.
  EXPECT_FALSE(g_ThreadWorker.IsBusy());
  // This call and the next two each spoil a single argument: no texture, an invalid file handle,
  // and nowhere to store the job handle.
  EXPECT_EQ(QueueLoad4agTexture(nullptr, nullptr, h, 0, true, 0, 0, D3DFMT_UNKNOWN, "sys.4ag",
                                nullptr, 0, &handle, 1000),
            E_INVALIDARG);
  EXPECT_EQ(QueueLoad4agTexture(&texture, nullptr, INVALID_HANDLE_VALUE, 0, true, 0, 0,
                                D3DFMT_UNKNOWN, "sys.4ag", nullptr, 0, &handle, 1000),
            E_INVALIDARG);
  EXPECT_EQ(QueueLoad4agTexture(&texture, nullptr, h, 0, true, 0, 0, D3DFMT_UNKNOWN, "sys.4ag",
                                nullptr, 0, nullptr, 1000),
            E_INVALIDARG);
  HRESULT offThread = S_OK;
  // SetUp made the test's own thread the main thread, so a call from this one must be refused. The
  // join has to precede the check, because offThread is written by the other thread.
  std::thread other([&] {
    offThread = QueueLoad4agTextureFromFile(&texture, nullptr, "sys.4ag", 0, true, 0, 0,
                                            D3DFMT_UNKNOWN, nullptr, 0, &handle, 1000);
  });
  other.join();
  EXPECT_EQ(offThread, kWrongThread);

  // A key of exactly 1024 bytes is taken (the real key, padded, opens nothing
  // else: the job fails to open, which shows that it ran with that key).
  ASSERT_EQ(QueueLoad4agTexture(&texture, nullptr, h, 0, true, 0, 0, D3DFMT_UNKNOWN, "sys.4ag",
                                key.data(), 1024, &handle, 1000),
            S_OK);
  HRESULT result = S_OK;
  EXPECT_EQ(Collect(handle, &result), TWR_JOB_FAILED);
  EXPECT_TRUE(FAILED(result));
  CloseHandle(h);
}

TEST_F(FourAgJobsTest, CancelledWhileRunningReleasesTheTextureItCreated) {
  Write("sys.4ag", Build4ag("sys.4ag", {Picture(64, 64)}));
  HANDLE h = OpenRead(Path("sys.4ag"));
  CSTexture texture;
  // Gives the job an existing texture to replace, so the null check at the end covers the old
  // texture as well as the new one.
  ASSERT_EQ(texture.Create(&g_Graphics, 8, D3DFMT_A8R8G8B8), S_OK);
  // Built by hand because CancelAtTextureLock needs the job itself to call Cancel on it. It is
  // fully set up before the helper adds it, since the worker may start it at once.
  auto* job = new CThreadJob_Load4agForSTexture();
  job->SetContainerName("sys.4ag");
  job->AttachHandle(h, false);
  job->SetPicture(&texture, nullptr, 0, true, 0, 0, D3DFMT_UNKNOWN);
  ASSERT_EQ(job->SetOpenKey(nullptr, 0), S_OK);
  DWORD handle = THREAD_JOB_NO_HANDLE;
  // The job re-creates the texture after it has read the container's header.
  ASSERT_NO_FATAL_FAILURE(CancelAtTextureLock(job, &texture, h, 0, &handle));
  HRESULT result = S_OK;
  EXPECT_EQ(Collect(handle, &result), TWR_CANCELLED);
  EXPECT_EQ(result, kCancelled);
  EXPECT_EQ(texture.GetD3DTexture(), nullptr);
  CloseHandle(h);
}

// The surface job, which nothing in the game queues, run as the texture job
// is: a surface of the picture's own size made, or the picture put into one
// given at a place it fits; a place it does not fit fails and leaves the
// surface alone.
TEST_F(FourAgJobsTest, TheSurfaceJobLoadsIntoASurfaceOfThePicturesSize) {
  Write("sys.4ag", Build4ag("sys.4ag", {Picture(4, 4), Picture(100, 60)}));
  HANDLE h = OpenRead(Path("sys.4ag"));
  // Runs one surface job on picture 1 from start to finish and returns its run status, with the
  // result code in the last argument. The handle is rewound first because all runs share it.
  auto run = [&](CSSurface* surface, UINT* size, bool create, INT x, INT y, HRESULT* result) {
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    auto* job = new CThreadJob_Load4agForSSurface();
    EXPECT_STREQ(job->GetName(), "CThreadJob_Load4agForSSurface");
    job->SetContainerName("sys.4ag");
    job->AttachHandle(h, false);
    job->SetPicture(surface, size, 1, create, x, y, D3DFMT_A8R8G8B8);
    EXPECT_EQ(job->SetOpenKey(nullptr, 0), S_OK);
    DWORD handle = THREAD_JOB_NO_HANDLE;
    EXPECT_EQ(g_ThreadWorker.AddJob(&handle, job, 1000), TWR_OK);
    return Collect(handle, result);
  };
  auto pixel = [](CSSurface* surface, UINT x, UINT y) {
    void* bits = nullptr;
    INT pitch = 0;
    EXPECT_EQ(surface->LockRect(nullptr, 0, &bits, &pitch), S_OK);
    // The pitch counts bytes, so the row is found through a byte pointer before x is applied in
    // whole 32-bit pixels.
    const DWORD value =
        reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(bits) + y * UINT(pitch))[x];
    surface->UnlockRect();
    return value;
  };

  CSSurface made;
  UINT size[2] = {0, 0};
  HRESULT result = E_FAIL;
  ASSERT_EQ(run(&made, size, true, 0, 0, &result), TWR_OK);
  EXPECT_EQ(result, S_OK);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(made.GetDesc(&desc), S_OK);
  // Unlike a texture, the surface is not rounded up to a power of two: it stays 100 x 60.
  EXPECT_EQ(desc.Width, 100u);
  EXPECT_EQ(desc.Height, 60u);
  EXPECT_EQ(size[0], 100u);
  EXPECT_EQ(size[1], 60u);
  EXPECT_EQ(pixel(&made, 99, 59), ColourArgb(99, 59));

  CSSurface given;
  // Leaves exactly enough room at (10, 10): 10 + 100 = 110 and 10 + 60 = 70. One column further
  // right needs 111, which the last run uses to provoke the refusal.
  ASSERT_EQ(given.Create(&g_Graphics, 110, 70, D3DFMT_A8R8G8B8), S_OK);
  ASSERT_EQ(run(&given, nullptr, false, 10, 10, &result), TWR_OK);
  EXPECT_EQ(pixel(&given, 10 + 37, 10 + 21), ColourArgb(37, 21));
  ASSERT_EQ(run(&given, nullptr, false, 11, 10, &result), TWR_JOB_FAILED);
  EXPECT_EQ(result, E_INVALIDARG);
  EXPECT_NE(given.GetD3DSurface(), nullptr);
  CloseHandle(h);
}

TEST_F(FourAgJobsTest, Describe) {
  // This job is never handed to the worker, so a null texture and a made-up handle value are
  // enough for its description.
  CThreadJob_Load4agForSTexture job;
  EXPECT_STREQ(job.GetName(), "CThreadJob_Load4agForSTexture");
  job.SetContainerName("bg0001.4ag");
  job.SetPicture(nullptr, nullptr, 3, false, 0, 0, D3DFMT_UNKNOWN);
  job.AttachHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1F4)), false);
  char text[80];
  ASSERT_EQ(job.Describe(text, sizeof text), S_OK);
  EXPECT_STREQ(text, "file=\"bg0001.4ag\", index=3, handle=0x000001f4");
  EXPECT_EQ(job.Describe(text, 0), E_INVALIDARG);
  EXPECT_EQ(job.Describe(nullptr, 8), E_INVALIDARG);
  // The full description is 45 characters long, so ten bytes cannot hold it and the call must
  // report a failure.
  EXPECT_TRUE(FAILED(job.Describe(text, 10)));
}

}  // namespace
