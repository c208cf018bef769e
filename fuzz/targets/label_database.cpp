// The label database of the script tool chain: a label-information file
// loaded, then every label found again by its name and by each of its values.
#include <string>
#include <vector>

#include "Lib/user/compiler/LinkerLabelDatabase.h"
#include "support/FuzzSupport.h"

namespace {

void DropMessage(const char*, void*) {}

// Collects the names the database holds as the load adds them.
DWORD OnProgress(DWORD stage, ULONG_PTR value, void* user) {
  auto* records = static_cast<std::vector<SLinkerLabelRecord>*>(user);
  if (stage == LABEL_DB_PROGRESS_LABEL && records->size() < 64)
    records->push_back(*reinterpret_cast<const SLinkerLabelRecord*>(value));
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  const std::string path = kpfuzz::WriteFile("labels.bin", data, size);
  CLinkerLabelDatabase database;
  std::vector<SLinkerLabelRecord> added;
  database.SetMessageCallback(&DropMessage, nullptr);
  database.SetProgressCallback(&OnProgress, &added);
  if (database.Load(path.c_str()) != LABEL_DB_OK) return 0;
  for (const SLinkerLabelRecord& record : added) {
    // (A name holding a zero byte is not found by its text: no check here.)
    database.FindByName(record.table, record.name);
    database.FindByValue0(record.table, record.value0);
    database.FindByValue1(record.table, record.value1);
    database.FindByValue3(record.table, record.value3);
  }
  for (DWORD t = 0; t <= database.GetTableCount(); ++t) {
    database.GetLabelCount(t);
    database.FindByName(t, "");
  }
  database.Clear();
  return 0;
}
