// A channel player: an Ogg Vorbis stream driven entirely by a thread of its
// own. Other threads never touch its buffer; they post numbered commands into
// a five-entry queue, and the thread opens, plays, fades, changes the volume,
// stops, closes and finally ends, reporting each step through an event
// callback that runs on the player's thread.
#pragma once

#include "Lib/dx/OV.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Types.h"

class CAtAnytimeOV_Core;

// Commands (parameter layouts in the comments).
enum : DWORD {
  AAOV_CMD_PING = 0x8001,    // non-zero: answer with event 1
  AAOV_CMD_END = 0x8002,     // end the thread (at the stop when playing)
  AAOV_CMD_OPEN = 0x8003,    // parameter and object go to the callback's open event
  AAOV_CMD_CLOSE = 0x8004,   // close (at the stop when playing)
  AAOV_CMD_PLAY = 0x8005,    // bits 0-15 fade-in ms, 16-23 volume index, 24-31 == 1 restart
  AAOV_CMD_STOP = 0x8006,    // bits 0-15 fade-out ms, 0 = at once
  AAOV_CMD_VOLUME = 0x8007,  // bits 0-15 ramp ms, 16-31 volume index
};

// Events given to the callback.
enum : DWORD {
  AAOV_EVENT_STARTED = 1,   // thread started, or the answer to a ping
  AAOV_EVENT_OPEN_NOW = 2,  // the callback opens the sound into the player; negative: failed
  AAOV_EVENT_OPENED = 3,
  AAOV_EVENT_OPEN_FAILED = 4,
  AAOV_EVENT_CLOSED = 5,
  AAOV_EVENT_PLAYING = 6,
  AAOV_EVENT_STOPPED = 7,
  AAOV_EVENT_THREAD_ENDING = 8,
  AAOV_EVENT_VOLUME_DONE = 9,
};

// (player, event, argument 1, argument 2, user data, user value) -> result;
// only the open event's result is looked at.
typedef LONG (*AtAnytimeCallback)(CAtAnytimeOV_Core* player, DWORD event, DWORD argument1,
                                  void* argument2, void* userData, DWORD userValue);

// Hundredths of a decibel of a volume index 0..255: -10000 for 0, else
// 4000 x log10(index / 255) rounded to the nearest, halves upward.
LONG ChannelVolumeToDecibel(DWORD index);

class CAtAnytimeOV_Core : public COV {
 public:
  enum : DWORD {
    FLAG_OPEN = 0x00000001,
    FLAG_CLOSE_PENDING = 0x00000002,
    FLAG_PLAYING = 0x00000004,
    FLAG_FADING_OUT = 0x00000008,
    FLAG_VOLUME_RAMP = 0x00000010,  // report event 9 at the ramp's end
    FLAG_END_ON_STOP = 0x08000000,
    FLAG_CLOSE_ON_STOP = 0x10000000,
    FLAG_STOP_REQUESTED = 0x20000000,
    FLAG_RAMP_RUNNING = 0x40000000,
    FLAG_END_REQUESTED = 0x80000000,
  };
  // While a ramp runs the thread looks at the clock at least this often.
  static constexpr DWORD kRampPollMs = 5;

  CAtAnytimeOV_Core() = default;

  // Frees the sound but keeps the events the player's thread waits on.
  void Release() override;
  virtual LONG ThreadBody() = 0;

  // Notification positions of an opened sound: the stop on event 0, and for
  // a streamed sound the end of each segment on event 1.
  HRESULT SetChannelNotifications();
  // Play from the current position, looping unless the sound is whole-buffer
  // without loop.
  HRESULT StartBuffer();
  // The buffer, notify interface, decoder, file and decode buffer; the
  // events stay.
  void ReleaseStream() { ReleaseSound(); }
  // The play command run at once (the callback, on the player's thread).
  void PlayNow(DWORD parameter) { OnPlay(parameter); }

  // The player's thread only (the callback runs there).
  DWORD GetFlags() const { return m_flags; }
  void SetFlags(DWORD bits) { m_flags |= bits; }
  void ClearFlags(DWORD bits) { m_flags &= ~bits; }

  // Tests: the millisecond clock of the ramps (null: timeGetTime).
  typedef DWORD (*Clock)();
  static void SetClockForTest(Clock clock);

 protected:
  // 0 to go on, non-zero to end the thread.
  LONG RunCommand(DWORD code, DWORD parameter, void* object);
  LONG OnBufferStopped();
  void OnSegmentFinished();
  void StepRamp();
  // The thread's wait failed: ends as the end command does, at once.
  LONG EndNow();
  LONG Report(DWORD event, DWORD argument1 = 0, void* argument2 = nullptr);
  bool IsRamping() const {
    return (m_flags & (FLAG_PLAYING | FLAG_RAMP_RUNNING)) == (FLAG_PLAYING | FLAG_RAMP_RUNNING);
  }

  DWORD m_flags = 0;
  DWORD m_rampStart = 0;
  DWORD m_rampDuration = 0;
  DWORD m_rampFrom = 0;
  DWORD m_rampTo = 0;
  void* m_userData = nullptr;
  DWORD m_userValue = 0;
  AtAnytimeCallback m_callback = nullptr;

 private:
  LONG OnEnd();
  void OnOpen(DWORD parameter, void* object);
  void OnClose();
  void OnPlay(DWORD parameter);
  void OnStop(DWORD parameter);
  void OnVolume(DWORD parameter);
  void StartRamp(DWORD from, DWORD to, DWORD duration);
  void RequestStop();
  void ApplyVolume();
};

class CAtAnytimeOV2 : public CAtAnytimeOV_Core {
 public:
  static constexpr DWORD kQueueSize = 5;
  struct QueueEntry {
    DWORD code = 0;  // 0: free
    DWORD parameter = 0;
    void* object = nullptr;
  };

  CAtAnytimeOV2();
  // Ends a thread that still runs (end command, then waits for it).
  ~CAtAnytimeOV2() override;

  // Creates the command event and starts the thread. 0, or the HRESULT of
  // the failure (E_FAIL when the thread cannot start).
  HRESULT Start(AtAnytimeCallback callback, void* userData, DWORD userValue);
  // 0 when queued or merged into the newest pending entry, 1 when refused.
  DWORD PostCommand(DWORD code, DWORD parameter, void* object);
  bool IsStarted() const { return m_thread != nullptr; }
  // The entry at a queue position (tests).
  QueueEntry GetQueueEntry(DWORD index);

  LONG ThreadBody() override;

  // Player threads running now, in the whole process (tests).
  static LONG GetRunningThreadCount();

 private:
  QueueEntry TakeCommand();
  static DWORD ThreadProc(LPVOID self);

  CRITICAL_SECTION m_queueLock;
  DWORD m_writeIndex = 0;
  DWORD m_readIndex = 0;
  QueueEntry m_queue[kQueueSize];
  HANDLE m_commandEvent = nullptr;
  HANDLE m_commandEventCopy = nullptr;
  DWORD m_threadId = 0;
};

// The player a sound-manager channel owns.
class CAppAtAnytimeOV : public CAtAnytimeOV2 {
 public:
  ~CAppAtAnytimeOV() override = default;
};
