/*
 * Wraps one DirectSound buffer and its optional notify interface for use by more than one thread:
 * a call takes the wave's critical section, tests the buffer pointer and then uses the buffer.
 * CreateBuffer or Duplicate supplies the buffer, the play, volume and pan calls act on it, and
 * Release drops it, after which they find a null pointer. Where the global DirectSound lock is
 * needed too, it comes before a wave's lock, since two threads taking them in opposite orders
 * could deadlock.
 */
#include "Lib/dx/Wave2.h"

#include "Lib/app/Guard.h"
#include "Lib/app/LockScope.h"
#include "Lib/app/Log.h"
#include "Lib/dx/DirectSound.h"

namespace {
std::atomic<DWORD> g_nextWaveId{0};

// What f returns, run under the wave's lock.
template <class F>
auto Locked(CWave2Values& wave, F f) {
  // The lock ends with this function, so callers log a failed result after the wave is free again.
  CLockScope<CWave2Values> lock(wave);
  return f();
}
}  // namespace

// --- CWave2Values ------------------------------------------------------------------

CWave2Values::CWave2Values() : m_id(g_nextWaveId++), m_lockFlag(1) {
  InitializeCriticalSection(&m_lock);
}

CWave2Values::~CWave2Values() { DeleteCriticalSection(&m_lock); }

void CWave2Values::EnterLock() {
  // The flag must not change while the lock is held, or enter and leave would no longer pair up.
  if (m_lockFlag) EnterCriticalSection(&m_lock);
}

void CWave2Values::LeaveLock() {
  if (m_lockFlag) LeaveCriticalSection(&m_lock);
}

// --- CWave2 ------------------------------------------------------------------------

CWave2::~CWave2() {
  // Overrides of derived classes no longer run at this point, so a derived class has to free its
  // own parts in its own destructor.
  CWave2::Release();
  if (m_thread) CloseHandle(m_thread);
}

void CWave2::Release() {
  CLockScope<CWave2Values> lock(*this);
  if (m_lpdsn) {
    m_lpdsn->Release();
    m_lpdsn = nullptr;
  }
  if (m_lpdsb) {
    m_lpdsb->Release();
    m_lpdsb = nullptr;
  }
}

bool CWave2::CreateBuffer(WAVEFORMATEX* format, bool notify) {
  // The global lock is taken before a wave's own lock, so the buffer is made
  // first and only then kept under the wave's lock.
  IDirectSoundBuffer* buffer = nullptr;
  if (!CreateDsBuffer(&buffer, static_cast<DWORD>(m_bufferSize), format, kNotifyFlags))
    return false;
  CLockScope<CWave2Values> lock(*this);
  m_lpdsb = buffer;
  if (notify) {
    const HRESULT hr =
        m_lpdsb->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&m_lpdsn));
    if (FAILED(hr)) {
      LOG_DS_ERROR(hr);
      m_lpdsn = nullptr;
      m_lpdsb->Release();
      m_lpdsb = nullptr;
      return false;
    }
  }
  return true;
}

bool CWave2::Duplicate(CWave2* source) {
  if (!source || !source->m_lpdsb) return false;
  IDirectSound8* sound = GetDirectSound();
  KP_FAIL_IF(!sound, false);
  HRESULT hr;
  {
    // The global lock first, then the source's, then this wave's.
    DirectSoundLock();
    CLockScope<CWave2Values> sourceLock(*source);
    CLockScope<CWave2Values> lock(*this);
    hr = sound->DuplicateSoundBuffer(source->m_lpdsb, &m_lpdsb);
    if (FAILED(hr)) m_lpdsb = nullptr;
  }
  DirectSoundUnlock();
  if (FAILED(hr)) {
    LOG_DS_ERROR(hr);
    return false;
  }
  return true;
}

bool CWave2::SetVolume(LONG volume) {
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return false;
  // A wave without a buffer counts as success here, while SetPan and PlayOnce return false for it.
  const HRESULT hr = Locked(*this, [&] { return m_lpdsb ? m_lpdsb->SetVolume(volume) : DS_OK; });
  return SUCCEEDED(LOG_DS_ERROR(hr));
}

LONG CWave2::GetVolume() {
  if (!m_lpdsb) return 1;
  // 1 lies outside the valid range of -10000 to 0, so it cannot be mistaken for a real volume.
  LONG volume = 1;
  const HRESULT hr = Locked(*this, [&] { return m_lpdsb ? m_lpdsb->GetVolume(&volume) : DS_OK; });
  LOG_DS_ERROR(hr);
  return volume;
}

bool CWave2::SetPan(LONG pan) {
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return false;
  bool hasBuffer = false;
  const HRESULT hr = Locked(*this, [&] {
    hasBuffer = m_lpdsb != nullptr;
    return hasBuffer ? m_lpdsb->SetPan(pan) : DS_OK;
  });
  return SUCCEEDED(LOG_DS_ERROR(hr)) && hasBuffer;
}

bool CWave2::PlayOnce() {
  bool hasBuffer = false;
  const HRESULT hr = Locked(*this, [&] {
    hasBuffer = m_lpdsb != nullptr;
    return hasBuffer ? m_lpdsb->Play(0, 0, 0) : DS_OK;
  });
  return SUCCEEDED(LOG_DS_ERROR(hr)) && hasBuffer;
}

bool CWave2::IsPlaying() {
  CLockScope<CWave2Values> lock(*this);
  DWORD status = 0;
  // A failed status query counts as not playing.
  return m_lpdsb && SUCCEEDED(m_lpdsb->GetStatus(&status)) && (status & DSBSTATUS_PLAYING) != 0;
}

void CWave2::StopAndRewind() {
  CLockScope<CWave2Values> lock(*this);
  if (m_lpdsb) {
    m_lpdsb->Stop();
    m_lpdsb->SetCurrentPosition(0);
  }
}

bool CWave2::Stop() {
  const HRESULT hr = Locked(*this, [&] { return m_lpdsb ? m_lpdsb->Stop() : DS_OK; });
  return SUCCEEDED(LOG_DS_ERROR(hr));
}

HRESULT CWave2::GetThreadState(DWORD* state) {
  if (!m_thread) {
    *state = 0;
    return S_OK;
  }
  // A zero timeout only polls: a timeout means the thread still runs, a signalled handle that it
  // has ended.
  const DWORD wait = WaitForSingleObject(m_thread, 0);
  if (wait == WAIT_TIMEOUT) {
    *state = 1;
  } else if (wait == WAIT_OBJECT_0) {
    *state = 2;
  } else {
    return HRESULT_FROM_WIN32(wait);
  }
  return S_OK;
}

bool CWave2::IsThreadRunning() {
  return m_thread && WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT;
}

DWORD CWave2::WaitThread(DWORD milliseconds) {
  // 0 equals WAIT_OBJECT_0, so a wave without a thread looks like one whose thread has ended.
  return m_thread ? WaitForSingleObject(m_thread, milliseconds) : 0;
}
