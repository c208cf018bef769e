// Reading a whole file through a CPartialFile window, as a ratio to plain
// POSIX read() of the same file in the same process
// (ratio_vs_read = read() time / window time; 1.0 is read() speed).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include "bench/BenchSupport.h"

#include <time.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Lib/app/File.h"
#include "win32/Win32.h"

namespace {

using kpbench::NowSeconds;

// Has to be a multiple of every chunk size used: the benchmark loops subtract whole chunks from an
// unsigned count, which would wrap past zero instead of ending. 1024 gives 16384 pieces, 64 KB
// gives 256.
constexpr size_t kFileSize = 16u << 20;

// A 16 MB file in the temporary folder, removed at exit.
class BenchFile {
 public:
  // The process id in the name keeps two runs at the same time from sharing a file. A failed open
  // is not reported here; the benchmarks notice it when they open the path themselves.
  BenchFile() {
    m_path = (std::filesystem::temp_directory_path() /
              ("kp_bench_files_" + std::to_string(getpid()) + ".bin"))
                 .string();
    std::vector<char> data(kFileSize);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
    FILE* f = std::fopen(m_path.c_str(), "wb");
    if (f) {
      std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
    }
  }
  ~BenchFile() {
    std::error_code error;
    // The overload with an error code does not throw when the file is missing or cannot be
    // removed, as a destructor must not.
    std::filesystem::remove(m_path, error);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

const BenchFile& File() {
  // Written at the first call and shared by all benchmarks until the program ends.
  static const BenchFile file;
  return file;
}

// Seconds for reading the whole file with read() in pieces of chunk bytes.
double PosixSecondsPerFile(size_t chunk) {
  const int fd = open(File().path().c_str(), O_RDONLY);
  if (fd < 0) return 0;
  std::vector<char> buffer(chunk);
  // Each of five batches averages five full reads, and the fastest batch counts, as it was
  // disturbed least by other work. A file that cannot be opened gives 0.
  double best = 1e9;
  for (int batch = 0; batch < 5; ++batch) {
    const int repeats = 5;
    const double t0 = NowSeconds();
    for (int i = 0; i < repeats; ++i) {
      lseek(fd, 0, SEEK_SET);
      size_t left = kFileSize;
      while (left != 0) {
        const size_t n = left < chunk ? left : chunk;
        // An error or a short read ends this pass early, but its time still counts.
        if (read(fd, buffer.data(), n) != static_cast<ssize_t>(n)) break;
        left -= n;
      }
      benchmark::DoNotOptimize(buffer.data());
    }
    const double t1 = NowSeconds();
    best = std::min(best, (t1 - t0) / repeats);
  }
  close(fd);
  return best;
}

void BM_PosixRead(benchmark::State& state) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  const int fd = open(File().path().c_str(), O_RDONLY);
  if (fd < 0) {
    state.SkipWithError("cannot open the bench file");
    return;
  }
  std::vector<char> buffer(chunk);
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    for (size_t left = kFileSize; left != 0; left -= chunk) {
      if (read(fd, buffer.data(), chunk) != static_cast<ssize_t>(chunk)) break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}
BENCHMARK(BM_PosixRead)->Arg(1024)->Arg(64 * 1024);

void BM_PartialFileRead(benchmark::State& state) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  // The reference uses the same chunk size, so the ratio compares equal numbers of calls. It also
  // runs first, which normally leaves the file in the system's cache for the window.
  const double posixSeconds = PosixSecondsPerFile(chunk);
  HANDLE file = CreateFileA(File().path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    state.SkipWithError("cannot open the bench file");
    return;
  }
  CPartialFile window;
  if (FAILED(window.Open(file, static_cast<DWORD>(kFileSize)))) {
    CloseHandle(file);
    state.SkipWithError("cannot open the window");
    return;
  }
  // All reads below happen after this handle is closed, so the window must not depend on the
  // caller keeping it open.
  CloseHandle(file);
  std::vector<char> buffer(chunk);
  const double t0 = NowSeconds();
  for (auto _ : state) {
    window.Seek(0, FILE_BEGIN);
    for (size_t left = kFileSize; left != 0; left -= chunk) {
      if (FAILED(window.Read(buffer.data(), static_cast<DWORD>(chunk)))) break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  const double t1 = NowSeconds();
  // Mean time of one full pass, including the seek back to the start. If read() needs 4 ms and the
  // window 5 ms, the ratio is 0.8.
  const double seconds = (t1 - t0) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
  state.counters["ratio_vs_read"] = posixSeconds / seconds;
}
BENCHMARK(BM_PartialFileRead)->Arg(1024)->Arg(64 * 1024);

}  // namespace
