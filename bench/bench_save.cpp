// Writing the system settings file safely (temporary file, flush, replacing
// rename) and reading it back, and one whole slot save (both thumbnails made
// from a 1024 x 576 capture with mosaic discs, their PNGs, a 64 KB body, the
// digest and the safe write with its syncs), each as a ratio to writing the
// same bytes with one plain write() and fsync() in the same run
// (x_plain_write_fsync = our time / plain time; 1.0 is plain speed).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/GameRes/ApplicationConfig.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/SafeSaveFile.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SaveThumbnail.h"
#include "Common/SaveControl/SlotFileFormat.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/SaveControl/SystemFile.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Common/TaskSystem/GraphicsTaskDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Lib/app/DataFile.h"
#include "Lib/user/gaf004/MosaicArea.h"
#include "bench/BenchSupport.h"
#include "d3d9/D3D9.h"
#include "win32/Win32.h"
#include "win32/Win32File.h"

namespace {

using kpbench::NowSeconds;

constexpr DWORD kCharacters = 40;

void Put32(std::vector<BYTE>& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// The configuration table with kCharacters characters.
std::vector<BYTE> ConfigTable() {
  kp::cd3::Table table;
  std::vector<BYTE>& d = table.data;
  static const char kStart[] = "\x05start";
  d.assign(kStart, kStart + 6);
  Put32(d, 0x7F);
  for (int i = 0; i < 7; ++i) Put32(d, 80);
  for (BYTE b : {0xB0, 0x04, 0xE8, 0x03}) d.push_back(b);  // fade 1200, 1000
  Put32(d, 1);
  Put32(d, kCharacters);
  Put32(d, 6);
  const DWORD entries = static_cast<DWORD>(d.size()) + 38;
  for (DWORD i = 0; i <= kCharacters; ++i) d.insert(d.end(), 38, static_cast<BYTE>(i));
  const DWORD names = static_cast<DWORD>(d.size());
  for (DWORD i = 0; i <= kCharacters; ++i) d.insert(d.end(), {3, 'c', 'h', 'r'});
  table.code.push_back({1, 0, entries});
  table.code.push_back({1, 0, names});
  std::vector<BYTE> bytes;
  std::string error;
  kp::cd3::WriteTable(table, &bytes, &error);
  return bytes;
}

// A data folder with the configuration and a save folder, on the disk of the
// temporary folder; removed at exit.
class BenchSetup {
 public:
  BenchSetup() {
    m_root = std::filesystem::temp_directory_path() / ("kp_bench_save_" + std::to_string(getpid()));
    std::filesystem::create_directories(m_root / "data" / "kp7340");
    std::filesystem::create_directories(m_root / "save");
    const std::vector<BYTE> table = ConfigTable();
    if (FILE* f =
            std::fopen((m_root / "data" / "kp7340" / "Application.Config.cd3").c_str(), "wb")) {
      std::fwrite(table.data(), 1, table.size(), f);
      std::fclose(f);
    }
    char engine[MAX_PATH];
    kp::platform::EnginePathFromHostPath((m_root / "data").c_str(), engine, sizeof engine);
    SetDataFolder((std::string(engine) + "\\").c_str());
    ok = SUCCEEDED(LoadApplicationConfig());
    kp::platform::EnginePathFromHostPath((m_root / "save").c_str(), engine, sizeof engine);
    SetSaveFolderPath((std::string(engine) + "\\").c_str());
    SetDefaultSystemSettings();
    ok = ok && SUCCEEDED(SaveSystemFile());
    savedPath = m_root / "save" / GetSystemFileName();
  }
  ~BenchSetup() {
    ReleaseGameGlobal();
    std::error_code error;
    std::filesystem::remove_all(m_root, error);
  }
  bool ok = false;
  std::filesystem::path savedPath;

 private:
  std::filesystem::path m_root;
};

const BenchSetup& Setup() {
  static const BenchSetup setup;
  return setup;
}

// One plain write() of bytes and fsync(); false on failure.
// A pause between the save and its plain reference, untimed: what either
// left the system to finish (the storage of the files they replaced, given
// back in the background) is done before the other is timed.
void SettleDisk() { usleep(3000); }

bool PlainWrite(const std::vector<char>& bytes, const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const bool synced = fsync(fd) == 0;
  close(fd);
  return written && synced;
}

void BM_SystemFileWriteAndReread(benchmark::State& state) {
  const BenchSetup& setup = Setup();
  if (!setup.ok) {
    state.SkipWithError("cannot set up the save folder");
    return;
  }
  std::vector<char> bytes(std::filesystem::file_size(setup.savedPath));
  if (FILE* f = std::fopen(setup.savedPath.c_str(), "rb")) {
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
  }
  const std::filesystem::path plainPath = setup.savedPath.parent_path() / "plain.bin";

  // Each iteration times both, one after the other, so that both see the
  // same disk; the benchmark's time is ours alone.
  double plainTotal = 0;
  double oursTotal = 0;
  for (auto _ : state) {
    const double t0 = NowSeconds();
    const bool plainOk = PlainWrite(bytes, plainPath);
    const double t1 = NowSeconds();
    const bool oursOk = SUCCEEDED(SaveSystemFile()) && SUCCEEDED(LoadSystemFile());
    const double t2 = NowSeconds();
    if (!plainOk || !oursOk) {
      state.SkipWithError("a write failed");
      return;
    }
    plainTotal += t1 - t0;
    oursTotal += t2 - t1;
    state.SetIterationTime(t2 - t1);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
  state.counters["plain_us"] = plainTotal / n * 1e6;
  state.counters["ours_us"] = oursTotal / n * 1e6;
  state.counters["x_plain_write_fsync"] = plainTotal > 0 ? oursTotal / plainTotal : 0;
}
BENCHMARK(BM_SystemFileWriteAndReread)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->MinTime(2.0);

class CNoUi : public IUiRootControl {
 public:
  void Update() override {}
  void PushInputLayer() override {}
  void PopInputLayer() override {}
};

std::vector<BYTE>& SlotBody() {
  static std::vector<BYTE> body;
  return body;
}

// The running part's state: 64 KB written when the slot asks for it.
INT_PTR RootWritesBody(CTaskInfo*, DWORD code, INT_PTR argument) {
  if (code != TASK_NOTIFY_REQUEST) return 0;
  HANDLE file = reinterpret_cast<HANDLE>(reinterpret_cast<const STaskRequest*>(argument)->value);
  DWORD written = 0;
  return WriteFile(file, SlotBody().data(), static_cast<DWORD>(SlotBody().size()), &written,
                   nullptr)
             ? 0
             : E_FAIL;
}

// A screen-like capture: smooth gradients, flat shapes with hard edges and
// some fine detail, as a game screen with a picture and a message window.
void PaintCapture(CSSurface* surface) {
  void* bits = nullptr;
  INT pitch = 0;
  if (FAILED(surface->LockRect(nullptr, 0, &bits, &pitch))) return;
  DWORD seed = 12345;
  for (UINT y = 0; y < 576; ++y) {
    DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + y * pitch);
    for (UINT x = 0; x < 1024; ++x) {
      seed = seed * 1103515245u + 12345u;
      DWORD r = x / 4, g = y * 255 / 575, b = (x + y) / 6;
      if ((x - 400) * (x - 400) + (y - 250) * (y - 250) < 150 * 150) r = 230, g = 190, b = 170;
      if (y > 430 && y < 560 && x > 40 && x < 984) {
        r = 20, g = 24, b = 60;
        if ((y / 24) % 2 == 0 && ((seed >> 16) & 7) == 0) r = g = b = 250;  // text
      }
      row[x] = 0xFF000000u | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
    }
  }
  surface->UnlockRect();
}

class SlotSaveSetup {
 public:
  SlotSaveSetup() {
    kpbench::EndOtherSetups();  // this set-up's own device takes the graphics object
    SetMainThreadId(GetCurrentThreadId());
    d3d_ = KpDirect3DCreate9Recording(&config_);
    D3DPRESENT_PARAMETERS params{};
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    params.hDeviceWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
    if (!d3d_ ||
        FAILED(g_Graphics.CreateDevice(
            d3d_, 0, D3DDEVTYPE_HAL, params.hDeviceWindow,
            D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, D3DFMT_X8R8G8B8,
            D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 720, 1024, 768, true)) ||
        !controller_.Init(&ui_, &tasks_)) {
      return;
    }
    SetTaskController(&controller_);
    controller_.GetRoot()->SetNotifyHandler(&RootWritesBody);
    SlotBody().resize(64 * 1024);
    for (size_t i = 0; i < SlotBody().size(); ++i)
      SlotBody()[i] = static_cast<BYTE>(i * 7 + (i >> 9));
    if (FAILED(capture.Create(&g_Graphics, 1024, 576, D3DFMT_X8R8G8B8)) ||
        areas.Create(8, 1024, 576) != 0) {
      return;
    }
    PaintCapture(&capture);
    const SMosaicAreaShape discs[] = {{MOSAIC_KIND_CENTRE, {400, 250, 80, 80}, 0.0f},
                                      {MOSAIC_KIND_CENTRE, {800, 120, 40, 40}, 0.0f}};
    for (const SMosaicAreaShape& disc : discs) areas.Add(&disc);
    path = Setup().savedPath.parent_path() / "slot.bin";
    char engine[MAX_PATH];
    kp::platform::EnginePathFromHostPath(path.c_str(), engine, sizeof engine);
    enginePath = engine;
    ok = Setup().ok;
  }
  ~SlotSaveSetup() {
    controller_.ReleaseAll();
    SetTaskController(nullptr);
    capture.Release();
    g_Graphics.ReleaseDevice();
    if (d3d_) d3d_->Release();
  }
  bool ok = false;
  CSSurface capture;
  CEsMosaicArea areas;
  std::filesystem::path path;
  std::string enginePath;

 private:
  D3D9RecordingConfig config_;
  IDirect3D9* d3d_ = nullptr;
  CNoUi ui_;
  CGraphicsTaskDevice tasks_{&g_Graphics};
  CTaskController controller_;
};

void BM_SlotSaveWhole(benchmark::State& state) {
  static SlotSaveSetup setup;
  if (!setup.ok) {
    state.SkipWithError("cannot set up the device or the save folder");
    return;
  }
  SSlotHeader header{};
  std::snprintf(header.saveTitle, sizeof header.saveTitle, "%s", "chapter 3");
  header.labelColor = 0xFFFFFF;
  const std::filesystem::path plainPath = setup.path.parent_path() / "plain_slot.bin";
  double plainTotal = 0;
  double oursTotal = 0;
  double thumbnailsTotal = 0;
  double picturesTotal = 0;
  // The two thumbnails are kept from save to save, as the save screen keeps them.
  CSSurface large, small;
  for (auto _ : state) {
    const double t0 = NowSeconds();
    bool oursOk = SUCCEEDED(MakeSaveThumbnails(&large, &small, &setup.capture, &setup.areas));
    const double tThumbnails = NowSeconds();
    SSlotThumbnailImages pictures;
    oursOk = oursOk && SUCCEEDED(EncodeSlotThumbnails(&small, &large, &pictures));
    const double tPictures = NowSeconds();
    oursOk = oursOk && SUCCEEDED(WriteSlotFileAt(setup.enginePath.c_str(), &header, pictures));
    const double t1 = NowSeconds();
    thumbnailsTotal += tThumbnails - t0;
    picturesTotal += tPictures - tThumbnails;
    std::vector<char> bytes(oursOk ? std::filesystem::file_size(setup.path) : 0);
    if (FILE* f = std::fopen(setup.path.c_str(), "rb")) {
      if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
      std::fclose(f);
    }
    SettleDisk();
    const double t2 = NowSeconds();
    const bool plainOk = !bytes.empty() && PlainWrite(bytes, plainPath);
    const double t3 = NowSeconds();
    SettleDisk();
    if (!oursOk || !plainOk) {
      state.SkipWithError("a save failed");
      return;
    }
    oursTotal += t1 - t0;
    plainTotal += t3 - t2;
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.SetIterationTime(t1 - t0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_ms"] = plainTotal / n * 1e3;
  state.counters["ours_ms"] = oursTotal / n * 1e3;
  state.counters["thumbnails_ms"] = thumbnailsTotal / n * 1e3;
  state.counters["pngs_ms"] = picturesTotal / n * 1e3;
  state.counters["x_plain_write_fsync"] = plainTotal > 0 ? oursTotal / plainTotal : 0;
}
BENCHMARK(BM_SlotSaveWhole)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// The whole file in memory; empty when it cannot be read.
std::vector<char> FileBytes(const std::filesystem::path& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return {};
  std::vector<char> bytes(size);
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
  }
  return bytes;
}

// The player's whole save as the save screen makes it once the comment is
// confirmed: the slot file with the two thumbnails, the slot's companion
// files, the system file and the global file, every one durable at the end
// (the folder synced). The screen makes the thumbnails and their PNGs when
// the player picks the slot, before the prompts: that work is timed on its
// own (before_confirm_ms), once per iteration. Beside it, in the same
// iteration, the same files' bytes written with one plain write() and fsync()
// each.
void BM_PlayerSaveWhole(benchmark::State& state) {
  static SlotSaveSetup setup;
  // The global file's state as a game holds it: the voice bits, the global
  // variables, the first 2000 texts read.
  static const bool globals = [] {
    GetGlobalScenarioVariables()->Create(kGlobalScenarioVariableCount);
    for (DWORD i = 1; i <= 2000; ++i) GetReadTextFlags()->Set("main", i);
    return SUCCEEDED(AllocateVoiceHeardBits()) && SUCCEEDED(SetGameMode(GAME_MODE_MAIN));
  }();
  if (!setup.ok || !globals) {
    state.SkipWithError("cannot set up the device or the save folder");
    return;
  }
  std::snprintf(GetSlotHeader()->saveTitle, sizeof GetSlotHeader()->saveTitle, "%s", "chapter 3");
  GetSlotHeader()->labelColor = 0xFFFFFF;
  char slotPath[MAX_PATH], host[MAX_PATH * 3];
  if (!MakeSaveFilePath(slotPath, 1) ||
      !kp::platform::HostPathFromEnginePath(slotPath, host, sizeof host)) {
    state.SkipWithError("no slot path");
    return;
  }
  const std::filesystem::path folder = setup.path.parent_path();
  const std::filesystem::path files[] = {host, folder / GetSystemFileName(),
                                         folder / GetGlobalSaveFileName()};
  double plainTotal = 0, oursTotal = 0, beforeTotal = 0;
  CSSurface large, small;
  size_t bytesWritten = 0;
  for (auto _ : state) {
    const double tPick = NowSeconds();
    SSlotThumbnailImages pictures;
    HRESULT hr = MakeSaveThumbnails(&large, &small, &setup.capture, &setup.areas);
    if (SUCCEEDED(hr)) hr = EncodeSlotThumbnails(&small, &large, &pictures);
    const double t0 = NowSeconds();
    if (SUCCEEDED(hr)) hr = SavePlayerSlot(1, pictures);
    const double t1 = NowSeconds();
    beforeTotal += t0 - tPick;
    std::vector<std::vector<char>> contents;
    for (const std::filesystem::path& file : files) contents.push_back(FileBytes(file));
    SettleDisk();
    const double t2 = NowSeconds();
    bool plainOk = true;
    bytesWritten = 0;
    for (size_t i = 0; i < contents.size(); ++i) {
      plainOk = plainOk && !contents[i].empty() &&
                PlainWrite(contents[i], folder / ("plain_" + std::to_string(i) + ".bin"));
      bytesWritten += contents[i].size();
    }
    const double t3 = NowSeconds();
    SettleDisk();
    if (FAILED(hr) || !plainOk) {
      state.SkipWithError(FAILED(hr) ? "the save failed" : "a saved file is missing");
      return;
    }
    oursTotal += t1 - t0;
    plainTotal += t3 - t2;
    state.SetIterationTime(t1 - t0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["file_bytes"] = static_cast<double>(bytesWritten);
  state.counters["plain_ms"] = plainTotal / n * 1e3;
  state.counters["ours_ms"] = oursTotal / n * 1e3;
  state.counters["before_confirm_ms"] = beforeTotal / n * 1e3;
  state.counters["x_plain_write_fsync"] = plainTotal > 0 ? oursTotal / plainTotal : 0;
}
BENCHMARK(BM_PlayerSaveWhole)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace
