/*
 * Holds state that outlasts single tasks: records in one map ordered by key, the game mode and the
 * resume slot. The map owns what it holds: InsertGlobalWork passes ownership in and
 * EraseGlobalWork passes it back out. SetGameMode uses both to replace the quiz record as modes
 * change. Nothing here takes a lock.
 */
#include "Common/GameRes/GameGlobal.h"

#include <cstring>
#include <map>
#include <new>

#include "Common/SaveControl/SlotFiles.h"
#include "Lib/app/Log.h"
#include "win32/Win32File.h"

namespace {

constexpr DWORD kTemporarySaveIndex = 700;

// The map owns its records; what is left at exit is deleted with it.
struct GlobalWorkMap {
  std::map<DWORD, IGlobalWork*> records;

  ~GlobalWorkMap() { Clear(); }
  void Clear() {
    for (auto& entry : records) delete entry.second;
    records.clear();
  }
};

// The map is built on first use, so code that runs during static initialisation can already insert
// records.
GlobalWorkMap& Works() {
  static GlobalWorkMap map;
  return map;
}

DWORD g_gameMode = GAME_MODE_NONE;

}  // namespace

IGlobalWork* FindGlobalWork(DWORD key) {
  auto& records = Works().records;
  const auto it = records.find(key);
  return it != records.end() ? it->second : nullptr;
}

bool InsertGlobalWork(IGlobalWork* work) {
  if (work == nullptr) return false;
  return Works().records.emplace(work->GetKey(), work).second;
}

IGlobalWork* EraseGlobalWork(DWORD key) {
  auto& records = Works().records;
  const auto it = records.find(key);
  if (it == records.end()) return nullptr;
  IGlobalWork* work = it->second;
  records.erase(it);
  return work;
}

void DeleteAllGlobalWorks() { Works().Clear(); }

CQuizResultParam::CQuizResultParam() { std::memset(results, 0, sizeof results); }

DWORD GetGameMode() { return g_gameMode; }

HRESULT SetGameMode(DWORD mode) {
  // Erasing first also covers quiz to quiz: the old record is gone before the new one needs its
  // key. When there is no record, deleting null does nothing.
  if (g_gameMode == GAME_MODE_MAIN || g_gameMode == GAME_MODE_QUIZ)
    delete EraseGlobalWork(CQuizResultParam::kKey);
  g_gameMode = mode;
  if (mode == GAME_MODE_QUIZ) {
    CQuizResultParam* quiz = new (std::nothrow) CQuizResultParam;
    if (quiz == nullptr || !InsertGlobalWork(quiz)) {
      // Reached with null or with a record the map refused, which is still ours.
      delete quiz;
      return LogHResult(E_OUTOFMEMORY, KP_HERE, LOG_LEVEL_ERROR, "error");
    }
  }
  return S_OK;
}

HRESULT DeleteTemporarySaveFile() {
  char path[260];
  if (MakeSaveFilePath(path, kTemporarySaveIndex)) DeleteFileA(path);
  return S_OK;
}

namespace {
DWORD g_resumeSlot = 0;
}  // namespace

DWORD GetResumeSlot() { return g_resumeSlot; }
void SetResumeSlot(DWORD slot) { g_resumeSlot = slot; }
