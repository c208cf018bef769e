/*
 * Holds a name-ordered map of jump targets in the work of a task that does nothing itself; the
 * other functions find the map through that task. The map owns the entries, while the selected and
 * previous entries are plain pointers into it, so a removal has to clear them.
 */
#include "Game/MainAG/MainAG.h"

#include <cstring>

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"

namespace {

constexpr DWORD kMainAGMovePriority = 12;
constexpr DWORD kMainAGDrawPriority = 0x17000096;

TaskResult Continue(CTaskInfo*) { return TaskResult::Continue; }

// Copies text into a field; false when it does not fit.
bool CopyField(char* field, size_t size, const char* text) {
  // Null text counts as empty. The length must stay below the size to leave room for the
  // terminator: 31 characters fit a 32-byte name, 32 do not.
  const size_t length = text ? std::strlen(text) : 0;
  if (length >= size) return false;
  std::memcpy(field, text ? text : "", length + 1);
  return true;
}

// Logs which text did not fit, 1 for the name, 2 for the file and 3 for the label, and gives the
// caller E_OUTOFMEMORY.
HRESULT TooLong(DWORD which) {
  LOG_ERROR("error : param=0x%08X, (0n%d)", which, static_cast<INT>(which));
  return E_OUTOFMEMORY;
}

}  // namespace

bool TWork_CMainAG::NameLess::operator()(const std::string& a, const std::string& b) const {
  // Multibyte order: the bytes compared as unsigned values.
  return std::strcmp(a.c_str(), b.c_str()) < 0;
}

HRESULT CreateMainAGTask(CTaskInfo** out, CTaskInfo* parent) {
  CTaskInfo* task = nullptr;
  TWork_CMainAG* work =
      CreateWorkTask<TWork_CMainAG>(out, "TWork_CMainAG", &task, &StopTaskAndDeleteWork);
  KP_FAIL_IF(!work, E_FAIL);
  task->SetPriority(kMainAGMovePriority);
  SetTaskDrawPriority(task, kMainAGDrawPriority);
  SetTaskProcedure(task, &Continue, nullptr);
  SetTaskDrawProcedure(task, &Continue, nullptr);
  task->Start();
  LinkTask(parent, task, 1);
  return S_OK;
}

HRESULT RegisterEventAG(CTaskInfo* task, const char* name, const char* file, const char* label) {
  TWork_CMainAG* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  auto entry = std::unique_ptr<CEventAG>(new (std::nothrow) CEventAG);
  KP_FAIL_IF(!entry, E_OUTOFMEMORY);
  if (!CopyField(entry->name, sizeof entry->name, name)) return TooLong(1);
  if (!CopyField(entry->file, sizeof entry->file, file)) return TooLong(2);
  if (!CopyField(entry->label, sizeof entry->label, label)) return TooLong(3);
  const std::string key = entry->name;
  // For a duplicate name the map stays as it was and the new entry is freed, so pointers to the
  // old one remain valid.
  work->entries.emplace(key, std::move(entry));  // a registered name keeps its entry
  return S_OK;
}

HRESULT RemoveEventAG(CTaskInfo* task, const char* name) {
  TWork_CMainAG* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  // The name now points into the selected entry itself, so it must not be used once that entry is
  // erased.
  if (name && std::strcmp(name, ".") == 0) {
    if (!work->selected) return S_OK;
    name = work->selected->name;
  }
  auto found = work->entries.find(name ? name : "");
  if (found == work->entries.end()) return S_OK;
  // Both pointers are tested, since either may refer to the entry about to be freed.
  if (found->second.get() == work->selected) work->selected = nullptr;
  if (found->second.get() == work->previous) work->previous = nullptr;
  work->entries.erase(found);
  return S_OK;
}

INT TakeSelectedEventAG(CTaskInfo* task, bool take) {
  TWork_CMainAG* work = nullptr;
  if (FAILED(GetTaskWork(task, &work)) || !work->selected) return 0;
  // Without take this is a mere query and the selection stays.
  if (take) {
    work->previous = work->selected;
    work->selected = nullptr;
  }
  return 1;
}

HRESULT GetSelectedEventAG(CTaskInfo* task, char* file, DWORD fileSize, char* label,
                           DWORD* labelSize) {
  TWork_CMainAG* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  KP_FAIL_IF(!work->selected || !file || !label || !labelSize, E_INVALIDARG);
  if (!CopyField(file, fileSize, work->selected->file)) return TooLong(2);
  if (!CopyField(label, *labelSize, work->selected->label)) return TooLong(3);
  // On entry labelSize holds the capacity of the label buffer. It is set to 0 for an empty label
  // and otherwise keeps the capacity, not the length.
  if (!work->selected->label[0]) *labelSize = 0;
  return S_OK;
}

TaskResult MainAGWaitKey(CTaskInfo* task) {
  if (g_InputPlus.GetKeyByte('J') || g_InputPlus.GetKeyByte('K')) return TaskReturnToSaved(task);
  return TaskResult::Continue;
}
