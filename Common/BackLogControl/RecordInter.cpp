/*
 * Opens the back-log as a chain of two task procedures around one work object. OpenBackLog queues
 * the task and registers the capture, RecordInterStart runs once to build the screen from the
 * captured picture, and RecordInterWait then polls the child task each frame. The work object
 * holds the picture, its video copy and both child tasks between these steps, and its destructor
 * takes them down.
 */
#include "Common/BackLogControl/RecordInter.h"

#include <algorithm>

#include "Common/BackLogControl/BackLogLayout.h"
#include "Common/BackLogControl/Record.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Tasks/InterruptBg.h"
#include "Common/Utilitys/TextUtility.h"
#include "Common/WindowControl/DialogCommon.h"
#include "Lib/app/Guard.h"

namespace {

TaskResult RecordInterWait(CTaskInfo* task) {
  CTWork_RecordInter* work = HostWork<CTWork_RecordInter>(task);
  if (work == nullptr) return TaskResult::Error;
  if (!IsTaskActive(work->GetRecordTask())) task->Stop();  // the controller pops the root
  return TaskResult::Continue;
}

TaskResult RecordInterStart(CTaskInfo* task) {
  CTWork_RecordInter* work = HostWork<CTWork_RecordInter>(task);
  if (work == nullptr) return TaskResult::Error;
  const HRESULT hr = work->Start(task);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  // Swapping the procedure makes the set-up run once; from the next call on, the task only waits
  // for its child.
  SetTaskProcedure(task, &RecordInterWait, nullptr);
  return TaskResult::Continue;
}

}  // namespace

// Users go before what they use: the tasks first, then the texture the background was given, then
// the picture that is the texture's source. Null members and the registered flag let it follow a
// set-up that stopped halfway.
CTWork_RecordInter::~CTWork_RecordInter() {
  if (m_registered) UnregisterScreenCapture(&m_screen);
  m_registered = false;
  EndTask(m_record);
  m_record = nullptr;
  EndTask(m_background);
  m_background = nullptr;
  if (m_texture != nullptr) g_Graphics.DeleteTexture(m_texture);
  m_texture = nullptr;
  m_screen.Release();
}

HRESULT CTWork_RecordInter::PrepareCapture() {
  // The picture is square, so the larger side decides: 1280 by 720 gives 2048.
  const DWORD side = std::max(g_Graphics.GetScreenWidth(), g_Graphics.GetScreenHeight());
  KP_RETURN_IF_FAILED(m_screen.Create(&g_Graphics, NextPowerOfTwo(side), D3DFMT_UNKNOWN));
  KP_RETURN_IF_FAILED(RegisterScreenCapture(&m_screen));
  m_registered = true;
  return S_OK;
}

HRESULT CTWork_RecordInter::Start(CTaskInfo* task) {
  KP_RETURN_IF_FAILED(g_Graphics.CreateTexture(&m_texture, GsGetWidth(&m_screen), 1, D3DFMT_UNKNOWN,
                                               false, "CTWork_RecordInter"));
  KP_RETURN_IF_FAILED(m_texture->SetSource(&m_screen));
  KP_RETURN_IF_FAILED(m_texture->Update(true));
  KP_RETURN_IF_FAILED(CreateInterruptBgTask(&m_background, task, m_texture));
  KP_RETURN_IF_FAILED(LoadBackLogResources());
  KP_RETURN_IF_FAILED(CreateRecordTask(&m_record, task, noFocus));
  return S_OK;
}

HRESULT OpenBackLog(bool noFocus) {
  if (IsRootChangePending()) return S_OK;
  CTaskInfo* task = nullptr;
  CTWork_RecordInter* work =
      CreateWorkTask<CTWork_RecordInter>(nullptr, "CTWork_RecordInter", &task);
  if (work == nullptr) return E_FAIL;
  task->SetPriority(0);
  SetTaskDrawPriority(task, 0);
  SetTaskProcedure(task, &RecordInterStart, nullptr);
  SetPendingRootTask(task);
  work->noFocus = noFocus;
  KP_RETURN_IF_FAILED(work->PrepareCapture());
  return S_OK;
}
