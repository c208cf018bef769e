// The older data-table layouts: the first byte picks the reader (CCdReader2,
// CCdReader3, CCdReader1CRC, or CParamAccess over a code table and a second
// table given as two pieces), the rest is the file. A loaded table is walked
// through its index, its name tables and its records, its strings read, and
// its word records read as the battle screens read them.
#include <string>
#include <vector>

#include "Game/CdReader/BattleWordReader.h"
#include "Game/CdReader/CdReader1CRC.h"
#include "Game/CdReader/CdReader3.h"
#include "Game/CdReader/ParamAccess.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace {

constexpr DWORD kMostIndex = 64;
constexpr int kMostSteps = 256;

HRESULT LoadFrom(CCdReaderBlock* table, std::string_view bytes, const char* name) {
  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile(name, bytes));
  const HRESULT hr = table->Load(file);
  // Some layouts keep the handle open, one closes it once loaded.
  if (FAILED(hr) || dynamic_cast<CCdReader3*>(table) == nullptr) CloseHandle(file);
  return hr;
}

void Walk(CCdReaderBlock* table) {
  char text[64];
  for (DWORD i = 0; i < table->GetIndexCount() && i < kMostIndex; ++i) {
    if (!table->SeekIndex(i)) continue;
    if (table->TryBeginParams()) {
      table->ReadParam();
      DWORD capacity = sizeof text;
      table->ReadString(text, &capacity, 0xA5);
    }
  }
  table->SeekIndex(table->GetIndexCount());
  table->SetPosition(0);
  for (int step = 0; step < kMostSteps; ++step) {
    for (LONG w = -1; w <= 4; ++w) table->GetRecordWord(w);
    table->GetRecordDword(1);
    table->GetRecordDword(2);
    if (table->TryBeginParams()) {
      DWORD capacity = (table->GetCode() & 1) ? 1 : sizeof text;
      table->ReadString(text, &capacity, 0xA5);
      table->ReadParam();
    }
    if (table->GetCode() == 0x10) table->SetPosition(static_cast<LONG>(table->GetRecordDword(1)));
    if (table->Next()) break;
  }
}

void ReadNames(const CCdReader2& table) {
  for (int t = 0; t < 3; ++t) {
    const DWORD count = table.GetNameCount(t);
    for (DWORD i = 0; i <= count && i < kMostIndex; ++i) table.GetNameRecord(t, i);
  }
}

void ReadNames(const CCdReaderBlock&) {}  // the layout without name tables

void ReadWords(CCdReaderBlock* table) {
  CBattleWordReader reader(table);
  SBattleWordRecord word;
  for (int i = 0; i < kMostSteps; ++i)
    if (reader.ReadNextWord(&word) != S_OK) break;
}

template <class Table>
void ReadTable(std::string_view bytes) {
  Table table;
  if (FAILED(LoadFrom(&table, bytes, "table.bin"))) return;
  ReadNames(table);
  Walk(&table);
  ReadWords(&table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  if (size < 1) return 0;
  const std::vector<std::string_view> parts = kpfuzz::SplitParts(data + 1, size - 1);
  switch (data[0] & 3) {
    case 0: ReadTable<CCdReader2>(parts[0]); break;
    case 1: ReadTable<CCdReader3>(parts[0]); break;
    case 2: ReadTable<CCdReader1CRC>(parts[0]); break;
    default: {
      HANDLE code = kpfuzz::OpenRead(kpfuzz::WriteFile("code.bin", parts[0]));
      HANDLE second = parts.size() > 1 ? kpfuzz::OpenRead(kpfuzz::WriteFile("second.bin", parts[1]))
                                       : INVALID_HANDLE_VALUE;
      CParamAccess access;
      const HRESULT hr = access.Load(code, second, 0);
      if (FAILED(hr)) {
        CloseHandle(code);
        if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
        return 0;
      }
      for (int step = 0; step < kMostSteps; ++step) {
        access.GetCode();
        if (access.Next()) break;
      }
      access.SetPosition(static_cast<LONG>(access.GetRecordDword(1)));
      ReadNames(access);
      if (access.HasSecond()) ReadNames(access.GetSecond());
      break;
    }
  }
  return 0;
}
