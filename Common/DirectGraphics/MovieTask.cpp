#include "Common/DirectGraphics/MovieTask.h"

#include <algorithm>
#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/MovieRender.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/SoundUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "dshow/DShow.h"
#include "win32/Win32Text.h"
#include "window/MessageBox.h"

namespace {

CDShowRender* g_player = nullptr;
// The player's frames on the device, drawn over the back buffer.
CVSurface* g_frameSurface = nullptr;
UINT g_frameWidth = 0;
UINT g_frameHeight = 0;

const char kMovieCaption[] = "kp7365-trial";
const char kOpenFailure[] = "ムービーファイルを開くことができませんでした。スキップします。";
const char kPlayFailure[] = "ムービーファイルの再生に失敗しました。スキップします。";

TaskResult MovieTaskPlay(CTaskInfo* task);
TaskResult MovieTaskSkip(CTaskInfo* task);
TaskResult MovieTaskEnd(CTaskInfo* task);

// The failure's text and the movie file, as this system names it.
void ShowMovieFailure(const char* text, const char* path) {
  ShowMessageBox(GetMainWindow(), MB_OK | MB_ICONERROR, kMovieCaption, "%s\nfile=\"%s\"", text,
                 DisplayPath(path).c_str());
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
    LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : movie \"%s\"", DisplayPath(path).c_str());
    ShowMovieFailure(kOpenFailure, path);
    SetTaskProcedure(task, &MovieTaskEnd, nullptr);
    return TaskResult::Continue;
  }
  g_player->SetVolume(MovieVolumeToDecibel(work->m_volume));
  hr = g_player->Run();
  if (FAILED(hr)) {
    LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : movie \"%s\"", DisplayPath(path).c_str());
    ShowMovieFailure(kPlayFailure, path);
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
    // The input that ends the movie is the movie's: neither the rest of this
    // frame nor the page after it sees the press, its hold or its release.
    g_InputPlus.ConsumePressed(kMovieSkipActions);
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
  if (task == nullptr ||
      SetupTaskWork(task, &MovieTaskRelease, &allocator, "CTWork_Movie") == nullptr) {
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
  if (g_frameSurface != nullptr) {
    g_Graphics.DeleteSurface(g_frameSurface);
    g_frameSurface = nullptr;
    g_frameWidth = g_frameHeight = 0;
  }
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

namespace {

// The frame's 24-bit bottom-up DIB rows into the surface.
HRESULT CopyFrameToSurface(const kp::platform::VideoWindowFrame& frame) {
  const UINT width = static_cast<UINT>(frame.width);
  const UINT height = static_cast<UINT>(frame.height);
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  KP_FAIL_IF(width == 0 || height == 0 || frame.rows.size() < stride * height, E_FAIL);
  if (g_frameSurface != nullptr && (g_frameWidth != width || g_frameHeight != height)) {
    g_Graphics.DeleteSurface(g_frameSurface);
    g_frameSurface = nullptr;
  }
  if (g_frameSurface == nullptr) {
    KP_RETURN_IF_FAILED(
        g_Graphics.CreateSurface(&g_frameSurface, width, height, D3DFMT_X8R8G8B8, false, true, ""));
    g_frameWidth = width;
    g_frameHeight = height;
  }
  void* bits = nullptr;
  INT pitch = 0;
  KP_RETURN_IF_FAILED(g_frameSurface->LockRect(nullptr, 0, &bits, &pitch));
  for (UINT y = 0; y < height; ++y) {
    const BYTE* from = frame.rows.data() + stride * (height - 1 - y);
    BYTE* to = static_cast<BYTE*>(bits) + static_cast<size_t>(pitch) * y;
    for (UINT x = 0; x < width; ++x, from += 3, to += 4) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      to[3] = 0xFF;
    }
  }
  return g_frameSurface->UnlockRect();
}

// The video window's rectangle (client area) in the back buffer, which the
// letterbox view's rectangle maps onto the virtual screen's.
RECT BackBufferRect(const RECT& window, const D3DSURFACE_DESC& target) {
  const SLetterboxView* view = GetLetterboxView();
  const SViewRect* screen = GetVirtualScreenRect();
  RECT r = window;
  if (view != nullptr && screen != nullptr && view->width > 0 && view->height > 0) {
    const auto mapX = [&](LONG x) {
      return static_cast<LONG>(screen->x + static_cast<LONGLONG>(x - view->x) * screen->width /
                                               static_cast<LONGLONG>(view->width));
    };
    const auto mapY = [&](LONG y) {
      return static_cast<LONG>(screen->y + static_cast<LONGLONG>(y - view->y) * screen->height /
                                               static_cast<LONGLONG>(view->height));
    };
    r = RECT{mapX(window.left), mapY(window.top), mapX(window.right), mapY(window.bottom)};
  }
  r.left = std::clamp<LONG>(r.left, 0, static_cast<LONG>(target.Width));
  r.right = std::clamp<LONG>(r.right, 0, static_cast<LONG>(target.Width));
  r.top = std::clamp<LONG>(r.top, 0, static_cast<LONG>(target.Height));
  r.bottom = std::clamp<LONG>(r.bottom, 0, static_cast<LONG>(target.Height));
  return r;
}

}  // namespace

bool PresentMoviePlayerFrame() {
  if (g_player == nullptr || !g_player->IsOpen()) return false;
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  if (device == nullptr || g_Graphics.IsDeviceLost()) return false;
  kp::platform::VideoWindowFrame frame;
  if (!kp::platform::TakeVideoWindowFrame(g_player->GetOwner(), &frame)) return false;
  HRESULT hr = CopyFrameToSurface(frame);
  IDirect3DSurface9* target = nullptr;
  if (SUCCEEDED(hr)) hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &target);
  if (SUCCEEDED(hr)) {
    D3DSURFACE_DESC desc{};
    hr = target->GetDesc(&desc);
    if (SUCCEEDED(hr)) hr = device->ColorFill(target, nullptr, D3DCOLOR_XRGB(0, 0, 0));
    const RECT to = BackBufferRect(frame.position, desc);
    if (SUCCEEDED(hr) && to.right > to.left && to.bottom > to.top)
      hr = device->StretchRect(g_frameSurface->GetD3DSurface(), nullptr, target, &to,
                               D3DTEXF_LINEAR);
    target->Release();
  }
  if (SUCCEEDED(hr)) hr = g_Graphics.Present(nullptr, nullptr, nullptr, nullptr);
  if (FAILED(hr)) {
    LogHResultError(KP_HERE, hr);
    return false;
  }
  return true;
}
