// CRC-16 and MD5 throughput over a 4 MB buffer, each also given as a ratio to
// memcpy of the same buffer measured in the same process
// (ratio_vs_memcpy = memcpy time / checksum time; 1.0 is memcpy speed).
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <time.h>
#include <cstring>
#include <vector>

#include "Lib/app/Crc16.h"
#include "Lib/app/MD5.h"

namespace {

using kpbench::NowSeconds;

// 4,194,304 bytes. The throughput figures use this constant too, so they follow if it is changed.
constexpr size_t kBufferSize = 4u << 20;

// The buffer is filled on the first call and shared from then on. The fixed seed gives the same
// bytes in every run.
const std::vector<BYTE>& Source() {
  static const std::vector<BYTE> data = [] {
    std::vector<BYTE> v(kBufferSize);
    uint32_t x = 12345;
    for (auto& b : v) {
      x = x * 1103515245u + 12345u;
      // The lowest bits of such a generator repeat quickly (bit 0 merely alternates), so the byte
      // is taken from bits 16 to 23.
      b = static_cast<BYTE>(x >> 16);
    }
    return v;
  }();
  return data;
}

// Seconds for one memcpy of the buffer: the best of several timed batches.
double MemcpySecondsPerBuffer() {
  // Measured on the first call and then kept, so the checksums in one process are divided into the
  // same baseline.
  static const double seconds = [] {
    const auto& src = Source();
    std::vector<BYTE> dst(src.size());
    double best = 1e9;
    for (int batch = 0; batch < 10; ++batch) {
      const int repeats = 20;
      const double t0 = NowSeconds();
      for (int i = 0; i < repeats; ++i) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
      }
      const double t1 = NowSeconds();
      // Each batch gives the mean of 20 copies, and the smallest of the 10 means is kept, which
      // drops batches slowed by other work.
      best = std::min(best, (t1 - t0) / repeats);
    }
    benchmark::DoNotOptimize(dst.data());
    return best;
  }();
  return seconds;
}

template <typename Body>
void RunAgainstMemcpy(benchmark::State& state, Body body) {
  // Fetched before t0, so that neither filling the source nor timing memcpy counts towards the
  // checksum.
  const double memcpySeconds = MemcpySecondsPerBuffer();
  const double t0 = NowSeconds();
  for (auto _ : state) body();
  const double t1 = NowSeconds();
  const double seconds = (t1 - t0) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
  // With 0.5 ms for memcpy and 5 ms for the checksum this gives 0.1.
  state.counters["ratio_vs_memcpy"] = memcpySeconds / seconds;
  state.counters["memcpy_GBps"] = kBufferSize / memcpySeconds / 1e9;
}

void BM_Memcpy4MB(benchmark::State& state) {
  const auto& src = Source();
  std::vector<BYTE> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}
BENCHMARK(BM_Memcpy4MB);

void BM_Crc16_4MB(benchmark::State& state) {
  const auto& src = Source();
  RunAgainstMemcpy(state, [&] {
    // Starting from 0 in each iteration makes every pass compute the same value.
    WORD crc = 0;
    benchmark::DoNotOptimize(Crc16Update(src.data(), src.size(), &crc));
  });
}
BENCHMARK(BM_Crc16_4MB);

void BM_Md5_4MB(benchmark::State& state) {
  const auto& src = Source();
  RunAgainstMemcpy(state, [&] {
    // A fresh object each time, so the figure includes the setup and the final digest as well as
    // the hashing.
    CMD5 md5;
    md5.Init();
    md5.Update(src.data(), static_cast<DWORD>(src.size()));
    BYTE digest[16];
    md5.GetDigest(digest);
    benchmark::DoNotOptimize(digest);
  });
}
BENCHMARK(BM_Md5_4MB);

}  // namespace
