// The sample game's program (bin/kp7365.zidir) run headless as a child on a
// temporary copy of its install folder (SDL's off-screen video, its dummy
// audio), driven by the play scripts in bench/play/, beside the demo program
// measured in the same run:
// - start-up to the first title frame: the logo skipped at its first lit
//   frame, the title's fade ended by a click as soon as the title shows; the
//   time from starting the program to the title's first resting frame, whole
//   and without the 1000 ms the initial task holds the logo back; reference:
//   the demo's first frame (`demo --frames 1`) and the bare SDL2/GL
//   program's (bin/kp_first_present). Medians of kRuns alternate runs.
// - resident memory at its peak while playing sample/play.script (the child's
//   peak resident set), its dialogs on a virtual X display of the benchmark's
//   own, and the resident set as the first title and the title the play
//   returns to are shot; reference: the demo's over 120 frames.
// - CPU over 10 s on a waiting page, in a window on a virtual X display of
//   the benchmark's own (Xvfb, with openbox when installed): the resting
//   title (argument 0) and the first text page with its click-wait icon
//   animating (argument 1), in cores; reference: the demo in a window on the
//   same display over 10 s of frames.
// The moments are taken from the play scripts' screenshots: the benchmark
// watches the screenshot folder and notes when a named one is begun.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "tests/sample/SampleInstall.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 9;
constexpr double kLogoHoldSeconds = 1.0;
constexpr double kCpuWindowSeconds = 10.0;

fs::path BinFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  return fs::path(std::string(path, static_cast<size_t>(n))).parent_path();
}

fs::path PlayScript(const char* name) {
  return fs::path(KP_BENCH_SOURCE_DIR) / "bench" / "play" / name;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A temporary install folder: the program, its libraries and the built data.
class Install {
 public:
  Install() {
    const fs::path bin = BinFolder();
    if (!fs::exists(bin / "data" / "CDFiles.arc")) return;
    root_ = fs::temp_directory_path() / ("kp_bench_sample_" + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(root_, ec);
    fs::create_directories(root_, ec);
    try {
      sampletest::InstallSample(bin, root_);
      ok_ = true;
    } catch (const fs::filesystem_error& e) {
      std::fprintf(stderr, "install: %s\n", e.what());
    }
  }
  ~Install() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  bool ok() const { return ok_; }
  const fs::path& root() const { return root_; }
  fs::path shots() const { return root_ / "shots"; }

  // Empties the screenshot folder (and the saves of an earlier play).
  void Reset() const {
    std::error_code ec;
    fs::remove_all(shots(), ec);
    fs::remove_all(root_ / "Savedata", ec);
    fs::create_directories(shots(), ec);
  }

 private:
  fs::path root_;
  bool ok_ = false;
};

// The environment of a headless child: the game window off screen; an X
// DISPLAY is passed on for the dialogs alone (saving asks for a comment), so
// run the benches under a virtual X display to play the whole path.
std::vector<std::string> HeadlessEnvironment(const Install& install) {
  std::vector<std::string> env = sampletest::InheritedEnvironment({});
  env.push_back("SDL_VIDEODRIVER=offscreen");
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.push_back("KP_D3D9_BACKEND=gl");
  env.push_back("KP7365_INSTALL_DIR=" + install.root().string());
  env.push_back("XDG_RUNTIME_DIR=" + (install.root() / "run").string());
  env.push_back("KP_AUTOPLAY_SCREENSHOTS=" + install.shots().string());
  return env;
}

// The environment of a windowed child on the X display `display`.
std::vector<std::string> WindowedEnvironment(const Install& install, const std::string& display) {
  std::vector<std::string> env;
  for (const std::string& entry : HeadlessEnvironment(install))
    if (entry.rfind("SDL_VIDEODRIVER=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0)
      env.push_back(entry);
  env.push_back("SDL_VIDEODRIVER=x11");
  env.push_back("DISPLAY=" + display);
  return env;
}

// Starts a program with its output discarded, or to the pipe `out` when given;
// its errors go to the file `errors` when given.
pid_t Start(const fs::path& program, std::vector<std::string> args, std::vector<std::string> env,
            int out = -1, const fs::path& errors = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                   errors.empty() ? "/dev/null" : errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out >= 0)
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  const int spawned =
      posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : -1;
}

struct Ended {
  int status = -1;     // the exit status, 128 + signal, or -1
  double peakMiB = 0;  // the peak resident set
};

// A size line of a running process's status ("VmRSS:", "VmHWM:"), in MiB;
// negative when unreadable.
double StatusMiB(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const size_t length = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, length, key) == 0)
      return std::strtod(line.c_str() + length, nullptr) / 1024.0;
  return -1;
}

// The resident set of a running process, in MiB; negative when unreadable.
double ResidentMiB(pid_t pid) { return StatusMiB(pid, "VmRSS:"); }

// Waits for the child to end, killing it after `limit` seconds. With a watch,
// notes the child's resident set as each screenshot it names is finished
// (`resident`, by the shot's name).
Ended Finish(pid_t child, double limit, int watch = -1,
             std::vector<std::pair<std::string, double>>* resident = nullptr) {
  Ended ended;
  const double until = kpbench::NowSeconds() + limit;
  int status = 0;
  for (;;) {
    // The peak of the program itself: the child's own high-water mark, read
    // while it runs. (The rusage of the spawned child also counts the
    // spawning process's resident set before the program replaced it.)
    ended.peakMiB = std::max(ended.peakMiB, StatusMiB(child, "VmHWM:"));
    const pid_t got = waitpid(child, &status, WNOHANG);
    if (got == child) break;
    if (got < 0) return ended;
    if (kpbench::NowSeconds() > until) kill(child, SIGKILL);
    if (watch < 0 || !resident) {
      usleep(2000);
      continue;
    }
    pollfd p{watch, POLLIN, 0};
    if (poll(&p, 1, 2) <= 0) continue;
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      for (auto& [name, mib] : *resident)
        if (e->len > 0 && name + ".png" == e->name) mib = ResidentMiB(child);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  ended.status = sampletest::ExitStatusOf(status);
  return ended;
}

// Notes the moment a named screenshot is begun (created) or finished.
class ShotWatch {
 public:
  int fd() const { return fd_; }
  ShotWatch(const fs::path& folder, uint32_t mask) : fd_(inotify_init1(IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), mask);
  }
  ~ShotWatch() {
    if (fd_ >= 0) close(fd_);
  }
  // The monotonic time of the event for NAME.png; negative on timeout.
  double WaitFor(const std::string& name, double limit) {
    const std::string file = name + ".png";
    const double until = kpbench::NowSeconds() + limit;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const double left = until - kpbench::NowSeconds();
      if (left <= 0) return -1;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      const double now = kpbench::NowSeconds();
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len > 0 && file == e->name) return now;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

 private:
  int fd_;
};

// The process's user + system CPU seconds so far; negative when unreadable.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double ticks = 0;
  for (int i = 0; i < 13 && fields >> field; ++i)
    if (i == 11 || i == 12) ticks += std::strtod(field.c_str(), nullptr);  // utime, stime
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Seconds from starting a program that reports its first presented frame
// ("first-frame <seconds>") to that frame: the demo (`demo --frames 1`), or
// the bare SDL2/GL program (a window, a context, one clear and one swap).
double FirstFrame(const std::vector<std::string>& env, bool bare = false) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  const double start = kpbench::NowSeconds();
  const pid_t child =
      bare ? Start(BinFolder() / "kp_first_present", {}, env, out[1])
           : Start(BinFolder() / "demo", {"--frames", "1", "--report-first-frame"}, env, out[1]);
  close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  if (child < 0 || Finish(child, 30).status != 0) return -1;
  const size_t at = text.find("first-frame ");
  return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + 12, nullptr) - start;
}

// The headless environment of a child playing the script; false, the
// benchmark skipped, when the sample game is not built.
bool HeadlessPlay(benchmark::State& state, const Install& install, const char* script,
                  std::vector<std::string>* env) {
  if (!install.ok()) {
    state.SkipWithError("the sample game is not built (target sample_game)");
    return false;
  }
  *env = HeadlessEnvironment(install);
  env->push_back("KP_AUTOPLAY=" + PlayScript(script).string());
  return true;
}

void BM_SampleStartupToTitle(benchmark::State& state) {
  Install install;
  std::vector<std::string> env;
  if (!HeadlessPlay(state, install, "startup.script", &env)) return;
  std::vector<double> title, demo, bare;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      install.Reset();
      ShotWatch watch(install.shots(), IN_CREATE);
      const double start = kpbench::NowSeconds();
      const pid_t child = Start(install.root() / "kp7365.zidir", {}, env);
      const double titleAt = child < 0 ? -1 : watch.WaitFor("title", 30);
      const Ended ended = child < 0 ? Ended{} : Finish(child, 30);
      const double d = FirstFrame(env);
      const double b = FirstFrame(env, true);
      if (titleAt < 0 || ended.status != 0 || d < 0 || b < 0) {
        state.SkipWithError(
            "a program did not reach its first frame (or the title) and end cleanly");
        return;
      }
      title.push_back(titleAt - start);
      demo.push_back(d);
      bare.push_back(b);
    }
  }
  const double whole = Median(title);
  state.counters["title_ms"] = whole * 1e3;
  state.counters["title_without_hold_ms"] = (whole - kLogoHoldSeconds) * 1e3;
  state.counters["demo_ms"] = Median(demo) * 1e3;
  state.counters["x_demo_without_hold"] = (whole - kLogoHoldSeconds) / Median(demo);
  // What the title costs beyond a bare window, device and first present.
  state.counters["beyond_demo_ms"] = (whole - kLogoHoldSeconds - Median(demo)) * 1e3;
  // Against the bare SDL2/GL program's first frame (aim: 1.1 or less).
  state.counters["bare_ms"] = Median(bare) * 1e3;
  state.counters["x_bare_without_hold"] = (whole - kLogoHoldSeconds) / Median(bare);
}
BENCHMARK(BM_SampleStartupToTitle)->Iterations(1)->Unit(benchmark::kMillisecond);

// A virtual X display of the benchmark's own (1600 x 900), with a window
// manager when one is installed; empty display() when Xvfb could not start.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{"Xvfb", "-displayfd",  "3",         "-screen",
                                  "0",    "1600x900x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&server_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) server_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (server_ > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    env.push_back("DISPLAY=" + display_);
    manager_ = Start("openbox", {}, env);
    usleep(500000);  // the window manager takes the screen
  }
  ~VirtualDisplay() {
    for (pid_t child : {manager_, server_}) sampletest::StopProgram(child);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t server_ = -1;
  pid_t manager_ = -1;
  std::string display_;
};

// Whether the install and the virtual display are there; the benchmark is
// skipped when not.
bool Ready(benchmark::State& state, const Install& install, const VirtualDisplay& display) {
  if (!install.ok()) {
    state.SkipWithError("the sample game is not built (target sample_game)");
    return false;
  }
  if (display.display().empty()) {
    state.SkipWithError("Xvfb could not start");
    return false;
  }
  return true;
}

// The play script's last report (the step that failed when the play stopped
// short), from the child's errors.
std::string AutoplayFailure(const fs::path& errors) {
  std::ifstream in(errors);
  std::string line, failure;
  while (std::getline(in, line))
    if (line.rfind("autoplay: ", 0) == 0) failure = line;
  return failure;
}

// The whole play, with its steps waited for on screen, takes longer the busier
// the machine is; each step has its own time limit in the script.
constexpr double kPlayLimitSeconds = 900;

void BM_SamplePeakMemory(benchmark::State& state) {
  Install install;
  // The save's comment dialog needs an X display: one of the benchmark's own.
  VirtualDisplay display;
  if (!Ready(state, install, display)) return;
  std::vector<std::string> env;
  for (const std::string& entry : HeadlessEnvironment(install))
    if (entry.rfind("DISPLAY=", 0) != 0) env.push_back(entry);
  env.push_back("DISPLAY=" + display.display());
  const fs::path errors = install.root() / "play-errors.txt";
  Ended played, demo;
  std::vector<std::pair<std::string, double>> resident;
  for (auto _ : state) {
    install.Reset();
    std::vector<std::string> playEnv = env;
    playEnv.push_back("KP_AUTOPLAY=" +
                      (fs::path(KP_BENCH_SOURCE_DIR) / "sample" / "play.script").string());
    ShotWatch watch(install.shots(), IN_CLOSE_WRITE);
    resident = {{"title", -1}, {"title_again", -1}};
    const pid_t child = Start(install.root() / "kp7365.zidir", {}, playEnv, -1, errors);
    played = child < 0 ? Ended{} : Finish(child, kPlayLimitSeconds, watch.fd(), &resident);
    const pid_t reference = Start(BinFolder() / "demo", {"--frames", "120"}, env);
    demo = reference < 0 ? Ended{} : Finish(reference, 60);
  }
  if (played.peakMiB <= 0 || demo.status != 0) {
    state.SkipWithError("a program did not run");
    return;
  }
  // A play that stopped short has not reached its peak: say where it stopped.
  if (played.status != 0) {
    const std::string failure = AutoplayFailure(errors);
    state.SkipWithError(("the play ended with status " + std::to_string(played.status) +
                         (failure.empty() ? std::string() : ": " + failure))
                            .c_str());
    return;
  }
  state.counters["play_exit_status"] = played.status;
  state.counters["peak_MiB"] = played.peakMiB;
  // At the first title and at the title the play returns to (aims: 100 MB,
  // and within 10 % of the first).
  state.counters["title_MiB"] = resident[0].second;
  state.counters["title_again_MiB"] = resident[1].second;
  if (resident[0].second > 0)
    state.counters["title_again_x_title"] = resident[1].second / resident[0].second;
  state.counters["demo_peak_MiB"] = demo.peakMiB;
  state.counters["x_demo"] = played.peakMiB / demo.peakMiB;
}
BENCHMARK(BM_SamplePeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The CPU a running child uses over the window, in cores; negative on failure.
double CoresOver(pid_t child, double seconds) {
  const double cpu0 = CpuSeconds(child);
  const double t0 = kpbench::NowSeconds();
  usleep(static_cast<useconds_t>(seconds * 1e6));
  const double cpu1 = CpuSeconds(child);
  const double t1 = kpbench::NowSeconds();
  return cpu0 < 0 || cpu1 < 0 ? -1 : (cpu1 - cpu0) / (t1 - t0);
}

void BM_SampleWaitingPageCpu(benchmark::State& state) {
  Install install;
  VirtualDisplay display;
  if (!Ready(state, install, display)) return;
  std::vector<std::string> env = WindowedEnvironment(install, display.display());
  const bool textPage = state.range(0) != 0;
  double ours = -1, demo = -1;
  for (auto _ : state) {
    install.Reset();
    ShotWatch watch(install.shots(), IN_CLOSE_WRITE);
    std::vector<std::string> playEnv = env;
    playEnv.push_back("KP_AUTOPLAY=" +
                      PlayScript(textPage ? "text_page.script" : "waiting.script").string());
    const pid_t child = Start(install.root() / "kp7365.zidir", {}, playEnv);
    if (child >= 0 && watch.WaitFor("waiting", 40) >= 0) ours = CoresOver(child, kCpuWindowSeconds);
    if (child >= 0) {
      kill(child, SIGKILL);
      Finish(child, 10);
    }
    // The demo, past its start-up, for as long.
    const pid_t reference = Start(BinFolder() / "demo", {"--frames", "100000"}, env);
    if (reference >= 0) {
      usleep(1500000);
      demo = CoresOver(reference, kCpuWindowSeconds);
      kill(reference, SIGKILL);
      Finish(reference, 10);
    }
  }
  if (ours < 0 || demo < 0) {
    state.SkipWithError("a program did not reach its waiting page");
    return;
  }
  state.counters["cores"] = ours;
  state.counters["demo_cores"] = demo;
  state.counters["x_demo"] = demo > 0 ? ours / demo : 0;
}
BENCHMARK(BM_SampleWaitingPageCpu)
    ->ArgName("text_page")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Frame pacing in a window, as the player sees it (bench/play/pacing.script
// on the benchmark's virtual X display, the program's present log): the
// intervals between the swaps of a cross-fade (the longest run of swaps before
// the "pacing_icon" screenshot), and between the frames' presents while page
// 1 waits with its click-wait icon animating (from that screenshot to
// "pacing_end", 100 ms kept clear of each). p99 over kPacingRuns plays,
// beside the aim (20 ms) and the demo's swap intervals over 3 s in the same
// run.
constexpr int kPacingRuns = 3;
constexpr double kPacingAimMs = 20;

struct PresentRecord {
  char kind;       // 'S' swap, 'A' area copied, 'R' repeat left out
  double shownMs;  // monotonic ms after the window was handed the frame
};

std::vector<PresentRecord> ReadPresentLog(const fs::path& path) {
  std::vector<PresentRecord> records;
  std::ifstream in(path);
  char kind = 0;
  double before = 0, after = 0;
  while (in >> kind >> before >> after) records.push_back({kind, after});
  return records;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[at];
}

// The intervals between the swaps of the longest run of swaps before `until`
// (monotonic ms).
std::vector<double> SwapRunIntervals(const std::vector<PresentRecord>& records, double until) {
  size_t bestFirst = 0, bestLength = 0;
  for (size_t i = 0; i < records.size() && records[i].shownMs < until;) {
    size_t j = i;
    while (j < records.size() && records[j].kind == 'S' && records[j].shownMs < until) ++j;
    if (j - i > bestLength) {
      bestFirst = i;
      bestLength = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::vector<double> intervals;
  for (size_t i = bestFirst + 1; i < bestFirst + bestLength; ++i)
    intervals.push_back(records[i].shownMs - records[i - 1].shownMs);
  return intervals;
}

// The intervals between presents of any kind within [from, to] (monotonic ms).
std::vector<double> PresentIntervals(const std::vector<PresentRecord>& records, double from,
                                     double to) {
  std::vector<double> intervals;
  const PresentRecord* last = nullptr;
  for (const PresentRecord& r : records) {
    if (r.shownMs < from || r.shownMs > to) continue;
    if (last) intervals.push_back(r.shownMs - last->shownMs);
    last = &r;
  }
  return intervals;
}

void BM_SampleFramePacing(benchmark::State& state) {
  Install install;
  VirtualDisplay display;
  if (!Ready(state, install, display)) return;
  const std::vector<std::string> env = WindowedEnvironment(install, display.display());
  const fs::path log = install.root() / "presents.log";
  std::vector<double> transition, icon, demo;
  for (auto _ : state) {
    for (int run = 0; run < kPacingRuns; ++run) {
      install.Reset();
      std::error_code ec;
      fs::remove(log, ec);
      ShotWatch watch(install.shots(), IN_CREATE);
      std::vector<std::string> playEnv = env;
      playEnv.push_back("KP_AUTOPLAY=" + PlayScript("pacing.script").string());
      playEnv.push_back("KP_PRESENT_LOG=" + log.string());
      const pid_t child = Start(install.root() / "kp7365.zidir", {}, playEnv);
      const double iconAt = child >= 0 ? watch.WaitFor("pacing_icon", 60) : -1;
      const double endAt = iconAt >= 0 ? watch.WaitFor("pacing_end", 30) : -1;
      if (child >= 0) {
        kill(child, SIGKILL);
        Finish(child, 10);
      }
      if (endAt < 0) {
        state.SkipWithError("the play did not reach its waiting page");
        return;
      }
      const std::vector<PresentRecord> records = ReadPresentLog(log);
      for (double d : SwapRunIntervals(records, iconAt * 1e3)) transition.push_back(d);
      for (double d : PresentIntervals(records, iconAt * 1e3 + 100, endAt * 1e3 - 100))
        icon.push_back(d);
    }
    // The demo animates every frame: its swaps, from 1 s after its first one,
    // for 3 s.
    std::error_code ec;
    fs::remove(log, ec);
    std::vector<std::string> demoEnv = env;
    demoEnv.push_back("KP_PRESENT_LOG=" + log.string());
    const pid_t reference = Start(BinFolder() / "demo", {"--frames", "100000"}, demoEnv);
    const auto nothingShown = [&] {
      std::error_code error;
      const auto size = fs::file_size(log, error);
      return error || size == 0;
    };
    for (int waited = 0; reference >= 0 && waited < 300 && nothingShown(); ++waited) usleep(100000);
    if (reference >= 0) {
      usleep(1000000);
      const double from = kpbench::NowSeconds() * 1e3;
      usleep(3000000);
      const double to = kpbench::NowSeconds() * 1e3;
      kill(reference, SIGKILL);
      Finish(reference, 10);
      demo = PresentIntervals(ReadPresentLog(log), from, to);
    }
  }
  if (transition.empty() || icon.empty()) {
    state.SkipWithError("no presents were logged (no window?)");
    return;
  }
  const double transitionP99 = Percentile(transition, 0.99);
  const double iconP99 = Percentile(icon, 0.99);
  state.counters["transition_p99_ms"] = transitionP99;
  state.counters["transition_median_ms"] = Percentile(transition, 0.5);
  state.counters["transition_frames"] = static_cast<double>(transition.size());
  state.counters["icon_p99_ms"] = iconP99;
  state.counters["icon_median_ms"] = Percentile(icon, 0.5);
  state.counters["icon_frames"] = static_cast<double>(icon.size());
  state.counters["demo_p99_ms"] = Percentile(demo, 0.99);
  state.counters["aim_ms"] = kPacingAimMs;
  state.counters["x_aim"] = std::max(transitionP99, iconP99) / kPacingAimMs;
}
BENCHMARK(BM_SampleFramePacing)->Iterations(1)->Unit(benchmark::kMillisecond);

// Skip as a player does it (bench/play/skip.script): a new game, page 1 typed
// out, then Ctrl held until the choice shows, headless. The sample's pages
// from the first to the choice (kSkipPages, the choice's own page among them)
// over the time from the "skip_from" screenshot to the "skip_to" one, whole
// and without the full-screen movie on the way (a held Ctrl does not cut it:
// only a new press does), from "skip_movie" to "skip_after_movie". The
// reference is the aim, 200 pages a second.
constexpr double kSkipPages = 11;
constexpr double kSkipAimPagesPerSecond = 200;

void BM_SampleSkipToChoice(benchmark::State& state) {
  Install install;
  std::vector<std::string> env;
  if (!HeadlessPlay(state, install, "skip.script", &env)) return;
  std::vector<double> whole, movie;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      install.Reset();
      ShotWatch watch(install.shots(), IN_CREATE);
      const pid_t child = Start(install.root() / "kp7365.zidir", {}, env);
      double at[4] = {-1, -1, -1, -1};
      const char* const kShots[4] = {"skip_from", "skip_movie", "skip_after_movie", "skip_to"};
      for (int k = 0; k < 4 && child >= 0 && (k == 0 || at[k - 1] >= 0); ++k)
        at[k] = watch.WaitFor(kShots[k], 30);
      if (child >= 0) {
        kill(child, SIGKILL);
        Finish(child, 10);
      }
      if (at[3] < 0) {
        state.SkipWithError("the play did not reach the choice");
        return;
      }
      whole.push_back(at[3] - at[0]);
      movie.push_back(at[2] - at[1]);
    }
  }
  const double seconds = Median(whole);
  std::vector<double> skipped;
  for (size_t i = 0; i < whole.size(); ++i) skipped.push_back(whole[i] - movie[i]);
  const double withoutMovie = Median(skipped);
  state.counters["skip_ms"] = seconds * 1e3;
  state.counters["movie_ms"] = Median(movie) * 1e3;
  state.counters["pages_per_s"] = kSkipPages / seconds;
  state.counters["pages_per_s_without_movie"] = kSkipPages / withoutMovie;
  state.counters["x_aim_without_movie"] = kSkipPages / withoutMovie / kSkipAimPagesPerSecond;
}
BENCHMARK(BM_SampleSkipToChoice)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
