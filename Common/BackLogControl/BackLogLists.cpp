/*
 * Checks the three code records of the back-log layout table and cuts the two decoration lists out
 * of its data block at their offsets. Both lists live in file-level variables, filled at start-up
 * and freed at shut-down. The getters return pointers into them, which hold until the next read or
 * free.
 */
#include "Common/BackLogControl/BackLogLists.h"

#include <memory>

#include "Common/BackLogControl/RecordArray.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Game/CdReader/CdReader31.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/Guard.h"
#include "window/MessageBox.h"

namespace {

constexpr char kLayoutArchive[] = "wnd.arc";
constexpr char kLayoutContent[] = "BackLog.rcinfo.cd3";
constexpr DWORD kRecordCount = 3;
constexpr WORD kRecordCodes[kRecordCount] = {101, 102, 900};

struct SList {
  std::unique_ptr<SRcInfoSprite[]> pieces;
  DWORD count = 0;
};
SList g_back;
SList g_front;

HRESULT ReadList(CCdReader31& cursor, DWORD from, DWORD to, SList* list) {
  // Needs from <= to, or the unsigned difference wraps; ReadBackLogLists checks this beforehand.
  // Offsets 0 and 72 with 24-byte entries give 3 pieces, and an incomplete last entry is dropped.
  const DWORD count = (to - from) / kRcInfoSpriteTableSize;
  const HRESULT hr = NewRecordArray(E_OUTOFMEMORY, &list->pieces, count);
  KP_FAIL_IF_MSG(FAILED(hr), hr, "error : param=0x%08X, (0n%d)", hr, static_cast<int>(hr));
  cursor.SetDataOffset(from);
  list->count = ReadRcInfoSprites(&cursor, list->pieces.get(), count);
  return S_OK;
}

}  // namespace

HRESULT ReadBackLogLists(const CCdReader3Factor& table) {
  // Freeing first means that a failed read leaves both lists empty instead of keeping old ones.
  FreeBackLogLists();
  const DWORD records = table.GetCodeSize() / kCd3RecordSize;
  CCdReader31 cursor;
  cursor.SetTable(&table);
  DWORD offsets[kRecordCount] = {};
  for (DWORD i = 0; i < records; ++i, cursor.Next()) {
    // Tested before kRecordCodes[i] and offsets[i] are used, so a fourth record cannot index past
    // the arrays.
    if (i == kRecordCount) {
      LogErrorMessage(KP_HERE, nullptr, MB_OK | MB_ICONERROR, nullptr,
                      "「BackLog.rcinfo.cd3」ファイルの書式が不正です。");
      return KP_E_BROKEN_DATA;
    }
    KP_FAIL_IF_MSG(cursor.GetCode() != kRecordCodes[i], KP_E_BROKEN_DATA,
                   "error : param=0x%08X, (0n%d)", i, static_cast<int>(i));
    offsets[i] = cursor.GetRecordDword(1);
    // The lists follow one another inside the data block.
    KP_FAIL_IF_MSG(offsets[i] > table.GetDataSize() || (i > 0 && offsets[i] < offsets[i - 1]),
                   KP_E_BROKEN_DATA, "error : param=0x%08X, (0n%d)", offsets[i],
                   static_cast<int>(i));
  }
  // Catches a table with fewer records, for which the loop ends without complaint and leaves
  // offsets at 0.
  KP_FAIL_IF_MSG(records != kRecordCount, KP_E_BROKEN_DATA, "error : records=%u", records);
  // Reading into locals and moving them at the end keeps a failure in the second list from leaving
  // just the first one filled.
  SList back, front;
  KP_RETURN_IF_FAILED(ReadList(cursor, offsets[0], offsets[1], &back));
  KP_RETURN_IF_FAILED(ReadList(cursor, offsets[1], offsets[2], &front));
  g_back = std::move(back);
  g_front = std::move(front);
  return S_OK;
}

HRESULT LoadBackLogLists() {
  CCdReader3Factor table;
  KP_RETURN_IF_FAILED(LoadCd3FromArchive(&table, kLayoutContent, kLayoutArchive));
  KP_RETURN_IF_FAILED(ReadBackLogLists(table));
  return S_OK;
}

void FreeBackLogLists() {
  g_back = SList{};
  g_front = SList{};
}

HRESULT BackLogStartup() { return LoadBackLogLists(); }

void BackLogShutdown() { FreeBackLogLists(); }

const SRcInfoSprite* GetBackLogBackDecorations() { return g_back.pieces.get(); }
DWORD GetBackLogBackDecorationCount() { return g_back.count; }
const SRcInfoSprite* GetBackLogFrontDecorations() { return g_front.pieces.get(); }
DWORD GetBackLogFrontDecorationCount() { return g_front.count; }
