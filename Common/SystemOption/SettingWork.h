// The settings sheet's work object: one per run of the sheet, the user data
// of every page. It holds the working values, the record being edited, the
// key page's own input devices and the mixer lines the sound page previews on.
#pragma once

#include "Common/SystemOption/KeyEditBox.h"
#include "Common/SystemOption/SettingInter.h"
#include "Lib/dx/GamePad.h"
#include "Lib/user/MixerHandy.h"
#include "win32/Win32Types.h"
#include "window/WindowTypes.h"

class CGameSystemInf;

// The text page's preview of the message speed.
struct SSettingTextPreview {
  DWORD state;
  DWORD charactersPerPage;
  DWORD characterInterval;
  DWORD pageWaitBase;
  DWORD pageWaitPerChar;
  DWORD charactersShown;
  DWORD elapsed;
};

class CSettingWork {
 public:
  CSettingWork();
  virtual ~CSettingWork();
  CSettingWork(const CSettingWork&) = delete;
  CSettingWork& operator=(const CSettingWork&) = delete;

  void* characterPage;  // the character page's own record while it is shown
  HWND tooltip;         // the tooltips of the page on show
  CKeyEditBox keyBox;   // the key page's key box
  CDI* input;           // the DirectInput owner the key page uses, or null
  CDI ownInput;         // created by the key page when the program has none
  CJoyStick pads[kMaxPadDevices];
  DWORD speakerVolume;  // read, not used further
  CMixerHandy speaker;
  DWORD waveOutCount;
  DWORD* waveOutVolumes;  // at open
  CMixerHandy* waveOutLines;
  SSettingTextPreview preview;
  CSettingInter inter;
  CGameSystemInf* target;  // the record the sheet edits
  BYTE standalone;         // 1 without a running game
};

// With sound available and a mixer device: opens the speaker line and every
// wave-output source line and reads their volumes.
void OpenWaveOutMixers(CSettingWork* work);
// Closes the speaker line and every wave-output line and frees both arrays.
void ReleaseSheetMixers(CSettingWork* work);
