// Sound output in the shape of the DirectSound 8 interfaces the engine
// drives: one sound object, its primary buffer and secondary buffers of
// 16-bit PCM (1 or 2 channels, any rate from 100 to 200000 Hz) with volume,
// pan, looping and position notifications.
//
// One software mixer resamples (linear) and sums the playing secondary
// buffers into one 44100 Hz, 2-channel, 16-bit stream, scaled by the
// built-in mixer's speakers and wave-out volumes (winmm/MMSystem.h). The
// mixer never waits on the engine's own locks: Lock hands out a copy of the
// locked bytes and Unlock writes them back under the mixer's short lock.
// Notification events are set as the play cursor passes their offsets
// (looping included); DSBPN_OFFSETSTOP events are set when a playing buffer
// is stopped by Stop or reaches the end without looping, which also rewinds
// it to 0.
//
// Backends: SDL2 audio (the default device, opened by DirectSoundCreate8 and
// closed with the sound object), or, when the environment variable
// KP_DSOUND_BACKEND is "null", a virtual clock that tests advance by frames
// and that keeps what it mixed for them to read.
#pragma once

#include <cstdint>
#include <vector>

#include "d3d9/D3D9Com.h"
#include "win32/Win32Types.h"
#include "winmm/MMSystem.h"

// --- results ------------------------------------------------------------------

#define DS_OK S_OK
#define DSERR_ALLOCATED MAKE_HRESULT_VALUE(0x8878000A)
#define DSERR_CONTROLUNAVAIL MAKE_HRESULT_VALUE(0x8878001E)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL MAKE_HRESULT_VALUE(0x88780032)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED MAKE_HRESULT_VALUE(0x88780046)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT MAKE_HRESULT_VALUE(0x88780064)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER MAKE_HRESULT_VALUE(0x88780078)
#define DSERR_ALREADYINITIALIZED MAKE_HRESULT_VALUE(0x88780082)
#define DSERR_NOAGGREGATION MAKE_HRESULT_VALUE(0x80040110)
#define DSERR_BUFFERLOST MAKE_HRESULT_VALUE(0x88780096)
#define DSERR_OTHERAPPHASPRIO MAKE_HRESULT_VALUE(0x887800A0)
#define DSERR_UNINITIALIZED MAKE_HRESULT_VALUE(0x887800AA)
#define DSERR_NOINTERFACE E_NOINTERFACE

// --- constants ----------------------------------------------------------------

#define DSSCL_NORMAL 0x00000001u
#define DSSCL_PRIORITY 0x00000002u
#define DSSCL_EXCLUSIVE 0x00000003u
#define DSSCL_WRITEPRIMARY 0x00000004u

#define DSBCAPS_PRIMARYBUFFER 0x00000001u
#define DSBCAPS_STATIC 0x00000002u
#define DSBCAPS_LOCHARDWARE 0x00000004u
#define DSBCAPS_LOCSOFTWARE 0x00000008u
#define DSBCAPS_CTRL3D 0x00000010u
#define DSBCAPS_CTRLFREQUENCY 0x00000020u
#define DSBCAPS_CTRLPAN 0x00000040u
#define DSBCAPS_CTRLVOLUME 0x00000080u
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100u
#define DSBCAPS_STICKYFOCUS 0x00004000u
#define DSBCAPS_GLOBALFOCUS 0x00008000u
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000u

#define DSBPLAY_LOOPING 0x00000001u
#define DSBSTATUS_PLAYING 0x00000001u
#define DSBSTATUS_BUFFERLOST 0x00000002u
#define DSBSTATUS_LOOPING 0x00000004u
#define DSBLOCK_FROMWRITECURSOR 0x00000001u
#define DSBLOCK_ENTIREBUFFER 0x00000002u
#define DSBPN_OFFSETSTOP 0xFFFFFFFFu

#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0
#define DSBPAN_LEFT (-10000)
#define DSBPAN_CENTER 0
#define DSBPAN_RIGHT 10000
#define DSBSIZE_MIN 4u
#define DSBSIZE_MAX 0x0FFFFFFFu
#define DSBFREQUENCY_MIN 100u
#define DSBFREQUENCY_MAX 200000u

// --- records ----------------------------------------------------------------------

struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  LPWAVEFORMATEX lpwfxFormat;
  GUID guid3DAlgorithm;
};
typedef const DSBUFFERDESC* LPCDSBUFFERDESC;

struct DSBCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwUnlockTransferRate;
  DWORD dwPlayCpuOverhead;
};

struct DSBPOSITIONNOTIFY {
  DWORD dwOffset;
  HANDLE hEventNotify;
};
typedef const DSBPOSITIONNOTIFY* LPCDSBPOSITIONNOTIFY;

// --- interfaces ----------------------------------------------------------------------

class IDirectSoundBuffer : public IUnknown {
 public:
  // The creation flags and size (dwSize must be sizeof(DSBCAPS)).
  virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
  // Play and write cursors in bytes (the write cursor is the play cursor).
  virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
  virtual HRESULT GetVolume(LONG* volume) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  // Two regions across the wrap; without ptr2 only the first region is locked.
  virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, DWORD* bytes1, LPVOID* ptr2,
                       DWORD* bytes2, DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  // Primary buffer only (needs DSSCL_PRIORITY); the mix stays 44100 Hz stereo.
  virtual HRESULT SetFormat(LPCWAVEFORMATEX format) = 0;
  // Hundredths of a decibel, DSBVOLUME_MIN..DSBVOLUME_MAX (gain 10^(v / 2000)).
  virtual HRESULT SetVolume(LONG volume) = 0;
  // DSBPAN_LEFT..DSBPAN_RIGHT: the other channel is lowered by |pan| hundredths of a decibel.
  virtual HRESULT SetPan(LONG pan) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) = 0;
};
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;

class IDirectSoundNotify : public IUnknown {
 public:
  // Replaces the positions (count 0 clears them); not while the buffer plays.
  virtual HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) = 0;
};
typedef IDirectSoundNotify* LPDIRECTSOUNDNOTIFY;

class IDirectSound8 : public IUnknown {
 public:
  virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                    IUnknown* outer) = 0;
  // The duplicate shares the original's sound memory, starts stopped at 0
  // with the original's volume and pan, and has no notify interface.
  virtual HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                       LPDIRECTSOUNDBUFFER* duplicate) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
};
typedef IDirectSound8* LPDIRECTSOUND8;

extern const IID IID_IDirectSoundBuffer;
extern const IID IID_IDirectSoundNotify;
extern const IID IID_IDirectSound8;

// The default playback device only (device null). DSERR_NODRIVER when SDL
// cannot open it.
HRESULT DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* sound, IUnknown* outer);

// --- platform extensions ---------------------------------------------------------------

namespace kp::platform {

// KP_DSOUND_BACKEND is "null".
bool DirectSoundUsesNullBackend();

// Null backend: mixes frames (44100 Hz) of the newest live sound object,
// keeping the stereo samples when asked; false when no null sound object lives.
bool DirectSoundNullAdvance(DWORD frames, bool keep = true);
// The kept samples (left, right, left, ...), which are then forgotten.
std::vector<int16_t> DirectSoundNullTakeOutput();

// Unlock calls on every buffer since the program started, and a wait until
// there have been at least count of them (false after timeoutMs): tests follow
// a feeding thread's refills with it.
uint64_t DirectSoundUnlockCount();
bool DirectSoundWaitUnlockCount(uint64_t count, DWORD timeoutMs);

// Tests: CreateSoundBuffer fails with hr for descriptions whose flags share
// a bit with flagMask (0: never).
void SetDirectSoundCreateFailureForTest(DWORD flagMask, HRESULT hr);

// Secondary buffers alive (duplicates included), and those playing.
DWORD DirectSoundLiveBufferCount();
DWORD DirectSoundPlayingBufferCount();

}  // namespace kp::platform
