// The adventure's sound commands: music, effects, character voices and
// background voices through the live sound manager's requests, the sound
// stack, the waits for effects and voices, and the commands on the named
// channels of the three sound-manager tasks.
#pragma once

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

class CTaskInfo;

HRESULT KymBgmPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);          // 85
HRESULT KymBgmStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);          // 86
HRESULT KymBgmChange(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 87
HRESULT KymBgmVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 88
HRESULT KymSePlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);           // 89
HRESULT KymSeStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);           // 90
HRESULT KymSeVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);         // 91
HRESULT KymVoicePlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 92
HRESULT KymVoiceStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 93
HRESULT KymSoundPush(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 94
HRESULT KymSoundPop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);         // 95
HRESULT KymSoundStackClear(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 96
HRESULT KymSeWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);           // 105
HRESULT KymVoiceWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 106
HRESULT KymBgmPlayOnce(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);      // 286
HRESULT KymBgvPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);          // 403
HRESULT KymBgvStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);          // 404
HRESULT KymBgvChange(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 405
HRESULT KymBgvVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);        // 406

// Commands on the named channels of a sound-manager task. The record's value
// selects the slot: 0 music ("bgm"), 1 effects ("se"), 2 voices ("voice").
HRESULT KymSoundMgPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);    // 382
HRESULT KymSoundMgStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);    // 383
HRESULT KymSoundMgWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);    // 384
HRESULT KymSoundMgVolume(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag);  // 385

// The task of a channel slot: the running adventure's (the scenario's host)
// sound-manager task of that slot. Without one (no adventure hosts the
// scenario) the four commands read their parameters and end.
CTaskInfo* AdvSoundMgSlot(CTWork_Scenario* work, DWORD index);
// The volume index 385 posts: volume x the slot's settings volume / 255, kept
// to 8 bits.
DWORD AdvSoundMgScaledVolume(DWORD slot, LONG volume);
