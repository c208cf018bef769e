// The settings sheet's working values: a copy of every setting the sheet
// edits, loaded page by page from a settings record (by a mask of page bits)
// and stored back on OK. The sound page previews on the live record, so the
// sound values also keep the values they had when the sheet opened.
#pragma once

#include "Common/SystemOption/KeyAssignInfo.h"
#include "win32/Win32Types.h"

class CGameSystemInf;

// Page bits of load masks (a page's id is its bit number).
enum : DWORD {
  SETTING_PAGE_SOUND = 1,
  SETTING_PAGE_TEXT = 2,
  SETTING_PAGE_OTHER = 3,
  SETTING_PAGE_KEY = 5,
  SETTING_PAGE_CONFIRM = 6,
  SETTING_PAGE_MOUSE = 8,
  SETTING_PAGE_FACE = 12,  // no page: carried through
  SETTING_PAGE_CHARACTER = 13,
  SETTING_PAGE_SCREEN = 14,
  SETTING_PAGE_MAP = 15,     // no page: carried through
  SETTING_PAGE_BATTLE = 16,  // no page: carried through
};
constexpr DWORD kSettingMaskAll = 0xFFFFFFFFu;
constexpr DWORD SettingPageBit(DWORD page) { return 1u << page; }

// The sound values in their order: BGM, BGM during voice, SE, voice, system
// sound, BGV (channels 0, 4, 1, 2, 3, 5).
enum : DWORD {
  SHEET_VOLUME_BGM = 0,
  SHEET_VOLUME_BGM_DUCK,
  SHEET_VOLUME_SE,
  SHEET_VOLUME_VOICE,
  SHEET_VOLUME_SYSTEM,
  SHEET_VOLUME_BGV,
  SHEET_VOLUMES,
};
// Play flags of BGM, SE, voice, system sound, BGV (channels 0, 1, 2, 3, 5).
enum : DWORD {
  SHEET_PLAY_BGM = 0,
  SHEET_PLAY_SE,
  SHEET_PLAY_VOICE,
  SHEET_PLAY_SYSTEM,
  SHEET_PLAY_BGV,
  SHEET_PLAYS,
};
extern const DWORD kSheetVolumeChannels[SHEET_VOLUMES];
extern const DWORD kSheetPlayChannels[SHEET_PLAYS];

// One check box of the confirmation page and the confirmation type it sets.
struct SConfirmCheckRow {
  int id;  // a negative id ends the table
  DWORD type;
};
extern const SConfirmCheckRow kConfirmCheckRows[];

class CSettingInter {
 public:
  CSettingInter();
  virtual ~CSettingInter();
  CSettingInter(const CSettingInter&) = delete;
  CSettingInter& operator=(const CSettingInter&) = delete;

  CKeyAssignInfo keys;  // the working key assignment

  // Sound (bit 1).
  BYTE play[SHEET_PLAYS];
  BYTE openingPlay[SHEET_PLAYS];
  BYTE bgmDuckOnVoice;
  BYTE bgvMuteOnVoice;
  BYTE voiceAfterFade;
  DWORD voiceFadeTime;
  BYTE voiceBleep;
  LONG volume[SHEET_VOLUMES];
  LONG openingVolume[SHEET_VOLUMES];
  BYTE cgVoiceAutoPlay;
  BYTE stopVoiceOnAdvance;
  // Text (bit 2).
  DWORD windowOpacity;
  DWORD textSpeed;
  DWORD pageWaitBase;
  DWORD pageWaitPerChar;
  BYTE antialias;
  BYTE textDecoration;
  BYTE characterTextColor;
  BYTE simpleTextOnSkip;
  BYTE skipCancelOnChoice;
  BYTE autoCancelOnChoice;
  BYTE skipCancelOnClick;
  BYTE autoCancelOnClick;
  BYTE skipUnreadText;
  // Other (bit 3).
  DWORD shortcutMenuPosition;
  BYTE voiceFileDestination;
  BYTE savePreview;
  BYTE saveComment;
  BYTE shortcutKeyDisplay;
  BYTE fourWayChoice;
  BYTE autoSelectDefault;
  BYTE memorySaving;
  BYTE pauseWhenInactive;
  BYTE gamePad;
  BYTE showBootDialog;
  // Confirmations (bit 6).
  BYTE chapterHistoryOverwrite;
  DWORD confirmMask;  // bit per confirmation type 0..17
  // Mouse (bit 8).
  DWORD wheelSlider;  // 11 - wheel sensitivity
  BYTE wheelOpensBackLog;
  BYTE wheelClosesBackLog;
  BYTE wheelAdvancesText;
  BYTE cursorAutoHide;
  DWORD cursorHideDelay;
  BYTE cursorShape;
  // Faces (bit 12).
  BYTE faceDisplay[3];
  BYTE faceEffect;
  // Characters (bit 13): as many entries as the character table has.
  BYTE* characterVoiceOn;
  WORD* characterVolume;
  BYTE* characterColorOn;
  DWORD* characterColor;
  DWORD characterCount;
  // Screen (bit 14).
  BYTE screenEffects;
  BYTE heavyScreenEffects;
  BYTE effectAnimation;
  BYTE frameRateChoice;
  BYTE interfaceAnimation;
  // Map (bit 15), battle (bit 16).
  BYTE mapPage[7];
  BYTE battle[4];
  BYTE battleAnimationMode;

  void FreeArrays();
};

// Allocates the four per-character arrays (voice flags, voice volumes, colour
// flags, colours) for the character table's count. On failure all four are
// freed, "error : param=0x%08X, (0n%d)" names the failed array (1..4) and the
// result is E_OUTOFMEMORY.
HRESULT AllocSettingInterArrays(CSettingInter* inter);

// Copies the values of every page bit set in mask from the record; with
// opening, bit 1 also takes the sound opening values. Both pointers must be
// given ("error", false).
bool LoadSheetValues(CSettingInter* inter, const CGameSystemInf* source, DWORD mask, bool opening);
// The confirmation mask of the record's confirmation settings.
void LoadConfirmMask(CSettingInter* inter, const CGameSystemInf* source);
