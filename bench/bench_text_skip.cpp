// Skip mode through message texts: a scenario of 1000 pages (one message text and
// its click wait each, every text read) run by the interpreter's move
// procedure with the adventure's command table, the message window wearing
// the sample skin, skip mode on and no frame sleep. One benchmark iteration
// is one frame from the first page: all pages pass in its move, then the task
// tree is drawn once (the window with the last page) and the device finishes.
// The counters give pages per frame, the work per frame in milliseconds (move
// and draw; move_ms_per_frame and draw_ms_per_frame apart), the pages per
// second at the skip pacing (a frame takes at least 4 ms: pages per frame x
// 1000 / (4 + work ms)) and its ratio to 250 pages per second (the reference:
// one page per paced frame).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Common/AdvObject/Manager.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/ScenarioControl/StandardCommands.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/TextControl/FontTable.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/Adventure.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/ScriptFlags.h"
#include "bench/BenchDevice.h"
#include "bench/BenchSupport.h"
#include "win32/Win32.h"

namespace {

constexpr int kPages = 1000;
constexpr double kSkipFrameMs = 4.0;
constexpr double kReferencePagesPerSecond = 250.0;

std::string ProgramFolder() {
  char path[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  return std::filesystem::path(std::string(path, static_cast<size_t>(n))).parent_path().string();
}

class SkipBench {
 public:
  SkipBench() {
    if (!device_.ok()) return;
    folder_ =
        std::filesystem::temp_directory_path() / ("kp_bench_text_skip_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_ / "CDFiles");
    if (!WriteScenario() || !SetDataFolder(folder_.string().c_str())) return;
    GetGlobalScenarioVariables()->Create(kGlobalScenarioVariableCount);
    GetLocalScenarioVariables()->Create(kLocalScenarioVariableCount);
    GetLocalScenarioVariables()->AddName("rv", 0);
    g_LocalSceneParam.SetScenarioFileName("skip");
    for (int i = 1; i <= kPages; ++i) GetReadTextFlags()->Set("skip", static_cast<DWORD>(i));
    g_GameSystemInf.SetTextSpeed(0);
    // The heard flags the texts mark, as start-up allocates them.
    if (FAILED(AllocateVoiceHeardBits())) return;
    if (!MakeWindow()) return;
    if (FAILED(CreateScenarioTask(&scenario_, nullptr, 100, GetGlobalScenarioVariables(),
                                  GetLocalScenarioVariables(), kLocalScenarioVariableBase,
                                  GetAdvScriptCommandTable(), GetAdvScriptCommandCount(),
                                  &ScriptStd_Skip, nullptr, &adventure_)))
      return;
    SetSkipMode(true);
    // A root that runs and does nothing of its own, so that the controller's
    // frames move and draw the window.
    SetTaskProcedure(
        GetTaskController()->GetRoot(), [](CTaskInfo*) { return TaskResult::Continue; }, nullptr);
    GetTaskController()->GetRoot()->Start();
    ok_ = true;
  }
  ~SkipBench() {
    SetSkipMode(false);
    device_.RestartTasks();
    pictures_.Release();
    ReleaseVoiceHeardBits();
    GetReadTextFlags()->Clear();
    GetGlobalScenarioVariables()->Destroy();
    GetLocalScenarioVariables()->Destroy();
    g_AdvTextInfoPacks[0].Clear();
    SetDataFolder("");
    std::filesystem::remove_all(folder_);
  }
  bool ok() const { return ok_; }

  // One frame's move from the first page; the pages passed.
  int Move() {
    ScenarioTaskJumpToLabel(scenario_, "skip", "top", false);
    ScenarioTaskDispatch(scenario_);
    ScenarioTaskMove(scenario_);
    INT32* pages = &GetLocalScenarioVariables()->GetValues()[1];
    const int passed = *pages;
    *pages = 0;
    return passed;
  }
  // The frame's pass over the task tree (the message window drawn) until the
  // device is done.
  bool Draw() {
    const bool drawn = GetTaskController()->Frame();
    device_.Finish();
    return drawn;
  }

 private:
  bool WriteScenario() {
    std::string text = "label top\n";
    for (int i = 1; i <= kPages; ++i) {
      text += "cmd 1 op=1 (rec 3 0 {u32 " + std::to_string(i) +
              " 0}, str \"The sky cleared over the town at last.\")\n";
      text += "cmd 34 (var 0x8001, int 1)\n";
    }
    text += "cmd 102 (int 1000000, int 0)\n";
    kp::cd3::Table table;
    std::string error;
    std::vector<BYTE> image;
    if (!kp::cd3::CompileText(text, &table, &error) ||
        !kp::cd3::WriteTable(table, &image, &error)) {
      std::fprintf(stderr, "bench_text_skip: %s\n", error.c_str());
      return false;
    }
    std::ofstream(folder_ / "CDFiles" / "skip.cd3", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    return true;
  }

  bool MakeWindow() {
    // The skin's faces drawn with an installed font.
    for (DWORD id : {0u, 2u}) {
      SFontTableRow row{};
      row.id = id;
      std::strcpy(row.face, "DejaVu Sans");
      row.charSet = DEFAULT_CHARSET;
      g_FontTable.RegisterFont(&row, nullptr);
    }
    const std::filesystem::path skin =
        std::filesystem::path(KP_BENCH_SOURCE_DIR) / "tests/Common/data/skin";
    const std::string pictures = (folder_ / "msgwnd.4ag").string();
    if (std::system((ProgramFolder() + "/gaf4 create '" + pictures + "' '" +
                     (skin / "window.png").string() + "' >/dev/null 2>&1")
                        .c_str()) != 0)
      return false;
    if (FAILED(Load(&skins_, (skin / "skin.def").string(), false))) return false;
    HANDLE file = CreateFileA(pictures.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const HRESULT hr = pictures_.Load(&g_Graphics, nullptr, file, "msgwnd.4ag", nullptr, nullptr);
    CloseHandle(file);
    if (FAILED(hr)) return false;
    static const UINT kEdges[1] = {1024};
    const SAdvWindowCreate record{
        10, 0x17002738, 1, kEdges, nullptr, 200, 0, 4, &g_AdvTextInfoPacks[0]};
    if (FAILED(CreateAdvWindow(&adventure_.MessageWindowSlot(), GetTaskController()->GetRoot(),
                               &record)))
      return false;
    AdvWindow::CSkinDatabase::CSkinData* data = nullptr;
    if (skins_.FindSkin("Default", &data) < 0) return false;
    SAdvWindowSkin applied{};
    applied.messagePart = data->GetMessageWindow();
    applied.namePart = data->GetNameWindow();
    data->GetNameWindowPosition(&applied.nameX, &applied.nameY);
    applied.leftMargin = data->GetNameLeftMargin();
    applied.rightMargin = data->GetNameRightMargin();
    applied.widthMin = data->GetNameWidthMin();
    applied.widthMax = data->GetNameWidthMax();
    applied.height = data->GetNameHeight();
    applied.waitIconsShown = data->GetWaitIcons();
    applied.waitIconsHidden = data->GetHiddenWaitIcons();
    applied.pictures = &pictures_;
    if (FAILED(AdvWindowSetSkin(adventure_.MessageWindowSlot(), 0, &applied))) return false;
    return SUCCEEDED(adventure_.SetCurrentWindowIndex(0));
  }

  static HRESULT Load(AdvWindow::CSkinDatabase* db, const std::string& path, bool compiled) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return E_FAIL;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    const HRESULT hr = db->Load(file, static_cast<DWORD>(size.QuadPart), compiled);
    CloseHandle(file);
    return hr;
  }

  kpbench::GLBenchDevice device_;
  std::filesystem::path folder_;
  AdvWindow::CSkinDatabase skins_;
  AdvWindow::CSkinImageList pictures_;
  AdvPart::CTWork_Adventure adventure_;
  CTaskInfo* scenario_ = nullptr;
  bool ok_ = false;
};

void BM_SkipModePages(benchmark::State& state) {
  SkipBench bench;
  if (!bench.ok()) {
    state.SkipWithError("the skip bench cannot be set up");
    return;
  }
  double move = 0, draw = 0;
  long frames = 0;
  long pages = 0;
  for (auto _ : state) {
    const double start = kpbench::NowSeconds();
    const int passed = bench.Move();
    const double moved = kpbench::NowSeconds();
    const bool drawn = bench.Draw();
    draw += kpbench::NowSeconds() - moved;
    move += moved - start;
    if (passed <= 0 || !drawn) {
      state.SkipWithError(passed <= 0 ? "no page passed in a frame" : "the frame was not drawn");
      return;
    }
    pages += passed;
    ++frames;
  }
  const double pagesPerFrame = static_cast<double>(pages) / static_cast<double>(frames);
  const double moveMs = move * 1000.0 / static_cast<double>(frames);
  const double drawMs = draw * 1000.0 / static_cast<double>(frames);
  const double workMs = moveMs + drawMs;
  const double pacedPagesPerSecond = pagesPerFrame * 1000.0 / (kSkipFrameMs + workMs);
  state.counters["pages_per_frame"] = pagesPerFrame;
  state.counters["work_ms_per_frame"] = workMs;
  state.counters["move_ms_per_frame"] = moveMs;
  state.counters["draw_ms_per_frame"] = drawMs;
  state.counters["ms_per_page"] = workMs / pagesPerFrame;
  state.counters["paced_pages_per_s"] = pacedPagesPerSecond;
  state.counters["paced_vs_250"] = pacedPagesPerSecond / kReferencePagesPerSecond;
}
BENCHMARK(BM_SkipModePages)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
