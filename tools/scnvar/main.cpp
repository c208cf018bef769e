// scnvar: builds the scenario variable definition file (magic "VAR") from a
// text list of variables, and prints a definition file in the same form.
//
//   scnvar build SOURCE.txt OUT.bin
//   scnvar dump FILE.bin
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Lib/app/File.h"
#include "Lib/app/Log.h"
#include "Lib/user/compiler/VariableDefinitionFile.h"
#include "tools/common/EngineTool.h"
#include "win32/Win32File.h"
#include "win32/Win32Text.h"

namespace {

// Converts between a text list of scenario variables and the binary definition file. Build turns
// each line into a definition, has the complete list checked in one call and writes only after
// that passes. Dump loads a file through the engine's reader into a database, then sorts and
// prints the entries. Names are UTF-8 in the text and CP932 in the binary, so each direction
// converts them on the way through.
const char kUsage[] =
    "usage: scnvar build SOURCE.txt OUT.bin\n"
    "       scnvar dump FILE.bin\n"
    "\n"
    "build  reads a list of scenario variables (UTF-8), one a line:\n"
    "           global INDEX NAME\n"
    "           local INDEX NAME\n"
    "       ('#' starts a comment) and writes the variable definition file.\n"
    "       Global slots are 0..19, local slots 0..299; at most 320 names,\n"
    "       each 1 to 64 bytes in CP932 and defined once.\n"
    "dump   reads a definition file through the engine's reader and prints\n"
    "       it in the same text form (globals first, by slot).\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong arguments.\n";

constexpr kptool::EngineTool kTool("scnvar", kUsage);

int Build(const char* sourcePath, const char* outPath) {
  std::ifstream source(sourcePath, std::ios::binary);
  if (!source) {
    fprintf(stderr, "scnvar: %s: cannot open: %s\n", sourcePath, strerror(errno));
    return 1;
  }
  std::vector<SVariableDefinition> definitions;
  std::string line;
  for (unsigned number = 1; std::getline(source, line); ++number) {
    // The comment is cut before the line is split, so a name cannot contain '#', and a line with
    // nothing else on it has no first word and is skipped below.
    const size_t comment = line.find('#');
    if (comment != std::string::npos) line.erase(comment);
    std::istringstream words(line);
    std::string kind, index, name, extra;
    if (!(words >> kind)) continue;
    // A missing word leaves its string empty and a fourth word lands in extra, so one test below
    // catches both too few and too many fields.
    words >> index >> name >> extra;
    char* end = nullptr;
    errno = 0;
    // Base 0 also takes hex and octal, so "0x10" is slot 16 and "010" is slot 8.
    const unsigned long slot = strtoul(index.c_str(), &end, 0);
    // strtoul accepts a minus sign and wraps the value, so '-' is refused by hand. 0x7FFF is the
    // same 15-bit slot mask that Dump applies to an id.
    const bool indexOk =
        !index.empty() && *end == '\0' && errno == 0 && index[0] != '-' && slot <= 0x7FFF;
    if ((kind != "global" && kind != "local") || !indexOk || name.empty() || !extra.empty()) {
      fprintf(stderr, "scnvar: %s:%u: expected \"global INDEX NAME\" or \"local INDEX NAME\"\n",
              sourcePath, number);
      return 1;
    }
    std::string cp932;
    if (!kp::text::ConvertUtf8ToCp932(name, cp932, true)) {
      fprintf(stderr, "scnvar: %s:%u: name \"%s\" cannot be written in CP932\n", sourcePath, number,
              name.c_str());
      return 1;
    }
    definitions.push_back({static_cast<DWORD>(slot), kind == "local", cp932});
  }
  std::string message;
  if (FAILED(CheckVariableDefinitions(definitions, &message))) {
    fprintf(stderr, "scnvar: %s: %s\n", sourcePath, kp::text::Cp932ToUtf8(message).c_str());
    return 1;
  }
  const std::vector<BYTE> bytes = EncodeVariableDefinitions(definitions);
  return kTool.WriteFile(outPath, bytes.data(), bytes.size()) ? 0 : kptool::kFailure;
}

int Dump(const char* hostPath) {
  std::string enginePath;
  if (!kTool.EnginePath(hostPath, &enginePath)) return kptool::kFailure;
  CRWFile file;
  HRESULT hr = file.Open(enginePath.c_str(), true, false, false);
  CKymVariableDataBase database;
  // hr keeps the first failure, so the reader runs only on a file that opened and one test below
  // reports either error.
  if (SUCCEEDED(hr)) hr = ReadVariableDefinitions(&file, &database);
  if (FAILED(hr))
    return kTool.FailWithLog(std::string(hostPath) + ": failed (" + kptool::HrText(hr) + ")");
  std::vector<SKymVariableEntry> entries;
  SKymVariableEntry entry;
  for (bool more = database.First(&entry); more; more = database.Next(&entry))
    entries.push_back(entry);
  // Sorting by the whole id puts globals first as long as the local bit lies above the 15 slot
  // bits.
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const SKymVariableEntry& a, const SKymVariableEntry& b) { return a.id < b.id; });
  printf("# scenario variable definitions: %zu\n", entries.size());
  for (const SKymVariableEntry& e : entries) {
    const bool local = (e.id & kScenarioVariableLocalBit) != 0;
    printf("%s %u %s\n", local ? "local" : "global", static_cast<unsigned>(e.id & 0x7FFF),
           kp::text::Cp932ToUtf8(e.name).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  if (kptool::IsHelpFlag(command)) return kTool.Help();
  const kptool::LogSession log;
  // argc counts the program name and the command too, so build needs 4 and dump 3.
  if (argc == 4 && command == "build") return Build(argv[2], argv[3]);
  if (argc == 3 && command == "dump") return Dump(argv[2]);
  return kTool.Usage();
}
