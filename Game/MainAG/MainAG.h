// The event map: named scenario jump targets (scenario file and label) that
// script commands register, keep in name order and take again.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "win32/Win32Types.h"

class CTaskInfo;

class CEventAG {
 public:
  virtual ~CEventAG() = default;
  char name[32] = {};
  char file[64] = {};
  char label[40] = {};
};

class TWork_CMainAG : public ITaskWork {
 public:
  const char* GetName() const override { return "TWork_CMainAG"; }

  struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  std::map<std::string, std::unique_ptr<CEventAG>, NameLess> entries;
  CEventAG* selected = nullptr;
  CEventAG* previous = nullptr;
};

HRESULT CreateMainAGTask(CTaskInfo** out, CTaskInfo* parent);
// A name already registered keeps its first entry.
HRESULT RegisterEventAG(CTaskInfo* task, const char* name, const char* file, const char* label);
// "." removes the selected entry.
HRESULT RemoveEventAG(CTaskInfo* task, const char* name);
// 0 without a selected entry; 1, and with take the selection becomes the previous entry.
INT TakeSelectedEventAG(CTaskInfo* task, bool take);
HRESULT GetSelectedEventAG(CTaskInfo* task, char* file, DWORD fileSize, char* label,
                           DWORD* labelSize);
// The move procedure that waits for the J or K key, then returns to the saved one.
TaskResult MainAGWaitKey(CTaskInfo* task);
