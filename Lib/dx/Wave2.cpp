#include "Lib/dx/Wave2.h"

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/dx/DirectSound.h"

namespace {
std::atomic<DWORD> g_nextWaveId{0};
}  // namespace

// --- CWave2Values ------------------------------------------------------------------

CWave2Values::CWave2Values() : m_id(g_nextWaveId++), m_lockFlag(1) {
  InitializeCriticalSection(&m_lock);
}

CWave2Values::~CWave2Values() { DeleteCriticalSection(&m_lock); }

void CWave2Values::EnterLock() {
  if (m_lockFlag) EnterCriticalSection(&m_lock);
}

void CWave2Values::LeaveLock() {
  if (m_lockFlag) LeaveCriticalSection(&m_lock);
}

// --- CWave2 ------------------------------------------------------------------------

CWave2::~CWave2() {
  CWave2::Release();
  if (m_thread) CloseHandle(m_thread);
}

void CWave2::Release() {
  EnterLock();
  if (m_lpdsn) {
    m_lpdsn->Release();
    m_lpdsn = nullptr;
  }
  if (m_lpdsb) {
    m_lpdsb->Release();
    m_lpdsb = nullptr;
  }
  LeaveLock();
}

bool CWave2::CreateBuffer(WAVEFORMATEX* format, bool notify) {
  // The global lock is taken before a wave's own lock, so the buffer is made
  // first and only then kept under the wave's lock.
  IDirectSoundBuffer* buffer = nullptr;
  if (!CreateDsBuffer(&buffer, static_cast<DWORD>(m_bufferSize), format, kNotifyFlags)) return false;
  bool ok = true;
  EnterLock();
  m_lpdsb = buffer;
  if (notify) {
    const HRESULT hr = m_lpdsb->QueryInterface(IID_IDirectSoundNotify,
                                               reinterpret_cast<void**>(&m_lpdsn));
    if (FAILED(hr)) {
      LOG_DS_ERROR(hr);
      m_lpdsn = nullptr;
      m_lpdsb->Release();
      m_lpdsb = nullptr;
      ok = false;
    }
  }
  LeaveLock();
  return ok;
}

bool CWave2::Duplicate(CWave2* source) {
  if (!source || !source->m_lpdsb) return false;
  IDirectSound8* sound = GetDirectSound();
  KP_FAIL_IF(!sound, false);
  DirectSoundLock();
  source->EnterLock();
  EnterLock();
  const HRESULT hr = sound->DuplicateSoundBuffer(source->m_lpdsb, &m_lpdsb);
  if (FAILED(hr)) m_lpdsb = nullptr;
  LeaveLock();
  source->LeaveLock();
  DirectSoundUnlock();
  if (FAILED(hr)) {
    LOG_DS_ERROR(hr);
    return false;
  }
  return true;
}

bool CWave2::SetVolume(LONG volume) {
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return false;
  EnterLock();
  const HRESULT hr = m_lpdsb ? m_lpdsb->SetVolume(volume) : DS_OK;
  LeaveLock();
  return SUCCEEDED(LOG_DS_ERROR(hr));
}

LONG CWave2::GetVolume() {
  if (!m_lpdsb) return 1;
  LONG volume = 1;
  EnterLock();
  const HRESULT hr = m_lpdsb ? m_lpdsb->GetVolume(&volume) : DS_OK;
  LeaveLock();
  LOG_DS_ERROR(hr);
  return volume;
}

bool CWave2::SetPan(LONG pan) {
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return false;
  EnterLock();
  const bool hasBuffer = m_lpdsb != nullptr;
  const HRESULT hr = hasBuffer ? m_lpdsb->SetPan(pan) : DS_OK;
  LeaveLock();
  return SUCCEEDED(LOG_DS_ERROR(hr)) && hasBuffer;
}

bool CWave2::PlayOnce() {
  EnterLock();
  const bool hasBuffer = m_lpdsb != nullptr;
  const HRESULT hr = hasBuffer ? m_lpdsb->Play(0, 0, 0) : DS_OK;
  LeaveLock();
  return SUCCEEDED(LOG_DS_ERROR(hr)) && hasBuffer;
}

bool CWave2::IsPlaying() {
  EnterLock();
  DWORD status = 0;
  const bool playing = m_lpdsb && SUCCEEDED(m_lpdsb->GetStatus(&status)) &&
                       (status & DSBSTATUS_PLAYING) != 0;
  LeaveLock();
  return playing;
}

void CWave2::StopAndRewind() {
  EnterLock();
  if (m_lpdsb) {
    m_lpdsb->Stop();
    m_lpdsb->SetCurrentPosition(0);
  }
  LeaveLock();
}

bool CWave2::Stop() {
  EnterLock();
  const HRESULT hr = m_lpdsb ? m_lpdsb->Stop() : DS_OK;
  LeaveLock();
  return SUCCEEDED(LOG_DS_ERROR(hr));
}

HRESULT CWave2::GetThreadState(DWORD* state) {
  if (!m_thread) {
    *state = 0;
    return S_OK;
  }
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
  return m_thread ? WaitForSingleObject(m_thread, milliseconds) : 0;
}
