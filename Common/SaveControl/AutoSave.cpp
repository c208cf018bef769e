#include "Common/SaveControl/AutoSave.h"

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "window/MessageBox.h"

namespace {

SAutoSaveEntry g_ring[kAutoSaveRingSize] = {};
DWORD g_position = 0;

DWORD RecordOfAge(DWORD age) {
  return (g_position + 2 - age % kAutoSaveRingSize) % kAutoSaveRingSize;
}

// Each record's ordinal: its rank among the newer records of its situation.
void Recount() {
  DWORD counts[3] = {0, 0, 0};
  const DWORD filled = CountAutoSaves();
  for (DWORD age = 0; age < filled; ++age) {
    SAutoSaveEntry& entry = g_ring[RecordOfAge(age)];
    if (entry.situation < 3) entry.ordinal = ++counts[entry.situation];
  }
}

}  // namespace

const char* AutoSaveSituationName(DWORD situation) {
  switch (situation) {
    case AUTOSAVE_START: return "開始位置";
    case AUTOSAVE_CHOICE: return "選択";
    case AUTOSAVE_MISSION: return "ミッション";
    default: return "<invalid>";
  }
}

void ClearAutoSaveRing() {
  for (SAutoSaveEntry& entry : g_ring) entry = SAutoSaveEntry{};
  g_position = 0;
}

void ClearAutoSaveRingAtShutdown() { ClearAutoSaveRing(); }

HRESULT InitAutoSaveRing() {
  ClearAutoSaveRing();
  return S_OK;
}

DWORD CountAutoSaves() {
  DWORD count = 0;
  while (count < kAutoSaveRingSize && g_ring[RecordOfAge(count)].fileIndex != 0) ++count;
  return count;
}

HRESULT GetAutoSaveEntry(DWORD age, SAutoSaveEntry* out) {
  KP_FAIL_IF(age >= kAutoSaveRingSize || out == nullptr, E_INVALIDARG);
  *out = g_ring[RecordOfAge(age)];
  return S_OK;
}

namespace {
// Whether the last AutoSaveCore asked the player about its failure.
bool g_failureAsked = false;
}  // namespace

HRESULT AutoSaveCore(DWORD situation) {
  g_failureAsked = false;
  KP_FAIL_IF_MSG(situation > AUTOSAVE_MISSION, E_INVALIDARG,
                 "dwSituation に範囲外の値を指定しています。");
  CopySaveTitleToHeader();
  const DWORD file = g_position + kAutoSaveFirstFile;
  HRESULT hr = WriteSlotFileWithRetry(file, &g_failureAsked);
  if (FAILED(hr)) {
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR,
                      "AutoSave : Save failed! : PhisIndex=%u, Situation=%u", g_position,
                      situation);
  }
  // The working files go with the slot; a failure costs only the copy.
  KP_LOG_IF_FAILED(CommitBackupToSlot(file));
  KP_LOG_IF_FAILED(CommitCompanionToSlot(file));
  const LONG companion = SlotToCompanionIndex(file);
  KP_LOG_IF_FAILED(companion < 0 ? E_INVALIDARG
                                 : CommitSecondBackupToSlot(static_cast<DWORD>(companion)));

  g_ring[g_position] = SAutoSaveEntry{file, situation, 1};
  g_position = (g_position + 1) % kAutoSaveRingSize;
  Recount();
  return S_OK;
}

HRESULT AutoSave(DWORD situation) {
  const HRESULT hr = AutoSaveCore(situation);
  // A write failure was put to the player already, with its reason and the
  // folder: one failure, one box.
  if (FAILED(hr) && !g_failureAsked) {
    LOG_HR(hr);
    ShowMessageBox(GetMainWindow(), MB_OK | MB_ICONERROR, nullptr,
                   "オートセーブできませんでした。[0x%08x]", static_cast<unsigned>(hr));
  }
  return S_OK;
}
