#include "Game/LogoPart/Logo.h"

#include <new>
#include <utility>

#include "Common/DirectGraphics/DrawRehearsal.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/PngTexture.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/ThreadWorker.h"

namespace {

struct SLogoPicture {
  const char* archive;
  const char* member;
};
constexpr SLogoPicture kLogoPictures[kLogoPictureCount] = {{"gd.arc", "logo.png"}};

constexpr DWORD kSkipPressed = kInputLeftClick | kInputRightClick | kInputDecide | kInputCancel;

// The logo's pictures decoded on the worker ahead of the logo task, and the
// video textures made of them as soon as they were decoded.
struct SLogoPreload {
  std::unique_ptr<SLogoPictures> pictures;
  CVTexture* video[kLogoPictureCount] = {};
  DWORD job = 0;           // the decoding job until it has ended well
  bool rehearsed = false;  // their draw was made once off screen
};
SLogoPreload g_preload;

// The picture full screen at the alpha, as the logo shows it.
HRESULT DrawLogoPicture(CVTexture* video, BYTE alpha) {
  const RECT source{0, 0, 1024, 576};
  return DrawSprite(&g_Graphics, nullptr, 0, 0, video, &source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                    0xFFFFFF, alpha, 0);
}

// The logo task's draw of its first picture part way through the fade in.
void DrawPreloadedLogo(void*) {
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  KP_FAIL_IF_FAILED(g_Graphics.BeginScene());
  KP_LOG_IF_FAILED(DrawLogoPicture(g_preload.video[0], 128));
  g_Graphics.EndScene();
}

void DeleteVideoTexture(CVTexture** video) {
  if (!*video) return;
  (*video)->DetachSource();
  g_Graphics.DeleteTexture(*video);
  *video = nullptr;
}

// A video texture of the picture's size and format, filled from it.
HRESULT MakeVideoTexture(CSTexture* system, const char* name, CVTexture** video) {
  HRESULT hr =
      g_Graphics.CreateTexture(video, system->GsGetWidth(), 1,
                               static_cast<D3DFORMAT>(system->GsGetFifthField()), false, name);
  if (SUCCEEDED(hr)) hr = (*video)->SetSource(system);
  if (SUCCEEDED(hr)) hr = (*video)->Update(true);
  return hr;
}

// S_OK once the preload's job has ended well (it is then collected), S_FALSE
// while it runs; a failure drops the preload. With wait, blocks until it ends.
HRESULT FinishPreloadJob(bool wait) {
  if (!g_preload.job) return S_OK;
  HRESULT hr = wait ? g_ThreadWorker.WaitForJob(g_preload.job) : S_OK;
  if (SUCCEEDED(hr)) hr = g_ThreadWorker.PollJobResult(g_preload.job);
  if (hr == S_OK) {
    g_preload.job = 0;
  } else if (FAILED(hr) || wait) {
    // The logo task loads the pictures itself, where a failure is reported.
    LOG_HR(FAILED(hr) ? hr : E_FAIL);
    ReleasePreloadedLogoPictures();
    return FAILED(hr) ? hr : E_FAIL;
  }
  return hr;
}

}  // namespace

HRESULT PreloadLogoPictures() {
  if (g_preload.pictures) return S_FALSE;
  std::unique_ptr<SLogoPictures> pictures(new (std::nothrow) SLogoPictures);
  auto* job = new (std::nothrow) CThreadJob_LoadPngSetForSTexture;
  if (!pictures || !job) {
    delete job;
    return LOG_HR(E_OUTOFMEMORY);
  }
  for (DWORD i = 0; i < kLogoPictureCount; ++i) {
    const HRESULT hr =
        job->AddContentEntry(kLogoPictures[i].archive, kLogoPictures[i].member, 0,
                             &pictures->pictures[i], nullptr, true, static_cast<D3DFORMAT>(0));
    if (FAILED(hr)) {
      delete job;
      return LOG_HR(hr);
    }
  }
  DWORD handle = 0;
  const DWORD code = g_ThreadWorker.AddJob(&handle, job, 0);
  if (code != TWR_OK) {
    delete job;
    return LOG_HR(ErrorCodeToHResult(code));
  }
  g_preload.pictures = std::move(pictures);
  g_preload.job = handle;
  return S_OK;
}

void AdvancePreloadedLogoPictures() {
  if (!g_preload.pictures || g_preload.video[0] || FinishPreloadJob(false) != S_OK) return;
  for (DWORD i = 0; i < kLogoPictureCount; ++i) {
    const HRESULT hr = MakeVideoTexture(&g_preload.pictures->pictures[i], kLogoPictures[i].member,
                                        &g_preload.video[i]);
    if (FAILED(hr)) {
      // The logo task makes them itself, where a failure is reported.
      LOG_HR(hr);
      for (CVTexture*& video : g_preload.video) DeleteVideoTexture(&video);
      return;
    }
  }
}

void RehearsePreloadedLogoDraw() {
  if (!g_preload.video[0] || g_preload.rehearsed) return;
  g_preload.rehearsed = true;
  KP_LOG_IF_FAILED(RehearseDraws(&DrawPreloadedLogo, nullptr));
}

void ReleasePreloadedLogoPictures() {
  g_preload.rehearsed = false;
  for (CVTexture*& video : g_preload.video) DeleteVideoTexture(&video);
  // The job writes into the pictures until it has been dropped.
  if (g_preload.job) g_ThreadWorker.CloseJobQuiet(g_preload.job);
  g_preload.job = 0;
  g_preload.pictures.reset();
}

void CTWrok_Logo::TakePictures() {
  m_decoded = false;
  // Done long before the logo starts; else the task waits for it here rather
  // than decoding the same pictures a second time.
  if (g_preload.pictures && SUCCEEDED(FinishPreloadJob(true))) {
    m_system = std::move(g_preload.pictures);
    for (DWORD i = 0; i < kLogoPictureCount; ++i)
      m_video[i] = std::exchange(g_preload.video[i], nullptr);
    m_decoded = true;
    return;
  }
  m_system.reset(new (std::nothrow) SLogoPictures);
}

CTWrok_Logo::~CTWrok_Logo() { ReleaseVideoTextures(); }

void CTWrok_Logo::ReleaseVideoTextures() {
  for (CVTexture*& video : m_video) DeleteVideoTexture(&video);
}

HRESULT CTWrok_Logo::SetState(DWORD state) {
  KP_FAIL_IF(state >= kStateCount, E_INVALIDARG);
  m_state = state;
  return S_OK;
}

HRESULT CTWrok_Logo::LoadPicture(DWORD index) {
  if (m_video[index]) return S_OK;  // made while the logo was held back
  const SLogoPicture& picture = kLogoPictures[index];
  CSTexture& system = m_system->pictures[index];
  HRESULT hr = S_OK;
  const unsigned notes = DataFileFailureCount();
  DWORD fromArchive = 1;
  if (!m_decoded) {
    CArchiveReader reader;
    hr = OpenArchiveContent(&reader, picture.archive, picture.member, &fromArchive);
    if (SUCCEEDED(hr))
      hr = LoadPngTexture(&system, nullptr, reader.GetHandle(), picture.member,
                          static_cast<D3DFORMAT>(0), true, nullptr, nullptr);
    reader.Close();
  }
  // A picture that could not be read (damaged, or ending before its end) is
  // named (the open names its own); a texture that could not be made for
  // lack of memory names no file.
  if (DataFileFailureCount() == notes && IsDataFileFault(hr))
    NoteDataMemberFailure(picture.archive, picture.member, fromArchive, hr);
  if (SUCCEEDED(hr)) hr = MakeVideoTexture(&system, picture.member, &m_video[index]);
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
  TakePictures();
  KP_FAIL_IF(!m_system, E_OUTOFMEMORY);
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
  return DrawLogoPicture(m_video[m_picture], m_alpha);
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
