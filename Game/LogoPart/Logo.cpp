#include "Game/LogoPart/Logo.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/PngTexture.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

namespace {

struct SLogoPicture {
  const char* archive;
  const char* member;
};
constexpr SLogoPicture kLogoPictures[kLogoPictureCount] = {{"gd.arc", "logo.png"}};

constexpr DWORD kSkipPressed = kInputLeftClick | kInputRightClick | kInputDecide | kInputCancel;

}  // namespace

CTWrok_Logo::~CTWrok_Logo() { ReleaseVideoTextures(); }

void CTWrok_Logo::ReleaseVideoTextures() {
  for (CVTexture*& video : m_video) {
    if (!video) continue;
    video->DetachSource();
    g_Graphics.DeleteTexture(video);
    video = nullptr;
  }
}

HRESULT CTWrok_Logo::SetState(DWORD state) {
  KP_FAIL_IF(state >= kStateCount, E_INVALIDARG);
  m_state = state;
  return S_OK;
}

HRESULT CTWrok_Logo::LoadPicture(DWORD index) {
  const SLogoPicture& picture = kLogoPictures[index];
  CArchiveReader reader;
  HRESULT hr = OpenArchiveContent(&reader, picture.archive, picture.member);
  if (SUCCEEDED(hr))
    hr = LoadPngTexture(&m_system[index], nullptr, reader.GetHandle(), picture.member,
                        static_cast<D3DFORMAT>(0), true, nullptr, nullptr);
  reader.Close();
  if (SUCCEEDED(hr))
    hr = g_Graphics.CreateTexture(&m_video[index], m_system[index].GsGetWidth(), 1,
                                  static_cast<D3DFORMAT>(m_system[index].GsGetFifthField()), false,
                                  picture.member);
  if (SUCCEEDED(hr)) hr = m_video[index]->SetSource(&m_system[index]);
  if (SUCCEEDED(hr)) hr = m_video[index]->Update(true);
  if (FAILED(hr)) {
    LOG_ERROR("error : param=0x%08X, (0n%d)", index, index);
    return LOG_HR(hr);
  }
  return S_OK;
}

HRESULT CTWrok_Logo::Load(CTaskInfo* task) {
  KP_FAIL_IF(!task, E_INVALIDARG);
  m_task = task;
  SetTaskProcedure(task, &LogoMove, nullptr);
  SetTaskDrawProcedure(task, &LogoDraw, nullptr);
  ReleaseVideoTextures();
  for (DWORD i = 0; i < kLogoPictureCount; ++i) KP_RETURN_IF_FAILED(LoadPicture(i));
  m_alpha = 0;
  m_skippable = 0;
  return SetState(1);
}

HRESULT CTWrok_Logo::RunState(DWORD step) {
  switch (m_state) {
    case 0: return S_OK;
    case 1:
      m_alpha = 0;
      m_timer = 0;
      m_task->Hide();
      return SetState(2);
    case 2:
      m_skippable = 1;
      m_task->Show();
      return SetState(3);
    case 3: {
      m_timer += step;
      HRESULT hr = S_OK;
      if (m_timer >= kFadeMs) {
        m_timer = kFadeMs;
        hr = SetState(4);
      }
      m_alpha = static_cast<BYTE>(m_timer * 255 / kFadeMs);
      return hr;
    }
    case 4:
      m_timer = 0;
      m_alpha = 255;
      return SetState(5);
    case 5:
      m_timer += step;
      if (m_timer >= kHoldMs) {
        m_timer = kHoldMs;
        return SetState(6);
      }
      return S_OK;
    case 6: m_timer = 0; return SetState(7);
    case 7:
      m_timer += step;
      if (m_timer > kFadeMs) m_timer = kFadeMs;
      m_alpha = static_cast<BYTE>(255 - m_timer * 255 / kFadeMs);
      if (m_timer >= kFadeMs) {
        m_timer = 0;
        ++m_picture;
        if (m_picture >= kLogoPictureCount) {
          m_task->Stop();
          return SetState(0);
        }
        return SetState(8);
      }
      return S_OK;
    case 8: m_timer = 0; return SetState(9);
    case 9:
      m_timer += step;
      if (m_timer >= kPauseMs) {
        m_timer = 0;
        return SetState(3);
      }
      return S_OK;
    default: return LOG_HR(E_UNEXPECTED);
  }
}

HRESULT CTWrok_Logo::Update(DWORD step) {
  KP_RETURN_IF_FAILED(RunState(step));
  if (m_skippable &&
      (g_InputPlus.IsPressed(kSkipPressed) || g_InputPlus.IsHeld(kInputFastForwardAll)))
    m_task->Stop();
  return S_OK;
}

HRESULT CTWrok_Logo::DrawPicture() {
  if (m_picture >= kLogoPictureCount || !m_video[m_picture]) return S_OK;
  const RECT source{0, 0, 1024, 576};
  return DrawSprite(&g_Graphics, nullptr, 0, 0, m_video[m_picture], &source, 0.0f, 0.0f, 1.0f, 1.0f,
                    0.0f, 0xFFFFFF, m_alpha, 0);
}

HRESULT CreateLogoTask(CTaskInfo** out, CTaskInfo* parent, DWORD movePriority, DWORD drawPriority) {
  CTaskInfo* task = nullptr;
  CTWrok_Logo* work = CreateWorkTask<CTWrok_Logo>(out, "CTWork_Logo", &task, &ReleaseTaskWork);
  if (!work) return E_FAIL;
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  task->SetPriority(movePriority);
  SetTaskDrawPriority(task, drawPriority);
  task->Start();
  LinkTask(parent, task, 1);
  const HRESULT hr = work->Load(task);
  if (FAILED(hr)) {
    LOG_HR(hr);
    task->Stop();
    return hr;
  }
  return S_OK;
}

TaskResult LogoMove(CTaskInfo* task) {
  CTWrok_Logo* work = nullptr;
  HRESULT hr = GetTaskWork(task, &work);
  if (SUCCEEDED(hr)) hr = work->Update(g_GameClock.GetClampedStep());
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  return TaskResult::Continue;
}

TaskResult LogoDraw(CTaskInfo* task) {
  CTWrok_Logo* work = nullptr;
  HRESULT hr = GetTaskWork(task, &work);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  hr = g_Graphics.BeginScene();
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  KP_LOG_IF_FAILED(work->DrawPicture());
  g_Graphics.EndScene();
  return TaskResult::Continue;
}
