// Opening the configuration screen: from StartConfigMode to the first frame
// the screen has drawn (the root switch, the still of the game, loading and
// uploading "Config1.4ag", the widgets, the page, one drawn frame), against
// decoding "Config1.4ag" alone into a system-memory texture, alternately in
// the same run on the OpenGL device. Counter open_over_decode = opening time
// / decoding time (aim: at most 1.5).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Common/DirectGraphics/Texture.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"
#include "Common/SystemOption/ConfigMode/ConfigModeLayout.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/File.h"
#include "Lib/user/gaf004/Gaf004Keys.h"
#include "Lib/user/gaf004/Gaf004Loader.h"
#include "Lib/user/gaf004/Gaf004Writer.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "bench/BenchDevice.h"
#include "win32/Win32File.h"

namespace {

constexpr UINT kEdge = 1024;

// Encoder output callback: the user pointer is the vector handed to Setup, and each piece goes on
// its end, so the pieces must arrive in file order. Returning 0 reports success.
UINT Append(const void* data, UINT length, UINT, void* user) {
  auto* out = static_cast<std::vector<BYTE>*>(user);
  const BYTE* b = static_cast<const BYTE*>(data);
  out->insert(out->end(), b, b + length);
  return 0;
}
UINT NoFlush(void*) { return 0; }

// Interface-like gradients with a little noise.
void PicturePixel(SEncodePixel* p, void*) {
  // The unsigned sum wraps modulo 2^32 and the shift keeps its top four bits, so noise is 0 to 15
  // and the same on each run. For x = 1, y = 0 it is 1103515245 >> 28 = 4.
  const UINT noise = (p->x * 1103515245u + p->y * 12345u) >> 28;
  p->pixel[0] = static_cast<BYTE>((p->x >> 2) + noise);
  p->pixel[1] = static_cast<BYTE>((p->y >> 2) ^ (noise << 1));
  p->pixel[2] = static_cast<BYTE>(((p->x + p->y) >> 3) + noise);
  // Both alpha levels occur: rows 0 to 511 are opaque, the rest are 160.
  p->pixel[3] = static_cast<BYTE>(p->y < kEdge / 2 ? 255 : 160);
}

class ConfigBench {
 public:
  ConfigBench() {
    // The process id keeps simultaneous runs out of each other's folder.
    m_dir =
        std::filesystem::temp_directory_path() / ("kp_bench_config_" + std::to_string(getpid()));
    std::filesystem::create_directories(m_dir / "wnd");
    std::filesystem::copy_file(
        std::filesystem::path(KP_BENCH_SOURCE_DIR) / "fuzz/corpus/config_layout/sample",
        m_dir / "wnd" / "Config1.rcinfo.cd3", std::filesystem::copy_options::overwrite_existing);
    std::vector<BYTE> png;
    CPngWriter writer;
    writer.Setup(Append, NoFlush, 0, 0, &png);
    const RECT rect{0, 0, static_cast<LONG>(kEdge), static_cast<LONG>(kEdge)};
    // An early return leaves m_ok false; the destructor still runs and removes the folder.
    if (writer.Write(&rect, PicturePixel, nullptr, 6) != IMAGE_OK) return;
    CGaf004Writer container;
    container.AddPicture().chunks.push_back(
        MakeGaf4StreamChunk(kGaf4TagPicture, kGaf4CodingPng, png.data(), png.size()));
    const std::string path = (m_dir / "wnd" / "Config1.4ag").string();
    // The keys are set from the path the file is written to, and before WriteFile.
    container.SetKeysFor4ag(path.c_str());
    if (container.WriteFile(path.c_str()) != IMAGE_OK) return;
    char engine[MAX_PATH];
    kp::platform::EnginePathFromHostPath(m_dir.c_str(), engine, sizeof engine);
    SetDataFolder((std::string(engine) + "\\").c_str());
    // The data folder is already set here, and the chain stops at the first failure, so the layout
    // is loaded only once the device and the UI control exist.
    m_ok = m_gl.ok() && g_UIControl.Create() && SUCCEEDED(LoadConfigModeLayout());
    IdleRoot();
    g_GameSystemInf.SetInterfaceAnimationEnabled(true);
  }
  ~ConfigBench() {
    // Tasks go first, while the layout and the UI control still exist. m_gl, as a member, outlives
    // this whole body.
    m_gl.RestartTasks();
    ReleaseConfigModeLayout();
    g_UIControl.Destroy();
    SetDataFolder("");
    std::error_code error;
    // The error_code overload reports failure without throwing, which in a destructor would end
    // the program.
    std::filesystem::remove_all(m_dir, error);
  }

  bool ok() const { return m_ok; }
  void Prepare() { m_gl.Prepare(0xFF000000u); }
  void Finish() { m_gl.Finish(); }
  void End() {
    m_gl.End();
    m_gl.RestartTasks();  // the screen and its entry task go; not timed
    IdleRoot();
    ClearConfigModeActive();
  }

  // Gives the root task a procedure that stands in for the screen's, so the next Open starts from
  // the same idle root. Without a controller it does nothing.
  static void IdleRoot() {
    if (CTaskController* controller = GetTaskController())
      SetTaskProcedure(controller->GetRoot(), &TaskNullMove, nullptr);
  }

  // StartConfigMode, then frames until the screen has drawn one.
  void Open() {
    if (FAILED(StartConfigMode(nullptr))) return;
    CTaskController* controller = GetTaskController();
    // Eight frames is the upper limit, so a screen that never reaches state 2 cannot hang the run.
    for (int i = 0; i < 8; ++i) {
      controller->Frame();
      CTWork_ConfigInter* entry = nullptr;
      CTWork_ConfigMode* screen = nullptr;
      // The order matters: the root's work is read as the entry's only once something is on the
      // root stack, and the screen's state only once the entry holds a screen task.
      if (controller->GetRootStackDepth() > 0 &&
          SUCCEEDED(GetTaskWork(controller->GetRoot(), &entry)) && entry->m_screen &&
          SUCCEEDED(GetTaskWork(entry->m_screen, &screen)) && screen->GetState() >= 2)
        return;
    }
  }
  // Reader and texture are local and given up each time, so each call opens and decodes afresh.
  void Decode() {
    CArchiveReader reader;
    CSTexture picture;
    if (SUCCEEDED(OpenArchiveContent(&reader, "wnd.arc", "Config1.4ag")))
      Load4agTexture(&picture, nullptr, reader.GetHandle(), 0, true, 0, 0, D3DFMT_UNKNOWN,
                     "Config1.4ag", nullptr, 0);
    reader.Close();
    picture.Release();
  }

 private:
  kpbench::GLBenchDevice m_gl;
  std::filesystem::path m_dir;
  bool m_ok = false;
};

void BM_ConfigOpenOverDecode(benchmark::State& state) {
  // A local, so the folder, picture and device are built anew each time the library calls this
  // function, outside the measured loop.
  ConfigBench bench;
  kpbench::Alternate(
      state, bench, [](ConfigBench& b) { b.Open(); }, [](ConfigBench& b) { b.Decode(); },
      "open_over_decode");
}
BENCHMARK(BM_ConfigOpenOverDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
