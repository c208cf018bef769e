#include "Lib/app/DataReadRecord.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_recordLock;

}  // namespace

void RecordDataRead(const char* archivePath, const char* memberName, DWORD memberIndex) {
  static const char* const record = std::getenv("KP_DATA_READ_RECORD");
  if (!record || !*record || !archivePath) return;
  std::lock_guard<std::mutex> lock(g_recordLock);
  std::FILE* out = std::fopen(record, "a");
  if (!out) return;
  if (memberName) {
    std::fprintf(out, "%s\t%s\n", archivePath, memberName);
  } else {
    std::fprintf(out, "%s\t#%u\n", archivePath, static_cast<unsigned>(memberIndex));
  }
  std::fclose(out);
}
