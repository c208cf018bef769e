// ".cd3" data tables and their cursor: every name of the three name tables is
// looked up and sought, and the cursor walks the code block (following
// record operands as positions now and then) reading each record's data in
// every width.
#include <string>

#include "Game/CdReader/CdReader31.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "support/Cd3Input.h"
#include "support/FuzzSupport.h"

namespace {

constexpr LONG kMostNames = 64;
constexpr int kMostSteps = 512;

void SeekNames(const CCdReader3Factor& table, CCdReader31* cursor) {
  for (LONG i = 0; i < table.GetLabelCount() && i < kMostNames; ++i) {
    const std::string name = kpfuzz::NameOf(table.GetLabelRecord(i));
    table.LookupLabel(name.c_str());
    cursor->SeekLabel(name.c_str());
  }
  for (LONG i = 0; i < table.GetCallCount() && i < kMostNames; ++i) {
    const std::string name = kpfuzz::NameOf(table.GetCallRecord(i));
    cursor->SeekCallLabel(name.c_str());
  }
  for (LONG i = 0; i < table.GetReturnCount() && i < kMostNames; ++i) {
    const std::string name = kpfuzz::NameOf(table.GetReturnRecord(i));
    cursor->SeekReturnLabel(name.c_str());
  }
  table.LookupLabel("");
  table.LookupCallLabel("start");
  table.LookupReturnLabel("\xFF\xFF");
  table.GetLabelRecord(static_cast<DWORD>(table.GetLabelCount()));
}

void Walk(CCdReader31* cursor) {
  char text[0x10001];
  for (int step = 0; step < kMostSteps; ++step) {
    const WORD code = cursor->GetCode();
    for (LONG i = -1; i <= 4; ++i) cursor->GetRecordWord(i);
    cursor->GetRecordDword(2);
    const DWORD operand = cursor->GetRecordDword(1);
    const WORD count = cursor->GetRecordWord(1);
    if (cursor->TryBeginParams()) {
      switch (code & 3) {
        case 0:
          for (WORD i = 0; i < count && i < 64; ++i) cursor->ReadParam();
          break;
        case 1:
          cursor->ReadU16();
          cursor->ReadByte();
          break;
        case 2: cursor->ReadXorString(text, count, 0xA5); break;
        default:
          cursor->SetDataOffset(operand + count);
          cursor->ReadParam();
          break;
      }
    } else {
      cursor->BeginParams();
    }
    cursor->GetDataPointer();
    cursor->GetRecordPointer();
    if ((code & 0xF0) == 0x10) cursor->SetPosition(static_cast<LONG>(operand));
    if (cursor->Next()) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  CCdReader3Factor table;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!kpfuzz::LoadCd3(&table, bytes)) return 0;
  CCdReader31 cursor;
  cursor.SetTable(&table);
  SeekNames(table, &cursor);
  cursor.SetTable(&table);
  Walk(&cursor);
  // A second load into the same table replaces the first.
  if (!kpfuzz::LoadCd3(&table, bytes, "again.cd3")) kpfuzz::Fail("a table loads only once");
  return 0;
}
