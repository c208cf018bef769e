// Shared pieces of the picture-loading tests: the program's graphics object on
// the recording device, a temporary HD data folder, thread-safe log capture,
// PNG pictures made with the engine's writer, ".4ag" containers made with the
// GAF4 writer, and texture pixel reads.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/GraphicsTestSupport.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/Log.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/user/gaf004/Gaf004Keys.h"
#include "Lib/user/gaf004/Gaf004Writer.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace pictest {

// --- Log capture (the worker logs too) -----------------------------------------------

inline std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}
inline std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}
inline int CaptureLog(DWORD, const char* text, uintptr_t) {
  std::lock_guard<std::mutex> guard(LogLock());
  LogLines().push_back(text ? text : "");
  return 0;
}
inline size_t CountLogged(const std::string& part) {
  std::lock_guard<std::mutex> guard(LogLock());
  size_t n = 0;
  for (const std::string& line : LogLines())
    if (line.find(part) != std::string::npos) ++n;
  return n;
}
inline void ClearLog() {
  std::lock_guard<std::mutex> guard(LogLock());
  LogLines().clear();
}

// --- Pictures ----------------------------------------------------------------------

// r, g, b, a of the test pictures: every channel varies.
inline void Colour(UINT x, UINT y, BYTE out[4]) {
  out[0] = static_cast<BYTE>(x * 7 + y * 3);
  out[1] = static_cast<BYTE>(x * 3 + y * 11 + 5);
  out[2] = static_cast<BYTE>((x ^ y) * 13);
  out[3] = static_cast<BYTE>(255 - ((x + 2 * y) & 0x7F));
}
// The same as an A8R8G8B8 value.
inline DWORD ColourArgb(UINT x, UINT y) {
  BYTE c[4];
  Colour(x, y, c);
  return (DWORD(c[3]) << 24) | (DWORD(c[0]) << 16) | (DWORD(c[1]) << 8) | c[2];
}

inline UINT AppendTo(const void* data, UINT length, UINT, void* user) {
  auto* out = static_cast<std::string*>(user);
  out->append(static_cast<const char*>(data), length);
  return 0;
}
inline UINT NoFlush(void*) { return 0; }
inline void ColourPixel(SEncodePixel* p, void*) { Colour(p->x, p->y, p->pixel); }

// An RGBA PNG of the test colours.
inline std::string MakePng(UINT width, UINT height) {
  std::string out;
  CPngWriter writer;
  writer.Setup(AppendTo, NoFlush, 0, 0, &out);
  RECT rect = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  EXPECT_EQ(writer.Write(&rect, ColourPixel, nullptr, 6), IMAGE_OK);
  return out;
}

// One picture of a test container.
struct SPictureSpec {
  UINT width = 4;
  UINT height = 4;
  bool origin = false;
  LONG originX = 0;
  LONG originY = 0;
  std::vector<std::string> tags;          // none: no "FTAG" chunk
  std::vector<SMosaicAreaSource> mosaic;  // none: no "MOZ_" chunk
  bool broken = false;                    // the picture stream cut in half
  std::vector<BYTE> rawMosaic;            // a "MOZ_" chunk of these bytes
};

// A picture of the given size with no origin, tags or mosaic.
inline SPictureSpec Picture(UINT width, UINT height) {
  SPictureSpec spec;
  spec.width = width;
  spec.height = height;
  return spec;
}

// Builds a container (keys from its file name) into bytes.
inline std::vector<BYTE> Build4ag(const char* name, const std::vector<SPictureSpec>& pictures,
                                  const char* contentId = k4agGenericContentId) {
  CGaf004Writer writer;
  EXPECT_TRUE(writer.SetContentId(contentId));
  for (const SPictureSpec& spec : pictures) {
    SGaf4PictureSource& picture = writer.AddPicture();
    std::string png = MakePng(spec.width, spec.height);
    if (spec.broken) png.resize(png.size() / 2);
    std::vector<BYTE> stream(png.begin(), png.end());
    if (spec.origin) {
      std::vector<BYTE> record = MakeGaf4OriginRecord(spec.originX, spec.originY);
      stream.insert(stream.end(), record.begin(), record.end());
    }
    picture.chunks.push_back(
        MakeGaf4StreamChunk(kGaf4TagPicture, kGaf4CodingPng, stream.data(), stream.size()));
    if (!spec.mosaic.empty()) {
      std::vector<BYTE> record;
      EXPECT_EQ(MakeMosaicRecord(spec.mosaic, &record), IMAGE_OK);
      picture.chunks.push_back(MakeGaf4RawChunk(kGaf4TagMosaic, record.data(), record.size()));
    }
    if (!spec.rawMosaic.empty())
      picture.chunks.push_back(
          MakeGaf4RawChunk(kGaf4TagMosaic, spec.rawMosaic.data(), spec.rawMosaic.size()));
    for (const std::string& tag : spec.tags)
      picture.chunks.push_back(MakeGaf4TextChunk(kGaf4TagFileTag, tag));
  }
  writer.SetKeysFor4ag(name);
  std::vector<BYTE> bytes;
  EXPECT_EQ(writer.Build(&bytes), IMAGE_OK);
  return bytes;
}

// --- Texture pixels ------------------------------------------------------------------

// Every pixel of level 0 of a 32-bit texture, row by row (edge x edge).
inline std::vector<DWORD> ReadTexture32(CSTexture* texture) {
  std::vector<DWORD> pixels;
  void* bits = nullptr;
  INT pitch = 0;
  if (FAILED(texture->Lock(0, nullptr, 0, &bits, &pitch))) return pixels;
  const UINT edge = texture->GsGetWidth();
  for (UINT y = 0; y < edge; ++y) {
    const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<BYTE*>(bits) + y * pitch);
    pixels.insert(pixels.end(), row, row + edge);
  }
  texture->Unlock(0);
  return pixels;
}

inline void FillTexture32(CSTexture* texture, DWORD value) {
  void* bits = nullptr;
  INT pitch = 0;
  ASSERT_EQ(texture->Lock(0, nullptr, 0, &bits, &pitch), S_OK);
  const UINT edge = texture->GsGetWidth();
  for (UINT y = 0; y < edge; ++y) {
    DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + y * pitch);
    for (UINT x = 0; x < edge; ++x) row[x] = value;
  }
  ASSERT_EQ(texture->Unlock(0), S_OK);
}

// Polls pred every millisecond; false only after timeoutMs, a guard against a
// hang that a loaded machine never comes near.
inline bool WaitUntil(const std::function<bool()>& pred, DWORD timeoutMs = 120000) {
  const DWORD start = timeGetTime();
  while (!pred()) {
    if (timeGetTime() - start > timeoutMs) return false;
    Sleep(1);
  }
  return true;
}

inline ULONGLONG HandlePosition(HANDLE file) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER at;
  at.QuadPart = -1;
  SetFilePointerEx(file, zero, &at, FILE_CURRENT);
  return static_cast<ULONGLONG>(at.QuadPart);
}

// --- Naming ---------------------------------------------------------------------------

// The load with the device refusing its next texture for lack of video
// memory: it fails with that code and names no file; with textures made
// again, it succeeds.
inline void ExpectLackOfMemoryNamesNone(const std::function<HRESULT()>& load) {
  D3D9Recorder* recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
  ASSERT_NE(recorder, nullptr);
  recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1);
  LetDataFileFailurePass();
  EXPECT_EQ(load(), D3DERR_OUTOFVIDEOMEMORY);
  recorder->FailCreations(S_OK, 0);
  EXPECT_TRUE(TakeAnyDataFileFailure().path.empty());
  EXPECT_EQ(load(), S_OK);
}

// --- Fixture -------------------------------------------------------------------------

// The program's graphics object with a recording device (texture format
// A8R8G8B8), the data and HD data folders in a temporary folder, this thread
// as the main thread, and the log captured.
class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearLog();
    SetLogLineHook(&CaptureLog);
    SetMainThreadId(GetCurrentThreadId());
    ASSERT_TRUE(SetHdDataFolder(m_dir.enginePath().c_str()));
    ASSERT_TRUE(SetDataFolder(m_dir.enginePath().c_str()));
    m_d3d = KpDirect3DCreate9Recording(&m_config);
    ASSERT_NE(m_d3d, nullptr);
    m_params = graphics_test::StartupParams(true);
    ASSERT_EQ(g_Graphics.CreateDevice(m_d3d, 0, D3DDEVTYPE_HAL, graphics_test::FakeWindow(),
                                      D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                      &m_params, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR,
                                      1280, 720, 1024, 768, true),
              S_OK);
  }
  void TearDown() override {
    g_ThreadWorker.Stop();
    g_Graphics.ReleaseDevice();
    if (m_d3d) m_d3d->Release();
    SetMainThreadId(0);
    SetHdDataFolder("");
    SetLogLineHook(nullptr);
  }

  void StartWorker() { ASSERT_EQ(g_ThreadWorker.StartWorkerThread(nullptr, 0), TWR_OK); }

  // Waits for a job and collects it: the run status and the result value.
  DWORD Collect(DWORD handle, HRESULT* result) {
    DWORD status = TWR_PENDING;
    EXPECT_TRUE(WaitUntil([&] {
      EXPECT_EQ(g_ThreadWorker.GetJobResult(handle, &status, result), TWR_OK);
      return status != TWR_PENDING;
    }));
    return status;
  }

  // Adds the job and cancels it while it waits at the texture's lock, which
  // it takes to (re)create the texture once it has read past byte `after` of
  // the handle: the job is seen cancelled in the middle of its work.
  void CancelAtTextureLock(IThreadJob* job, CSTexture* texture, HANDLE file, ULONGLONG after,
                           DWORD* handle) {
    kp::graphics::CScopedObjectLock lock(texture->GetObjectLock(), KP_HERE);
    ASSERT_EQ(g_ThreadWorker.AddJob(handle, job, 1000), TWR_OK);
    ASSERT_TRUE(WaitUntil([&] {
      return HandlePosition(file) > after && texture->GetObjectLock()->GetWaiterCount() > 0;
    }));
    job->Cancel();  // as RemoveJob does while the job runs
  }

  std::string Write(const std::string& name, const std::vector<BYTE>& bytes) {
    m_dir.write(name, std::string(bytes.begin(), bytes.end()));
    return m_dir.enginePath() + name;
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    m_dir.write(name, bytes);
    return m_dir.enginePath() + name;
  }
  std::string Path(const std::string& name) const { return m_dir.enginePath() + name; }

  HANDLE OpenRead(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
    return h;
  }

  kptest::TempDir m_dir;
  D3D9RecordingConfig m_config;
  IDirect3D9* m_d3d = nullptr;
  D3DPRESENT_PARAMETERS m_params{};
};

}  // namespace pictest
