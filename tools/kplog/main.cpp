// kplog: prints the records of the engine's binary log file.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/LogReader.h"
#include "win32/Win32Text.h"

namespace {

void PrintUsage(FILE* out) {
  fputs(
      "usage: kplog dump FILE\n"
      "\n"
      "Prints the header and every record of a log file, one record a line:\n"
      "  #index level date time [thread] path(line) : message\n"
      "Texts are shown in UTF-8. Every CRC-16 is checked; the exit status is 0\n"
      "when the file is whole, 1 when it is damaged or cannot be read, 2 on a\n"
      "usage error.\n",
      out);
}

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
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
           t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return text;
}

int Dump(const char* file) {
  const kptest::LogContents log = kptest::ReadLogFile(file);
  if (log.header.crcOk) printf("log created %s\n", Time(log.header.time).c_str());
  for (size_t i = 0; i < log.records.size(); ++i) {
    const kptest::LogRecord& r = log.records[i];
    const char* level = LevelName(r.levelField);
    char levelText[16];
    if (!level) {
      snprintf(levelText, sizeof levelText, "0x%x", static_cast<unsigned>(r.levelField));
      level = levelText;
    }
    printf("#%zu %s %s [0x%x] %s(%u) : %s%s\n", i, level, Time(r.time).c_str(),
           static_cast<unsigned>(r.threadId), kp::text::Cp932ToUtf8(r.path).c_str(),
           static_cast<unsigned>(r.line), kp::text::Cp932ToUtf8(r.message).c_str(),
           r.crcOk ? "" : "  (CRC mismatch)");
  }
  if (!log.ok) {
    fprintf(stderr, "kplog: %s: %s\n", file, log.error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    PrintUsage(stdout);
    return 0;
  }
  if (argc != 3 || strcmp(argv[1], "dump") != 0) {
    PrintUsage(stderr);
    return 2;
  }
  return Dump(argv[2]);
}
