/*
 * Appends a line for each distinct read to the file an environment variable names, tagged with the
 * current stage. RecordRead copies the stage through CurrentStage before it takes the record lock,
 * so the two locks are not held together.
 */
#include "autoplay/ReadRecord.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace kp::autoplay {

namespace {

std::mutex g_stageLock;
std::string g_stage;

std::mutex g_recordLock;
std::set<std::string> g_recorded;  // the lines written, each kept once

const char* RecordPath() {
  const char* const path = std::getenv("KP_DATA_READ_RECORD");
  return path && *path ? path : nullptr;
}

}  // namespace

std::string CurrentStage() {
  std::lock_guard<std::mutex> lock(g_stageLock);
  return g_stage;
}

void SetCurrentStage(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_stageLock);
  g_stage = name;
}

bool ReadRecordActive() { return RecordPath() != nullptr; }

void RecordRead(const std::string& hostPath, const char* member) {
  const char* const record = RecordPath();
  if (!record || hostPath.empty()) return;
  const std::string line = CurrentStage() + "\t" + hostPath + "\t" + (member ? member : "") + "\n";
  std::lock_guard<std::mutex> lock(g_recordLock);
  // The set is filled before the file is opened, so a line whose open fails is not tried again.
  if (!g_recorded.insert(line).second) return;
  std::FILE* out = std::fopen(record, "a");
  if (!out) return;
  std::fputs(line.c_str(), out);
  std::fclose(out);
}

}  // namespace kp::autoplay
