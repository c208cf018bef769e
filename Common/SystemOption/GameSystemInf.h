// The settings record: every player setting (display and window, sound
// switches and volumes, per-character voice and text-colour choices, text and
// auto/skip behaviour, confirmations, mouse, cursor and game-pad options).
// One global record exists for the run; the rest of the program reads it
// through the accessors below. Setters clamp or refuse ("error" logged, false
// returned) instead of failing loudly.
#pragma once

#include "win32/Win32Types.h"

// The display and device choices exchanged whole with the boot-configuration
// dialog (52 bytes).
struct SBootSettings {
  DWORD width;   // display width
  DWORD height;  // display height
  DWORD refreshRate;
  BYTE deviceIdentifier[16];  // carried through unchanged
  DWORD deviceType;           // Direct3D device type (1 hardware)
  DWORD screenFormat;         // display colour format chosen in the boot dialog, 0 none
  DWORD textureFormat;        // texture colour format (21 = A8R8G8B8)
  DWORD textureFilter;        // row of the boot library's filter table
  BYTE hardwareTnL;
  BYTE vsync;
  BYTE pixelShader;
  BYTE vertexShader;
  BYTE mipmap;
  BYTE spare[3];
};
static_assert(sizeof(SBootSettings) == 52, "the boot block is 52 bytes");

// The current display mode of the first adapter, found at start-up; its
// width, height and refresh rate are the boot block's defaults. Before the
// query it holds 1024 x 576 at 60 Hz.
struct SDisplayModeInfo {
  DWORD width;
  DWORD height;
  DWORD refreshRate;
  DWORD format;
};
const SDisplayModeInfo& GetFirstAdapterDisplayMode();
void SetFirstAdapterDisplayMode(const SDisplayModeInfo& mode);

// Sound channels of the play bits and volumes.
enum : DWORD {
  SOUND_CHANNEL_BGM = 0,
  SOUND_CHANNEL_SE = 1,
  SOUND_CHANNEL_VOICE = 2,
  SOUND_CHANNEL_SYSTEM = 3,
  SOUND_CHANNEL_BGM_DUCK = 4,  // lower the music while a voice plays
  SOUND_CHANNEL_BGV = 5,
  SOUND_CHANNEL_BGV_MUTE = 6,  // mute background voices while a voice plays
  SOUND_CHANNEL_COUNT = 7,
};

// Confirmation types that are not bits: never and always confirmed.
enum : DWORD {
  CONFIRM_QUIT = 8,
  CONFIRM_LAST_BIT = 17,
  CONFIRM_NEVER = 19,
  CONFIRM_ALWAYS = 20,
};

class CGameSystemInf {
 public:
  static constexpr DWORD kMapPageFlagCount = 7;
  static constexpr DWORD kBattleFlagCount = 4;

  CGameSystemInf();
  virtual ~CGameSystemInf();
  CGameSystemInf(const CGameSystemInf&) = delete;
  CGameSystemInf& operator=(const CGameSystemInf&) = delete;

  // --- Per-character arrays (N = character count of the configuration) ---
  // Allocates the voice bits (ceil(N/32) words), volumes (N 16-bit values)
  // and text colours (N 32-bit values), contents unset; arrays held before are
  // freed first. On failure every array is freed, "error : param=0x%08X,
  // (0n%d)" is logged with the number (1..3) of the failed allocation and
  // E_OUTOFMEMORY returned.
  HRESULT AllocateCharacterArrays();
  void ReleaseCharacterArrays();
  HRESULT AllocCharacterArrays() { return AllocateCharacterArrays(); }
  void FreeCharacterArrays() { ReleaseCharacterArrays(); }
  // The character count the arrays were made for (0 without arrays).
  DWORD GetCharacterCount() const { return m_characterCount; }
  const DWORD* GetCharacterVoiceBits() const { return m_voiceBits; }
  const SHORT* GetCharacterVolumes() const { return m_voiceVolumes; }
  const DWORD* GetCharacterTextColors() const { return m_textColors; }

  // Copies every setting of other, then the contents of its arrays
  // (allocating this record's arrays first when they are absent). A null
  // argument, arrays of another size or a failed allocation: "error", false.
  bool CopyFrom(const CGameSystemInf* other);
  // Every setting to its default; the arrays must exist and are kept.
  void ResetToDefaults();

  // --- Display and window ---
  const SBootSettings* GetBootSettings() const { return &m_v.boot; }
  // Copies 52 bytes; a null source or the block itself: "error", false.
  bool SetBootSettings(const SBootSettings* source);
  LONG GetWindowLeft() const { return m_v.windowLeft; }
  LONG GetWindowTop() const { return m_v.windowTop; }
  void SetWindowPosition(LONG left, LONG top);
  BYTE GetCursorShape() const { return m_v.cursorShape; }
  BYTE GetCursorKind() const { return GetCursorShape(); }
  // 0 arrow, 1 the program's cursor; 2 or more: "error", false.
  bool SetCursorShape(DWORD shape);
  bool IsFullScreen() const { return m_v.fullScreen != 0; }
  bool SetFullScreen(bool on);  // returns the stored value
  bool IsWindowed() const { return !IsFullScreen(); }
  void SetWindowed(bool windowed) { SetFullScreen(!windowed); }
  WORD GetWindowOpacity() const { return m_v.windowOpacity; }
  void SetWindowOpacity(DWORD value);  // above 255 becomes 255

  // --- Effects and animation ---
  // The flag word when its bit 0 is set or regardless is true, else 0.
  DWORD GetScreenEffectFlags(bool regardless = false) const;
  void SetScreenEffectFlags(DWORD flags) { m_v.screenEffectFlags = flags; }
  DWORD GetHeavyEffectFlags(bool regardless = false) const;
  void SetHeavyEffectFlags(DWORD flags) { m_v.heavyEffectFlags = flags; }
  // Bits 0 and 1 of the animation flags, tested and set together.
  bool IsInterfaceAnimationEnabled() const { return (m_v.animationFlags & 3u) != 0; }
  void SetInterfaceAnimationEnabled(bool on);
  // Bit 0..3, answered only while the global record's screen effects are on
  // or regardless is true; a bit above 3: "error", false.
  bool IsAnimationFlagSet(DWORD bit, bool regardless = false) const;
  bool SetAnimationFlag(DWORD bit, bool on);
  DWORD GetAnimationFlags() const { return m_v.animationFlags; }

  // --- Confirmations: types 0..17 are bits, 19 never, 20 always ---
  bool IsConfirmEnabled(DWORD type) const;
  bool SetConfirmEnabled(DWORD type, bool on);
  DWORD GetConfirmBits() const { return m_v.confirmBits; }

  // --- Sound ---
  bool IsChannelEnabled(DWORD channel) const;  // bit (channel mod 32)
  void SetChannelEnabled(DWORD channel, bool on);
  LONG GetChannelVolume(DWORD channel) const;         // entry (channel mod 7)
  void SetChannelVolume(DWORD channel, LONG volume);  // clamped to 0..255
  bool IsBgmEnabled() const { return IsChannelEnabled(SOUND_CHANNEL_BGM); }
  void SetBgmEnabled(bool on) { SetChannelEnabled(SOUND_CHANNEL_BGM, on); }
  bool IsSeEnabled() const { return IsChannelEnabled(SOUND_CHANNEL_SE); }
  void SetSeEnabled(bool on) { SetChannelEnabled(SOUND_CHANNEL_SE, on); }
  bool IsVoiceEnabled() const { return IsChannelEnabled(SOUND_CHANNEL_VOICE); }
  void SetVoiceEnabled(bool on) { SetChannelEnabled(SOUND_CHANNEL_VOICE, on); }
  bool IsSystemSoundEnabled() const { return IsChannelEnabled(SOUND_CHANNEL_SYSTEM); }
  void SetSystemSoundEnabled(bool on) { SetChannelEnabled(SOUND_CHANNEL_SYSTEM, on); }
  bool IsBgmDuckOnVoice() const { return IsChannelEnabled(SOUND_CHANNEL_BGM_DUCK); }
  void SetBgmDuckOnVoice(bool on) { SetChannelEnabled(SOUND_CHANNEL_BGM_DUCK, on); }
  bool IsBgvEnabled() const { return IsChannelEnabled(SOUND_CHANNEL_BGV); }
  void SetBgvEnabled(bool on) { SetChannelEnabled(SOUND_CHANNEL_BGV, on); }
  bool IsBgvMuteOnVoice() const { return IsChannelEnabled(SOUND_CHANNEL_BGV_MUTE); }
  void SetBgvMuteOnVoice(bool on) { SetChannelEnabled(SOUND_CHANNEL_BGV_MUTE, on); }

  // Per-character voice switches; the index must be below N.
  bool IsCharacterVoiceEnabled(DWORD character) const;
  void EnableCharacterVoice(DWORD character);
  void DisableCharacterVoice(DWORD character);
  void SetCharacterVoiceEnabled(DWORD character, bool on);
  // 0 for an index at or above N.
  SHORT GetCharacterVolume(DWORD character) const;
  // An index at or above N: false; a volume outside 0..255: "error", false.
  bool SetCharacterVolume(DWORD character, LONG volume);

  DWORD GetVoiceFadeTime() const { return m_v.voiceFadeTime; }
  void SetVoiceFadeTime(DWORD ms);  // clamped to 500..5000
  bool IsVoiceAfterFade() const { return m_v.voiceAfterFade != 0; }
  void SetVoiceAfterFade(bool on) { m_v.voiceAfterFade = on ? 1 : 0; }
  bool IsVoiceBleep() const { return m_v.voiceBleep != 0; }
  void SetVoiceBleep(bool on) { m_v.voiceBleep = on ? 1 : 0; }
  // 1 keeps the voice playing on advance, 0 stops it.
  BYTE GetVoiceContinueMode() const { return m_v.voiceContinueMode; }
  void SetVoiceContinueMode(BYTE mode) { m_v.voiceContinueMode = mode; }

  // --- Text ---
  DWORD GetTextSpeed() const { return m_v.textSpeed; }
  void SetTextSpeed(DWORD value) { m_v.textSpeed = value; }
  DWORD GetPageWaitBase() const { return m_v.pageWaitBase; }
  void SetPageWaitBase(DWORD ms) { m_v.pageWaitBase = ms; }
  DWORD GetPageWaitPerChar() const { return m_v.pageWaitPerChar; }
  void SetPageWaitPerChar(DWORD ms) { m_v.pageWaitPerChar = ms; }
  // Always 6, whatever is stored.
  BYTE GetTextAntialiasFormat() const { return 6; }
  void SetTextAntialiasFormat(BYTE format) { m_v.antialiasFormat = format; }
  bool IsTextDecoration() const { return m_v.textDecoration != 0; }
  void SetTextDecoration(bool on) { m_v.textDecoration = on ? 1 : 0; }
  bool IsCharacterTextColorEnabled() const { return m_v.characterTextColor != 0; }
  void SetCharacterTextColorEnabled(bool on) { m_v.characterTextColor = on ? 1 : 0; }
  bool IsSimpleTextOnSkip() const { return m_v.simpleTextOnSkip != 0; }
  void SetSimpleTextOnSkip(bool on) { m_v.simpleTextOnSkip = on ? 1 : 0; }
  bool IsSkipCancelOnChoice() const { return m_v.skipCancelOnChoice != 0; }
  void SetSkipCancelOnChoice(bool on) { m_v.skipCancelOnChoice = on ? 1 : 0; }
  bool IsAutoCancelOnChoice() const { return m_v.autoCancelOnChoice != 0; }
  void SetAutoCancelOnChoice(bool on) { m_v.autoCancelOnChoice = on ? 1 : 0; }
  bool IsSkipCancelOnClick() const { return m_v.skipCancelOnClick != 0; }
  void SetSkipCancelOnClick(bool on) { m_v.skipCancelOnClick = on ? 1 : 0; }
  bool IsAutoCancelOnClick() const { return m_v.autoCancelOnClick != 0; }
  void SetAutoCancelOnClick(bool on) { m_v.autoCancelOnClick = on ? 1 : 0; }
  bool IsSkipUnreadText() const { return m_v.skipUnreadText != 0; }
  void SetSkipUnreadText(bool on) { m_v.skipUnreadText = on ? 1 : 0; }
  // An index at or above N: 0xFFFFFFFF; regardless: the low 24 bits;
  // otherwise the colour while it is on, else 0xFFFFFFFF.
  DWORD GetCharacterTextColor(DWORD character, bool regardless = false) const;
  // Replaces the low 24 bits; an index at or above N: false.
  bool SetCharacterTextColor(DWORD character, DWORD rgb);
  bool IsCharacterColorOn(DWORD character) const;
  bool SetCharacterColorOn(DWORD character, bool on);
  BYTE GetFaceDisplayFlags() const { return m_v.faceDisplayFlags; }
  void SetFaceDisplayFlags(BYTE flags) { m_v.faceDisplayFlags = flags; }
  BYTE GetFaceEffectFlags() const { return m_v.faceEffectFlags; }
  void SetFaceEffectFlags(BYTE bits, bool on);
  // Option word of the text script's step: bit 0 lets it run.
  bool TestOptionWordBit0() const { return (m_v.textStepOptions & 1u) != 0; }
  // The text's waits also wait for sound fades: off, no setting turns it on.
  bool IsTextWaitForSoundFades() const { return false; }
  // The voice keeps playing when the player advances: the voice-on-advance
  // byte is 1 (off by default).
  bool IsVoiceContinueOnAdvance() const { return m_v.voiceContinueMode == 1; }
  // Fast-forward shows the text as it plays: on, no setting turns it off.
  bool IsFastForwardLook() const { return true; }
  // Scripts may close the message window: the text-step option's bit 0.
  bool IsScriptWindowCloseEnabled() const { return TestOptionWordBit0(); }

  // --- Save screen ---
  LONG GetReservedValue() const { return m_v.reservedValue; }
  void SetReservedValue(LONG value) { m_v.reservedValue = value; }
  LONG GetLastSelectedSlot() const { return m_v.lastSelectedSlot; }
  void SetLastSelectedSlot(LONG slot) { m_v.lastSelectedSlot = slot; }
  LONG GetLastSavedSlot() const { return m_v.lastSavedSlot; }
  void SetLastSavedSlot(LONG slot) { m_v.lastSavedSlot = slot; }
  bool IsSaveCommentInput() const { return m_v.saveCommentInput != 0; }
  void SetSaveCommentInput(bool on) { m_v.saveCommentInput = on ? 1 : 0; }
  bool IsSavePreviewShown() const { return m_v.savePreviewShown != 0; }
  void SetSavePreviewShown(bool on) { m_v.savePreviewShown = on ? 1 : 0; }
  // The save-comment dialog starts with the slot's comment.
  bool IsCommentPrefilled() const { return true; }

  // --- Mouse, cursor, menus ---
  // 0 lower right of the screen, 1 upper left, 2 at the mouse cursor.
  BYTE GetShortcutMenuPosition() const { return m_v.shortcutMenuPosition; }
  void SetShortcutMenuPosition(BYTE position) { m_v.shortcutMenuPosition = position; }
  DWORD GetMenuPositionMode() const { return GetShortcutMenuPosition(); }
  BYTE GetWheelSensitivity() const { return m_v.wheelSensitivity; }
  void SetWheelSensitivity(BYTE value);  // 0 becomes 1, above 10 becomes 10
  bool IsWheelOpensBackLog() const { return m_v.wheelOpensBackLog != 0; }
  void SetWheelOpensBackLog(bool on) { m_v.wheelOpensBackLog = on ? 1 : 0; }
  bool IsWheelClosesBackLog() const { return m_v.wheelClosesBackLog != 0; }
  void SetWheelClosesBackLog(bool on) { m_v.wheelClosesBackLog = on ? 1 : 0; }
  bool IsWheelAdvancesText() const { return m_v.wheelAdvancesText != 0; }
  void SetWheelAdvancesText(bool on) { m_v.wheelAdvancesText = on ? 1 : 0; }
  // The delay (1000..10000 ms) while auto-hide is on or regardless is true,
  // else 0xFFFFFFFF.
  DWORD GetCursorHideDelay(bool regardless = false) const;
  bool SetCursorHideDelay(DWORD ms);  // clamped; keeps the auto-hide bit
  bool IsCursorAutoHide() const { return (m_v.cursorHideWord & kCursorAutoHideBit) != 0; }
  void SetCursorAutoHide(bool on);

  // --- Program behaviour ---
  bool IsPauseWhenInactive() const { return m_v.pauseWhenInactive != 0; }
  void SetPauseWhenInactive(bool on) { m_v.pauseWhenInactive = on ? 1 : 0; }
  bool IsAutoSelectDefault() const { return m_v.autoSelectDefault != 0; }
  void SetAutoSelectDefault(bool on) { m_v.autoSelectDefault = on ? 1 : 0; }
  bool IsKeepDisplayOn() const { return m_v.keepDisplayOn != 0; }
  bool IsSuspendRefused() const { return m_v.refuseSuspend != 0; }
  bool IsPreventSuspend() const { return IsSuspendRefused(); }
  bool IsGamePadEnabled() const { return m_v.gamePadEnabled != 0; }
  void SetGamePadEnabled(bool on) { m_v.gamePadEnabled = on ? 1 : 0; }
  bool IsBootDialogShown() const { return m_v.bootDialogShown != 0; }
  bool SetBootDialogShown(bool on);  // returns the stored value
  bool IsTrayAutoHide() const { return m_v.trayAutoHide != 0; }
  void SetTrayAutoHide(bool on) { m_v.trayAutoHide = on ? 1 : 0; }
  // Always 16 ms.
  DWORD GetFrameTime() const { return 16; }
  // Always 5 (none of the choices 0..3); the setter stores nothing.
  DWORD GetFrameRateLimit() const { return 5; }
  bool SetFrameRateLimit(DWORD) { return true; }

  // --- Options the settings sheet carries without showing them ---
  bool IsMemorySaving() const { return false; }
  void SetMemorySaving(bool on) { m_v.memorySaving = on ? 1 : 0; }
  bool IsCgVoiceAutoPlay() const { return false; }
  void SetCgVoiceAutoPlay(bool on) { m_v.cgVoiceAutoPlay = on ? 1 : 0; }
  bool IsVoiceFileDestination() const { return m_v.voiceFileDestination != 0; }
  void SetVoiceFileDestination(bool on) { m_v.voiceFileDestination = on ? 1 : 0; }
  BYTE GetFourWayChoice() const { return m_v.fourWayChoice; }
  bool SetFourWayChoice(DWORD value);  // 4 or more: "error", false
  bool IsShortcutKeyDisplay() const { return m_v.shortcutKeyDisplay != 0; }
  void SetShortcutKeyDisplay(bool on) { m_v.shortcutKeyDisplay = on ? 1 : 0; }
  // 1 overwrites the chapter history automatically, 0 moves the chapter.
  bool IsChapterHistoryOverwrite() const { return m_v.chapterHistoryOverwrite != 0; }
  void SetChapterHistoryOverwrite(bool on) { m_v.chapterHistoryOverwrite = on ? 1 : 0; }
  // Flags 0..6 and 0..3; an index out of range reads 0 and stores nothing.
  BYTE GetMapPageFlag(DWORD index) const;
  void SetMapPageFlag(DWORD index, BYTE value);  // flags 0..5 store 0 or 1
  BYTE GetBattleFlag(DWORD index) const;
  void SetBattleFlag(DWORD index, BYTE value);
  BYTE GetBattleAnimationMode() const { return m_v.battleAnimationMode; }
  void SetBattleAnimationMode(DWORD mode);  // 3 or more stores 0

  // --- Run state, not part of the system file ---
  // The settings sheet's page shown when it last closed (-1 none).
  LONG GetLastSettingsPage() const { return m_lastSettingsPage; }
  void SetLastSettingsPage(LONG page) { m_lastSettingsPage = page; }

 private:
  friend struct SystemFileAccess;

  static constexpr DWORD kCursorAutoHideBit = 0x01000000u;
  static constexpr DWORD kCursorDelayMask = 0x00FFFFFFu;

  // Every setting except the arrays, in the record's order.
  struct Values {
    SBootSettings boot;
    LONG windowLeft;
    LONG windowTop;
    BYTE cursorShape;
    BYTE fullScreen;
    BYTE reservedFlag1;
    WORD windowOpacity;
    DWORD screenEffectFlags;
    DWORD heavyEffectFlags;
    DWORD animationFlags;
    DWORD confirmBits;
    DWORD channelFlags;
    LONG channelVolumes[SOUND_CHANNEL_COUNT];
    DWORD voiceFadeTime;
    BYTE voiceAfterFade;
    BYTE voiceBleep;
    DWORD textSpeed;
    DWORD pageWaitBase;
    DWORD pageWaitPerChar;
    BYTE antialiasFormat;
    BYTE textDecoration;
    BYTE characterTextColor;
    BYTE simpleTextOnSkip;
    BYTE skipCancelOnChoice;
    BYTE autoCancelOnChoice;
    BYTE skipCancelOnClick;
    BYTE autoCancelOnClick;
    BYTE skipUnreadText;
    BYTE faceDisplayFlags;
    BYTE faceEffectFlags;
    LONG reservedValue;
    LONG lastSelectedSlot;
    LONG lastSavedSlot;
    BYTE saveCommentInput;
    BYTE reservedFlag2;
    BYTE shortcutMenuPosition;
    BYTE reservedByte;
    DWORD reservedWord;
    BYTE wheelSensitivity;
    BYTE wheelOpensBackLog;
    BYTE wheelClosesBackLog;
    BYTE wheelAdvancesText;
    DWORD cursorHideWord;
    BYTE pauseWhenInactive;
    BYTE autoSelectDefault;
    BYTE reservedFlag3;
    BYTE keepDisplayOn;
    BYTE refuseSuspend;
    BYTE memorySaving;
    BYTE gamePadEnabled;
    BYTE bootDialogShown;
    DWORD textStepOptions;
    BYTE cgVoiceAutoPlay;
    BYTE voiceFileDestination;
    BYTE voiceContinueMode;
    BYTE fourWayChoice;
    BYTE savePreviewShown;
    BYTE shortcutKeyDisplay;
    BYTE trayAutoHide;
    BYTE chapterHistoryOverwrite;
    BYTE mapPageFlags[kMapPageFlagCount];
    BYTE battleFlags[kBattleFlagCount];
    BYTE battleAnimationMode;
  };

  Values m_v;
  LONG m_lastSettingsPage;
  DWORD m_characterCount;
  DWORD* m_voiceBits;
  SHORT* m_voiceVolumes;
  DWORD* m_textColors;
};

// The one settings record of the program.
extern CGameSystemInf g_GameSystemInf;

// The logical-screen point at which pop-up menus open by the player's menu
// position setting (the input's GetVirtualCursorPos with GetMenuPositionMode).
void GetVirtualCursorPos(LONG* x, LONG* y);

// On the global record: for a type 0..17 whose confirmation is on, optOut
// turns it off. True for 0..17, 19 and 20; any other type: "error", false.
bool ApplyConfirmOptOut(DWORD type, bool optOut);

// Bit i of an array of 32-bit words is bit (i mod 32) of word i / 32.
BYTE BitArrayTest(const DWORD* words, DWORD index);
void BitArraySet(DWORD* words, DWORD index);
void BitArrayClear(DWORD* words, DWORD index);

// True while the in-game configuration screen holds the settings; the system
// settings file is not written then.
bool IsConfigModeActive();
void SetConfigModeActive();
void ClearConfigModeActive();
// Save data under the user's documents folder instead of the install folder.
bool IsMultiUserEnvironment();
bool SetMultiUserEnvironment(bool on);
// Fixed answers: frame pacing mode 0; the scenario digest is always checked.
DWORD GetFramePacingMode();
bool IsScenarioDigestIgnored();
