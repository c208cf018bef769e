// The parameter records of the screen effects that can run without end
// (vibrate, shake, focus lines, smooth blur), and their save chunks. A chunk
// holds the record, not the running state: an effect made again from a
// loaded record starts from its beginning.
//
// Chunk layout: the four-character tag, the record's fields in order
// (little-endian), then the CRC-16 over tag and fields, high byte first.
// "VIBB" 58 bytes, "SHAK" 27, "FCSL" 52, "SMTH" 18. A wrong tag or CRC gives
// 0x8007049C ("error"), a short file its read error; the record is changed
// only by a sound chunk.
#pragma once

#include "win32/Win32Types.h"

// The vibrate (path) effect. Rates are per second; 16.16 is fixed point with
// 16 fraction bits.
struct SVibrateParams {
  DWORD amplitudeX;  // 16.16 pixels
  DWORD decayX;      // 16.16 pixels per second, while decaying
  DWORD amplitudeY;
  DWORD decayY;
  DWORD zoomX;  // 16.16 fraction, largest extra horizontal scale
  DWORD decayZoomX;
  DWORD zoomY;
  DWORD decayZoomY;
  DWORD rotation;  // 16.16 radians
  DWORD decayRotation;
  DWORD speed;      // 16.16 path points per second
  DWORD duration;   // ms of full strength; 0 endless
  LONG stepBudget;  // path steps before the decay may begin; -1 endless
};

// The shake effect.
struct SShakeParams {
  LONG amplitudeX;  // pixels
  LONG amplitudeY;
  DWORD period;      // ms of a full cycle
  DWORD halfCycles;  // 0 endless
  DWORD wave;        // 0 triangle, 1 sine
  DWORD decay;       // low byte: the amplitude falls off over the half-cycles
};

// The focus-line effect.
struct SFocusLineParams {
  DWORD flags;  // bit 0 zoom blur, bit 1 pulse the blur
  LONG centreX;
  LONG centreY;
  DWORD spawnInterval;  // ms, 1..1000
  DWORD linesPerSpawn;  // 1..100
  DWORD lineLife;       // ms, 1..1000
  float reachMin;       // fraction of the way to the focus point
  float reachMax;
  LONG widthMin;  // pixels
  LONG widthMax;
  DWORD opacity;      // low byte
  DWORD colour;       // 0x00BBGGRR
  DWORD blurOpacity;  // low byte
};

// The smooth blur.
struct SSmoothParams {
  DWORD strength;  // 1..10
  LONG step;       // pixels between neighbouring copies, -100..100
  DWORD opacity;   // low 16 bits; above 255 acts as 255
};

// The smooth blur's strongest strength, and its farthest step either way (a
// negative step lays each pair's first copy left or up).
constexpr DWORD kSmoothStrengthMost = 10;
constexpr LONG kSmoothStepMost = 100;
constexpr bool IsSmoothStepInRange(LONG step) {
  return step >= -kSmoothStepMost && step <= kSmoothStepMost;
}

static_assert(sizeof(SVibrateParams) == 52, "vibrate record");
static_assert(sizeof(SShakeParams) == 24, "shake record");
static_assert(sizeof(SFocusLineParams) == 52, "focus-line record");
static_assert(sizeof(SSmoothParams) == 12, "smooth record");

constexpr DWORD kVibrateChunkSize = 58;
constexpr DWORD kShakeChunkSize = 27;
constexpr DWORD kFocusLineChunkSize = 52;
constexpr DWORD kSmoothChunkSize = 18;

// A null file or record: "error", E_INVALIDARG.
HRESULT WriteVibrateChunk(HANDLE file, const SVibrateParams* params);
HRESULT ReadVibrateChunk(HANDLE file, SVibrateParams* params);
// The reader puts the decay byte into the low byte of the record's decay
// field and leaves its other bytes as they were.
HRESULT WriteShakeChunk(HANDLE file, const SShakeParams* params);
HRESULT ReadShakeChunk(HANDLE file, SShakeParams* params);
// Only the low bytes of opacity and blur opacity are kept; the reader leaves
// the other bytes of those fields as they were.
HRESULT WriteFocusLineChunk(HANDLE file, const SFocusLineParams* params);
HRESULT ReadFocusLineChunk(HANDLE file, SFocusLineParams* params);
// A smooth record whose strength is outside 1..10 or whose step is outside
// -100..100 was never written: the chunk is refused as damaged.
HRESULT WriteSmoothChunk(HANDLE file, const SSmoothParams* params);
HRESULT ReadSmoothChunk(HANDLE file, SSmoothParams* params);
