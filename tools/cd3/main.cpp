// cd3: builds ".cd3" data tables from their text form and prints tables back
// as text. The text form is described in tools/README.md.
#include <cstdio>
#include <string>
#include <vector>

#include "Game/CdReader/Cd3Writer.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "tools/common/EngineTool.h"
#include "win32/Win32.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  cd3 build SOURCE OUT.cd3      compile the text form SOURCE (UTF-8) into a table\n"
    "  cd3 dump [--records|--script] TABLE.cd3\n"
    "                                print a table in the text form on standard output\n"
    "  cd3 --help                    show this text\n"
    "\n"
    "Texts are written in UTF-8 and stored as CP932. The text form is described in\n"
    "tools/README.md. dump prints commands with their parameters when the code\n"
    "reads as a scenario (--script asks for that form whenever it is possible,\n"
    "--records for one raw record per line); building what dump printed gives the\n"
    "same bytes.\n";

constexpr kptool::Tool kTool("cd3", kUsage);

int Build(const char* sourcePath, const char* outPath) {
  std::string source;
  if (!kptool::ReadWholeFile(sourcePath, &source))
    return kTool.Fail(std::string("cannot read ") + sourcePath);
  kp::cd3::Table table;
  std::string error;
  if (!kp::cd3::CompileText(source, &table, &error))
    return kTool.Fail(std::string(sourcePath) + ": " + error);
  std::vector<BYTE> bytes;
  if (!kp::cd3::WriteTable(table, &bytes, &error)) return kTool.Fail(error);
  if (!kptool::WriteWholeFile(outPath, bytes.data(), bytes.size()))
    return kTool.Fail(std::string("cannot write ") + outPath);
  return 0;
}

int Dump(const char* tablePath, kp::cd3::DumpStyle style) {
  char enginePath[4096];
  if (!kp::platform::EnginePathFromHostPath(tablePath, enginePath, sizeof enginePath))
    return kTool.Fail(std::string("bad path ") + tablePath);
  HANDLE file = CreateFileA(enginePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kTool.Fail(std::string("cannot open ") + tablePath);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart > 0xFFFFFFFFLL) {
    CloseHandle(file);
    return kTool.Fail(std::string("cannot read the size of ") + tablePath);
  }
  CCdReader3Factor loaded;
  HRESULT hr = loaded.Load(file, static_cast<DWORD>(size.QuadPart));
  if (FAILED(hr)) {
    CloseHandle(file);
    return kTool.Fail(std::string(tablePath) + " is not a valid table (" + kptool::HrText(hr) +
                      ")");
  }
  kp::cd3::Table table;
  kp::cd3::TableFromLoaded(loaded, &table);
  std::string text, error;
  if (!kp::cd3::DumpText(table, style, &text, &error)) return kTool.Fail(error);
  std::fputs("# cd3 text form (tools/README.md)\n", stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  if (kptool::IsHelpFlag(command)) return kTool.Help();
  if (argc == 4 && command == "build") return Build(argv[2], argv[3]);
  if (argc >= 3 && argc <= 4 && command == "dump") {
    kp::cd3::DumpStyle style = kp::cd3::DumpStyle::kAuto;
    if (argc == 4) {
      const std::string option = argv[2];
      if (option == "--records")
        style = kp::cd3::DumpStyle::kRecords;
      else if (option == "--script")
        style = kp::cd3::DumpStyle::kScript;
      else
        return kTool.Usage();
    }
    return Dump(argv[argc - 1], style);
  }
  return kTool.Usage();
}
