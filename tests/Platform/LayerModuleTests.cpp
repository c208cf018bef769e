// The movie module (FFmpeg) and the X-file module (Assimp) are loaded when a
// movie is first opened or an X file first read, not at start; without them
// a movie opens as one of an unknown format and an X file is refused, and the
// loader's reason is logged once, whatever the threads that ask.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "D3DXMeshTestSupport.h"
#include "Platform/LayerModuleTestSupport.h"
#include "RecordingDeviceSupport.h"
#include "d3dx9/XFileScene.h"
#include "dshow/DShow.h"
#include "dshow/DShowMedia.h"
#include "loader/LayerModule.h"
#include "support/MovieFixtures.h"
#include "support/TempDir.h"
#include "tools/common/Tool.h"
#include "win32/Win32Error.h"

namespace {

using moduletest::Mapped;

// What the program had mapped when it started (before any test).
const bool g_ffmpegAtStart = Mapped("libavformat.so") || Mapped("libavcodec.so");
const bool g_assimpAtStart = Mapped("libassimp.so");

// A graph that opens movies; the movie's source filter, or the failure.
class MovieOpener {
 public:
  MovieOpener() {
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&m_graph)),
              S_OK);
  }
  ~MovieOpener() {
    if (m_graph) m_graph->Release();
  }
  HRESULT Open(const std::string& enginePath) {
    const std::u16string path = movietest::Wide(enginePath);
    IBaseFilter* source = nullptr;
    const HRESULT hr = m_graph->AddSourceFilter(path.c_str(), nullptr, &source);
    if (SUCCEEDED(hr)) {
      m_graph->RemoveFilter(source);
      source->Release();
    }
    return hr;
  }

 private:
  IGraphBuilder* m_graph = nullptr;
};

// A device to build X-file meshes on, the allocator that keeps them, and an
// X file xmodel writes.
class XFileReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kptest::CreateSmallRecordingDevice(D3D9RecordingConfig{}, &d3d, &device), D3D_OK);
    const auto path = dir.path() / "model.x";
    ASSERT_EQ(kptest::RunTool("xmodel --segments 2 --sides 4 " + kptest::QuotePath(path)), 0);
    ASSERT_TRUE(kptool::ReadWholeFile(path.string(), &model));
  }
  void TearDown() override {
    EXPECT_EQ(alloc.frames, 0);
    EXPECT_EQ(alloc.containers, 0);
    if (device) {
      device->SetStreamSource(0, nullptr, 0, 0);
      device->SetIndices(nullptr);
      EXPECT_EQ(device->Release(), 0u);
    }
    if (d3d) d3d->Release();
  }
  // Reads the model and destroys what was made; the result.
  HRESULT Read() {
    LPD3DXFRAME root = nullptr;
    const HRESULT hr = D3DXLoadMeshHierarchyFromXInMemory(model.data(), DWORD(model.size()), 544,
                                                          device, &alloc, nullptr, &root, nullptr);
    if (root) D3DXFrameDestroy(root, &alloc);
    return hr;
  }

  kptest::TempDir dir;
  std::string model;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  kptest::CopyingAllocator alloc;
};

TEST(MovieModule, FfmpegIsMappedWhenTheFirstMovieOpensNotAtStart) {
  EXPECT_FALSE(g_ffmpegAtStart);
  // (movgen writes the movie in a process of its own)
  const std::string movie = movietest::EnginePath(movietest::Silent("vp8"));
  const bool before = Mapped("libavformat.so");
  MovieOpener opener;
  ASSERT_EQ(opener.Open(movie), S_OK);
  EXPECT_TRUE(Mapped("libavformat.so"));
  EXPECT_TRUE(Mapped("libavcodec.so"));
  EXPECT_TRUE(Mapped("libplatform_movie.so"));
  if (!before) {
    // Opened here first: X files' libraries stay out.
    EXPECT_EQ(Mapped("libassimp.so"), Mapped("libplatform_xfile.so"));
  }
}

// Waits (up to 10 s) for the movie module to be unloaded; whether it was.
bool MovieModuleUnloaded() {
  for (int i = 0; i < 1000 && kp::dshow::MovieModuleLoaded(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !kp::dshow::MovieModuleLoaded();
}

TEST(MovieModule, IsUnloadedOnceNoMovieIsOpenAndLoadedAgainByTheNext) {
  const std::string movie = movietest::EnginePath(movietest::Silent("vp8"));
  const std::u16string path = movietest::Wide(movie);
  kp::dshow::SetMovieModuleIdleDelay(0);
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  for (int round = 0; round < 2; ++round) {
    // An open movie keeps the module, a second one opened and closed meanwhile
    // too.
    IBaseFilter* kept = nullptr;
    ASSERT_EQ(graph->AddSourceFilter(path.c_str(), nullptr, &kept), S_OK) << round;
    EXPECT_TRUE(Mapped("libavformat.so"));
    {
      MovieOpener other;
      EXPECT_EQ(other.Open(movie), S_OK);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(kp::dshow::MovieModuleLoaded()) << round;
    // Closed, the last: the module goes, and FFmpeg's libraries with it
    // (under the address sanitizer they stay mapped for its leak check).
    graph->RemoveFilter(kept);
    kept->Release();
    EXPECT_TRUE(MovieModuleUnloaded()) << round;
    const bool stayMapped = kp::loader::kModulesStayMapped;
    EXPECT_EQ(Mapped("libplatform_movie.so"), stayMapped) << round;
    EXPECT_EQ(Mapped("libavformat.so"), stayMapped) << round;
    EXPECT_EQ(Mapped("libavcodec.so"), stayMapped) << round;
  }
  graph->Release();
  kp::dshow::SetMovieModuleIdleDelay(5000);
}

TEST_F(XFileReader, AssimpIsMappedWhenTheFirstXFileIsReadNotAtStart) {
  EXPECT_FALSE(g_assimpAtStart);
  EXPECT_EQ(Read(), S_OK);
  EXPECT_TRUE(Mapped("libassimp.so"));
  EXPECT_TRUE(Mapped("libplatform_xfile.so"));
}

TEST_F(XFileReader, WithoutTheModulesMoviesAndXFilesFailAndTheReasonIsLoggedOnce) {
  const std::string movie = movietest::EnginePath(movietest::Silent("vp8"));
  kptest::TempDir movies;
  moduletest::LogCapture log;
  {
    kp::dshow::ScopedMissingMovieModule noMovies;
    kp::xfile::ScopedMissingXFileModule noXFiles;
    // Asked from several threads at once, as the worker and the main thread
    // may.
    std::vector<std::thread> threads;
    std::vector<HRESULT> movieResults(4, S_OK), xfileResults(4, S_OK);
    for (size_t i = 0; i < 4; ++i)
      threads.emplace_back([&, i] {
        MovieOpener opener;
        movieResults[i] = opener.Open(movie);
        xfileResults[i] = Read();
      });
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(movieResults[i], VFW_E_INVALID_FILE_FORMAT) << i;
      EXPECT_EQ(xfileResults[i], D3DXERR_INVALIDDATA) << i;
    }
    // A missing movie stays missing.
    MovieOpener opener;
    EXPECT_EQ(opener.Open(movies.enginePath() + "none.bin"), HRESULT_FROM_WIN32(2u));
    EXPECT_EQ(alloc.frames, 0);
  }
  // One line a module, with the loader's reason (the file it looked for).
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  int movieLines = 0, xfileLines = 0;
  for (const std::string& line : lines) {
    movieLines += line.find("libplatform_movie.missing.so") != std::string::npos;
    xfileLines += line.find("libplatform_xfile.missing.so") != std::string::npos;
  }
  EXPECT_EQ(movieLines, 1) << lines[0] << "\n" << lines[1];
  EXPECT_EQ(xfileLines, 1) << lines[0] << "\n" << lines[1];
  // With the modules back, both read again.
  EXPECT_EQ(Read(), S_OK);
  MovieOpener opener;
  EXPECT_EQ(opener.Open(movie), S_OK);
}

}  // namespace
