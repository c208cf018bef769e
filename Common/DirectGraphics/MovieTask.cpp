#include "Common/DirectGraphics/MovieTask.h"

#include <new>

#include "Common/DirectGraphics/VFS.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/SoundUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/user/MovieRender.h"
#include "window/MessageBox.h"
#include "win32/Win32Text.h"

namespace {

CDShowRender* g_player = nullptr;

const char kMovieCaption[] = "kp7365-trial";
const char kOpenFailure[] = "ムービーファイルを開くことができませんでした。スキップします。";
const char kPlayFailure[] = "ムービーファイルの再生に失敗しました。スキップします。";

TaskResult MovieTaskPlay(CTaskInfo* task);
TaskResult MovieTaskSkip(CTaskInfo* task);
TaskResult MovieTaskEnd(CTaskInfo* task);

void ShowMovieFailure(const char* text) {
  ShowMessageBox(GetMainWindow(), MB_OK | MB_ICONERROR, kMovieCaption, "%s", text);
}

TaskResult MovieTaskOpen(CTaskInfo* task) {
  CTWork_Movie* work = GetTaskWorkOrReport<CTWork_Movie>(task);
  if (work == nullptr) return TaskResult::Error;
  char path[260];
  if (!FormatMoviePath(work->m_movieNumber, path, sizeof path)) path[0] = 0;
  DestroyMoviePlayer();
  g_player = new (std::nothrow) CDShowRender();
  HRESULT hr = E_OUTOFMEMORY;
  if (g_player != nullptr) {
    const SLetterboxView* view = GetLetterboxView();
    LONG rect[4] = {0, 0, 1024, 576};
    if (view != nullptr)
      rect[0] = view->x, rect[1] = view->y, rect[2] = static_cast<LONG>(view->width),
      rect[3] = static_cast<LONG>(view->height);
    g_player->SetOwner(GetMainWindow(), rect);
    hr = g_player->Open(path, IsSoundStarted());
  }
  if (FAILED(hr)) {
    // A player that cannot be made is an open failure like a missing file.
    LogHResultError(KP_HERE, hr);
    ShowMovieFailure(kOpenFailure);
    SetTaskProcedure(task, &MovieTaskEnd, nullptr);
    return TaskResult::Continue;
  }
  g_player->SetVolume(MovieVolumeToDecibel(work->m_volume));
  hr = g_player->Run();
  if (FAILED(hr)) {
    LogHResultError(KP_HERE, hr);
    ShowMovieFailure(kPlayFailure);
    SetTaskProcedure(task, &MovieTaskEnd, nullptr);
    return TaskResult::Continue;
  }
  SetTaskProcedure(task, &MovieTaskPlay, nullptr);
  return TaskResult::Continue;
}

TaskResult MovieTaskPlay(CTaskInfo* task) {
  CTWork_Movie* work = GetTaskWorkOrReport<CTWork_Movie>(task);
  if (work == nullptr) return TaskResult::Error;
  bool skip = false;
  if (work->m_skippable) {
    const DWORD pressed = g_InputPlus.GetPressedActions();
    skip = (pressed & kMovieSkipActions) != 0;
    if ((pressed & kInputDecide) != 0) OutputDebugStringA("スキップ！\n");
  }
  if (skip) {
    if (g_player != nullptr) g_player->Stop();
    SetTaskProcedure(task, &MovieTaskSkip, nullptr);
    return TaskResult::Continue;
  }
  // The player is gone (1), or the movie has played to its end (2): a movie
  // nobody may skip would otherwise repeat for ever.
  if (g_player == nullptr || g_player->PollEvents() != 0) {
    if (g_player != nullptr) g_player->Stop();
    SetTaskProcedure(task, &MovieTaskEnd, nullptr);
  }
  return TaskResult::Continue;
}

TaskResult MovieTaskSkip(CTaskInfo* task) {
  if (GetTaskWorkOrReport<CTWork_Movie>(task) == nullptr) return TaskResult::Error;
  SetTaskProcedure(task, &MovieTaskEnd, nullptr);
  return TaskResult::Continue;
}

TaskResult MovieTaskEnd(CTaskInfo* task) {
  if (GetTaskWorkOrReport<CTWork_Movie>(task) == nullptr) return TaskResult::Error;
  DestroyMoviePlayer();
  task->Stop();
  return TaskResult::Continue;
}

TaskResult MovieTaskRelease(CTaskInfo* task) {
  ITaskWork* work = task->GetWork();
  task->SetWork(nullptr);
  delete work;
  DestroyMoviePlayer();
  return TaskResult::Continue;
}

}  // namespace

bool FormatMoviePath(DWORD movieNumber, char* path, size_t size) {
  return SUCCEEDED(StringCchPrintfA(path, size < 260 ? size : 260, "%skp%04u.bin",
                                    GetHdDataFolder(), static_cast<unsigned>(movieNumber)));
}

LONG MovieVolumeToDecibel(DWORD volume) {
  const LONG v = static_cast<LONG>((volume > 256 ? 256 : volume) * 255 >> 8);
  return VolumeToDecibel(v);
}

HRESULT CreateMovieTask(CTaskInfo** out, CTaskInfo* parent, DWORD movieNumber, DWORD volume,
                        bool skippable) {
  CTaskInfo* task = CreateTask(KP_HERE, out, "");
  CTaskWorkAlloc<CTWork_Movie> allocator;
  if (task == nullptr || SetupTaskWork(task, &MovieTaskRelease, &allocator, "CTWork_Movie") == nullptr) {
    LOG_ERROR_HERE();
    if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
    return E_FAIL;
  }
  CTWork_Movie* work = nullptr;
  if (FAILED(GetTaskWork(task, &work))) {
    LOG_ERROR_HERE();
    ReleaseTask(task, __FILE__, __LINE__);
    return E_FAIL;
  }
  work->m_movieNumber = movieNumber;
  work->m_volume = volume;
  work->m_skippable = skippable;
  SetTaskProcedure(task, &MovieTaskOpen, nullptr);
  task->SetPriority(0);
  LinkTask(parent, task, 1);
  return S_OK;
}

void DestroyMoviePlayer() {
  if (g_player == nullptr) return;
  if (g_player->IsRunning()) g_player->Stop();
  g_player->Release();
  delete g_player;
  g_player = nullptr;
}

HRESULT PauseMoviePlayer() {
  if (g_player != nullptr && g_player->IsRunning()) return g_player->Stop();
  return S_OK;
}

HRESULT ResumeMoviePlayer() {
  if (g_player == nullptr) return S_OK;
  if (g_player->IsRunning()) return S_FALSE;
  return g_player->Run();
}

bool IsMoviePlayerRunning() { return g_player != nullptr && g_player->IsRunning(); }

void SaveMoviePlayerState() {
  if (g_player != nullptr) g_player->SaveState();
}

HRESULT RestoreMoviePlayer(const LONG* rect) {
  if (g_player == nullptr) return S_OK;
  return g_player->RestoreState(rect);
}

CDShowRender* GetMoviePlayer() { return g_player; }
