// Each data file the sample's path reads, damaged in several ways (cut to 0
// bytes, to 16, to half, one byte short; its header flipped; bytes flipped
// here and there), under a headless play of the path up to where the file
// is read: the game either plays on (a failure its rules let pass quietly
// names the file in the log) or ends with a box that names the file and a
// code, and a failure status. Never a hang, a crash, code 0 or a box that
// names no file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sample/SampleInstall.h"
#include "support/LogReader.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const char* const kBin = KP_TOOLS_DIR;
const char* const kSource = KP_TEST_SOURCE_DIR;

// A file of the sample's data and the stage of tests/sample/damaged.script
// by whose end the path has read it.
struct SDataFile {
  const char* name;
  const char* stage;
};

const SDataFile kFiles[] = {
    {"kp7340.bin", "start"}, {"wnd.arc", "start"},    {"CDFiles.arc", "start"},
    {"eudd.def", "start"},   {"eudc1.bin", "start"},  {"eudc2.bin", "start"},
    {"silent.bin", "start"}, {"k0000.bin", "start"},  {"sh.bin", "start"},
    {"skin.bin", "start"},   {"gd.arc", "start"},     {"BM0000.bin", "title"},
    {"bg0000.4ag", "title"}, {"K0000.bin", "title"},  {"o3d.arc", "scene"},
    {"kp0001.bin", "movie"}, {"movtex.bin", "movie"}, {"kp7364.bin", "movie"},
    {"bu0000.4ag", "movie"}, {"BV0000", "movie"},
};

void PrintTo(const SDataFile& file, std::ostream* out) { *out << file.name; }

enum class Damage { kEmpty, kSixteen, kHalf, kOneShort, kHeaderFlipped, kBytesFlipped };
const Damage kDamages[] = {Damage::kEmpty,    Damage::kSixteen,       Damage::kHalf,
                           Damage::kOneShort, Damage::kHeaderFlipped, Damage::kBytesFlipped};

const char* DamageName(Damage d) {
  switch (d) {
    case Damage::kEmpty: return "0 bytes";
    case Damage::kSixteen: return "16 bytes";
    case Damage::kHalf: return "half";
    case Damage::kOneShort: return "one byte short";
    case Damage::kHeaderFlipped: return "header flipped";
    case Damage::kBytesFlipped: return "bytes flipped";
  }
  return "?";
}

using sampletest::ReadAll;

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Damaged(std::string bytes, Damage d, const std::string& seed) {
  switch (d) {
    case Damage::kEmpty: return std::string();
    case Damage::kSixteen: return bytes.substr(0, 16);
    case Damage::kHalf: return bytes.substr(0, bytes.size() / 2);
    case Damage::kOneShort: return bytes.substr(0, bytes.empty() ? 0 : bytes.size() - 1);
    case Damage::kHeaderFlipped:
      for (size_t i = 0; i < 16 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(~bytes[i]);
      return bytes;
    case Damage::kBytesFlipped: {
      // The same places on every run: the generator is seeded by the name.
      std::seed_seq seq(seed.begin(), seed.end());
      std::mt19937 random(seq);
      for (int i = 0; i < 16 && !bytes.empty(); ++i)
        bytes[random() % bytes.size()] ^= static_cast<char>(1 + random() % 255);
      return bytes;
    }
  }
  return bytes;
}

// The play script up to the end of the stage, ending on the screenshot
// "done".
std::string ScriptUpTo(const std::string& stage) {
  const std::string script = ReadAll(fs::path(kSource) / "tests" / "sample" / "damaged.script");
  const std::string end = "# end " + stage + "\n";
  const size_t at = script.find(end);
  return at == std::string::npos ? std::string() : script.substr(0, at) + "screenshot done\n";
}

// What a play ended with.
struct SOutcome {
  int status = -1;       // the exit status, 128 + a signal
  bool reached = false;  // the script's end was reached (the test ended the game)
  bool timedOut = false;
  std::string stderrText;
};

// The game started in root with the script, its output to root/stderr.txt;
// its process id, or -1.
pid_t StartPlay(const fs::path& root, const fs::path& script) {
  std::vector<std::string> env = sampletest::SampleEnvironment(
      root, {"SDL_VIDEODRIVER=offscreen", "KP_AUTOPLAY=" + script.string(),
             "KP_AUTOPLAY_SCREENSHOTS=" + (root / "shots").string()});
  const std::string program = (root / "kp7365.zidir").string();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string errors = (root / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : -1;
}

time_t Seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec;
}

// Waits for the plays side by side (their time is mostly the game's paced
// frames): each ends by itself, or is ended once its script's end is reached
// or after the time limit.
std::vector<SOutcome> WaitPlays(const std::vector<pid_t>& children,
                                const std::vector<fs::path>& roots) {
  std::vector<SOutcome> outcomes(children.size());
  std::vector<bool> open(children.size());
  for (size_t i = 0; i < children.size(); ++i) open[i] = children[i] > 0;
  const time_t limit = Seconds() + 600;
  for (bool any = true; any;) {
    any = false;
    for (size_t i = 0; i < children.size(); ++i) {
      if (!open[i]) continue;
      int status = 0;
      pid_t ended = waitpid(children[i], &status, WNOHANG);
      const bool done = fs::exists(roots[i] / "shots" / "done.png");
      if (ended != children[i] && (done || Seconds() > limit)) {
        outcomes[i].reached = done;
        outcomes[i].timedOut = !done;
        kill(children[i], SIGKILL);
        ended = waitpid(children[i], &status, 0);
      }
      if (ended != children[i]) {
        any = true;
        continue;
      }
      open[i] = false;
      outcomes[i].status = sampletest::ExitStatusOf(status);
      outcomes[i].stderrText = ReadAll(roots[i] / "stderr.txt");
    }
    if (any) usleep(100 * 1000);
  }
  return outcomes;
}

class DamagedData : public ::testing::TestWithParam<SDataFile> {};

TEST_P(DamagedData, PlaysOnOrEndsWithTheFileNamed) {
  const fs::path bin(kBin);
  if (!sampletest::SampleBuilt(bin))
    GTEST_SKIP() << "the sample game's data are not built (target sample_game)";
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under a virtual X display";
  const SDataFile file = GetParam();
  const std::string original = ReadAll(bin / "data" / file.name);
  ASSERT_FALSE(original.empty()) << file.name;
  kptest::TempDir scripts;
  const fs::path script = scripts.path() / "play.script";
  WriteAll(script, ScriptUpTo(file.stage));
  ASSERT_GT(fs::file_size(script), 0u) << file.stage;

  // Every damage in a folder of its own, played side by side.
  std::vector<std::unique_ptr<kptest::TempDir>> dirs;
  std::vector<fs::path> roots;
  std::vector<pid_t> children;
  for (const Damage damage : kDamages) {
    dirs.push_back(std::make_unique<kptest::TempDir>());
    const fs::path root = dirs.back()->path();
    sampletest::InstallSample(bin, root);
    WriteAll(root / "data" / file.name,
             Damaged(original, damage, std::string(file.name) + DamageName(damage)));
    roots.push_back(root);
    children.push_back(StartPlay(root, script));
  }
  const std::vector<SOutcome> outcomes = WaitPlays(children, roots);

  for (size_t c = 0; c < roots.size(); ++c) {
    SCOPED_TRACE(std::string(file.name) + ", " + DamageName(kDamages[c]));
    ASSERT_GT(children[c], 0) << "not started";
    const SOutcome& outcome = outcomes[c];
    const std::string boxes = ReadAll(roots[c] / "shots" / "message-boxes.txt");
    const kptest::LogContents log = kptest::ReadLogFile(roots[c] / "kp7365-zidir.log");
    std::string errors;
    for (const kptest::LogRecord& r : log.records)
      if (r.levelField == 0)
        errors += r.path + "(" + std::to_string(r.line) + "): " + r.message + "\n";
    const std::string report = "\nstatus " + std::to_string(outcome.status) + "\nboxes:\n" + boxes +
                               "log errors:\n" + errors + "stderr:\n" +
                               outcome.stderrText.substr(0, 4000);

    EXPECT_FALSE(outcome.timedOut) << "a hang" << report;
    // The first box names the file (those after it may tell what follows
    // from the same failure, as a sound type muted), and no code shown is 0.
    std::istringstream lines(boxes);
    bool named = false;
    for (std::string line; std::getline(lines, line);) {
      named = named || line.find(file.name) != std::string::npos;
      EXPECT_TRUE(named) << "a box without the file" << report;
      EXPECT_EQ(line.find("00000000 ]"), std::string::npos) << "code 0" << report;
    }
    if (outcome.reached) {
      // Played on: a failure let pass names the file in the log.
      if (!errors.empty()) {
        EXPECT_NE(errors.find(file.name), std::string::npos) << "errors without the file" << report;
      }
    } else if (!outcome.timedOut) {
      // Ended by the game: with a failure status, after a box, not by the
      // play script's own failure or a crash.
      EXPECT_NE(outcome.status, 0) << report;
      EXPECT_LT(outcome.status, 128) << "a crash" << report;
      EXPECT_EQ(outcome.stderrText.find("autoplay: line"), std::string::npos)
          << "the play stopped" << report;
      EXPECT_FALSE(boxes.empty()) << "no box" << report;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SamplePath, DamagedData, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<SDataFile>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

}  // namespace
