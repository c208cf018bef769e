/*
 * Opens the sheet's mixer lines, reads their volumes and closes them again, with waveOutCount as
 * the one record of how many array elements exist.
 */
#include "Common/SystemOption/SettingWork.h"

#include <new>

#include "Common/SoundControl/SoundStartup.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "winmm/MMSystem.h"

CSettingWork::CSettingWork()
    : characterPage(nullptr),
      tooltip(nullptr),
      input(nullptr),
      speakerVolume(0),
      waveOutCount(0),
      waveOutVolumes(nullptr),
      waveOutLines(nullptr),
      preview{},
      target(nullptr),
      standalone(0) {}

CSettingWork::~CSettingWork() { ReleaseSheetMixers(this); }

void OpenWaveOutMixers(CSettingWork* work) {
  if (!work || !SoundAvailable || mixerGetNumDevs() == 0) return;
  CMixerHandy probe;  // also fills the mixer module's line list
  KP_FAIL_IF_MSG(!probe.Init(0, 0), , "ミキサから情報を取得できません\n");
  if (work->speaker.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0))
    work->speaker.GetVolume(&work->speakerVolume);
  const int count = CountMixerLines(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT);
  if (count > 0) {
    work->waveOutVolumes = new (std::nothrow) DWORD[count]();
    work->waveOutLines = new (std::nothrow) CMixerHandy[count];
    // Both arrays or neither: delete[] accepts the null one, and waveOutCount stays 0, so the loop
    // in ReleaseSheetMixers has nothing to index.
    if (!work->waveOutVolumes || !work->waveOutLines) {
      delete[] work->waveOutVolumes;
      delete[] work->waveOutLines;
      work->waveOutVolumes = nullptr;
      work->waveOutLines = nullptr;
      LogPrintf(KP_HERE, LOG_LEVEL_INFO,
                "Page1OnInitDialog( wave out 用にメモリを確保出来ません )\n");
    } else {
      // Set once both arrays exist. A line that fails to open keeps the volume 0 that the () after
      // the array gave it.
      work->waveOutCount = static_cast<DWORD>(count);
      for (DWORD i = 0; i < work->waveOutCount; ++i)
        if (work->waveOutLines[i].Init(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0))
          work->waveOutLines[i].GetVolume(&work->waveOutVolumes[i]);
    }
  }
  probe.Release();
}

void ReleaseSheetMixers(CSettingWork* work) {
  if (!work) return;
  work->speaker.Release();
  for (DWORD i = 0; i < work->waveOutCount; ++i) work->waveOutLines[i].Release();
  delete[] work->waveOutLines;
  delete[] work->waveOutVolumes;
  // The cleared pointers and count make a second call harmless, such as the destructor's after an
  // explicit release.
  work->waveOutLines = nullptr;
  work->waveOutVolumes = nullptr;
  work->waveOutCount = 0;
}
