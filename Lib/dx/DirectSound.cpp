/*
 * Owns the process-wide DirectSound object, the lock around it and the primary buffer.
 * DirectSoundOpen must succeed before CreateDsBuffer can make buffers, and the lock functions do
 * nothing until it has set up the critical section. Failures are logged where they occur and come
 * back as false.
 */
#include "Lib/dx/DirectSound.h"

#include "msacm/MsAcm.h"
#include "win32/Win32Sync.h"

CPrimaryBuffer g_PrimaryBuffer;

namespace {

IDirectSound8* g_directSound = nullptr;
CRITICAL_SECTION g_directSoundLock;
bool g_lockInitialised = false;

// CD quality (176400 bytes per second, block align 4): the mix rate of every
// secondary buffer.
WAVEFORMATEX PrimaryFormat() { return MakePcm16Format(2, 44100); }

}  // namespace

bool DirectSoundOpen(HWND window) {
  if (g_directSound) return true;
  HRESULT hr = DirectSoundCreate8(nullptr, &g_directSound, nullptr);
  if (FAILED(hr)) {
    g_directSound = nullptr;
    LOG_DS_ERROR(hr);
    return false;
  }
  // The lock lives as long as the object, so that an object kept after a
  // failed level is never used without it.
  InitializeCriticalSection(&g_directSoundLock);
  g_lockInitialised = true;
  // Priority level is what allows the primary buffer's format to be changed, as
  // CPrimaryBuffer::SetFormat does.
  hr = g_directSound->SetCooperativeLevel(window, DSSCL_PRIORITY);
  if (FAILED(hr)) {
    LOG_DS_ERROR(hr);
    return false;
  }
  return true;
}

// The lock is deleted after the object, so no other thread may still be inside it or about to
// enter. Calling this twice is harmless, because both globals are reset.
void DirectSoundClose() {
  if (g_directSound) {
    g_directSound->Release();
    g_directSound = nullptr;
  }
  if (g_lockInitialised) {
    DeleteCriticalSection(&g_directSoundLock);
    g_lockInitialised = false;
  }
}

IDirectSound8* GetDirectSound() { return g_directSound; }

void DirectSoundLock() {
  if (g_lockInitialised) EnterCriticalSection(&g_directSoundLock);
}

void DirectSoundUnlock() {
  if (g_lockInitialised) LeaveCriticalSection(&g_directSoundLock);
}

bool CreateDsBuffer(IDirectSoundBuffer** buffer, DWORD size, WAVEFORMATEX* format, DWORD flags) {
  if (!g_directSound) {
    LOG_DS_ERROR(DSERR_UNINITIALIZED);
    return false;
  }
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = flags;
  // Secondary buffers are mixed in software and, with global focus, stay audible when another
  // program's window is in front.
  if (!(flags & DSBCAPS_PRIMARYBUFFER)) desc.dwFlags |= DSBCAPS_LOCSOFTWARE | DSBCAPS_GLOBALFOCUS;
  desc.dwBufferBytes = size;
  desc.lpwfxFormat = format;
  DirectSoundLock();
  const HRESULT hr = g_directSound->CreateSoundBuffer(&desc, buffer, nullptr);
  DirectSoundUnlock();
  if (FAILED(hr)) {
    LOG_DS_ERROR(hr);
    return false;
  }
  return true;
}

HRESULT LogDirectSoundError(const SourceLocation* location, HRESULT hr) {
  if (FAILED(hr)) LogHResultError(location, hr);
  return hr;
}

CPrimaryBuffer::~CPrimaryBuffer() { Release(); }

bool CPrimaryBuffer::Create() {
  // DirectSound requires size 0 and no format for a primary buffer; SetFormat chooses the format
  // afterwards.
  return CreateDsBuffer(&m_buffer, 0, nullptr, DSBCAPS_PRIMARYBUFFER);
}

bool CPrimaryBuffer::SetFormat() {
  if (!m_buffer) return false;
  WAVEFORMATEX format = PrimaryFormat();
  const HRESULT hr = m_buffer->SetFormat(&format);
  if (FAILED(hr)) {
    LOG_DS_ERROR(hr);
    return false;
  }
  return true;
}

void CPrimaryBuffer::Release() {
  if (m_buffer) {
    m_buffer->Release();
    m_buffer = nullptr;
  }
}

DWORD CountAcmCodecs() {
  DWORD count = 0;
  // A failed query counts as no codecs, so callers cannot tell the two apart.
  if (acmMetrics(nullptr, ACM_METRIC_COUNT_CODECS, &count) != MMSYSERR_NOERROR) return 0;
  return count;
}
