// The benchmarks' main: Google Benchmark's own, and then the last group's
// set-up ends while the engine's globals it releases into still exist (at
// exit they may already be gone).
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  kpbench::EndSoleSetup();
  benchmark::Shutdown();
  return 0;
}
