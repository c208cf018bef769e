/*
 * Fills the sheet's working copy of the settings from a CGameSystemInf record, page by page. A new
 * CSettingInter is all zero and has no character arrays; AllocSettingInterArrays creates them, and
 * LoadSheetValues then loads the pages named in its mask. The order matters for the character
 * page, which is skipped without notice while the arrays are missing. Data flows only from the
 * record to the copy here, and nothing is written back.
 */
#include "Common/SystemOption/SettingInter.h"

#include <new>

#include "Common/GameRes/ApplicationConfig.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Lib/app/Guard.h"

// The position in this table is the index into volume and openingVolume. The play table below has
// its own numbering, because the ducked BGM level has no play switch: SE is volume[2] but play[1].
const DWORD kSheetVolumeChannels[SHEET_VOLUMES] = {SOUND_CHANNEL_BGM,    SOUND_CHANNEL_BGM_DUCK,
                                                   SOUND_CHANNEL_SE,     SOUND_CHANNEL_VOICE,
                                                   SOUND_CHANNEL_SYSTEM, SOUND_CHANNEL_BGV};
const DWORD kSheetPlayChannels[SHEET_PLAYS] = {SOUND_CHANNEL_BGM, SOUND_CHANNEL_SE,
                                               SOUND_CHANNEL_VOICE, SOUND_CHANNEL_SYSTEM,
                                               SOUND_CHANNEL_BGV};

// Each row pairs a check box id with a confirmation type. The type is also the bit number in
// confirmMask, so it must be unique and below 32. The row with id -1 ends the table and has to
// stay last.
const SConfirmCheckRow kConfirmCheckRows[] = {
    {1145, 0}, {1146, 1},  {1050, 2},  {1051, 3},  {1054, 4},  {1055, 5},
    {1060, 6}, {1061, 13}, {1062, 14}, {1056, 9},  {1057, 10}, {1058, 7},
    {1059, 8}, {1052, 15}, {1063, 16}, {1064, 17}, {-1, 0}};

namespace {

constexpr BYTE Flag(bool on) { return on ? 1 : 0; }

// The opening copies are taken only when the opening argument is set, so a later reload changes
// the current values and leaves the state from the sheet's opening intact.
void LoadSound(CSettingInter* w, const CGameSystemInf* s, bool opening) {
  for (DWORD i = 0; i < SHEET_PLAYS; ++i) {
    w->play[i] = Flag(s->IsChannelEnabled(kSheetPlayChannels[i]));
    if (opening) w->openingPlay[i] = w->play[i];
  }
  w->bgmDuckOnVoice = Flag(s->IsBgmDuckOnVoice());
  w->bgvMuteOnVoice = Flag(s->IsBgvMuteOnVoice());
  w->voiceAfterFade = Flag(s->IsVoiceAfterFade());
  w->voiceFadeTime = s->GetVoiceFadeTime();
  w->voiceBleep = Flag(s->IsVoiceBleep());
  for (DWORD i = 0; i < SHEET_VOLUMES; ++i) {
    w->volume[i] = s->GetChannelVolume(kSheetVolumeChannels[i]);
    if (opening) w->openingVolume[i] = w->volume[i];
  }
  w->cgVoiceAutoPlay = 0;
  // Only mode 1 clears the flag; any other mode sets it.
  w->stopVoiceOnAdvance = Flag(s->GetVoiceContinueMode() != 1);
}

void LoadText(CSettingInter* w, const CGameSystemInf* s) {
  w->windowOpacity = s->GetWindowOpacity();
  w->textSpeed = s->GetTextSpeed();
  w->pageWaitBase = s->GetPageWaitBase();
  w->pageWaitPerChar = s->GetPageWaitPerChar();
  w->antialias = 1;
  w->textDecoration = Flag(s->IsTextDecoration());
  w->characterTextColor = Flag(s->IsCharacterTextColorEnabled());
  w->simpleTextOnSkip = Flag(s->IsSimpleTextOnSkip());
  w->skipCancelOnChoice = Flag(s->IsSkipCancelOnChoice());
  w->autoCancelOnChoice = Flag(s->IsAutoCancelOnChoice());
  w->skipCancelOnClick = Flag(s->IsSkipCancelOnClick());
  w->autoCancelOnClick = Flag(s->IsAutoCancelOnClick());
  w->skipUnreadText = Flag(s->IsSkipUnreadText());
}

void LoadOther(CSettingInter* w, const CGameSystemInf* s) {
  w->shortcutMenuPosition = s->GetShortcutMenuPosition();
  w->voiceFileDestination = Flag(s->IsVoiceFileDestination());
  w->savePreview = Flag(s->IsSavePreviewShown());
  w->saveComment = Flag(s->IsSaveCommentInput());
  w->shortcutKeyDisplay = Flag(s->IsShortcutKeyDisplay());
  w->fourWayChoice = s->GetFourWayChoice();
  w->autoSelectDefault = Flag(s->IsAutoSelectDefault());
  w->memorySaving = 0;
  w->pauseWhenInactive = Flag(s->IsPauseWhenInactive());
  w->gamePad = Flag(s->IsGamePadEnabled());
  w->showBootDialog = Flag(s->IsBootDialogShown());
}

void LoadMouse(CSettingInter* w, const CGameSystemInf* s) {
  // The slider runs against the sensitivity: 3 gives 8, and 11 - 8 gives 3 again. The subtraction
  // is unsigned, so a sensitivity above 11 would wrap to a huge value.
  w->wheelSlider = 11u - s->GetWheelSensitivity();
  w->wheelOpensBackLog = Flag(s->IsWheelOpensBackLog());
  w->wheelClosesBackLog = Flag(s->IsWheelClosesBackLog());
  w->wheelAdvancesText = Flag(s->IsWheelAdvancesText());
  w->cursorAutoHide = Flag(s->IsCursorAutoHide());
  w->cursorHideDelay = s->GetCursorHideDelay(true);
  w->cursorShape = s->GetCursorShape();
}

void LoadFace(CSettingInter* w, const CGameSystemInf* s) {
  // One bit per entry, lowest first: flags of 5 give 1, 0, 1.
  for (DWORD i = 0; i < 3; ++i) w->faceDisplay[i] = Flag((s->GetFaceDisplayFlags() >> i) & 1u);
  w->faceEffect = Flag(s->GetFaceEffectFlags() & 1u);
}

void LoadCharacters(CSettingInter* w, const CGameSystemInf* s) {
  // The arrays are created and freed together, so testing one of them covers all four.
  if (!w->characterVoiceOn) return;
  for (DWORD c = 0; c < w->characterCount; ++c) {
    // The array length comes from the application configuration and the record may hold fewer
    // characters. The count is compared first, so the voice switch is not queried for those beyond
    // it and they show as off.
    w->characterVoiceOn[c] = Flag(c < s->GetCharacterCount() && s->IsCharacterVoiceEnabled(c));
    w->characterVolume[c] = static_cast<WORD>(s->GetCharacterVolume(c));
    w->characterColorOn[c] = Flag(s->IsCharacterColorOn(c));
    // Keeps the 24 colour bits and drops the top byte: 0xFF102030 becomes 0x102030.
    w->characterColor[c] = s->GetCharacterTextColor(c, true) & 0xFFFFFFu;
  }
}

void LoadScreen(CSettingInter* w, const CGameSystemInf* s) {
  w->screenEffects = Flag(s->GetScreenEffectFlags(true) & 1u);
  w->heavyScreenEffects = Flag(s->GetHeavyEffectFlags(true) & 1u);
  // Takes bit 2 alone, so animation flags of 4 give 1 and flags of 3 give 0.
  w->effectAnimation = Flag((s->GetAnimationFlags() >> 2) & 1u);
  w->frameRateChoice = 5;
  w->interfaceAnimation = Flag(s->IsInterfaceAnimationEnabled());
}

}  // namespace

// Null arrays with a count of 0 are a valid state: the character loader returns early and the
// destructor has nothing to free.
CSettingInter::CSettingInter()
    : play{},
      openingPlay{},
      bgmDuckOnVoice(0),
      bgvMuteOnVoice(0),
      voiceAfterFade(0),
      voiceFadeTime(0),
      voiceBleep(0),
      volume{},
      openingVolume{},
      cgVoiceAutoPlay(0),
      stopVoiceOnAdvance(0),
      windowOpacity(0),
      textSpeed(0),
      pageWaitBase(0),
      pageWaitPerChar(0),
      antialias(0),
      textDecoration(0),
      characterTextColor(0),
      simpleTextOnSkip(0),
      skipCancelOnChoice(0),
      autoCancelOnChoice(0),
      skipCancelOnClick(0),
      autoCancelOnClick(0),
      skipUnreadText(0),
      shortcutMenuPosition(0),
      voiceFileDestination(0),
      savePreview(0),
      saveComment(0),
      shortcutKeyDisplay(0),
      fourWayChoice(0),
      autoSelectDefault(0),
      memorySaving(0),
      pauseWhenInactive(0),
      gamePad(0),
      showBootDialog(0),
      chapterHistoryOverwrite(0),
      confirmMask(0),
      wheelSlider(0),
      wheelOpensBackLog(0),
      wheelClosesBackLog(0),
      wheelAdvancesText(0),
      cursorAutoHide(0),
      cursorHideDelay(0),
      cursorShape(0),
      faceDisplay{},
      faceEffect(0),
      characterVoiceOn(nullptr),
      characterVolume(nullptr),
      characterColorOn(nullptr),
      characterColor(nullptr),
      characterCount(0),
      screenEffects(0),
      heavyScreenEffects(0),
      effectAnimation(0),
      frameRateChoice(0),
      interfaceAnimation(0),
      mapPage{},
      battle{},
      battleAnimationMode(0) {}

CSettingInter::~CSettingInter() { FreeArrays(); }

// Resetting the pointers and the count makes a second call harmless, which matters because both
// the allocation and the destructor call it.
void CSettingInter::FreeArrays() {
  delete[] characterVoiceOn;
  delete[] characterVolume;
  delete[] characterColorOn;
  delete[] characterColor;
  characterVoiceOn = nullptr;
  characterVolume = nullptr;
  characterColorOn = nullptr;
  characterColor = nullptr;
  characterCount = 0;
}

// Drops the arrays of an earlier call together with their values, so the character page has to be
// loaded again afterwards. A configured count of 0 still succeeds, since new[] with length 0
// returns a non-null pointer.
HRESULT AllocSettingInterArrays(CSettingInter* inter) {
  KP_FAIL_IF(inter == nullptr, E_INVALIDARG);
  inter->FreeArrays();
  const DWORD count = GetApplicationConfig().characterCount;
  int failed = 0;
  // The chain stops at the first failure and failed keeps its position, 1 to 4, for the log line.
  // The trailing () sets the new elements to zero.
  if (!(inter->characterVoiceOn = new (std::nothrow) BYTE[count]()))
    failed = 1;
  else if (!(inter->characterVolume = new (std::nothrow) WORD[count]()))
    failed = 2;
  else if (!(inter->characterColorOn = new (std::nothrow) BYTE[count]()))
    failed = 3;
  else if (!(inter->characterColor = new (std::nothrow) DWORD[count]()))
    failed = 4;
  // Frees the arrays that were created before the failure, so the object never keeps only some of
  // them.
  if (failed != 0) {
    inter->FreeArrays();
    LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<unsigned>(E_OUTOFMEMORY), failed);
    return E_OUTOFMEMORY;
  }
  // Set last, so a count above 0 means that all four arrays exist with that length.
  inter->characterCount = count;
  return S_OK;
}

// Rebuilds the mask from 0, so types that are switched off lose their bit. Row {1061, 13} adds 1
// << 13 = 0x2000 when its confirmation is enabled. Neither pointer is tested here; LoadSheetValues
// does that before calling.
void LoadConfirmMask(CSettingInter* inter, const CGameSystemInf* source) {
  inter->confirmMask = 0;
  for (const SConfirmCheckRow* row = kConfirmCheckRows; row->id >= 0; ++row)
    if (source->IsConfirmEnabled(row->type)) inter->confirmMask |= 1u << row->type;
}

// Pages outside the mask keep their current values, so one page can be reloaded without losing
// edits on the others. The opening argument affects the sound page only. True means that the
// pointers were valid, even when the character page was skipped.
bool LoadSheetValues(CSettingInter* inter, const CGameSystemInf* source, DWORD mask, bool opening) {
  KP_FAIL_IF(inter == nullptr || source == nullptr, false);
  const auto has = [mask](DWORD page) { return (mask & SettingPageBit(page)) != 0; };
  if (has(SETTING_PAGE_SOUND)) LoadSound(inter, source, opening);
  if (has(SETTING_PAGE_TEXT)) LoadText(inter, source);
  if (has(SETTING_PAGE_OTHER)) LoadOther(inter, source);
  if (has(SETTING_PAGE_CONFIRM)) {
    inter->chapterHistoryOverwrite = Flag(source->IsChapterHistoryOverwrite());
    LoadConfirmMask(inter, source);
  }
  if (has(SETTING_PAGE_MOUSE)) LoadMouse(inter, source);
  if (has(SETTING_PAGE_FACE)) LoadFace(inter, source);
  if (has(SETTING_PAGE_CHARACTER)) LoadCharacters(inter, source);
  if (has(SETTING_PAGE_SCREEN)) LoadScreen(inter, source);
  // The map and battle values are stored as the record returns them, without being reduced to 0 or
  // 1 by Flag.
  if (has(SETTING_PAGE_MAP))
    for (DWORD i = 0; i < 7; ++i) inter->mapPage[i] = source->GetMapPageFlag(i);
  if (has(SETTING_PAGE_BATTLE)) {
    for (DWORD i = 0; i < 4; ++i) inter->battle[i] = source->GetBattleFlag(i);
    inter->battleAnimationMode = source->GetBattleAnimationMode();
  }
  return true;
}
