// cd3: builds ".cd3" data tables from their text form and prints tables back
// as text. The text form is described in tools/README.md.
#include <cstdio>
#include <string>
#include <vector>

#include "Common/SaveControl/SaveMode/SaveModeLayout.h"
#include "Common/SaveControl/SlotFileFormat.h"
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
    "  cd3 check savemode TABLE.cd3  check the save and load screen's layout against the\n"
    "                                screen and the pictures a save stores\n"
    "  cd3 --help                    show this text\n"
    "\n"
    "Texts are written in UTF-8 and stored as CP932. The text form is described in\n"
    "tools/README.md. dump prints commands with their parameters when the code\n"
    "reads as a scenario (--script asks for that form whenever it is possible,\n"
    "--records for one raw record per line); building what dump printed gives the\n"
    "same bytes.\n";

constexpr kptool::Tool kTool("cd3", kUsage);

// The source is compiled and turned into bytes in memory before the output is opened, so an error
// in the text leaves an existing OUT.cd3 as it was. A failed write, by contrast, removes the file.
int Build(const char* sourcePath, const char* outPath) {
  std::string source;
  if (!kptool::ReadWholeFile(sourcePath, &source))
    return kTool.Fail(std::string("cannot read ") + sourcePath);
  kp::cd3::Table table;
  std::string error;
  // The compiler's error does not carry the file name, so the source path is put in front of it.
  if (!kp::cd3::CompileText(source, &table, &error))
    return kTool.Fail(std::string(sourcePath) + ": " + error);
  std::vector<BYTE> bytes;
  if (!kp::cd3::WriteTable(table, &bytes, &error)) return kTool.Fail(error);
  if (!kptool::WriteWholeFile(outPath, bytes.data(), bytes.size()))
    return kTool.Fail(std::string("cannot write ") + outPath);
  return 0;
}

// Loads a table file as the engine does; a failure status after its message,
// or 0.
int LoadTable(const char* tablePath, CCdReader3Factor* loaded) {
  char enginePath[4096];
  // The engine opens files by its own form of path, so the host path is converted first; a path
  // that cannot be converted, for instance into this buffer, ends here.
  if (!kp::platform::EnginePathFromHostPath(tablePath, enginePath, sizeof enginePath))
    return kTool.Fail(std::string("bad path ") + tablePath);
  HANDLE file = CreateFileA(enginePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kTool.Fail(std::string("cannot open ") + tablePath);
  LARGE_INTEGER size;
  // Load takes the size as a 32-bit DWORD. Without this limit the cast below would wrap: a file of
  // 0x100000001 bytes would be passed on as 1 byte long.
  if (!GetFileSizeEx(file, &size) || size.QuadPart > 0xFFFFFFFFLL) {
    CloseHandle(file);
    return kTool.Fail(std::string("cannot read the size of ") + tablePath);
  }
  const HRESULT hr = loaded->Load(file, static_cast<DWORD>(size.QuadPart));
  if (FAILED(hr)) {
    CloseHandle(file);
    return kTool.Fail(std::string(tablePath) + " is not a valid table (" + kptool::HrText(hr) +
                      ")");
  }
  return 0;
}

// The whole text is made before anything is printed, so a table that cannot be dumped leaves
// standard output empty.
int Dump(const char* tablePath, kp::cd3::DumpStyle style) {
  CCdReader3Factor loaded;
  // LoadTable has already printed its message when the status is not 0, so the status is just
  // passed on.
  if (const int status = LoadTable(tablePath, &loaded)) return status;
  kp::cd3::Table table;
  kp::cd3::TableFromLoaded(loaded, &table);
  std::string text, error;
  if (!kp::cd3::DumpText(table, style, &text, &error)) return kTool.Fail(error);
  std::fputs("# cd3 text form (tools/README.md)\n", stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushing here lets a write error that shows up at this point, such as a full disk, become
  // status 1 instead of being lost at exit.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The save and load screen draws both thumbnails of a slot unscaled from the
// top-left corner of the pictures a save stores, and the large one while a
// slot is pointed at or chosen: each must be as large as its picture and lie
// on the screen (the rule the screen refuses a layout by), the large one clear
// of the slots.
int CheckSaveMode(const char* tablePath) {
  CCdReader3Factor loaded;
  if (const int status = LoadTable(tablePath, &loaded)) return status;
  SSaveModeLayout layout{};
  const HRESULT hr = ReadSaveModeValues(loaded, &layout);
  if (FAILED(hr))
    return kTool.Fail(std::string(tablePath) + ": the layout is refused (" + kptool::HrText(hr) +
                      ")");
  const LONG* s = layout.s;
  std::string problems;
  // Adds a line to problems when either side differs from the stored picture. The wanted sizes are
  // unsigned and are cast to LONG, so a negative size from the table compares as unequal instead
  // of wrapping.
  const auto sized = [&](const char* what, LONG w, LONG h, UINT wantW, UINT wantH) {
    if (w != static_cast<LONG>(wantW) || h != static_cast<LONG>(wantH))
      problems += std::string("\n  the ") + what + " thumbnail is " + std::to_string(w) + " x " +
                  std::to_string(h) + ", the picture a save stores " + std::to_string(wantW) +
                  " x " + std::to_string(wantH);
  };
  sized("large", s[SM_LARGE_W], s[SM_LARGE_H], kLargeThumbnailWidth, kLargeThumbnailHeight);
  sized("small", s[SM_SMALL_W], s[SM_SMALL_H], kSmallThumbnailWidth, kSmallThumbnailHeight);
  for (const std::string& fault : SaveModePlaceFaults(layout)) problems += "\n  " + fault;
  const SSaveModePlace large = SaveModeLargeThumbnailPlace(layout);
  // Slots are counted from 0 here and from 1 in the message, so i = 0 is reported as slot 1.
  for (LONG i = 0; i < 5; ++i) {
    const SSaveModePlace slot = SaveModeSlotPlace(layout, i);
    // Overlap is tested only when both rectangles have sizes of 0 or more, since a negative width
    // or height encloses no area to compare. This local hides the lambda of the same name inside
    // the loop.
    const bool sized = large.width >= 0 && large.height >= 0 && slot.width >= 0 && slot.height >= 0;
    if (sized && large.Meets(slot))
      problems += "\n  the large thumbnail " + large.Text() + " covers slot " +
                  std::to_string(i + 1) + " " + slot.Text();
  }
  // Each problem begins with a line break and two spaces, so the message is the table's path and a
  // colon, then one indented line per problem.
  if (!problems.empty()) return kTool.Fail(std::string(tablePath) + ":" + problems);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without arguments the command is empty, matches nothing below and ends in the usage text with
  // status 2. A known command with the wrong number of arguments falls through to the same place.
  const std::string command = argc >= 2 ? argv[1] : "";
  if (kptool::IsHelpFlag(command)) return kTool.Help();
  if (argc == 4 && command == "build") return Build(argv[2], argv[3]);
  if (argc == 4 && command == "check" && std::string(argv[2]) == "savemode")
    return CheckSaveMode(argv[3]);
  if (argc >= 3 && argc <= 4 && command == "dump") {
    // Without an option the form is left to DumpText; an option forces records or asks for the
    // script form.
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
    // The table is the last argument with or without an option: argv[2] when argc is 3, argv[3]
    // when it is 4.
    return Dump(argv[argc - 1], style);
  }
  return kTool.Usage();
}
