// Start-up: the time from starting a program to its first presented frame,
// for the demo program (window, device, virtual screen, worker, task
// controller, the paced frame) against a minimal SDL2/OpenGL program
// (bin/kp_first_present: a window, a context, one clear and one swap), each
// started 9 times, alternately, in the same run. Both print the monotonic time
// at which their first frame was presented. Reports the medians and
// ratio = demo / reference (aim: 1.2 or less). Without a display the programs
// run on SDL's off-screen driver.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

extern char** environ;

namespace {

constexpr int kRuns = 9;

std::string BinFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string s(path);
  return s.substr(0, s.rfind('/'));
}

// Seconds from starting the program to the first frame it reports; negative
// when it did not report one.
double SecondsToFirstFrame(const std::string& program, std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  args.insert(args.begin(), program);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const double start = kpbench::NowSeconds();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  const size_t at = text.find("first-frame ");
  if (at == std::string::npos) return -1;
  return std::strtod(text.c_str() + at + 12, nullptr) - start;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_StartupFirstFrame(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("KP_D3D9_BACKEND", "gl", 0);
  const std::string bin = BinFolder();
  std::vector<double> demo, reference;
  for (auto _ : state) {
    demo.clear();
    reference.clear();
    for (int i = 0; i < kRuns; ++i) {
      const double r = SecondsToFirstFrame(bin + "/kp_first_present", {});
      const double d =
          SecondsToFirstFrame(bin + "/demo", {"--frames", "1", "--report-first-frame"});
      if (r < 0 || d < 0) {
        state.SkipWithError("a program did not show its first frame");
        return;
      }
      reference.push_back(r);
      demo.push_back(d);
    }
  }
  state.counters["demo_ms"] = Median(demo) * 1e3;
  state.counters["reference_ms"] = Median(reference) * 1e3;
  state.counters["ratio"] = Median(demo) / Median(reference);
}
BENCHMARK(BM_StartupFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
