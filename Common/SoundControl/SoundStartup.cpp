/*
 * Decides whether the run has sound and keeps the answer in SoundAvailable. SoundStartup runs the
 * checks, which open DirectSound and the primary buffer on the way, then either tells the player
 * the reason or starts the looping stream held by GetWarmUpStream. SoundShutdown stops that stream
 * first and closes DirectSound last.
 */
#include "Common/SoundControl/SoundStartup.h"

#include <cstdio>
#include <iterator>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Lib/app/Guard.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/Log.h"
#include "Lib/dx/DirectSound.h"
#include "window/MessageBox.h"
#include "winmm/MMSystem.h"

DWORD SoundAvailable = 0;

namespace {

// The order follows the low bits of the SOUND_FAILURE codes, so a new reason needs its code and
// its text at the same position.
const char* const kFailureReasons[] = {
    "オーディオ圧縮（ADPCM コーデック）がインストールされていない",
    "DirectSound の初期化に失敗しました",
    "ＤＳプライマリーの作成に失敗しました",
    "ＷＡＶＥデバイスがありません",
};

// The first check that fails, or 0 when sound can be played.
DWORD CheckSoundOutput(HWND window) {
  const UINT devices = waveOutGetNumDevs();
  LOG_INFO("Wave out devices : num=%u", devices);
  KP_FAIL_IF(devices < 1, SOUND_FAILURE_NO_WAVE_DEVICE);
  const DWORD codecs = CountAcmCodecs();
  LOG_INFO("ACM driver : num=%u", codecs);
  KP_FAIL_IF(codecs == 0, SOUND_FAILURE_NO_CODEC);
  KP_FAIL_IF(!DirectSoundOpen(window), SOUND_FAILURE_DIRECTSOUND);
  KP_FAIL_IF(!g_PrimaryBuffer.Create(), SOUND_FAILURE_PRIMARY_BUFFER);
  return 0;
}

}  // namespace

const char* GetSoundFailureReasonText(DWORD code) {
  // 0x80000002 becomes index 2, the primary buffer text; an index past the table gives an empty
  // string.
  const DWORD index = code & 0x7FFFFFFFu;
  return index < std::size(kFailureReasons) ? kFailureReasons[index] : "";
}

COV& GetWarmUpStream() {
  static COV stream;
  return stream;
}

bool SoundStartup(HWND window) {
  const DWORD reason = CheckSoundOutput(window);
  if (reason != 0) {
    SoundAvailable = 0;
    const char* text = GetSoundFailureReasonText(reason);
    LOG_ERROR("下記の理由により音の再生を行いません。\n%s", text);
    char message[512];
    std::snprintf(message, sizeof message, "下記の理由により音の再生を行いません。\n%s。", text);
    MessageBoxA(window, message, GetFrameworkName(), MB_ICONINFORMATION);
    return true;
  }
  g_PrimaryBuffer.SetFormat();
  SoundAvailable = 1;

  char path[MAX_PATH * 2];
  std::snprintf(path, sizeof path, "%ssilent.bin", GetHdDataFolder());
  COV& warmUp = GetWarmUpStream();
  warmUp.SetLoop(1);
  if (warmUp.Open(path, 0) < 0)
    LOG_INFO("警告: 無音を開くことが出来ません。\n");
  else if (warmUp.Play() < 0)
    LOG_INFO("警告: 無音を再生できません。\n");

  LOG_INFO("サウンドの再生が可能です。");
  return true;
}

void SoundShutdown() {
  COV& warmUp = GetWarmUpStream();
  if (warmUp.IsThreadRunning()) {
    warmUp.Stop();
    // The stream's thread must have ended before the stream, the primary buffer and DirectSound
    // are released.
    warmUp.WaitThread(INFINITE);
  }
  warmUp.Release();  // a warm-up sound that was opened but could not play
  g_PrimaryBuffer.Release();
  DirectSoundClose();
  SoundAvailable = 0;
}

bool IsSoundStarted() { return SoundAvailable != 0; }
