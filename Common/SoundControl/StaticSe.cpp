#include "Common/SoundControl/StaticSe.h"

#include <cstdio>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/SoundUtility.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Lib/app/Guard.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/Log.h"

namespace {
CWavelistOV* g_staticSe = nullptr;
LONG g_requestedSe = -1;
// Decodes the effects while start-up goes on; every use of them waits for it
// first, so an effect asked for early still plays, only later. One still
// running at exit is waited for.
struct SLoader {
  std::thread thread;
  ~SLoader() {
    if (thread.joinable()) thread.join();
  }
};
SLoader g_loader;

// Decodes each effect of the bank into its list; an entry that fails is
// logged and left silent.
void DecodeStaticSe(CWavelistOV* lists, const std::string& path) {
  for (DWORD i = 0; i < kStaticSeCount; ++i) {
    if (!lists[i].Load(path.c_str(), i)) {
      LOG_ERROR("load failed : static se %u", i);
      lists[i].Unload();
    }
  }
}

// Waits until the effects are decoded (main thread).
void FinishLoading() {
  if (g_loader.thread.joinable()) g_loader.thread.join();
}
}  // namespace

bool LoadStaticSe() {
  if (!SoundAvailable) return true;
  UnloadStaticSe();
  g_staticSe = new (std::nothrow) CWavelistOV[kStaticSeCount];
  KP_FAIL_IF(!g_staticSe, false);
  for (DWORD i = 0; i < kStaticSeCount; ++i) {
    if (!g_staticSe[i].Create(kStaticSeBuffers)) {
      delete[] g_staticSe;
      g_staticSe = nullptr;
      LOG_ERROR_HERE();
      return false;
    }
  }
  char path[MAX_PATH * 2];
  std::snprintf(path, sizeof path, "%sk0000.bin", GetHdDataFolder());
  try {
    g_loader.thread = std::thread(DecodeStaticSe, g_staticSe, std::string(path));
  } catch (const std::system_error&) {
    DecodeStaticSe(g_staticSe, path);  // no thread: decoded here
  }
  return true;
}

void UnloadStaticSe() {
  FinishLoading();
  if (!g_staticSe) return;
  for (DWORD i = 0; i < kStaticSeCount; ++i) g_staticSe[i].StopAll();
  for (DWORD i = 0; i < kStaticSeCount; ++i) g_staticSe[i].Unload();
  delete[] g_staticSe;
  g_staticSe = nullptr;
}

bool PlayStaticSe(DWORD index, DWORD flags) {
  KP_FAIL_IF(index >= kStaticSeCount, false);
  if (!SoundAvailable || !g_GameSystemInf.IsSystemSoundEnabled() || !g_staticSe) return true;
  FinishLoading();
  if (flags & 1) {
    for (DWORD i = 0; i < kStaticSeCount; ++i)
      if (i != index && g_staticSe[i].IsPlaying()) g_staticSe[i].StopAll();
  }
  const LONG volume = VolumeToDecibel(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_SYSTEM));
  g_staticSe[index].PlayNext(volume);
  return true;
}

void StopStaticSe(LONG index) {
  if (!SoundAvailable) return;
  KP_FAIL_IF(index < -1 || index >= static_cast<LONG>(kStaticSeCount));
  if (!g_staticSe) return;
  FinishLoading();
  for (DWORD i = 0; i < kStaticSeCount; ++i)
    if ((index == -1 || static_cast<DWORD>(index) == i) && g_staticSe[i].IsPlaying())
      g_staticSe[i].StopAll();
}

bool RequestSystemSe(LONG index) {
  KP_FAIL_IF(index < 0 || index >= static_cast<LONG>(kStaticSeCount), false);
  if (g_requestedSe < 0) g_requestedSe = index;
  return true;
}

bool PlayRequestedSystemSe() {
  if (g_requestedSe >= 0) {
    if (!PlayStaticSe(static_cast<DWORD>(g_requestedSe), 0)) LOG_ERROR_HERE();
    g_requestedSe = -1;
  }
  return true;
}

CWavelistOV* GetStaticSeList(DWORD index) {
  FinishLoading();
  return g_staticSe && index < kStaticSeCount ? &g_staticSe[index] : nullptr;
}

LONG GetRequestedSystemSe() { return g_requestedSe; }
