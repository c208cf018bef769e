// Loading a 10 MB scenario table, against a plain read of the same bytes
// into memory in the same run. The table is generated with the cd3 writer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "Game/CdReader/Cd3Writer.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/Scrambles.h"
#include "win32/Win32.h"

namespace {

constexpr size_t kTargetBytes = 10u * 1024 * 1024;

// A scenario of commands with four parameters each (a text, an integer, a
// variable and an immediate with storage), with a label every 64 commands.
class ScenarioFile {
 public:
  ScenarioFile() {
    kp::cd3::Table table;
    // "テキスト表示のテスト" in CP932, 20 bytes.
    const std::string text =
        "\x83\x65\x83\x4C\x83\x58\x83\x67\x95\x5C\x8E\xA6\x82\xCC\x83\x65"
        "\x83\x58\x83\x67";
    size_t bytes = 0;
    for (DWORD n = 0; bytes < kTargetBytes; ++n) {
      if (n % 64 == 0) {
        char name[32];
        std::snprintf(name, sizeof name, "label_%06u", n / 64);
        table.names[kp::cd3::kLabelTable].push_back(
            {name, static_cast<DWORD>(table.code.size() * 8)});
        bytes += 8 + 12;
      }
      const DWORD offset = static_cast<DWORD>(table.data.size());
      for (char c : text) table.data.push_back(static_cast<BYTE>(c) ^ kTableScramble);
      table.code.push_back({0x0102, 4, 0});
      table.code.push_back({5, static_cast<WORD>(text.size()), offset});
      table.code.push_back({4, 0, n});
      table.code.push_back({6, static_cast<WORD>(n & 0x7FFF), 0});
      table.code.push_back({9, 0, n * 3});
      bytes += 5 * 8 + text.size();
    }
    std::vector<BYTE> image;
    std::string error;
    if (!kp::cd3::WriteTable(table, &image, &error)) {
      std::fprintf(stderr, "bench_tables: %s\n", error.c_str());
      std::abort();
    }
    m_size = image.size();
    m_path = std::filesystem::temp_directory_path() /
             ("kp_bench_tables_" + std::to_string(getpid()) + ".cd3");
    std::ofstream(m_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(m_size));
    kp::platform::EnginePathFromHostPath(m_path.c_str(), m_enginePath, sizeof m_enginePath);
  }
  ~ScenarioFile() {
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
  }

  HANDLE Open() const {
    return CreateFileA(m_enginePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  size_t Size() const { return m_size; }

 private:
  std::filesystem::path m_path;
  char m_enginePath[4096] = {};
  size_t m_size = 0;
};

const ScenarioFile& Scenario() {
  static ScenarioFile file;
  return file;
}

// <chrono> cannot be used with the CP932 execution character set.
double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The reference: open, read the whole file into a new allocation, close (the
// table load makes a new allocation each time as well).
void ReadPlain(const ScenarioFile& file) {
  HANDLE h = file.Open();
  void* buffer = std::malloc(file.Size());
  DWORD got = 0;
  ReadFile(h, buffer, static_cast<DWORD>(file.Size()), &got, nullptr);
  CloseHandle(h);
  benchmark::DoNotOptimize(buffer);
  std::free(buffer);
}

// Open and load the table (the load closes the handle).
void LoadTable(const ScenarioFile& file, CCdReader3Factor* table) {
  HANDLE h = file.Open();
  if (FAILED(table->Load(h, static_cast<DWORD>(file.Size())))) {
    CloseHandle(h);
    std::abort();
  }
  benchmark::DoNotOptimize(table->GetCode());
}

void BM_Cd3LoadScenario10MB(benchmark::State& state) {
  const ScenarioFile& file = Scenario();
  CCdReader3Factor table;
  double loadSeconds = 0, readSeconds = 0;
  for (auto _ : state) {
    const double t0 = Seconds();
    ReadPlain(file);
    const double t1 = Seconds();
    LoadTable(file, &table);
    const double t2 = Seconds();
    readSeconds += t1 - t0;
    const double load = t2 - t1;
    loadSeconds += load;
    state.SetIterationTime(load);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["table_MB"] = static_cast<double>(file.Size()) / (1024.0 * 1024.0);
  state.counters["load_ms"] = loadSeconds / n * 1000.0;
  state.counters["plain_read_ms"] = readSeconds / n * 1000.0;
  state.counters["load_over_read"] = readSeconds > 0 ? loadSeconds / readSeconds : 0.0;
  state.SetBytesProcessed(static_cast<int64_t>(file.Size()) * state.iterations());
}
BENCHMARK(BM_Cd3LoadScenario10MB)->UseManualTime()->Unit(benchmark::kMillisecond);

// The name look-up of a loaded scenario (binary search over the label table).
void BM_Cd3LookupLabel(benchmark::State& state) {
  CCdReader3Factor table;
  LoadTable(Scenario(), &table);
  char name[32];
  DWORD i = 0;
  const DWORD labels = static_cast<DWORD>(table.GetLabelCount());
  for (auto _ : state) {
    std::snprintf(name, sizeof name, "label_%06u", i++ % labels);
    benchmark::DoNotOptimize(table.LookupLabel(name));
  }
}
BENCHMARK(BM_Cd3LookupLabel);

}  // namespace
