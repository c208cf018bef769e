// The overlay animation (effect kind 10): twelve full-screen pictures of
// "am.bin" shown in a loop at a fixed frame time, blended over the scene with
// an alpha that fades in to a maximum after the start and back to 0 when a
// command asks. Two parameter sets: 1 (33 ms a picture, at most alpha 64) and
// 2 (150 ms, at most 127). It advances by elapsed game time once a frame (no
// fixed-step clock).
//
// Its two settings (set and fade-in time) travel in slot files as a 10-byte
// section (8 bytes and a CRC-16); a load keeps them in the game-global record
// of key 5 until the set-up makes the animation again from it.
#pragma once

#include "Common/GameRes/GameGlobal.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/hobotanutility/VpakMulTextureLoader.h"
#include "win32/Win32Types.h"

class CTexture;

struct SAnimeParam {
  const char* const* names;
  INT32 nameCount;
  INT32 frameCount;
  INT32 maximumAlpha;
  DWORD frameTime;  // ms
};

// The record kept in slot files.
struct TValues_SEffectAnime {
  INT32 number = -1;     // parameter set
  INT32 fadeInTime = 0;  // ms
};
constexpr DWORD kAnimeValuesSize = 8;
constexpr DWORD kAnimeSectionSize = kAnimeValuesSize + 2;

// The alpha ramp: idle, begin (takes the start time), fade in or out, done.
struct SAnimeFader {
  void (*current)(SAnimeFader*, DWORD);
  void (*fade)(SAnimeFader*, DWORD);
  DWORD start;
  DWORD duration;
  BYTE maximum;
  BYTE alpha;

  void SetMaximum(BYTE a);
  // duration 0 is taken as 1.
  void Setup(DWORD milliseconds, bool fadeIn);
  void Call(DWORD now) { current(this, now); }
  bool IsDone() const;
};

class TWork_CEffectAnime : public ITaskWork, public TValues_SEffectAnime {
 public:
  TWork_CEffectAnime();
  ~TWork_CEffectAnime() override;
  const char* GetName() const override { return "TWork_CEffectAnime"; }

  // 1 or 2, else E_INVALIDARG (logged).
  HRESULT SetParameters(INT32 number);
  // One frame: the fader, then the pictures by the time since the frame start.
  void Advance(DWORD now);

  const SAnimeParam* GetParam() const { return m_param; }
  INT32 GetFrameIndex() const { return m_frame; }
  DWORD GetFrameStart() const { return m_frameStart; }
  BYTE GetAlpha() const { return m_fader.alpha; }
  INT32 IsStarted() const { return m_started; }
  void SetStarted() { m_started = 1; }
  const SAnimeFader& Fader() const { return m_fader; }
  SAnimeFader& Fader() { return m_fader; }
  CVpakMulTextureLoader& TextureList() { return m_textures; }

 private:
  const SAnimeParam* m_param = nullptr;
  DWORD m_frameStart = 0;
  CTexture** m_entries = nullptr;  // one per picture, from the list
  CVpakMulTextureLoader m_textures;
  INT32 m_started = 0;
  INT32 m_frame = 0;
  SAnimeFader m_fader;

  friend TaskResult AnimeInit(CTaskInfo* task);
  friend TaskResult AnimeTexturesReady(CTaskInfo* task);
  friend TaskResult AnimeBegin(CTaskInfo* task);
  friend TaskResult AnimeDraw(CTaskInfo* task);
};

// The record that holds loaded settings until the set-up makes the animation.
class CGW_EffectAnime : public IGlobalWork {
 public:
  static constexpr DWORD kKey = GLOBAL_WORK_EFFECT_ANIME;
  DWORD GetKey() const override { return kKey; }
  TValues_SEffectAnime values;
};

// Move priority 22, draw priority 0x6002705; E_INVALIDARG (nothing linked)
// for a set other than 1 or 2.
HRESULT CreateAnimeEffect(CTaskInfo** slot, CTaskInfo* scenarioTask, INT32 number);
HRESULT StartAnimeEffectFadeIn(CTaskInfo* task, INT32 milliseconds);
// The start after a restore: the fade-in time came with the settings.
HRESULT StartAnimeEffect(CTaskInfo* task);
HRESULT FadeOutAnimeEffect(CTaskInfo* task, DWORD milliseconds);
bool IsAnimeFadeFinished(CTaskInfo* task);
// Every picture loaded, waiting for the start.
bool IsAnimeEffectReady(CTaskInfo* task);

void EncodeAnimeSection(const TValues_SEffectAnime& values, BYTE out[kAnimeSectionSize]);
// E_FAIL when fewer than 10 bytes are given; 0x8007049C for a CRC mismatch.
HRESULT DecodeAnimeSection(const BYTE* bytes, size_t size, TValues_SEffectAnime* out);
HRESULT SaveAnimeEffect(HANDLE file, CTaskInfo* task);
// Reads the section into a new key-5 record, replacing one left from an
// earlier load; a failed read or a damaged section leaves no record.
HRESULT LoadAnimeEffect(HANDLE file);
// Makes the animation from the key-5 record, which is removed in every case;
// E_FAIL without a record.
HRESULT RestoreAnimeEffect(CTaskInfo** slot, CTaskInfo* scenarioTask);

TaskResult AnimeInit(CTaskInfo* task);
TaskResult AnimeTexturesReady(CTaskInfo* task);
TaskResult AnimeWaitStart(CTaskInfo* task);
TaskResult AnimeBegin(CTaskInfo* task);
TaskResult AnimeRun(CTaskInfo* task);
TaskResult AnimeDraw(CTaskInfo* task);
