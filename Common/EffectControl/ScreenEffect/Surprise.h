// The surprise: for a short time, translucent copies of the screen enlarged
// step by step about its centre are laid over it, and a colour may be laid
// over the whole screen; both swell and subside along half a sine wave.
#pragma once

#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskWork.h"
#include "win32/Win32Types.h"

class CTaskInfo;
class CTexture;

// The eight values of a surprise besides its duration.
struct SSurpriseParams {
  float zoomStepX;  // extra scale of the first copy at the peak (0.05 = 5 %)
  float zoomStepY;
  DWORD copyOpacity;
  DWORD copyBlendMode;
  DWORD copies;       // at most 16; one more is drawn
  DWORD fillColour;   // 0x00BBGGRR
  DWORD fillOpacity;  // 0 draws no fill
  DWORD fillBlendMode;
};

class CTaskWork_Surprise : public ITaskWork {
 public:
  static constexpr DWORD kMaxDuration = 32767;
  static constexpr DWORD kMaxCopies = 16;

  const char* GetName() const override { return "CTaskWork_Surprise"; }

  void Init(DWORD duration, const SSurpriseParams& params);
  // One step; true when the duration has run (the rest of the step still ran).
  bool Step(DWORD milliseconds);

  LONG GetRemaining() const { return m_remaining; }
  DWORD GetDuration() const { return m_duration; }
  DWORD GetCopyCount() const { return m_copyCount; }
  DWORD GetLevel() const { return m_level; }
  float GetZoomX() const { return m_zoomX; }
  float GetZoomY() const { return m_zoomY; }
  // Opacity of copy i (0-based); the last one is 0.
  DWORD GetCopyOpacity(DWORD i) const;
  // The fill's opacity this frame.
  DWORD GetFillOpacity() const { return m_level * m_params.fillOpacity / 255; }
  const SSurpriseParams& GetParams() const { return m_params; }
  CTexture* GetTexture() const { return m_texture; }

 private:
  LONG m_remaining = 0;
  DWORD m_duration = 1;
  SSurpriseParams m_params{};
  DWORD m_copyCount = 1;
  DWORD m_level = 0;
  float m_zoomX = 0.0f;
  float m_zoomY = 0.0f;
  CTexture* m_texture = nullptr;
};

// The duration is held to 1..32767 ms and the copies to at most 16.
HRESULT CreateSurpriseTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                           DWORD drawPriority, DWORD duration, float zoomStepX, float zoomStepY,
                           DWORD copyOpacity, DWORD copyBlendMode, DWORD copies, DWORD fillColour,
                           DWORD fillOpacity, DWORD fillBlendMode);

// The nine presets of the surprise command.
constexpr DWORD kSurprisePresetCount = 9;
extern const SSurpriseParams kSurprisePresets[kSurprisePresetCount];
// The surprise of a preset; a preset above 8 logs "warning" and uses preset 0.
HRESULT CreateSurprisePresetTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                                 DWORD drawPriority, DWORD duration, DWORD preset);

TaskResult SurpriseStep(CTaskInfo* task);
TaskResult SurpriseDraw(CTaskInfo* task);
