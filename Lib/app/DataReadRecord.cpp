/*
 * Turns one opened archive member into a read-record entry: the archive's host path with the
 * member's name or number.
 */
#include "Lib/app/DataReadRecord.h"

#include <cstdio>
#include <string>

#include "Lib/app/DataFile.h"
#include "autoplay/ReadRecord.h"
#include "win32/Win32.h"

void RecordDataRead(const char* archivePath, const char* memberName, DWORD memberIndex) {
  if (!archivePath || !kp::autoplay::ReadRecordActive()) return;
  std::string engine = GetDataFolder();
  engine += archivePath;
  char host[4096];
  // A path with no host form is left out silently.
  if (!kp::platform::HostPathFromEnginePath(engine.c_str(), host, sizeof host)) return;
  if (memberName) {
    kp::autoplay::RecordRead(host, memberName);
  } else {
    char number[16];
    // Index 12 is recorded as "#12".
    std::snprintf(number, sizeof number, "#%u", static_cast<unsigned>(memberIndex));
    kp::autoplay::RecordRead(host, number);
  }
}
