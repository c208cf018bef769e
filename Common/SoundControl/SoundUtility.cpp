/*
 * Converts volumes and voice ids by plain arithmetic, and starts a bank entry on a caller's stream
 * after ending what that stream was playing.
 */
#include "Common/SoundControl/SoundUtility.h"

#include <cmath>

#include "Common/SoundControl/SoundStartup.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "dialogs/CommonControls.h"

namespace {
constexpr DWORD kVoiceNumbers = 100000;
}  // namespace

LONG VolumeToDecibel(LONG volume) {
  if (volume <= 0) return DSBVOLUME_MIN;
  if (volume >= 255) return DSBVOLUME_MAX;
  // 128 gives 4000 × log10(128 / 255) = -1197, and DecibelToVolume turns -1197 back into 128. Even
  // volume 1 gives -9626, so only 0 or less reaches the minimum.
  return static_cast<LONG>(4000.0 * std::log10(volume / 255.0));
}

LONG DecibelToVolume(LONG hundredths) {
  if (hundredths <= DSBVOLUME_MIN) return 0;
  if (hundredths >= 0) return 255;
  return static_cast<LONG>(255.0 * std::pow(10.0, hundredths / 4000.0));
}

DWORD GetVoiceNumber(DWORD id) { return id % kVoiceNumbers; }
DWORD GetVoiceCharacter(DWORD id) { return id / kVoiceNumbers; }
DWORD SetVoiceCharacter(DWORD id, DWORD character) {
  // Replaces the character and keeps the voice number: id 300012 with character 5 becomes 500012.
  return id % kVoiceNumbers + character * kVoiceNumbers;
}

void InitVolumeTrackbar(HWND trackbar) {
  SendMessageA(trackbar, TBM_SETRANGEMIN, FALSE, 0);
  SendMessageA(trackbar, TBM_SETRANGEMAX, FALSE, 255);
  SendMessageA(trackbar, TBM_SETPAGESIZE, 0, 51);
  SendMessageA(trackbar, TBM_SETTICFREQ, 43, 0);
}

int PlayWaveFile(COV* stream, const char* bankPath, DWORD index, LONG volume, DWORD loop) {
  if (!SoundAvailable) return 0;
  // The running thread must end before the stream is given another entry.
  if (stream->IsThreadRunning()) {
    stream->Stop();
    stream->WaitThread(INFINITE);
  }
  stream->SetLoop(loop);
  KP_FAIL_IF(stream->Open(bankPath, index) < 0, 1);
  stream->SetVolume(VolumeToDecibel(volume));
  if (stream->Play() < 0) {
    stream->Release();
    LOG_ERROR_HERE();
    return 2;
  }
  return 0;
}
