/*
 * Copies the quiz's character records out of a cd3 table into one global array and hands out
 * pointers into it. LoadGameCharacterTable fills the array and sets g_loaded; both getters return
 * null until that has happened and again after ReleaseGameCharacterTable.
 */
#include "Game/Quiz/QuizCharaTable.h"

#include <cstring>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

SGameCharacterEntry g_table[kGameCharacterCount];
bool g_loaded = false;

DWORD ReadDword(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

HRESULT ReadGameCharacterTable(const CCdReader3Factor& table,
                               SGameCharacterEntry out[kGameCharacterCount]) {
  KP_FAIL_IF(out == nullptr || !table.IsLoaded(), E_INVALIDARG);
  const DWORD records = table.GetCodeSize() / kCd3RecordSize;
  KP_FAIL_IF_MSG(records != kGameCharacterCount || table.GetCodeSize() % kCd3RecordSize != 0,
                 KP_E_BROKEN_DATA, "error : %s holds %u records, not %u", kQuizCharaTable,
                 static_cast<unsigned>(records), static_cast<unsigned>(kGameCharacterCount));
  // Records are gathered here first, so a bad record 5 can't leave the caller with four new
  // entries and two old ones.
  SGameCharacterEntry read[kGameCharacterCount];
  const BYTE* code = table.GetCode();
  for (DWORD i = 0; i < kGameCharacterCount; ++i) {
    const BYTE* record = code + i * kCd3RecordSize;
    const WORD words = static_cast<WORD>(record[2] | (record[3] << 8));
    const DWORD offset = ReadDword(record + 4);
    // Summed in 64 bits so a huge offset can't wrap past the size check: 0xFFFFFFF0 + 44 is
    // 0x10000001C here, but would be 0x1C in 32 bits.
    const ULONGLONG end = static_cast<ULONGLONG>(offset) + kGameCharacterWords * sizeof(DWORD);
    KP_FAIL_IF_MSG(words < kGameCharacterWords || offset == kCd3NoData || end > table.GetDataSize(),
                   KP_E_BROKEN_DATA, "error : %s entry %u is short", kQuizCharaTable,
                   static_cast<unsigned>(i + 1));
    for (DWORD w = 0; w < kGameCharacterWords; ++w)
      read[i].words[w] = ReadDword(table.GetData() + offset + w * sizeof(DWORD));
  }
  std::memcpy(out, read, sizeof read);
  return S_OK;
}

HRESULT LoadGameCharacterTable() {
  CCdReader3Factor table;
  KP_RETURN_IF_FAILED(LoadCd3FromArchive(&table, kQuizCharaTable, kQuizArchive));
  KP_RETURN_IF_FAILED(ReadGameCharacterTable(table, g_table));
  g_loaded = true;
  return S_OK;
}

const SGameCharacterEntry* GameCharacterTable() { return g_loaded ? g_table : nullptr; }

const SGameCharacterEntry* GameCharacterEntry(LONG character) {
  if (!g_loaded || character < 1 || character > static_cast<LONG>(kGameCharacterCount))
    return nullptr;
  return &g_table[character - 1];
}

// Pointers handed out earlier still point into g_table after this, but at entries reset to zero.
void ReleaseGameCharacterTable() {
  g_loaded = false;
  for (SGameCharacterEntry& e : g_table) e = SGameCharacterEntry{};
}
