// The logo task: shows the maker's logo picture full screen with a fade in,
// a hold and a fade out, and stops itself at the end or on a skip input once
// the picture is shown.
#pragma once

#include <memory>

#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "win32/Win32Types.h"

// The pictures of the logo: one PNG member of "gd.arc".
constexpr DWORD kLogoPictureCount = 1;

// The logo's pictures in system memory, as decoded from their PNG members.
struct SLogoPictures {
  CSTexture pictures[kLogoPictureCount];
};

// Queues the decoding of the logo's pictures on the worker thread, ahead of
// the logo task (the start-up chain calls it while it holds the logo back);
// the task then takes them instead of decoding them itself. S_FALSE when they
// are already queued; a failure leaves the task to load them as usual.
HRESULT PreloadLogoPictures();
// Once the preloaded pictures are decoded, makes their video textures, which
// the task then takes as well (main thread; the start-up chain calls it while
// it waits). A failure is logged and leaves them to the task.
void AdvancePreloadedLogoPictures();
// Once their video textures are made, draws the first picture off screen as
// the logo task will (Common/DirectGraphics/DrawRehearsal.h), once, so that
// its first frame finds the driver's programs built (main thread, outside a
// scene; the start-up chain calls it while it waits). A failure is logged.
void RehearsePreloadedLogoDraw();
// Drops pictures preloaded and not taken, cancelling their job when it runs
// (shut-down).
void ReleasePreloadedLogoPictures();

class CTWrok_Logo : public ITaskWork {
 public:
  static constexpr DWORD kStateCount = 10;
  static constexpr DWORD kFadeMs = 1000;
  static constexpr DWORD kHoldMs = 3000;
  static constexpr DWORD kPauseMs = 1000;

  CTWrok_Logo() = default;
  ~CTWrok_Logo() override;
  CTWrok_Logo(const CTWrok_Logo&) = delete;
  CTWrok_Logo& operator=(const CTWrok_Logo&) = delete;

  const char* GetName() const override { return "CTWork_Logo"; }

  // Installs the move and draw procedures and loads every picture into a
  // video texture; a failing step is logged with the picture index.
  HRESULT Load(CTaskInfo* task);
  // Runs the state's handler with the frame step, then honours a skip input
  // once the picture has been shown.
  HRESULT Update(DWORD step);
  HRESULT DrawPicture();
  // 0..9; any other state: E_INVALIDARG, logged.
  HRESULT SetState(DWORD state);

  DWORD GetState() const { return m_state; }
  BYTE GetAlpha() const { return m_alpha; }
  DWORD GetTimer() const { return m_timer; }
  bool IsSkippable() const { return m_skippable != 0; }
  CVTexture* GetVideoTexture(DWORD index) const {
    return index < kLogoPictureCount ? m_video[index] : nullptr;
  }

 private:
  void ReleaseVideoTextures();
  // The preloaded pictures (and their video textures when made) once their
  // job has ended well, else fresh ones.
  void TakePictures();
  HRESULT LoadPicture(DWORD index);
  HRESULT RunState(DWORD step);

  CTaskInfo* m_task = nullptr;
  DWORD m_picture = 0;
  std::unique_ptr<SLogoPictures> m_system;
  bool m_decoded = false;  // m_system holds the pictures already
  CVTexture* m_video[kLogoPictureCount] = {};
  DWORD m_timer = 0;
  BYTE m_alpha = 0;
  BYTE m_skippable = 0;
  DWORD m_state = 0;
};

// Creates the logo task under the parent and loads its pictures; E_FAIL when
// the task or work cannot be made, else the load's failure (the task is then
// stopped).
HRESULT CreateLogoTask(CTaskInfo** out, CTaskInfo* parent, DWORD movePriority, DWORD drawPriority);
TaskResult LogoMove(CTaskInfo* task);
TaskResult LogoDraw(CTaskInfo* task);
