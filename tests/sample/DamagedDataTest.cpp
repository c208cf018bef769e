// The sample's path played with one data file damaged at a time, each
// damaged copy through the last stage of the path that reads the file or
// member. Which files and members the path reads, and in which stage, comes
// from the game's own read record (KP_DATA_READ_RECORD) of a play of the
// sample's own play scripts (sample/play_*.script, their stages and their
// steps for a damaged copy, KP_AUTOPLAY_DAMAGED_DATA) on the data as built.
// A whole file is cut (to half or to three quarters), made wrong at its own
// size (zero-filled, replaced by another data file of the folder, or its
// bytes flipped past its start) and replaced by a folder or by a looping
// link; an archive member read cannot be opened (its size or its address set
// past the archive's end) and opens short or wrong (its size halved or one
// byte short, its header's CRC made to fit, or its bytes flipped past its
// start). Within each of these groups the kinds take turns from one file or
// member to the next. The game either plays on (a failure its rules let
// pass quietly names the file or the member in the log, and a member cut
// short always does) or ends with a box that names the file (or the member)
// and a code, and a failure status. Never a hang, a crash, code 0, a box
// that names no file or another file, or the save-data box for game data.
//
// The copies are dealt to shards, the longest plays first; a shard plays
// several copies side by side and stops each once it ends or its stage's end is reached. The
// record of the normal plays is made by the first shard to come and kept in
// the test's folder ("damaged_data_record") while the program, the data and
// the scripts stay the same. KP_DAMAGED_DATA_ONLY=TEXT plays, in shard 0,
// only the copies whose description (as each shard prints it) holds TEXT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Lib/app/Crc16.h"
#include "Lib/app/Vpak.h"
#include "sample/SampleInstall.h"
#include "support/LogReader.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

namespace fs = std::filesystem;

const char* const kBin = KP_TOOLS_DIR;
const char* const kSource = KP_TEST_SOURCE_DIR;

// The path's plays in order: from a new game, and from the save the sample
// ships in slot 1 (page 4) on through the effects and through the ending.
struct SPlay {
  const char* script;
  bool fromShippedSave;
};
const SPlay kPlays[] = {
    {"play_opening.script", false},
    {"play_effects.script", true},
    {"play_ending.script", true},
};
constexpr size_t kPlayCount = sizeof kPlays / sizeof kPlays[0];

constexpr int kShards = 16;        // ctest cases, spread by ctest -j
constexpr size_t kSideBySide = 3;  // copies a shard plays at once
constexpr time_t kPlayLimitSeconds = 600;
// The copies play side by side on a loaded machine, at few frames a second:
// each step of the scripts may take this many times its written limit.
constexpr int kStepTimeScale = 4;

using sampletest::ReadAll;

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The data files of the folder, sorted.
std::vector<std::string> DataFiles(const fs::path& data) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ScriptText(size_t play) {
  return ReadAll(fs::path(kSource) / "sample" / kPlays[play].script);
}

// The stages of a script in order ("stage NAME" lines).
std::vector<std::string> StagesOf(const std::string& script) {
  std::vector<std::string> stages;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("stage ", 0) != 0) continue;
    std::istringstream words(line.substr(6));
    std::string name;
    words >> name;
    stages.push_back(name);
  }
  return stages;
}

// The script up to the end of the stage, ending on the screenshot "done";
// empty when the stage has no end mark.
std::string ScriptUpTo(const std::string& script, const std::string& stage) {
  const std::string end = "# end " + stage + "\n";
  const size_t at = script.find(end);
  return at == std::string::npos ? std::string() : script.substr(0, at) + "screenshot done\n";
}

// ---------------------------------------------------------------------------
// Plays side by side

struct SPlayRun {
  fs::path root;       // the install folder
  fs::path script;     // the play script
  std::string record;  // KP_DATA_READ_RECORD, or empty
  bool skip = false;   // not to be started
  pid_t child = -1;
  time_t started = 0;
  // What the play ended with.
  int status = -1;       // the exit status, 128 + a signal
  bool reached = false;  // the script's end was reached (the test ended the game)
  bool timedOut = false;
  std::string stderrText;
};

time_t Seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec;
}

void Install(const fs::path& root, bool fromShippedSave) {
  const fs::path bin(kBin);
  sampletest::InstallSample(bin, root);
  if (fromShippedSave)
    fs::copy(bin / "sample_saves", root / "Savedata", fs::copy_options::recursive);
}

void Start(SPlayRun& run) {
  std::vector<std::string> extra{"SDL_VIDEODRIVER=offscreen", "KP_AUTOPLAY=" + run.script.string(),
                                 "KP_AUTOPLAY_SCREENSHOTS=" + (run.root / "shots").string(),
                                 "KP_AUTOPLAY_DAMAGED_DATA=1",
                                 "KP_AUTOPLAY_TIME_SCALE=" + std::to_string(kStepTimeScale)};
  if (!run.record.empty()) extra.push_back("KP_DATA_READ_RECORD=" + run.record);
  std::vector<std::string> env = sampletest::SampleEnvironment(run.root, extra);
  const std::string program = (run.root / "kp7365.zidir").string();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string errors = (run.root / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  run.child = spawned == 0 ? child : -1;
  run.started = Seconds();
}

// Whether the play has ended: by itself, or ended here once its script's
// end is reached or after the time limit.
bool Ended(SPlayRun& run) {
  if (run.child <= 0) return true;
  int status = 0;
  pid_t ended = waitpid(run.child, &status, WNOHANG);
  if (ended != run.child) {
    const bool done = fs::exists(run.root / "shots" / "done.png");
    if (!done && Seconds() - run.started <= kPlayLimitSeconds) return false;
    run.reached = done;
    run.timedOut = !done;
    kill(run.child, SIGKILL);
    ended = waitpid(run.child, &status, 0);
  }
  run.status = sampletest::ExitStatusOf(status);
  run.stderrText = ReadAll(run.root / "stderr.txt");
  return true;
}

// Plays the runs, at most kSideBySide at once in the order given; check is
// called on each as it ends.
template <typename Prepare, typename Check>
void PlayAll(size_t count, Prepare prepare, Check check) {
  std::vector<std::unique_ptr<SPlayRun>> open;
  size_t next = 0;
  while (next < count || !open.empty()) {
    while (next < count && open.size() < kSideBySide) {
      open.push_back(std::make_unique<SPlayRun>());
      prepare(next, *open.back());
      if (!open.back()->skip) Start(*open.back());
      ++next;
    }
    bool any = false;
    for (auto it = open.begin(); it != open.end();) {
      if (Ended(**it)) {
        check(**it);
        it = open.erase(it);
        any = true;
      } else {
        ++it;
      }
    }
    if (!any) usleep(100 * 1000);
  }
}

// ---------------------------------------------------------------------------
// The read record of the normal plays

// A file of the data folder (relative, '/'-separated) or one of its members
// (name, or "#N" by number) read in a stage of a play.
struct SRead {
  size_t play;
  std::string stage;
  std::string file;
  std::string member;
};

// The install folder's data path of a recorded host path; empty when it
// lies outside the data folder.
std::string DataRelative(const fs::path& root, const std::string& host) {
  std::error_code ec;
  const fs::path data = fs::weakly_canonical(root / "data", ec);
  const fs::path file = fs::weakly_canonical(host, ec);
  const fs::path relative = file.lexically_relative(data);
  if (relative.empty() || *relative.begin() == "..") return std::string();
  return relative.generic_string();
}

// What decides whether a stored record still fits: the program's and the
// data's sizes and times, and the scripts.
std::string RecordStamp() {
  const fs::path bin(kBin);
  std::ostringstream stamp;
  std::vector<fs::path> files{bin / "kp7365.zidir", bin / "kp7365.zidir.so",
                              bin / "libplatform.so"};
  for (const auto& entry : fs::recursive_directory_iterator(bin / "data")) files.push_back(entry);
  for (const auto& entry : fs::directory_iterator(bin / "sample_saves")) files.push_back(entry);
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::error_code ec;
    stamp << f.string() << ' ' << (fs::is_regular_file(f, ec) ? fs::file_size(f, ec) : 0) << ' '
          << fs::last_write_time(f, ec).time_since_epoch().count() << '\n';
  }
  for (size_t p = 0; p < kPlayCount; ++p) stamp << ScriptText(p);
  return std::to_string(std::hash<std::string>()(stamp.str()));
}

// The record of each play, as "STAGE\tFILE\tMEMBER" lines, file relative to
// the data folder.
bool MakeRecord(const fs::path& folder, std::string* problem) {
  std::vector<std::unique_ptr<kptest::TempDir>> dirs;
  std::vector<SPlayRun> ended(kPlayCount);
  PlayAll(
      kPlayCount,
      [&](size_t p, SPlayRun& run) {
        dirs.push_back(std::make_unique<kptest::TempDir>());
        run.root = dirs.back()->path();
        Install(run.root, kPlays[p].fromShippedSave);
        const std::string script = ScriptText(p);
        run.script = run.root / "play.script";
        WriteAll(run.script, ScriptUpTo(script, StagesOf(script).back()));
        run.record = (run.root / "reads.txt").string();
      },
      [&](SPlayRun& run) {
        for (size_t p = 0; p < kPlayCount; ++p)
          if (dirs[p]->path() == run.root) ended[p] = run;
      });
  for (size_t p = 0; p < kPlayCount; ++p) {
    const SPlayRun& run = ended[p];
    const std::string boxes = ReadAll(run.root / "shots" / "message-boxes.txt");
    if (!run.reached || !boxes.empty()) {
      *problem = std::string("the normal play of ") + kPlays[p].script +
                 " did not reach its end:\n" + boxes + run.stderrText.substr(0, 4000);
      return false;
    }
    std::ostringstream out;
    std::istringstream lines(ReadAll(run.record));
    for (std::string line; std::getline(lines, line);) {
      const size_t a = line.find('\t'), b = line.find('\t', a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      const std::string file = DataRelative(run.root, line.substr(a + 1, b - a - 1));
      if (!file.empty()) out << line.substr(0, a) << '\t' << file << line.substr(b) << '\n';
    }
    WriteAll(folder / (std::to_string(p) + ".txt"), out.str());
  }
  return true;
}

// The record of the normal plays: made once and kept in the test's folder
// for the other shards (the first to come makes it, the others wait).
std::vector<SRead> NormalRecord(std::string* problem) {
  const fs::path folder = fs::current_path() / "damaged_data_record";
  fs::create_directories(folder);
  const int lock = open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    *problem = "cannot lock " + (folder / "lock").string();
    if (lock >= 0) close(lock);
    return {};
  }
  const std::string stamp = RecordStamp();
  if (ReadAll(folder / "stamp") != stamp) {
    fs::remove(folder / "stamp");
    if (!MakeRecord(folder, problem)) {
      close(lock);
      return {};
    }
    WriteAll(folder / "stamp", stamp);
  }
  // A name the game asked for in another case: the file of the folder.
  const fs::path data = fs::path(kBin) / "data";
  const auto onDisk = [&](const std::string& file) {
    if (fs::exists(data / file)) return file;
    const fs::path parent = (data / file).parent_path();
    std::string lower = fs::path(file).filename().string();
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const std::string& name : DataFiles(parent)) {
      std::string n = name;
      for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (n == lower) return (fs::path(file).parent_path() / name).generic_string();
    }
    return file;
  };
  std::vector<SRead> reads;
  for (size_t p = 0; p < kPlayCount; ++p) {
    std::istringstream lines(ReadAll(folder / (std::to_string(p) + ".txt")));
    for (std::string line; std::getline(lines, line);) {
      const size_t a = line.find('\t'), b = line.find('\t', a + 1);
      reads.push_back(
          SRead{p, line.substr(0, a), onDisk(line.substr(a + 1, b - a - 1)), line.substr(b + 1)});
    }
  }
  close(lock);
  return reads;
}

// ---------------------------------------------------------------------------
// The damaged copies

enum class Damage {
  kHalf,
  kThreeQuarters,
  kZeroFilled,
  kSwapped,  // another data file of the folder in its place
  kFlipped,  // its bytes flipped from a quarter to the half of its size
  kFolder,
  kLoopingLink,
  kMemberSizePastEnd,
  kMemberAddressPastEnd,
  kMemberHalf,          // its size halved, the header's CRC made to fit
  kMemberOneByteShort,  // its size one byte less, the header's CRC made to fit
  kMemberFlipped,       // its bytes flipped as a file's: it opens, its header whole
};
// Each list is of groups: a file or member takes one damage of each group,
// the next of the group in turn from one file to the next, so that every
// kind is played while the copies stay within the suite's time (the kinds of
// a group meet a reader alike: a file that ends early, one whose bytes are
// whole but wrong, one that cannot be read at all; a member that cannot be
// opened, one that opens short or wrong).
using DamageGroups = std::vector<std::vector<Damage>>;
const DamageGroups kFileDamages = {{Damage::kHalf, Damage::kThreeQuarters},
                                   {Damage::kZeroFilled, Damage::kFlipped, Damage::kSwapped},
                                   {Damage::kFolder, Damage::kLoopingLink}};
// A file's later plays: what a reader meets only at the file's later
// bytes. A file damaged whole fails at its first read, in its first play.
const DamageGroups kLaterFileDamages = {{Damage::kHalf, Damage::kThreeQuarters}};
const DamageGroups kMemberDamages = {
    {Damage::kMemberSizePastEnd, Damage::kMemberAddressPastEnd},
    {Damage::kMemberHalf, Damage::kMemberOneByteShort, Damage::kMemberFlipped}};

const char* DamageName(Damage d) {
  switch (d) {
    case Damage::kHalf: return "cut to half";
    case Damage::kThreeQuarters: return "cut to three quarters";
    case Damage::kZeroFilled: return "zero-filled";
    case Damage::kSwapped: return "replaced by another data file";
    case Damage::kFlipped: return "bytes flipped";
    case Damage::kFolder: return "replaced by a folder";
    case Damage::kLoopingLink: return "a looping link";
    case Damage::kMemberSizePastEnd: return "size past the end";
    case Damage::kMemberAddressPastEnd: return "address past the end";
    case Damage::kMemberHalf: return "size halved";
    case Damage::kMemberOneByteShort: return "one byte short";
    case Damage::kMemberFlipped: return "bytes flipped";
  }
  return "?";
}

// One damaged copy: the file (and member) damaged, and the play and stage
// through which it is played.
struct SCopy {
  std::string file;
  std::string member;  // empty: the whole file
  Damage damage;
  size_t play;
  std::string stage;
  size_t cost;  // the script's length up to the stage's end: longer plays first
};

std::string Describe(const SCopy& c) {
  return c.file + (c.member.empty() ? "" : " member " + c.member) + ", " + DamageName(c.damage) +
         ", played through " + kPlays[c.play].script + " stage " + c.stage;
}

// Every file and member the path reads, each damage that applies, played
// through the last stage reading it: in the first play that reads it, and in
// each later play that reads it past that play's first stage (its title and
// load, which every play passes).
std::vector<SCopy> Copies(const std::vector<SRead>& reads) {
  std::vector<std::vector<std::string>> stages(kPlayCount);
  std::vector<std::string> scripts(kPlayCount);
  for (size_t p = 0; p < kPlayCount; ++p) {
    scripts[p] = ScriptText(p);
    stages[p] = StagesOf(scripts[p]);
  }
  const auto stageIndex = [&](size_t p, const std::string& stage) {
    const auto at = std::find(stages[p].begin(), stages[p].end(), stage);
    return at == stages[p].end() ? std::string::npos : static_cast<size_t>(at - stages[p].begin());
  };
  // (file, member) -> the last stage index in each play (npos: not read).
  std::map<std::pair<std::string, std::string>, std::vector<size_t>> last;
  for (const SRead& r : reads) {
    // Read before the first stage began: in the first.
    const size_t index = r.stage.empty() ? 0 : stageIndex(r.play, r.stage);
    if (index == std::string::npos) continue;
    for (const std::string& member : {std::string(), r.member}) {
      auto& at = last[{r.file, member}];
      at.resize(kPlayCount, std::string::npos);
      if (at[r.play] == std::string::npos || index > at[r.play]) at[r.play] = index;
    }
  }
  std::vector<SCopy> copies;
  std::map<const DamageGroups*, size_t> turns;
  const auto add = [&](const DamageGroups& groups, const std::string& file,
                       const std::string& member, size_t p, const std::string& stage, size_t cost) {
    const size_t turn = turns[&groups]++;
    for (const std::vector<Damage>& group : groups)
      copies.push_back(SCopy{file, member, group[turn % group.size()], p, stage, cost});
  };
  // Members of one kind (their extension) read by the same stage go through
  // the same reader: the first of them stands for the others.
  std::set<std::string> kinds;
  const auto firstOfKind = [&](const std::string& file, const std::string& member, size_t play,
                               size_t stage) {
    std::string extension = fs::path(member).extension().string();
    for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return kinds
        .insert(file + '\t' + extension + '\t' + std::to_string(play) + '\t' +
                std::to_string(stage))
        .second;
  };
  for (const auto& [key, at] : last) {
    const auto& [file, member] = key;
    // Members by number and loose members are damaged with their file.
    if (!member.empty() && member[0] == '#') continue;
    bool first = true;
    for (size_t p = 0; p < kPlayCount; ++p) {
      if (at[p] == std::string::npos) continue;
      if (!first && at[p] == 0) continue;
      const bool later = !first;
      first = false;
      const std::string& stage = stages[p][at[p]];
      const size_t cost = p * 100000 + ScriptUpTo(scripts[p], stage).size();
      if (member.empty()) {
        add(later ? kLaterFileDamages : kFileDamages, file, member, p, stage, cost);
      } else if (firstOfKind(file, member, p, at[p])) {
        add(kMemberDamages, file, member, p, stage, cost);
      }
    }
  }
  // The longest plays first, dealt to the shards in turn.
  std::stable_sort(copies.begin(), copies.end(),
                   [](const SCopy& a, const SCopy& b) { return a.cost > b.cost; });
  return copies;
}

void PutLittle(std::string& bytes, size_t at, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

uint64_t GetLittle(const std::string& bytes, size_t at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// Closes the section [at, at + length) with its CRC again.
void Reseal(std::string& bytes, size_t at, size_t length) {
  const WORD crc = Crc16Update(bytes.data() + at, length, nullptr);
  bytes[at + length] = static_cast<char>(crc >> 8);
  bytes[at + length + 1] = static_cast<char>(crc);
}

// Flips the bytes of [at, at + size) from a quarter of it to its half (one
// byte at least), past whatever header its content starts with; false when
// it is empty.
bool Flip(std::string& bytes, size_t at, size_t size) {
  if (size == 0) return false;
  const size_t from = size / 4, to = std::max(size / 2, from + 1);
  for (size_t i = at + from; i < at + to; ++i) bytes[i] = static_cast<char>(~bytes[i]);
  return true;
}

// The member of its one-file archive damaged: its size ("DATA" header) or
// address (address table) set past the archive's end, its size halved or
// one byte less (the section's CRC made to fit each time), or its bytes
// flipped; false when the member cannot be found there or has no bytes.
bool DamageMember(const fs::path& archive, const std::string& member, Damage damage,
                  std::string* bytes) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  SVpakMemberInfo info{};
  const DWORD code =
      VpakOpenMemberByName(&handle, archive.c_str(), member.c_str(), nullptr, &info, true);
  if (code != VPAK_OK) return false;
  CloseHandle(handle);
  constexpr size_t kDfnm = kVpakArchiveRecordEnd;  // "DFNM", the address table's position
  if (info.memberNumber < 0 || info.dataPosition < kVpakDataHeaderSize ||
      info.dataPosition > bytes->size() || bytes->size() < kDfnm + 14 ||
      bytes->compare(kDfnm, 4, "DFNM") != 0 || info.dataPosition + info.size > bytes->size())
    return false;
  const size_t header = info.dataPosition - kVpakDataHeaderSize;
  const auto setSize = [&](uint64_t size) {
    PutLittle(*bytes, header + 24, size, 4);
    Reseal(*bytes, header, kVpakDataHeaderSize - 2);
    return true;
  };
  switch (damage) {
    case Damage::kMemberSizePastEnd: return setSize(bytes->size() - info.dataPosition + 1);
    case Damage::kMemberHalf: return info.size > 0 && setSize(info.size / 2);
    case Damage::kMemberOneByteShort: return info.size > 0 && setSize(info.size - 1);
    case Damage::kMemberFlipped: return Flip(*bytes, info.dataPosition, info.size);
    default: break;
  }
  const size_t entry = GetLittle(*bytes, kDfnm + 4, 8) + 4 +
                       kVpakAddressEntrySize * static_cast<size_t>(info.memberNumber);
  if (entry + kVpakAddressEntrySize > bytes->size() ||
      GetLittle(*bytes, entry + 2, 8) != info.dataPosition - kVpakDataHeaderSize)
    return false;
  PutLittle(*bytes, entry + 2, bytes->size() + 16, 8);
  Reseal(*bytes, entry, kVpakAddressEntrySize - 2);
  return true;
}

// Puts the damaged file in place of the copy's file; false with the reason
// when the damage does not apply.
bool Damaged(const fs::path& data, const SCopy& c, std::string* why) {
  const fs::path path = data / c.file;
  std::string bytes = ReadAll(path);
  std::error_code ec;
  switch (c.damage) {
    case Damage::kHalf: bytes.resize(bytes.size() / 2); break;
    case Damage::kThreeQuarters: bytes.resize(bytes.size() * 3 / 4); break;
    case Damage::kZeroFilled: bytes.assign(bytes.size(), '\0'); break;
    case Damage::kFlipped:
      if (!Flip(bytes, 0, bytes.size())) {
        *why = "an empty file";
        return false;
      }
      break;
    case Damage::kSwapped: {
      const std::vector<std::string> names = DataFiles(path.parent_path());
      const std::string name = fs::path(c.file).filename().string();
      auto at = std::find(names.begin(), names.end(), name);
      if (at == names.end() || names.size() < 2) {
        *why = "no other data file";
        return false;
      }
      ++at;
      if (at == names.end()) at = names.begin();
      bytes = ReadAll(path.parent_path() / *at);
      break;
    }
    case Damage::kFolder:
      fs::remove(path, ec);
      fs::create_directory(path, ec);
      return !ec;
    case Damage::kLoopingLink:
      fs::remove(path, ec);
      fs::create_symlink(path.filename(), path, ec);
      return !ec;
    case Damage::kMemberSizePastEnd:
    case Damage::kMemberAddressPastEnd:
    case Damage::kMemberHalf:
    case Damage::kMemberOneByteShort:
    case Damage::kMemberFlipped:
      if (!DamageMember(path, c.member, c.damage, &bytes)) {
        *why = "the member is not in a one-file archive, or is empty";
        return false;
      }
      break;
  }
  WriteAll(path, bytes);
  return true;
}

// Whether text names the data file: its name after a separator or a quote.
bool Names(const std::string& text, const std::string& file) {
  const std::string name = fs::path(file).filename().string();
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const char before = at == 0 ? ' ' : text[at - 1];
    const char after = at + name.size() < text.size() ? text[at + name.size()] : ' ';
    const bool start = before == '/' || before == '\\' || before == '"' || before == ' ' ||
                       before == '=' || before == '\t';
    const bool end =
        !(std::isalnum(static_cast<unsigned char>(after)) || after == '.' || after == '_');
    if (start && end) return true;
  }
  return false;
}

// Checks how one copy's play ended.
void CheckCopy(const SCopy& c, const SPlayRun& run, const std::vector<std::string>& dataFiles) {
  SCOPED_TRACE(Describe(c));
  ASSERT_GT(run.child, 0) << "not started";
  const std::string boxes = ReadAll(run.root / "shots" / "message-boxes.txt");
  const kptest::LogContents log = kptest::ReadLogFile(run.root / "kp7365-zidir.log");
  std::string errors;
  for (const kptest::LogRecord& r : log.records)
    if (r.levelField == 0)
      errors += r.path + "(" + std::to_string(r.line) + "): " + r.message + "\n";
  const std::string report = "\nstatus " + std::to_string(run.status) + "\nboxes:\n" + boxes +
                             "log errors:\n" + errors.substr(0, 6000) + "stderr:\n" +
                             run.stderrText.substr(0, 4000);

  EXPECT_FALSE(run.timedOut) << "a hang" << report;
  // The first box names the file (or the member, as a picture's container
  // names itself) and no other data file (those after it may tell what
  // follows from the same failure, as a sound type muted); no code shown is
  // 0, and game data is never reported as a damaged save.
  std::istringstream lines(boxes);
  bool first = true;
  for (std::string line; std::getline(lines, line); first = false) {
    if (first) {
      EXPECT_TRUE(Names(line, c.file) || (!c.member.empty() && Names(line, c.member)))
          << "a box naming neither " << c.file << (c.member.empty() ? "" : " nor " + c.member)
          << report;
      for (const std::string& other : dataFiles) {
        if (other != fs::path(c.file).filename().string()) {
          EXPECT_FALSE(Names(line, other)) << "a box naming " << other << report;
        }
      }
    }
    EXPECT_EQ(line.find("00000000 ]"), std::string::npos) << "code 0" << report;
    EXPECT_EQ(line.find(reinterpret_cast<const char*>(u8"セーブデータが破損")), std::string::npos)
        << "the save-data box for game data" << report;
  }
  if (run.reached) {
    // Played on: a failure let pass names the file or the member in the log.
    // A member cut short is read whole by its reader, which meets its end
    // early: a play that goes on has logged that. Other damage may go unseen
    // (bytes a reader takes as they come, a file's part the path never reads).
    const bool cutMember =
        c.damage == Damage::kMemberHalf || c.damage == Damage::kMemberOneByteShort;
    if (!errors.empty() || cutMember) {
      EXPECT_TRUE(Names(errors, c.file) || (!c.member.empty() && Names(errors, c.member)))
          << (errors.empty() ? "no log error, though it played on; it names neither "
                             : "log errors naming neither ")
          << c.file << (c.member.empty() ? "" : " nor " + c.member) << report;
    }
  } else if (!run.timedOut) {
    // Ended by the game: with a failure status, after a box, not by the
    // play script's own failure or a crash.
    EXPECT_NE(run.status, 0) << report;
    EXPECT_LT(run.status, 128) << "a crash" << report;
    EXPECT_EQ(run.stderrText.find("autoplay: line"), std::string::npos)
        << "the play stopped" << report;
    EXPECT_FALSE(boxes.empty()) << "no box" << report;
  }
}

class DamagedData : public ::testing::TestWithParam<int> {};

TEST_P(DamagedData, PlaysOnOrEndsWithTheFileNamed) {
  const fs::path bin(kBin);
  if (!sampletest::SampleBuilt(bin))
    GTEST_SKIP() << "the sample game's data are not built (target sample_game)";
  ASSERT_TRUE(fs::exists(bin / "sample_saves")) << "the shipped saves are not built";
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under a virtual X display";
  std::string problem;
  const std::vector<SRead> reads = NormalRecord(&problem);
  ASSERT_FALSE(reads.empty()) << problem;
  const std::vector<SCopy> all = Copies(reads);
  // KP_DAMAGED_DATA_ONLY=TEXT: the first shard plays the copies whose
  // description holds the text, the others none (to look at a few again).
  const char* only = std::getenv("KP_DAMAGED_DATA_ONLY");
  std::vector<SCopy> mine;
  for (size_t i = 0; i < all.size(); ++i) {
    if (only && *only ? GetParam() == 0 && Describe(all[i]).find(only) != std::string::npos
                      : i % kShards == static_cast<size_t>(GetParam()))
      mine.push_back(all[i]);
  }
  const std::vector<std::string> dataFiles = DataFiles(bin / "data");
  std::cerr << all.size() << " damaged copies, " << mine.size() << " in this shard\n";

  std::vector<std::unique_ptr<kptest::TempDir>> dirs(mine.size());
  std::map<pid_t, size_t> byChild;
  std::map<fs::path, size_t> byRoot;
  PlayAll(
      mine.size(),
      [&](size_t i, SPlayRun& run) {
        const SCopy& c = mine[i];
        dirs[i] = std::make_unique<kptest::TempDir>();
        run.root = dirs[i]->path();
        byRoot[run.root] = i;
        Install(run.root, kPlays[c.play].fromShippedSave);
        std::string why;
        if (!Damaged(run.root / "data", c, &why)) {
          ADD_FAILURE() << Describe(c) << ": cannot damage: " << why;
          run.skip = true;
        }
        run.script = run.root / "play.script";
        WriteAll(run.script, ScriptUpTo(ScriptText(c.play), c.stage));
      },
      [&](SPlayRun& run) {
        const size_t i = byRoot[run.root];
        std::cerr << Describe(mine[i]) << ": "
                  << (run.child <= 0 ? std::string("not played")
                                     : "status " + std::to_string(run.status) + " after " +
                                           std::to_string(Seconds() - run.started) + " s")
                  << "\n";
        if (run.child > 0) CheckCopy(mine[i], run, dataFiles);
        dirs[i].reset();
      });
}

INSTANTIATE_TEST_SUITE_P(SamplePath, DamagedData, ::testing::Range(0, kShards));

}  // namespace
