/*
 * Runs a sound channel on its own thread: commands posted from other threads go through a small
 * ring queue, and the thread turns them into opening, playing, volume ramps, stopping and closing.
 * ThreadBody waits on the stop event, the segment event and the command event, and hands each to
 * its handler; a handler that returns non-zero ends the loop. Progress is kept in m_flags, which
 * the handlers change on the player's thread. Stopping has two steps: RequestStop asks the buffer
 * to stop, and OnBufferStopped later clears the flags and does a close or end that was waiting for
 * it.
 */
#include "Lib/dx/AtAnytimeOV.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Lib/app/Log.h"
#include "Lib/dx/DirectSound.h"
#include "win32/Win32Com.h"
#include "win32/Win32Error.h"
#include "win32/Win32Time.h"

namespace {

constexpr DWORD kMaxVolumeIndex = 255;

CAtAnytimeOV_Core::Clock g_clock = nullptr;
// Raised by the thread that calls Start and lowered by the player's thread, so it has to be
// atomic.
std::atomic<LONG> g_runningThreads{0};

DWORD Now() { return g_clock ? g_clock() : timeGetTime(); }

struct VolumeTable {
  LONG entries[kMaxVolumeIndex + 1];
  VolumeTable() {
    // Index 0 is set apart because log10(0) is minus infinity. For example, index 128 gives 4000 x
    // log10(128 / 255) = -1197.3, stored as -1197, and index 255 gives 0, full volume.
    entries[0] = DSBVOLUME_MIN;
    for (DWORD v = 1; v <= kMaxVolumeIndex; ++v)
      entries[v] = static_cast<LONG>(
          std::floor(4000.0 * std::log10(static_cast<double>(v) / kMaxVolumeIndex) + 0.5));
  }
};

}  // namespace

LONG ChannelVolumeToDecibel(DWORD index) {
  // Built on the first call; C++ makes the initialisation of a local static safe when several
  // threads arrive together.
  static const VolumeTable table;
  return table.entries[index < kMaxVolumeIndex ? index : kMaxVolumeIndex];
}

// --- CAtAnytimeOV_Core ------------------------------------------------------------------

void CAtAnytimeOV_Core::SetClockForTest(Clock clock) { g_clock = clock; }

void CAtAnytimeOV_Core::Release() { ReleaseSound(); }

HRESULT CAtAnytimeOV_Core::SetChannelNotifications() {
  DSBPOSITIONNOTIFY positions[kSegments + 1];
  DWORD count = 0;
  positions[count++] = {DSBPN_OFFSETSTOP, m_events[0]};
  // Each position is the last byte of a segment: with a segment length of 1000 they are 999, 1999
  // and so on. All share event 1, so the handler learns that a segment ended but not which one; it
  // counts them instead.
  if (!m_wholeBuffer)
    for (DWORD k = 1; k <= kSegments; ++k)
      positions[count++] = {k * m_segmentLength - 1, m_events[1]};
  EnterLock();
  const HRESULT hr =
      m_lpdsn ? m_lpdsn->SetNotificationPositions(count, positions) : DSERR_UNINITIALIZED;
  LeaveLock();
  if (FAILED(hr)) {
    LOG_DS_ERROR(hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  return S_OK;
}

HRESULT CAtAnytimeOV_Core::StartBuffer() {
  // A streamed sound plays its buffer as a ring that is refilled behind the play position, so the
  // buffer must loop even when the sound does not. Its end is found by counting segments in
  // OnSegmentFinished.
  const DWORD flags = m_wholeBuffer && !m_loop ? 0 : DSBPLAY_LOOPING;
  EnterLock();
  const HRESULT hr = m_lpdsb ? m_lpdsb->Play(0, 0, flags) : DSERR_UNINITIALIZED;
  LeaveLock();
  if (FAILED(hr)) {
    LOG_DS_ERROR(hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  return S_OK;
}

LONG CAtAnytimeOV_Core::Report(DWORD event, DWORD argument1, void* argument2) {
  return m_callback ? m_callback(this, event, argument1, argument2, m_userData, m_userValue) : 0;
}

LONG CAtAnytimeOV_Core::RunCommand(DWORD code, DWORD parameter, void* object) {
  switch (code) {
    case AAOV_CMD_PING:
      if (parameter != 0) Report(AAOV_EVENT_STARTED);
      return 0;
    case AAOV_CMD_END: return OnEnd();
    case AAOV_CMD_OPEN: OnOpen(parameter, object); return 0;
    case AAOV_CMD_CLOSE: OnClose(); return 0;
    case AAOV_CMD_PLAY: OnPlay(parameter); return 0;
    case AAOV_CMD_STOP: OnStop(parameter); return 0;
    case AAOV_CMD_VOLUME: OnVolume(parameter); return 0;
    default:  // an empty queue gives 0
      return 0;
  }
}

// Stops the buffer once per playback: the flag swallows repeated requests until OnBufferStopped
// clears it. FLAG_PLAYING stays set here, because the rest of the work waits for the stop
// notification.
void CAtAnytimeOV_Core::RequestStop() {
  if (m_flags & FLAG_STOP_REQUESTED) return;
  m_flags |= FLAG_STOP_REQUESTED;
  Stop();
}

void CAtAnytimeOV_Core::ApplyVolume() { SetVolume(ChannelVolumeToDecibel(m_volumeIndex)); }

void CAtAnytimeOV_Core::StartRamp(DWORD from, DWORD to, DWORD duration) {
  m_rampStart = Now();
  m_rampDuration = duration;
  m_rampFrom = from;
  m_rampTo = to;
  m_flags |= FLAG_RAMP_RUNNING;
}

// Returns 1 when nothing plays, which ends the thread at once. While playing it returns 0, and
// OnBufferStopped ends the thread when it sees FLAG_END_REQUESTED. A second end command does
// nothing.
LONG CAtAnytimeOV_Core::OnEnd() {
  if (m_flags & FLAG_END_REQUESTED) return 0;
  m_flags |= FLAG_END_REQUESTED;
  if (m_flags & FLAG_PLAYING) {
    RequestStop();  // the thread ends at the stop
    return 0;
  }
  ReleaseStream();
  Report(AAOV_EVENT_THREAD_ENDING);
  return 1;
}

void CAtAnytimeOV_Core::OnOpen(DWORD parameter, void* object) {
  if (m_flags & FLAG_OPEN) return;
  // The callback does the actual opening. If it returns a negative value, whatever it had already
  // set up is freed before the failure is reported, and FLAG_OPEN stays clear, so a later open
  // command can try again.
  if (Report(AAOV_EVENT_OPEN_NOW, parameter, object) < 0) {
    ReleaseStream();
    Report(AAOV_EVENT_OPEN_FAILED, parameter, object);
    return;
  }
  m_flags |= FLAG_OPEN;
  Report(AAOV_EVENT_OPENED, parameter, object);
}

void CAtAnytimeOV_Core::OnClose() {
  if (!(m_flags & FLAG_OPEN)) return;
  if (m_flags & FLAG_PLAYING) {
    RequestStop();
    // OnBufferStopped sees this flag and then releases the stream and reports the close; releasing
    // here would free the buffer before its stop was handled.
    m_flags |= FLAG_CLOSE_PENDING;
    return;
  }
  ReleaseStream();
  m_flags &= ~FLAG_OPEN;
  Report(AAOV_EVENT_CLOSED);
}

// Ignored unless the sound is open and not yet playing. For example, parameter 0x01FF01F4 means
// restart (1), volume index 255 (0xFF) and a fade-in of 500 ms (0x01F4).
void CAtAnytimeOV_Core::OnPlay(DWORD parameter) {
  if (!(m_flags & FLAG_OPEN) || (m_flags & FLAG_PLAYING)) return;
  if ((parameter >> 24) == 1) {  // again from the first sample
    if (m_vfOpen) ov_pcm_seek(&m_vf, 0);
    // The cursor and both segment counts go back together with the decoder; old counts would make
    // OnSegmentFinished find the end of the sound at the wrong time. Prefill then loads the buffer
    // from the start before it plays.
    m_writeCursor = 0;
    m_segmentsFilled = 0;
    m_segmentsPlayed = 0;
    EnterLock();
    if (m_lpdsb) m_lpdsb->SetCurrentPosition(0);
    LeaveLock();
    if (Prefill() < 0) LOG_ERROR_HERE();
  }
  const DWORD target = (parameter >> 16) & 0xFF;
  const DWORD fadeIn = parameter & 0xFFFF;
  if (fadeIn != 0) {
    // The volume is set to silence before the buffer starts, so no loud first moment is heard
    // ahead of the fade.
    m_volumeIndex = 0;
    StartRamp(0, target, fadeIn);
  } else {
    m_volumeIndex = target;
  }
  ApplyVolume();
  if (FAILED(StartBuffer())) {
    // Without a playing buffer the ramp has nothing to act on, so it is dropped.
    m_flags &= ~FLAG_RAMP_RUNNING;
    return;
  }
  m_flags |= FLAG_PLAYING;
  Report(AAOV_EVENT_PLAYING);
}

void CAtAnytimeOV_Core::OnStop(DWORD parameter) {
  if (!(m_flags & FLAG_PLAYING) || (m_flags & (FLAG_END_REQUESTED | FLAG_CLOSE_PENDING))) return;
  const DWORD time = parameter & 0xFFFF;
  if (time == 0) {
    RequestStop();
    return;
  }
  if (m_flags & FLAG_FADING_OUT) {
    // Only a fade that ends sooner than the running one replaces it.
    const DWORD elapsed = Now() - m_rampStart;
    // With a 1000 ms fade that has run for 400 ms, 600 ms remain: a new time of 600 is ignored,
    // while 300 starts a shorter fade from the volume reached so far.
    if (elapsed >= m_rampDuration || time >= m_rampDuration - elapsed) return;
  }
  StartRamp(m_volumeIndex, 0, time);
  m_flags |= FLAG_FADING_OUT;
}

void CAtAnytimeOV_Core::OnVolume(DWORD parameter) {
  if (!(m_flags & FLAG_PLAYING) || (m_flags & FLAG_FADING_OUT)) return;
  const DWORD time = parameter & 0xFFFF;
  // Indices above the table are its last entry.
  const DWORD target = std::min<DWORD>(parameter >> 16, kMaxVolumeIndex);
  if (time != 0) {
    StartRamp(m_volumeIndex, target, time);
    m_flags |= FLAG_VOLUME_RAMP;
    return;
  }
  m_volumeIndex = target;
  ApplyVolume();
}

// Sets the volume for the present moment by linear interpolation. From 200 to 0 over 1000 ms,
// after 250 ms: 200 + (-200 x 250) / 1000 = 150. The callers of StartRamp pass a non-zero
// duration, which the division needs.
void CAtAnytimeOV_Core::StepRamp() {
  // Unsigned subtraction keeps the elapsed time right when the millisecond clock wraps past zero.
  DWORD elapsed = Now() - m_rampStart;
  const bool ended = elapsed >= m_rampDuration;
  if (ended) {
    m_flags &= ~FLAG_RAMP_RUNNING;
    // Capping the time makes the last step land exactly on the target, however late it comes.
    elapsed = m_rampDuration;
  }
  const LONG from = static_cast<LONG>(m_rampFrom);
  const LONG to = static_cast<LONG>(m_rampTo);
  m_volumeIndex = static_cast<DWORD>(from + (to - from) * static_cast<LONG>(elapsed) /
                                                static_cast<LONG>(m_rampDuration));
  ApplyVolume();
  if (!ended) return;
  if (m_flags & FLAG_FADING_OUT) {
    // A fade-out that overtakes a volume ramp cancels that ramp's completion event.
    m_flags &= ~FLAG_VOLUME_RAMP;
    RequestStop();
  } else if (m_flags & FLAG_VOLUME_RAMP) {
    m_flags &= ~FLAG_VOLUME_RAMP;
    Report(AAOV_EVENT_VOLUME_DONE);
  }
}

LONG CAtAnytimeOV_Core::OnBufferStopped() {
  if (!(m_flags & FLAG_PLAYING)) return 0;  // a stop we did not play into
  // The playback flags are cleared before any report, so a callback that calls PlayNow from the
  // stopped event gets past the check in OnPlay if the sound is still open.
  m_flags &= ~(FLAG_RAMP_RUNNING | FLAG_STOP_REQUESTED | FLAG_VOLUME_RAMP | FLAG_FADING_OUT |
               FLAG_PLAYING);
  bool closed = false;
  bool end = false;
  if (m_flags & (FLAG_END_REQUESTED | FLAG_CLOSE_ON_STOP | FLAG_END_ON_STOP | FLAG_CLOSE_PENDING)) {
    ReleaseStream();
    closed = (m_flags & FLAG_OPEN) != 0;
    m_flags &= ~(FLAG_CLOSE_ON_STOP | FLAG_CLOSE_PENDING | FLAG_OPEN);
    end = (m_flags & (FLAG_END_REQUESTED | FLAG_END_ON_STOP)) != 0;
  }
  Report(AAOV_EVENT_STOPPED);
  if (closed) Report(AAOV_EVENT_CLOSED);
  if (end) Report(AAOV_EVENT_THREAD_ENDING);
  return end ? 1 : 0;
}

void CAtAnytimeOV_Core::OnSegmentFinished() {
  // A segment event left over from before a stop has nothing to refill.
  if (!(m_flags & FLAG_PLAYING) || !m_lpdsb || m_wholeBuffer || !m_decodeBuffer) return;
  ++m_segmentsPlayed;
  // With 7 segments filled, the seventh finished one means the last sound has been heard; a
  // looping sound has no such end.
  if (m_segmentsPlayed >= m_segmentsFilled && !m_loop) RequestStop();  // the last sound was heard
  RefillSegment();
}

// Does at once what OnEnd and OnBufferStopped do in two steps, because the loop ends here and will
// not receive the stop notification. The events still come in the order stopped, closed, ending.
LONG CAtAnytimeOV_Core::EndNow() {
  m_flags |= FLAG_END_REQUESTED;
  if (m_flags & FLAG_PLAYING) {
    Stop();
    m_flags &= ~(FLAG_RAMP_RUNNING | FLAG_STOP_REQUESTED | FLAG_VOLUME_RAMP | FLAG_FADING_OUT |
                 FLAG_PLAYING);
    Report(AAOV_EVENT_STOPPED);
  }
  ReleaseStream();
  if (m_flags & FLAG_OPEN) {
    m_flags &= ~(FLAG_OPEN | FLAG_CLOSE_ON_STOP | FLAG_CLOSE_PENDING);
    Report(AAOV_EVENT_CLOSED);
  }
  Report(AAOV_EVENT_THREAD_ENDING);
  return 1;
}

// --- CAtAnytimeOV2 ------------------------------------------------------------------------

CAtAnytimeOV2::CAtAnytimeOV2() { InitializeCriticalSection(&m_queueLock); }

CAtAnytimeOV2::~CAtAnytimeOV2() {
  if (IsThreadRunning()) {
    // A full queue can refuse the end command, so it is posted again about every millisecond until
    // it is accepted or the thread has ended. The handles and the lock go only after the thread,
    // which uses them.
    while (PostCommand(AAOV_CMD_END, 0, nullptr) != 0 && WaitThread(1) == WAIT_TIMEOUT) {
    }
    WaitThread(INFINITE);
  }
  if (m_commandEventCopy) CloseHandle(m_commandEventCopy);
  if (m_commandEvent) CloseHandle(m_commandEvent);
  DeleteCriticalSection(&m_queueLock);
}

LONG CAtAnytimeOV2::GetRunningThreadCount() { return g_runningThreads.load(); }

HRESULT CAtAnytimeOV2::Start(AtAnytimeCallback callback, void* userData, DWORD userValue) {
  // Manual reset, since one signal may stand for several queued commands; TakeCommand resets it
  // when the queue is empty.
  m_commandEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!m_commandEvent)
    return LogHResult(HRESULT_FROM_WIN32(GetLastError()), KP_HERE, LOG_LEVEL_ERROR, "error");
  if (!DuplicateHandle(GetCurrentProcess(), m_commandEvent, GetCurrentProcess(),
                       &m_commandEventCopy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    CloseHandle(m_commandEvent);
    m_commandEvent = nullptr;
    m_commandEventCopy = nullptr;
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  m_callback = callback;
  m_userData = userData;
  m_userValue = userValue;
  if (m_thread) CloseHandle(m_thread);
  // Counted before the thread exists, because a short-lived thread could lower the count before
  // CreateThread returns.
  ++g_runningThreads;
  m_thread = CreateThread(nullptr, 0, &CAtAnytimeOV2::ThreadProc, this, 0, &m_threadId);
  if (!m_thread) {
    --g_runningThreads;
    return LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  return S_OK;
}

DWORD CAtAnytimeOV2::PostCommand(DWORD code, DWORD parameter, void* object) {
  EnterCriticalSection(&m_queueLock);
  DWORD result = 0;
  // A used slot at the write position means the ring has come round and all entries are taken.
  QueueEntry& slot = m_queue[m_writeIndex];
  if (slot.code == 0) {
    slot = {code, parameter, object};
    m_writeIndex = (m_writeIndex + 1) % kQueueSize;
    if (m_commandEvent) SetEvent(m_commandEvent);
  } else {
    // Full: only a stop or a volume change merges into the newest pending one.
    QueueEntry& newest = m_queue[(m_writeIndex + kQueueSize - 1) % kQueueSize];
    if (newest.code != code) {
      result = 1;
    } else if (code == AAOV_CMD_STOP) {
      // The shorter fade-out wins: pending 800 ms and new 200 ms leave 200, and a time of 0 beats
      // both.
      if ((parameter & 0xFFFF) < (newest.parameter & 0xFFFF))
        newest.parameter = (newest.parameter & 0xFFFF0000u) | (parameter & 0xFFFF);
    } else if (code == AAOV_CMD_VOLUME) {
      newest.parameter = parameter;
      newest.object = object;
    } else {
      result = 1;
    }
  }
  LeaveCriticalSection(&m_queueLock);
  return result;
}

CAtAnytimeOV2::QueueEntry CAtAnytimeOV2::GetQueueEntry(DWORD index) {
  EnterCriticalSection(&m_queueLock);
  const QueueEntry entry = m_queue[index % kQueueSize];
  LeaveCriticalSection(&m_queueLock);
  return entry;
}

// Returns an entry with code 0 when the queue is empty, and then leaves the read position alone.
// Resetting the event under the same lock as PostCommand's SetEvent means a command added
// meanwhile cannot lose its signal.
CAtAnytimeOV2::QueueEntry CAtAnytimeOV2::TakeCommand() {
  EnterCriticalSection(&m_queueLock);
  QueueEntry entry = m_queue[m_readIndex];
  m_queue[m_readIndex].code = 0;
  if (entry.code != 0) m_readIndex = (m_readIndex + 1) % kQueueSize;
  if (m_queue[m_readIndex].code == 0) ResetEvent(m_commandEvent);
  LeaveCriticalSection(&m_queueLock);
  return entry;
}

DWORD CAtAnytimeOV2::ThreadProc(LPVOID self) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const LONG result = static_cast<CAtAnytimeOV2*>(self)->ThreadBody();
  // Only a successful CoInitializeEx may be balanced by CoUninitialize.
  if (SUCCEEDED(com)) CoUninitialize();
  --g_runningThreads;
  return static_cast<DWORD>(result);
}

LONG CAtAnytimeOV2::ThreadBody() {
  m_events[0] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_events[1] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  LONG result = 0;
  if (!m_events[0] || !m_events[1]) {
    LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error");
    result = EndNow();
  } else {
    Report(AAOV_EVENT_STARTED);
  }
  while (result == 0) {
    // When several handles are signalled the lowest index wins, so a stop is handled before a
    // finished segment, and both before a new command.
    const HANDLE handles[3] = {m_events[0], m_events[1], m_commandEventCopy};
    const DWORD wait =
        WaitForMultipleObjects(3, handles, FALSE, IsRamping() ? kRampPollMs : INFINITE);
    if (wait == WAIT_OBJECT_0) {
      result = OnBufferStopped();
    } else if (wait == WAIT_OBJECT_0 + 1) {
      OnSegmentFinished();
    } else if (wait == WAIT_TIMEOUT) {
      if (IsRamping()) StepRamp();
    } else if (wait == WAIT_OBJECT_0 + 2) {
      const QueueEntry entry = TakeCommand();
      result = RunCommand(entry.code, entry.parameter, entry.object);
    } else {
      LogHResult(HRESULT_FROM_WIN32(GetLastError()), KP_HERE, LOG_LEVEL_ERROR, "error");
      result = EndNow();
    }
  }
  CloseEvents();
  return result;
}
