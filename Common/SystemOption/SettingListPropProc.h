// The settings property sheet around its frame dialog: the launcher and its
// callers, the page table, the seven callbacks (init, destroy, OK, cancel,
// reset, page shown, page leave) and the application of the result to the
// running program.
#pragma once

#include "Common/SystemOption/SettingListProp.h"
#include "win32/Win32Types.h"
#include "window/WindowTypes.h"

class CGameSystemInf;
class CKeyAssignInfo;
class CSettingInter;

// The eight pages in tree order, then a record with id -1. A page's
// procedure is null until its dialog exists.
extern const SSettingPageDef g_SettingPageTable[];

// Record and key assignment are given together or both null (the live
// ones); one without the other: "error", false. True when the sheet ended
// with OK and applying the result succeeded.
bool RunSettingsPropertySheet(HINSTANCE instance, HWND owner, CGameSystemInf* record,
                              CKeyAssignInfo* keys, bool standalone, bool apply);
// The module instance of the owner window (none without one), then the run.
bool OpenSettingsPropertySheet(HWND owner, CGameSystemInf* record, CKeyAssignInfo* keys,
                               bool standalone, bool apply);
// The boot dialog's settings button: command 2 runs the sheet standalone
// with the argument as module instance; always 0.
INT_PTR BootSettingsButtonCallback(HWND dialog, DWORD command, LPARAM argument, DWORD, DWORD);

// Copies the record (when given) and the key assignment (when given) into the
// live ones, rebinds the input, sets the cursor and the display request,
// notifies the root tasks (message 7), reloads the voice fade and saves the
// system file (the configuration-mode flag kept around the save).
bool ApplySheetSettings(const CGameSystemInf* record, const CKeyAssignInfo* keys);
// Copies the record into the live one and brings the sound in line with it.
bool RevertSheetSettings(const CGameSystemInf* record);
// The record's confirmations from the mask; types 9 and 10 also on the live
// record.
void StoreConfirmMask(const CSettingInter* inter, CGameSystemInf* target);
// The sound manager brought in line with the live record: every volume, or
// the play state of every playing sound.
void RecomputeSheetSoundVolumes();
void ReapplySheetSoundPlayState();

// The callbacks of the parameter block (user data: the CSettingWork).
bool OnSheetInit(HWND frame, INT_PTR argument, void* user);
bool OnSheetDestroy(HWND frame, INT_PTR argument, void* user);
bool OnSheetOk(HWND frame, INT_PTR argument, void* user);
bool OnSheetCancel(HWND frame, INT_PTR argument, void* user);
bool OnSheetReset(HWND frame, INT_PTR pageId, void* user);
bool OnSheetPageShown(HWND frame, INT_PTR shown, void* user);
bool OnSheetPageLeave(HWND frame, INT_PTR argument, void* user);
