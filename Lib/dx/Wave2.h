// One DirectSound secondary buffer with its own lock, its notification
// events and the handle of the thread that feeds or watches it. Every call on
// the buffer or its notify interface is made under the wave's lock.
#pragma once

#include <atomic>

#include "dsound/DSound.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Types.h"

class CDS2 {
 public:
  virtual ~CDS2() = default;
};

class CWave2Values : public CDS2 {
 public:
  CWave2Values();
  ~CWave2Values() override;
  CWave2Values(const CWave2Values&) = delete;
  CWave2Values& operator=(const CWave2Values&) = delete;

  void EnterLock();
  void LeaveLock();
  DWORD GetId() const { return m_id; }

 protected:
  DWORD m_id;        // from a process-wide counter, never reused
  DWORD m_lockFlag;  // the lock acts only while this is non-zero
  CRITICAL_SECTION m_lock;

 public:
  IDirectSoundBuffer* m_lpdsb = nullptr;
  IDirectSoundNotify* m_lpdsn = nullptr;
  LONG m_bufferSize = 0;
  DWORD m_loopRequest = 0;  // set before a sound is opened
  DWORD m_loop = 0;         // copied from the request when it is opened
  BYTE m_silence = 0;       // written where there is no sound
};

class CWave2 : public CWave2Values {
 public:
  static constexpr DWORD kNotifyFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY |
                                        DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                        DSBCAPS_CTRLFREQUENCY;  // 0x101E0

  CWave2() = default;
  ~CWave2() override;

  // Frees every DirectSound object of the wave (the events and the thread
  // handle stay).
  virtual void Release();

  // A secondary buffer of m_bufferSize bytes; with notify also its notify
  // interface (the buffer is released again when that fails).
  bool CreateBuffer(WAVEFORMATEX* format, bool notify);
  // Shares the source's sound memory (global lock, then the source's lock,
  // then this one). False without logging when the source has no buffer.
  bool Duplicate(CWave2* source);
  // -10000..0 hundredths of a decibel; anything else is refused.
  bool SetVolume(LONG volume);
  // The buffer's volume; 1 when there is no buffer.
  LONG GetVolume();
  bool SetPan(LONG pan);
  bool PlayOnce();
  bool IsPlaying();
  void StopAndRewind();
  bool Stop();
  void SetLoop(DWORD loop) { m_loopRequest = loop; }
  // 0 no thread, 1 running, 2 ended; another wait result as its HRESULT.
  HRESULT GetThreadState(DWORD* state);
  bool IsThreadRunning();
  DWORD WaitThread(DWORD milliseconds);

  HANDLE m_thread = nullptr;
  HANDLE m_events[2] = {nullptr, nullptr};
  DWORD m_segmentCount = 0;  // 10 streamed, 0 whole-buffer
  DWORD m_volumeIndex = 0;   // kept by the channel player
  DWORD m_segmentLength = 0;
  DWORD m_segmentsPlayed = 0;
  DWORD m_segmentsFilled = 0;
  DWORD m_writeCursor = 0;
};
