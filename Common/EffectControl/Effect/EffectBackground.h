// Distortions of the background picture, drawn again through a deformed grid
// just above the background layer: the wave (every grid point on its own small
// orbit, effect kind 8) and the raster (whole rows shifted along a travelling
// cosine, effect kind 9). Both grow after their start, run until ended, then
// shrink back and report finished. The wave's parameters travel in slot files
// as a 42-byte section (40 bytes and a CRC-16) and rebuild the wave after a
// load through the game-global record of key 4.
//
// The grid point (row i, column j) is where the picture's texel (20 j, 20 i)
// lands; 29 rows and 52 columns cover the 1020 x 560 pixels at the picture's
// top left, so the bottom 16 rows and the right 4 columns of the screen show
// the background object drawn below.
#pragma once

#include "Common/EffectControl/Effect/EffectBase.h"
#include "Common/GameRes/GameGlobal.h"

class CTexture;

// The base of the background distortions: the grid, the borrowed background
// texture with the rectangle of its picture, and the vertex colour.
class TWork_IEffectBG : public TWork_IEffect {
 public:
  struct SPoint {
    float x;
    float y;
  };

  const SPoint& GridPoint(int row, int column) const { return m_grid[row][column]; }
  CTexture* GetSourceTexture() const { return m_texture; }
  DWORD GetVertexColour() const { return m_colour; }

  // Takes background object 1's texture, rectangle and colour (and position
  // when asked); when there is none, the missing background's failure
  // (MissingBackgroundFailure), else E_INVALIDARG, logged.
  HRESULT TakeBackground(POINT* position);

 protected:
  SPoint m_grid[kEffectGridRows][kEffectGridColumns] = {};
  CTexture* m_texture = nullptr;  // owned by the scene's image buffer
  RECT m_rect{0, 0, 0, 0};
  DWORD m_colour = 0xFFFFFFFFu;

  friend HRESULT DrawBackgroundEffect(TWork_IEffectBG* work, POINT offset);
};

// The wave's parameters and state, 40 bytes in this layout in slot files.
struct TValues_SEffectWave {
  float targetX = 0;  // target amplitudes (pixels)
  float targetY = 0;
  INT32 speedX = 0;  // added to the phases every step
  INT32 speedY = 0;
  INT32 periodX = 1;  // spatial periods along the columns and rows
  INT32 periodY = 1;
  float amplitudeX = 0;  // current amplitudes
  float amplitudeY = 0;
  INT32 phaseX = 0;
  INT32 phaseY = 0;
};
constexpr DWORD kWaveValuesSize = 40;
constexpr DWORD kWaveSectionSize = kWaveValuesSize + 2;

class TWork_CEffectWave : public TWork_IEffectBG, public TValues_SEffectWave {
 public:
  const char* GetName() const override { return "TWork_CEffectWave"; }
  void Step() override;

  const TValues_SEffectWave& Values() const { return *this; }
  INT32 IsTargetReached() const { return m_targetReached; }
  POINT GetBackgroundPosition() const { return {m_bgX, m_bgY}; }

 private:
  INT32 m_targetReached = 0;
  INT32 m_bgX = 0;
  INT32 m_bgY = 0;
  friend TaskResult WaveInit(CTaskInfo* task);
  friend void EndWaveEffect(CTaskInfo* task);
};

class TWork_CEffectRaster : public TWork_IEffectBG {
 public:
  const char* GetName() const override { return "TWork_CEffectRaster"; }
  void Step() override;

  INT32 IsTargetReached() const { return m_targetReached; }
  float GetAmplitude() const { return m_amplitude; }
  float GetPhase() const { return m_phase; }
  float GetAmplitudeSpeed() const { return m_speed; }

 private:
  INT32 m_targetReached = 0;
  float m_amplitude = 0;
  float m_phase = 0;
  float m_speed = 0.1f;
  friend void EndRasterEffect(CTaskInfo* task);
};

// The record that holds a loaded wave between the slot load and the wave's
// rebuilding.
class CGW_EffectWave : public IGlobalWork {
 public:
  static constexpr DWORD kKey = GLOBAL_WORK_EFFECT_WAVE;
  DWORD GetKey() const override { return kKey; }
  TValues_SEffectWave values;
};

// The wave with target amplitudes, phase speeds and spatial periods; a period
// of 0 is taken as 1 (logged as a warning). Draw priority 0x2000064.
HRESULT CreateWaveEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 amplitudeX,
                         INT32 amplitudeY, INT32 speedX, INT32 speedY, INT32 periodX,
                         INT32 periodY);
HRESULT CreateRasterEffect(CTaskInfo** slot, CTaskInfo* scenarioTask);

// Targets 0 and the finished flag cleared; a wave whose amplitudes are both 0
// already reports finished at once.
void EndWaveEffect(CTaskInfo* task);
INT32 IsWaveEffectFinished(CTaskInfo* task);
// The raster shrinks by 0.1 a step from where it is.
void EndRasterEffect(CTaskInfo* task);
INT32 IsRasterEffectFinished(CTaskInfo* task);

// The section in memory: the 40 bytes little-endian, then their CRC-16 high
// byte first.
void EncodeWaveSection(const TValues_SEffectWave& values, BYTE out[kWaveSectionSize]);
// E_FAIL when fewer than 42 bytes are given; 0x8007049C for a CRC mismatch, a
// float that is not finite or a period of 0 (out untouched then).
HRESULT DecodeWaveSection(const BYTE* bytes, size_t size, TValues_SEffectWave* out);

// Kind 8's save: the wave's section into the slot file.
HRESULT SaveWaveEffect(HANDLE file, CTaskInfo* task);
// Kind 8's load: reads the section into a new key-4 record (replacing one left
// from an earlier load). A failed read or a refused section leaves no record:
// the read's HRESULT, or 0x8007049C for a damaged section.
HRESULT LoadWaveEffect(HANDLE file);
// Kind 8's restore creator: the wave from the key-4 record's targets
// (truncated), speeds and periods, growing again from 0; the record is removed
// once the wave exists, and also when the wave cannot be made. E_FAIL without a
// record.
HRESULT RestoreWaveEffect(CTaskInfo** slot, CTaskInfo* scenarioTask);

// The texture and rectangle of the picture the scene object (type, local id)
// shows, and, when asked, its colour as opaque ARGB and its position. E_FAIL
// (logged) when the object or its picture is missing.
HRESULT GetBackgroundTexture(CTexture** texture, RECT* rect, BYTE objectType, DWORD localId,
                             DWORD* colour, POINT* position);

// The first background's picture that the adventure let pass because its
// container could not be read (the container's path and the failure). An
// effect that needs the first background ends on that failure, naming the
// container, while the background is still missing. Cleared when a
// background is shown or the backgrounds are removed.
void SetMissingBackground(const char* path, HRESULT hr);
void ClearMissingBackground();
// Why an effect has no first background: with background object 1 absent and
// a missing background kept, its failure (the container noted as the file
// that failed); otherwise `otherwise`, nothing noted.
HRESULT MissingBackgroundFailure(HRESULT otherwise);

// Draws the grid as 28 strips of 104 textured vertices, blending off.
HRESULT DrawBackgroundEffect(TWork_IEffectBG* work, POINT offset);
// The same for any grid over a picture's rectangle of the texture, inside a
// scene the caller has begun.
HRESULT DrawEffectGrid(CTexture* texture, const RECT& rect,
                       const TWork_IEffectBG::SPoint (*grid)[kEffectGridColumns], DWORD colour,
                       POINT offset);

TaskResult WaveInit(CTaskInfo* task);
TaskResult RasterInit(CTaskInfo* task);
