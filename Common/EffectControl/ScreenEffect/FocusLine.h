// Focus lines: thin streaks that shoot in from beyond the edge of the screen
// towards a focus point, each growing inwards and fading out within its life,
// while new ones keep appearing at random angles; optionally over a radial
// zoom blur of the screen about the focus point, which may pulse.
// CFocusLine generates, ages and draws the lines; CTWork_FocusLine runs one as
// a screen effect, timed (it stops spawning when its time has run and ends
// when its last line has died) or endless.
#pragma once

#include <memory>
#include <vector>

#include "Common/DirectGraphics/SpriteBatch.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/ScreenEffect/ScreenEffectParams.h"
#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskWork.h"

class CTaskInfo;

struct SFocusLine {
  float reach;  // 0.001 steps
  float width;  // pixels
  float angle;  // radians, a multiple of 2π ÷ 3600
  float outerX, outerY;
  float tipX, tipY;  // from the outer point to the tip at full length
  float sideX, sideY;
  float oppositeX, oppositeY;
  DWORD age;  // ms
  BYTE red, green, blue;
  float progress;  // age ÷ line life
  BYTE finished;
};

class CFocusLine {
 public:
  static constexpr DWORD kMaxCapacity = 4000;
  static constexpr DWORD kMaxSpawnInterval = 1000;
  static constexpr DWORD kMaxLinesPerSpawn = 100;
  static constexpr DWORD kMaxLineLife = 1000;
  static constexpr DWORD kBlurQuads = 10;
  static constexpr DWORD kPulseMilliseconds = 30;

  CFocusLine();
  virtual ~CFocusLine() = default;
  CFocusLine(const CFocusLine&) = delete;
  CFocusLine& operator=(const CFocusLine&) = delete;

  // Each setter: 0, or "error" and E_INVALIDARG for a value outside its range.
  HRESULT SetCapacity(DWORD count);        // 1..4000
  HRESULT SetSpawnInterval(DWORD ms);      // 1..1000
  HRESULT SetLinesPerSpawn(DWORD count);   // 1..100
  HRESULT SetLineLife(DWORD ms);           // 1..1000
  HRESULT SetArea(const RECT* area);       // null: the screen
  HRESULT SetCentre(const POINT* centre);  // null refused
  // Not finite, or thousandths (or their range) outside 32 bits: refused.
  HRESULT SetReachRange(float minimum, float maximum);
  // A range outside 32 bits: refused.
  HRESULT SetWidthRange(LONG minimum, LONG maximum);
  HRESULT SetOpacity(BYTE opacity);
  HRESULT SetColour(DWORD colour);        // 0x00BBGGRR
  HRESULT SetBlurOpacity(DWORD opacity);  // low byte
  HRESULT SetFlags(DWORD flags);
  HRESULT SetSpawning(BYTE flag);

  // Ages the lines, spawns new ones, steps the pulse.
  HRESULT Update(DWORD milliseconds);
  // Inside a scene. Before a capacity is set: "error", 0x80040203.
  HRESULT Draw();

  const std::vector<SFocusLine>& GetLines() const { return m_lines; }
  DWORD GetCapacity() const { return m_capacity; }
  float GetZoomStep() const { return m_zoomStep; }
  bool IsSpawning() const { return m_spawning != 0; }
  float GetCentreX() const { return m_centreX; }
  float GetCentreY() const { return m_centreY; }
  LONG GetReachMinimum() const { return m_reachMinimum; }
  LONG GetReachRange() const { return m_reachRange; }
  LONG GetWidthMinimum() const { return m_widthMinimum; }
  LONG GetWidthRange() const { return m_widthRange; }
  // The opacity of blur copy k (0..5) at the blur opacity.
  static DWORD BlurCopyOpacity(DWORD k, DWORD blurOpacity);
  // The vertex colour's alpha of a line's outer point at progress p.
  static DWORD OuterAlpha(float progress, BYTE opacity);

 private:
  // S_FALSE when the list is full.
  HRESULT SpawnLine();
  void ComputeGeometry(SFocusLine& line) const;
  HRESULT DrawZoomBlur();

  DWORD m_flags = 0;
  float m_areaLeft = 0.0f, m_areaTop = 0.0f, m_areaRight = 1024.0f, m_areaBottom = 576.0f;
  float m_centreX = 0.0f, m_centreY = 0.0f;
  DWORD m_spawnInterval = 1;
  DWORD m_linesPerSpawn = 1;
  DWORD m_capacity = 0;
  BYTE m_opacity = 255, m_red = 255, m_green = 255, m_blue = 255;
  LONG m_reachMinimum = 0;
  LONG m_reachRange = 1;
  LONG m_widthMinimum = 0;
  LONG m_widthRange = 1;
  DWORD m_lineLife = 1;
  DWORD m_blurOpacity = 0;
  DWORD m_pulseTimer = 0;
  float m_zoomStep = 1.0f;
  BYTE m_pulseState = 0;
  std::vector<SFocusLine> m_lines;
  BYTE m_geometryChanged = 1;
  BYTE m_spawning = 1;
  std::vector<CTransformVertexNT> m_vertices;
  CGsSprite m_blur;
  DWORD m_spawnTime = 0;
};

class CTWork_FocusLine : public ITaskWork {
 public:
  const char* GetName() const override { return "CTWork_FocusLine"; }

  // A null task: "error", E_INVALIDARG; a value outside its range: that
  // setter's failure.
  HRESULT Init(CTaskInfo* task, DWORD duration, const SFocusLineParams& params, BYTE checkSettings);
  // One step; true when the effect has drained and stops.
  HRESULT Step(DWORD milliseconds, bool* stop);
  void End();

  CFocusLine& GetLines() { return *m_lines; }
  bool IsEnding() const { return m_ending != 0; }
  DWORD GetCountdown() const { return m_countdown; }
  BYTE GetCheckSettings() const { return m_checkSettings; }

 private:
  CTaskInfo* m_task = nullptr;
  std::unique_ptr<CFocusLine> m_lines = std::make_unique<CFocusLine>();
  DWORD m_countdown = 0;
  BYTE m_ending = 0;
  BYTE m_checkSettings = 0;
};

// Duration 0: endless. A null record: "error", E_INVALIDARG; a refused
// set-up: "error", no task, its failure.
HRESULT CreateFocusLineTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration,
                            const SFocusLineParams* params, DWORD movePriority, DWORD drawPriority,
                            BYTE checkSettings);
// Stops the spawning; the task ends once its lines have died. A task without
// focus-line work gives the lookup's failure (logged).
HRESULT EndFocusLineTask(CTaskInfo* task);
inline HRESULT StopFocusLineTask(CTaskInfo* task) { return EndFocusLineTask(task); }

// The twelve presets.
constexpr DWORD kFocusLinePresetCount = 12;
// A preset's record with the centre (null: the screen's centre), the colour
// and the flags (bit 0 with blur, bits 0 and 1 with blur and pulse). A null
// output or a preset of 12 or more: "error", E_INVALIDARG.
HRESULT BuildFocusLineParams(SFocusLineParams* out, DWORD preset, const POINT* centre, DWORD colour,
                             BYTE blur, BYTE pulse);
inline HRESULT BuildFocusLinePreset(SFocusLineParams* out, DWORD preset, const POINT* centre,
                                    DWORD colour, BYTE blur, BYTE pulse) {
  return BuildFocusLineParams(out, preset, centre, colour, blur, pulse);
}
// The record of the full focus-line command: lengths in hundredths, the blur
// always on, pulsing when flicker is non-zero.
SFocusLineParams MakeFocusLineParams(LONG centreX, LONG centreY, DWORD interval,
                                     DWORD linesPerSpawn, DWORD lineLife, LONG lengthMin,
                                     LONG lengthMax, LONG widthMin, LONG widthMax, DWORD opacity,
                                     DWORD colour, DWORD blurOpacity, DWORD flicker);

TaskResult FocusLineStep(CTaskInfo* task);
TaskResult FocusLineDraw(CTaskInfo* task);
