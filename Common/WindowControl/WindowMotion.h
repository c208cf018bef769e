// Open and close motions of a message window: a fade of the window's frames
// and texts over a number of milliseconds, stepped by the window every frame.
#pragma once

#include "win32/Win32Types.h"

class CAdvText;

namespace AdvWindow {
class CWindowRender;
}

class IAdvWindowMotionBase {
 public:
  virtual ~IAdvWindowMotionBase() = default;
  // Jumps to the end of the motion.
  virtual HRESULT Finish() = 0;
  virtual bool IsFinished() const = 0;
  virtual HRESULT Update(DWORD elapsed) = 0;
};

// What a fade works on; the motion owns none of it.
struct SAdvWindowFadeStart {
  BYTE opening;  // 1 fade in, 0 fade out
  DWORD duration;
  AdvWindow::CWindowRender* nameRender;
  AdvWindow::CWindowRender* messageRender;
  CAdvText* nameText;
  CAdvText* messageText;
};

class CAdvWindowMotion_Fade : public IAdvWindowMotionBase {
 public:
  CAdvWindowMotion_Fade();
  // Applies alpha 0 (opening) or 256 (closing) and disables the texts' items.
  HRESULT Start(const SAdvWindowFadeStart* start);
  HRESULT Finish() override;
  bool IsFinished() const override { return m_running == 0; }
  HRESULT Update(DWORD elapsed) override;
  INT GetAlpha() const { return m_alpha; }

 private:
  void ApplyAlpha(INT alpha);
  void EnableItems(bool enabled);

  SAdvWindowFadeStart m_start;
  DWORD m_elapsed;
  INT m_running;
  INT m_alpha;
};
