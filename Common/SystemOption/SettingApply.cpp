/*
 * Puts the settings edited in the sheet into effect, or takes them back. Applying first copies the
 * edited records into the global ones, because the later steps for keys, cursor and display read
 * the globals, and it writes the system file last. Reverting restores the global record and
 * refreshes the sound, without touching the key assignment or the file.
 */
#include "Common/SystemOption/SettingListPropProc.h"

#include <string>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/SaveControl/SystemFile.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/VoiceFade.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "window/MessageBox.h"
#include "window/Window.h"

namespace {
constexpr DWORD kTaskNotifySettingsChanged = 7;
}

// A null record or null keys leave that global as it is. A false return can come halfway, and
// copies made before the failed step stay in place. A failed save still returns true.
bool ApplySheetSettings(const CGameSystemInf* record, const CKeyAssignInfo* keys) {
  if (record) KP_FAIL_IF(!g_GameSystemInf.CopyFrom(record), false);
  if (keys) KP_FAIL_IF(!g_KeyAssignInfo.CopyFrom(keys), false);
  KP_FAIL_IF(!ApplyKeyAssignment(&g_InputPlus, &g_KeyAssignInfo), false);
  if (HWND window = GetMainWindow())
    SetClassLongPtrA(
        window, GCLP_HCURSOR,
        reinterpret_cast<LONG_PTR>(GetMainWindowCursor(g_GameSystemInf.GetCursorShape())));
  // ES_CONTINUOUS alone withdraws an earlier display request, so switching the option off also
  // takes effect at once.
  SetThreadExecutionState(g_GameSystemInf.IsKeepDisplayOn() ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED
                                                            : ES_CONTINUOUS);
  if (CTaskController* controller = GetTaskController())
    KP_FAIL_IF_FAILED(controller->BroadcastNotify(kTaskNotifySettingsChanged, 0), false);
  AdvSound::ReloadVoiceFadeTime();
  // The mode is down only during the save and is restored before the error box opens, whatever the
  // result.
  const bool configMode = IsConfigModeActive();
  ClearConfigModeActive();
  const HRESULT hr = SaveSystemFile();
  if (configMode) SetConfigModeActive();
  // The settings hold for this run; that they were not written is told now,
  // with why and where, not found at the next start.
  if (FAILED(hr)) {
    const char* reason = SlotWriteFailureReason(hr);
    const std::string folder = DisplayPath(GetSaveFolderPath());
    ReportErrorBox(KP_HERE, nullptr, MB_ICONHAND, nullptr,
                   "システム設定ファイルに書き込めませんでした。%s[ hr%08x ]\n保存先フォルダ: %s\n",
                   reason[0] != '\0' ? reason : "\n", static_cast<unsigned>(hr), folder.c_str());
  }
  return true;
}

bool RevertSheetSettings(const CGameSystemInf* record) {
  KP_FAIL_IF(record == nullptr, false);
  bool playChanged = false;
  // Must run before CopyFrom: afterwards both sides would hold the same values and no change would
  // be seen.
  for (DWORD channel : {SOUND_CHANNEL_BGM, SOUND_CHANNEL_SE, SOUND_CHANNEL_BGV})
    playChanged |= g_GameSystemInf.IsChannelEnabled(channel) != record->IsChannelEnabled(channel);
  KP_FAIL_IF(!g_GameSystemInf.CopyFrom(record), false);
  if (playChanged) ReapplySheetSoundPlayState();
  RecomputeSheetSoundVolumes();
  return true;
}

void RecomputeSheetSoundVolumes() { AdvSound::g_SndManager.UpdateAllVolumes(); }

void ReapplySheetSoundPlayState() { AdvSound::g_SndManager.RefreshPlaying(); }
