// The program's one DirectSound object, opened for the main window with the
// priority level, the lock that serialises calls on it from the sound
// threads, the primary buffer set to CD quality, the buffer-creation call
// every wave uses, the DirectSound error logger and the codec count.
#pragma once

#include "Lib/app/Log.h"
#include "dsound/DSound.h"
#include "win32/Win32Types.h"

// True at once when the object exists. Otherwise creates it for the default
// device and sets the priority level for the window; a failure is logged and
// gives false (an object whose level could not be set stays until
// DirectSoundClose).
bool DirectSoundOpen(HWND window);
// Releases the object and deletes the lock.
void DirectSoundClose();
// The object, null when closed.
IDirectSound8* GetDirectSound();

// The global DirectSound lock; taken before any wave's own lock.
void DirectSoundLock();
void DirectSoundUnlock();

// Creates a buffer on the object under the global lock. Flags without
// DSBCAPS_PRIMARYBUFFER get DSBCAPS_LOCSOFTWARE | DSBCAPS_GLOBALFOCUS added.
// A failure is logged and gives false.
bool CreateDsBuffer(IDirectSoundBuffer** buffer, DWORD size, WAVEFORMATEX* format, DWORD flags);

// Logs a failed hr with its DirectX text at the location; returns hr
// unchanged. A success logs nothing.
HRESULT LogDirectSoundError(const SourceLocation* location, HRESULT hr);
#define LOG_DS_ERROR(hr) ::LogDirectSoundError(KP_HERE, (hr))

// The primary buffer (44100 Hz, 2 channels, 16 bits), made and released on
// the main thread at start-up and shut-down.
class CPrimaryBuffer {
 public:
  CPrimaryBuffer() = default;
  ~CPrimaryBuffer();
  CPrimaryBuffer(const CPrimaryBuffer&) = delete;
  CPrimaryBuffer& operator=(const CPrimaryBuffer&) = delete;

  bool Create();
  bool SetFormat();
  void Release();
  IDirectSoundBuffer* Get() const { return m_buffer; }

 private:
  IDirectSoundBuffer* m_buffer = nullptr;
};

extern CPrimaryBuffer g_PrimaryBuffer;

// The number of installed audio codecs (0 when the count cannot be had).
DWORD CountAcmCodecs();
