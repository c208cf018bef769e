// kplog: prints the records of the engine's binary log file.
#include <cstdio>
#include <string>

#include "tests/support/LogReader.h"
#include "tools/common/Tool.h"
#include "win32/Win32Text.h"

namespace {

const char kUsage[] =
    "usage: kplog dump FILE\n"
    "\n"
    "Prints the header and every record of a log file, one record a line:\n"
    "  #index level date time [thread] path(line) : message\n"
    "Texts are shown in UTF-8. Every CRC-16 is checked; the exit status is 0\n"
    "when the file is whole, 1 when it is damaged or cannot be read, 2 on a\n"
    "usage error.\n";

constexpr kptool::Tool kTool("kplog", kUsage);

// Returns null for an unknown value, and Dump then prints the number itself.
const char* LevelName(DWORD field) {
  switch (field) {
    case 0x00000: return "error";
    case 0x10000: return "info";
    case 0x20000: return "warning";
    default: return nullptr;
  }
}

std::string Time(const SYSTEMTIME& t) {
  char text[64];
  // Zero-padded fields keep the columns of neighbouring records aligned.
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
           t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return text;
}

int Dump(const char* file) {
  // The result can hold records as well as an error, so what was read is printed before a failure
  // is reported.
  const kptest::LogContents log = kptest::ReadLogFile(file);
  if (log.header.crcOk) printf("log created %s\n", Time(log.header.time).c_str());
  for (size_t i = 0; i < log.records.size(); ++i) {
    const kptest::LogRecord& r = log.records[i];
    const char* level = LevelName(r.levelField);
    // Declared outside the if, because level may point into it until the printf below.
    char levelText[16];
    if (!level) {
      snprintf(levelText, sizeof levelText, "0x%x", static_cast<unsigned>(r.levelField));
      level = levelText;
    }
    // A record with a bad CRC is still printed, with a mark at its end. The converted texts are
    // temporaries that live until the call is over.
    printf("#%zu %s %s [0x%x] %s(%u) : %s%s\n", i, level, Time(r.time).c_str(),
           static_cast<unsigned>(r.threadId), kp::text::Cp932ToUtf8(r.path).c_str(),
           static_cast<unsigned>(r.line), kp::text::Cp932ToUtf8(r.message).c_str(),
           r.crcOk ? "" : "  (CRC mismatch)");
  }
  // Comes last so that the records stay visible on a damaged file.
  if (!log.ok) return kTool.Fail(std::string(file) + ": " + log.error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  // Tested before the argument count, which a lone help flag would fail.
  if (kptool::IsHelpFlag(command)) return kTool.Help();
  if (argc != 3 || command != "dump") return kTool.Usage();
  return Dump(argv[2]);
}
