#include "Game/AdvPart/KymWorks.h"

#include "Common/TaskSystem/TaskUtility.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/Adventure.h"
#include "Lib/app/Log.h"

namespace AdvPart {

void CKymWork_Text::Reset() {
  paramCount = 0;
  flags = 0;
  voiceId = 0;
  textId = 0;
  lines.Release();
  ruby.Clear();
}

// The box outlives the work until the controller releases it: it gives up
// its slot here, which goes with the work.
CKymWork_Dialog::~CKymWork_Dialog() { EndTask(dialogTask); }

// The task outlives the work until the controller releases it: it forgets
// the work's slot first.
CKymWork_Movie::~CKymWork_Movie() {
  CTaskInfo* task = movieTask;
  if (task == nullptr) return;
  task->ClearReleaseSlot();
  task->Stop();
}

CKymWork_Dest::~CKymWork_Dest() { EndWindow(); }

void CKymWork_Dest::SetWindow(CTWork_Adventure* adventure, CTaskInfo* window) {
  m_adventure = adventure;
  m_window = window;
}

void CKymWork_Dest::EndWindow() {
  // A window the adventure no longer holds was released with its slot (or
  // with the adventure), so the pointer is only used while the slot has it.
  if (m_window != nullptr && m_adventure != nullptr && IsAdventureWork(m_adventure)) {
    CTaskInfo*& slot = m_adventure->TaskSlot(ADV_SLOT_CHOICE);
    if (slot == m_window) {
      EndTaskAndReleaseWork(slot);
      slot = nullptr;
    }
  }
  m_adventure = nullptr;
  m_window = nullptr;
}

template <class T>
HRESULT GetCommandWorkAs(const IScriptCommandWork* work, T** out) {
  T* typed = dynamic_cast<T*>(const_cast<IScriptCommandWork*>(work));
  if (out != nullptr) *out = typed;
  if (typed == nullptr) return LogHResult(KP_E_BAD_CAST, KP_HERE, LOG_LEVEL_ERROR, "error");
  return S_OK;
}

template HRESULT GetCommandWorkAs(const IScriptCommandWork*, CKymWork_Text**);
template HRESULT GetCommandWorkAs(const IScriptCommandWork*, CKymWork_TextBreak**);
template HRESULT GetCommandWorkAs(const IScriptCommandWork*, CKymWork_TextWndAnimWait**);
template HRESULT GetCommandWorkAs(const IScriptCommandWork*, CKymWork_Fade**);
template HRESULT GetCommandWorkAs(const IScriptCommandWork*, CKymWork_Bustup**);
template HRESULT GetCommandWorkAs(const IScriptCommandWork*, CKymWork_Button**);
template HRESULT GetCommandWorkAs(const IScriptCommandWork*, CKymWork_Dialog**);
template HRESULT GetCommandWorkAs(const IScriptCommandWork*, CKymWork_Movie**);
template HRESULT GetCommandWorkAs(const IScriptCommandWork*, CKymWork_Dest**);
template HRESULT GetCommandWorkAs(const IScriptCommandWork*, CKymWork_Object3DSubAnimWait**);

}  // namespace AdvPart
