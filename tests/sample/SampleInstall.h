// The sample game installed in a temporary folder (the program, its
// libraries and the built data copied in) and started there as a child
// process, for the tests that play it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace sampletest {

namespace fs = std::filesystem;

// The whole of a file's bytes; empty when it cannot be read.
inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether the sample game's data are built beside the programs.
inline bool SampleBuilt(const fs::path& bin) { return fs::exists(bin / "data" / "CDFiles.arc"); }

// The program, its libraries and the built data copied into root, with a
// runtime folder; throws fs::filesystem_error when a copy fails.
inline void InstallSample(const fs::path& bin, const fs::path& root) {
  for (const char* file :
       {"kp7365.zidir", "kp7365.zidir.so", "libplatform.so", "libplatform_dialogs.so",
        "libplatform_movie.so", "libplatform_xfile.so", "TpxBootCfgA.so"})
    fs::copy_file(bin / file, root / file);
  fs::copy(bin / "data", root / "data", fs::copy_options::recursive);
  fs::create_directories(root / "run");
}

// This process's environment without what would steer the game elsewhere
// (its own SDL, KP_ and runtime-folder variables, a Wayland display) and
// without the variables given (DISPLAY under an outer virtual display): of
// two, the first would be the one read.
inline std::vector<std::string> InheritedEnvironment(const std::vector<std::string>& given) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool drop = false;
    for (const char* prefix : {"WAYLAND_DISPLAY=", "SDL_", "KP_", "XDG_RUNTIME_DIR="})
      drop = drop || entry.rfind(prefix, 0) == 0;
    for (const std::string& g : given)
      drop = drop || entry.rfind(g.substr(0, g.find('=') + 1), 0) == 0;
    if (!drop) env.push_back(entry);
  }
  return env;
}

// The inherited environment, then the install folder, a runtime folder of its
// own, sound to a file and extra. DISPLAY stays: the tests run under a
// virtual X display of their own.
inline std::vector<std::string> SampleEnvironment(const fs::path& root,
                                                  const std::vector<std::string>& extra) {
  std::vector<std::string> env = InheritedEnvironment(extra);
  env.push_back("SDL_AUDIODRIVER=disk");
  env.push_back("SDL_DISKAUDIOFILE=" + (root / "audio.raw").string());
  env.push_back("KP7365_INSTALL_DIR=" + root.string());
  env.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Starts the program with the arguments; its process id, or -1.
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                          std::vector<std::string> env) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
    return -1;
  return child;
}

// A child's exit status from what waitpid gave: 128 + the signal that ended it.
inline int ExitStatusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// The exit status of a child (ExitStatusOf), -1 on failure.
inline int WaitProgram(pid_t child) {
  int status = 0;
  if (child <= 0 || waitpid(child, &status, 0) != child) return -1;
  return ExitStatusOf(status);
}

// Ends a child with SIGTERM and waits for it; its exit status as WaitProgram
// gives it. A program can miss a lone signal (the X server does, when it
// comes as it goes to sleep): the signal is sent again each second, and
// after graceSeconds the child is killed.
inline int StopProgram(pid_t child, int graceSeconds = 10) {
  if (child <= 0) return -1;
  kill(child, SIGTERM);
  int status = 0;
  for (int tick = 1; tick <= graceSeconds * 20; ++tick) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return ExitStatusOf(status);
    if (done < 0) return -1;
    usleep(50000);
    if (tick % 20 == 0) kill(child, SIGTERM);
  }
  kill(child, SIGKILL);
  return WaitProgram(child);
}

// The device's check of the frames it drew or presented only in part, or not
// again (KP_D3D9_CHECK_REUSE names its report): each of those it also drew in
// full and compared. A run's counts and the lines of its differences.
struct ReuseReport {
  bool read = false;  // the report held a run's counts
  unsigned long long leftOut = 0, drawnInPart = 0, presentsLeftOut = 0, presentsInPart = 0;
  unsigned long long differ = 0;
  std::string differences;
  std::string text;  // all of it
};

// The environment variable that asks for the check into the file.
inline std::string ReuseCheckVariable(const fs::path& report) {
  return "KP_D3D9_CHECK_REUSE=" + report.string();
}

// The report of the `run`th run (from 0) that wrote to the file.
inline ReuseReport ReadReuseReport(const fs::path& path, int run = 0) {
  ReuseReport r;
  std::ifstream in(path);
  std::ostringstream all;
  all << in.rdbuf();
  r.text = all.str();
  std::istringstream lines(r.text);
  int runs = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("differs:", 0) == 0 && runs == run) r.differences += line + "\n";
    if (line.rfind("checked:", 0) != 0) continue;
    if (runs++ != run) continue;
    r.read = std::sscanf(line.c_str(),
                         "checked: %llu left out, %llu drawn in part, %llu presents left out, "
                         "%llu presents in part; %llu differ",
                         &r.leftOut, &r.drawnInPart, &r.presentsLeftOut, &r.presentsInPart,
                         &r.differ) == 5;
  }
  return r;
}

}  // namespace sampletest
