// Writing the system settings file safely (temporary file, flush, replacing
// rename) and reading it back, as a ratio to writing the same bytes with one
// plain write() and fsync() in the same run
// (x_plain_write_fsync = our time / plain time; 1.0 is plain speed).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/GameRes/ApplicationConfig.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SystemFile.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Lib/app/DataFile.h"
#include "bench/BenchSupport.h"
#include "win32/Win32.h"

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
  d.push_back(5);
  d.insert(d.end(), {'s', 't', 'a', 'r', 't'});
  Put32(d, 0x7F);
  for (int i = 0; i < 7; ++i) Put32(d, 80);
  d.insert(d.end(), {0xB0, 0x04, 0xE8, 0x03});  // fade 1200, 1000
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
    m_root = std::filesystem::temp_directory_path() /
             ("kp_bench_save_" + std::to_string(getpid()));
    std::filesystem::create_directories(m_root / "data" / "kp7340");
    std::filesystem::create_directories(m_root / "save");
    const std::vector<BYTE> table = ConfigTable();
    if (FILE* f = std::fopen((m_root / "data" / "kp7340" / "Application.Config.cd3").c_str(), "wb")) {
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
BENCHMARK(BM_SystemFileWriteAndReread)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(2.0);

}  // namespace
