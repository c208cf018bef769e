/*
 * Owns the program-wide record of player settings and the rules for changing it. Plain settings
 * sit in one value block that is copied or cleared whole, while voice switches, voice volumes and
 * text colours for each character live in three heap arrays sized from the application
 * configuration. The arrays are allocated first and then filled by the reset or by a copy from
 * another record; until then their contents are unset. Setters clamp, wrap or refuse their input
 * before storing it, and several settings pack a switch and a value into one word so that turning
 * the switch off keeps the value. A few helpers work on the global record or on separate run-wide
 * flags.
 */
#include "Common/SystemOption/GameSystemInf.h"

#include <cstring>
#include <new>

#include "Common/GameRes/ApplicationConfig.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

// Construction leaves the plain settings at zero, not at their defaults, and reads no
// configuration, so it does not depend on the initialisation order of other globals. Call
// AllocateCharacterArrays and then ResetToDefaults before relying on the values.
CGameSystemInf g_GameSystemInf;

namespace {

SDisplayModeInfo g_firstAdapterMode = {1024, 576, 60, 0};
bool g_configModeActive = false;
bool g_multiUser = false;

constexpr BYTE Flag(bool on) { return on ? 1 : 0; }

}  // namespace

const SDisplayModeInfo& GetFirstAdapterDisplayMode() { return g_firstAdapterMode; }
// A later change of mode does not reach boot settings already filled in; ResetToDefaults picks it
// up the next time it runs.
void SetFirstAdapterDisplayMode(const SDisplayModeInfo& mode) { g_firstAdapterMode = mode; }

// ---------------------------------------------------------------------------
// Bit arrays

BYTE BitArrayTest(const DWORD* words, DWORD index) {
  // Index 37, for example, reads bit 5 of word 1. The index is not checked against the array
  // length here or in the two functions below, so the caller must do that.
  return static_cast<BYTE>((words[index / 32] >> (index % 32)) & 1u);
}
void BitArraySet(DWORD* words, DWORD index) { words[index / 32] |= 1u << (index % 32); }
void BitArrayClear(DWORD* words, DWORD index) { words[index / 32] &= ~(1u << (index % 32)); }

// ---------------------------------------------------------------------------
// Construction and arrays

CGameSystemInf::CGameSystemInf()
    : m_v{},
      m_lastSettingsPage(-1),
      m_characterCount(0),
      m_voiceBits(nullptr),
      m_voiceVolumes(nullptr),
      m_textColors(nullptr) {}

CGameSystemInf::~CGameSystemInf() { ReleaseCharacterArrays(); }

// All or nothing: either the three arrays exist together or none does, which lets other methods
// test one pointer to know about all three. The new contents are unset, so a reset or copy must
// follow, also after a repeated call.
HRESULT CGameSystemInf::AllocateCharacterArrays() {
  ReleaseCharacterArrays();
  const DWORD count = GetApplicationConfig().characterCount;
  // Rounds up to whole words: 32 characters need one word, 33 need two. The nothrow form yields
  // null instead of an exception, which the numbered failure path relies on.
  m_voiceBits = new (std::nothrow) DWORD[(static_cast<size_t>(count) + 31) / 32];
  int failed = m_voiceBits == nullptr ? 1 : 0;
  if (failed == 0) {
    m_voiceVolumes = new (std::nothrow) SHORT[count];
    if (m_voiceVolumes == nullptr) failed = 2;
  }
  if (failed == 0) {
    m_textColors = new (std::nothrow) DWORD[count];
    if (m_textColors == nullptr) failed = 3;
  }
  if (failed != 0) {
    // Arrays not reached are still null from the release at the top, so deleting them here has no
    // effect.
    ReleaseCharacterArrays();
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)",
              static_cast<unsigned>(E_OUTOFMEMORY), failed);
    return E_OUTOFMEMORY;
  }
  // Set only once all three arrays exist, because the index checks elsewhere take this count as
  // the usable length.
  m_characterCount = count;
  return S_OK;
}

// Clearing the pointers and the count makes a second call harmless and makes later indexed access
// be refused instead of touching freed memory.
void CGameSystemInf::ReleaseCharacterArrays() {
  delete[] m_voiceBits;
  m_voiceBits = nullptr;
  delete[] m_voiceVolumes;
  m_voiceVolumes = nullptr;
  delete[] m_textColors;
  m_textColors = nullptr;
  m_characterCount = 0;
}

// All checks come before the first assignment, so a refused copy leaves the plain settings as they
// were. If the source has no arrays, this record keeps its own arrays and their contents.
bool CGameSystemInf::CopyFrom(const CGameSystemInf* other) {
  KP_FAIL_IF(other == nullptr, false);
  if (other == this) return true;
  // The text colours are the last array allocated, so their presence means the other two exist as
  // well.
  const bool otherHasArrays = other->m_textColors != nullptr;
  if (otherHasArrays) {
    // The allocation runs only when this record has no arrays, thanks to the short-circuit;
    // existing arrays are reused and must match in size.
    KP_FAIL_IF(m_textColors == nullptr && FAILED(AllocateCharacterArrays()), false);
    // Arrays of different sizes cannot be copied without reading past one.
    KP_FAIL_IF(other->m_characterCount != m_characterCount, false);
  }
  m_v = other->m_v;
  m_lastSettingsPage = other->m_lastSettingsPage;
  if (otherHasArrays) {
    const size_t count = m_characterCount;
    std::memcpy(m_voiceBits, other->m_voiceBits, (count + 31) / 32 * sizeof(DWORD));
    std::memcpy(m_voiceVolumes, other->m_voiceVolumes, count * sizeof(SHORT));
    std::memcpy(m_textColors, other->m_textColors, count * sizeof(DWORD));
  }
  return true;
}

void CGameSystemInf::ResetToDefaults() {
  // Clears the whole block first, so fields not assigned below, such as the boot block's device
  // identifier, end up zero instead of keeping old values.
  m_v = Values{};
  m_lastSettingsPage = -1;
  const SDisplayModeInfo& mode = GetFirstAdapterDisplayMode();
  SBootSettings& boot = m_v.boot;
  boot.width = mode.width;
  boot.height = mode.height;
  boot.refreshRate = mode.refreshRate;
  boot.deviceType = 1;
  boot.screenFormat = 0;
  boot.textureFormat = 21;
  boot.textureFilter = 2;
  boot.hardwareTnL = 1;
  boot.vsync = 0;
  boot.pixelShader = 1;
  boot.vertexShader = 1;
  boot.mipmap = 0;

  m_v.windowLeft = 0;
  m_v.windowTop = 0;
  m_v.cursorShape = 0;
  m_v.fullScreen = 1;
  m_v.reservedFlag1 = 1;
  m_v.windowOpacity = 128;
  m_v.screenEffectFlags = 1;
  m_v.heavyEffectFlags = 1;
  m_v.animationFlags = 0xFFFFFFFFu;
  m_v.faceDisplayFlags = 7;
  m_v.faceEffectFlags = 1;
  m_v.confirmBits = 0xFFFFFFFFu;

  const SApplicationConfig& config = GetApplicationConfig();
  m_v.channelFlags = config.channelFlags;
  for (DWORD i = 0; i < SOUND_CHANNEL_COUNT; ++i)
    m_v.channelVolumes[i] = static_cast<LONG>(config.channelVolumes[i]);
  m_v.voiceFadeTime = config.voiceFadeTime;

  const DWORD count = m_characterCount;
  // Turns every character's voice on. Bits beyond the last character in the final word are set
  // too, but the index checks keep them from being read through IsCharacterVoiceEnabled.
  if (m_voiceBits != nullptr) std::memset(m_voiceBits, 0xFF, (count + 31) / 32 * sizeof(DWORD));
  if (m_voiceVolumes != nullptr)
    for (DWORD i = 0; i < count; ++i) m_voiceVolumes[i] = 255;

  m_v.voiceAfterFade = 1;
  m_v.voiceBleep = 1;
  m_v.textSpeed = 0;
  m_v.pageWaitBase = 0;
  m_v.pageWaitPerChar = 0;
  m_v.antialiasFormat = 6;
  m_v.textDecoration = 1;
  m_v.characterTextColor = 1;
  m_v.simpleTextOnSkip = 0;
  m_v.skipCancelOnChoice = 1;
  m_v.autoCancelOnChoice = 1;
  m_v.skipCancelOnClick = 1;
  m_v.autoCancelOnClick = 1;
  m_v.skipUnreadText = 0;

  if (m_textColors != nullptr) {
    for (DWORD i = 0; i < count; ++i) {
      // The arrays keep the count they were allocated with, so an index without a matching
      // configuration entry falls back to white.
      const DWORD color = (config.characters != nullptr && i < config.characterCount)
                              ? config.characters[i].color
                              : 0xFFFFFFu;
      // A zero top byte means the character's colour is on, so it is stripped from the configured
      // value here.
      m_textColors[i] = color & 0x00FFFFFFu;
    }
    // The first three characters start without a colour of their own.
    for (DWORD i = 0; i < 3 && i < count; ++i) m_textColors[i] |= 0xFF000000u;
  }

  m_v.reservedValue = -1;
  m_v.lastSavedSlot = -1;
  m_v.lastSelectedSlot = 0;
  m_v.saveCommentInput = 1;
  m_v.reservedFlag2 = 1;
  m_v.shortcutMenuPosition = 0;
  m_v.reservedByte = 0;
  m_v.reservedWord = 500;

  m_v.wheelSensitivity = 1;
  m_v.wheelOpensBackLog = 1;
  m_v.wheelClosesBackLog = 1;
  m_v.wheelAdvancesText = 1;
  // Only the delay part of the packed word is filled, 5000 ms; the auto-hide bit stays clear, so
  // hiding starts off with a delay ready for when it is turned on.
  m_v.cursorHideWord = 5000;

  m_v.pauseWhenInactive = 1;
  m_v.autoSelectDefault = 0;
  m_v.reservedFlag3 = 0;
  m_v.keepDisplayOn = 0;
  m_v.refuseSuspend = 0;
  m_v.memorySaving = 0;
  m_v.gamePadEnabled = 1;
  m_v.bootDialogShown = 0;
  m_v.textStepOptions = 1;

  m_v.cgVoiceAutoPlay = 1;
  m_v.voiceFileDestination = 0;
  m_v.voiceContinueMode = 0;
  m_v.fourWayChoice = 0;
  m_v.savePreviewShown = 1;
  m_v.shortcutKeyDisplay = 0;
  m_v.trayAutoHide = 0;
  m_v.chapterHistoryOverwrite = 1;
  static constexpr BYTE kMapPages[kMapPageFlagCount] = {1, 0, 0, 1, 1, 1, 0};
  static constexpr BYTE kBattle[kBattleFlagCount] = {1, 1, 1, 0};
  std::memcpy(m_v.mapPageFlags, kMapPages, sizeof kMapPages);
  std::memcpy(m_v.battleFlags, kBattle, sizeof kBattle);
  m_v.battleAnimationMode = 0;
}

// ---------------------------------------------------------------------------
// Display and window

bool CGameSystemInf::SetBootSettings(const SBootSettings* source) {
  // The block itself is refused because memcpy must not be given overlapping source and
  // destination.
  KP_FAIL_IF(source == nullptr || source == &m_v.boot, false);
  std::memcpy(&m_v.boot, source, sizeof m_v.boot);
  return true;
}

void CGameSystemInf::SetWindowPosition(LONG left, LONG top) {
  m_v.windowLeft = left;
  m_v.windowTop = top;
}

bool CGameSystemInf::SetCursorShape(DWORD shape) {
  KP_FAIL_IF(shape >= 2, false);
  m_v.cursorShape = static_cast<BYTE>(shape);
  return true;
}

bool CGameSystemInf::SetFullScreen(bool on) {
  m_v.fullScreen = Flag(on);
  return m_v.fullScreen != 0;
}

void CGameSystemInf::SetWindowOpacity(DWORD value) {
  // The limit is applied before narrowing to 16 bits; otherwise 65537 would be stored as 1.
  m_v.windowOpacity = static_cast<WORD>(value > 255 ? 255 : value);
}

// ---------------------------------------------------------------------------
// Effects, animation, confirmations

DWORD CGameSystemInf::GetScreenEffectFlags(bool regardless) const {
  // Bit 0 acts as the master switch for the other bits. A stored 6 reads as 0 normally and as 6
  // with regardless, so the individual choices survive while the switch is off.
  return ((m_v.screenEffectFlags & 1u) != 0 || regardless) ? m_v.screenEffectFlags : 0;
}

DWORD CGameSystemInf::GetHeavyEffectFlags(bool regardless) const {
  return ((m_v.heavyEffectFlags & 1u) != 0 || regardless) ? m_v.heavyEffectFlags : 0;
}

// Writes bits 0 and 1 together and leaves bits 2 and 3 alone; the matching getter answers true if
// either of the two is set.
void CGameSystemInf::SetInterfaceAnimationEnabled(bool on) {
  if (on)
    m_v.animationFlags |= 3u;
  else
    m_v.animationFlags &= ~3u;
}

// The screen-effect switch comes from the global record even when this is called on another one,
// so a copy being edited answers by the live switch but by its own animation bits.
bool CGameSystemInf::IsAnimationFlagSet(DWORD bit, bool regardless) const {
  KP_FAIL_IF(bit > 3, false);
  // Animations follow the screen-effect switch of the live settings.
  if (!regardless && g_GameSystemInf.GetScreenEffectFlags() == 0) return false;
  return ((m_v.animationFlags >> bit) & 1u) != 0;
}

bool CGameSystemInf::SetAnimationFlag(DWORD bit, bool on) {
  KP_FAIL_IF(bit > 3, false);
  if (on)
    m_v.animationFlags |= 1u << bit;
  else
    m_v.animationFlags &= ~(1u << bit);
  return true;
}

// The two special types lie above the last bit and must be answered before the range check, which
// would refuse them. Type 18 and types above 20 are refused.
bool CGameSystemInf::IsConfirmEnabled(DWORD type) const {
  if (type == CONFIRM_NEVER) return false;
  if (type == CONFIRM_ALWAYS) return true;
  KP_FAIL_IF(type > CONFIRM_LAST_BIT, false);
  return ((m_v.confirmBits >> type) & 1u) != 0;
}

// The never and always types are refused here because they have no stored bit.
bool CGameSystemInf::SetConfirmEnabled(DWORD type, bool on) {
  KP_FAIL_IF(type > CONFIRM_LAST_BIT, false);
  if (on)
    m_v.confirmBits |= 1u << type;
  else
    m_v.confirmBits &= ~(1u << type);
  return true;
}

// Works one way only: a false optOut leaves the setting alone and does not turn a confirmation
// back on. With type 8 and optOut true, bit 8 (0x100) is cleared.
bool ApplyConfirmOptOut(DWORD type, bool optOut) {
  if (type == CONFIRM_NEVER || type == CONFIRM_ALWAYS) return true;
  KP_FAIL_IF(type > CONFIRM_LAST_BIT, false);
  if (optOut && g_GameSystemInf.IsConfirmEnabled(type))
    g_GameSystemInf.SetConfirmEnabled(type, false);
  return true;
}

// ---------------------------------------------------------------------------
// Sound

bool CGameSystemInf::IsChannelEnabled(DWORD channel) const {
  // The remainder keeps the shift below the word width, so channel 33 reads the same bit as
  // channel 1. Volumes wrap at 7 instead, so switches and volumes line up only for channels 0 to
  // 6.
  return ((m_v.channelFlags >> (channel % 32)) & 1u) != 0;
}

void CGameSystemInf::SetChannelEnabled(DWORD channel, bool on) {
  if (on)
    m_v.channelFlags |= 1u << (channel % 32);
  else
    m_v.channelFlags &= ~(1u << (channel % 32));
}

LONG CGameSystemInf::GetChannelVolume(DWORD channel) const {
  return m_v.channelVolumes[channel % SOUND_CHANNEL_COUNT];
}

void CGameSystemInf::SetChannelVolume(DWORD channel, LONG volume) {
  if (volume < 0) volume = 0;
  if (volume > 255) volume = 255;
  m_v.channelVolumes[channel % SOUND_CHANNEL_COUNT] = volume;
}

// The per-character switches take an index below N. Without arrays, or past
// their end, they log and do nothing (a read answers false).
bool CGameSystemInf::IsCharacterVoiceEnabled(DWORD character) const {
  KP_FAIL_IF(m_voiceBits == nullptr || character >= m_characterCount, false);
  return BitArrayTest(m_voiceBits, character) != 0;
}

void CGameSystemInf::EnableCharacterVoice(DWORD character) {
  KP_FAIL_IF(m_voiceBits == nullptr || character >= m_characterCount);
  BitArraySet(m_voiceBits, character);
}

void CGameSystemInf::DisableCharacterVoice(DWORD character) {
  KP_FAIL_IF(m_voiceBits == nullptr || character >= m_characterCount);
  BitArrayClear(m_voiceBits, character);
}

void CGameSystemInf::SetCharacterVoiceEnabled(DWORD character, bool on) {
  if (on)
    EnableCharacterVoice(character);
  else
    DisableCharacterVoice(character);
}

// Unlike the voice switches, a bad index gives 0 without an error being logged, so 0 can mean
// either silence or no such character.
SHORT CGameSystemInf::GetCharacterVolume(DWORD character) const {
  if (m_voiceVolumes == nullptr || character >= m_characterCount) return 0;
  return m_voiceVolumes[character];
}

// An out-of-range volume is refused and the old one kept, whereas SetChannelVolume clamps.
bool CGameSystemInf::SetCharacterVolume(DWORD character, LONG volume) {
  if (m_voiceVolumes == nullptr || character >= m_characterCount) return false;
  KP_FAIL_IF(volume < 0 || volume > 255, false);
  m_voiceVolumes[character] = static_cast<SHORT>(volume);
  return true;
}

void CGameSystemInf::SetVoiceFadeTime(DWORD ms) {
  if (ms < 500) ms = 500;
  if (ms > 5000) ms = 5000;
  m_v.voiceFadeTime = ms;
}

// ---------------------------------------------------------------------------
// Text

DWORD CGameSystemInf::GetCharacterTextColor(DWORD character, bool regardless) const {
  if (m_textColors == nullptr || character >= m_characterCount) return 0xFFFFFFFFu;
  const DWORD value = m_textColors[character];
  if (regardless) return value & 0x00FFFFFFu;
  // Real colours come back with a zero top byte, so 0xFFFFFFFF cannot be mistaken for one, not
  // even for white, which is 0x00FFFFFF.
  return (value & 0xFF000000u) == 0 ? value : 0xFFFFFFFFu;
}

bool CGameSystemInf::SetCharacterTextColor(DWORD character, DWORD rgb) {
  if (m_textColors == nullptr || character >= m_characterCount) return false;
  // Keeps the on/off byte, so changing the colour of a character that is switched off does not
  // switch it on.
  m_textColors[character] = (m_textColors[character] & 0xFF000000u) | (rgb & 0x00FFFFFFu);
  return true;
}

bool CGameSystemInf::IsCharacterColorOn(DWORD character) const {
  if (m_textColors == nullptr || character >= m_characterCount) return false;
  return (m_textColors[character] & 0xFF000000u) == 0;
}

bool CGameSystemInf::SetCharacterColorOn(DWORD character, bool on) {
  if (m_textColors == nullptr || character >= m_characterCount) return false;
  // Only the top byte changes. Switching 0x00FF8040 off stores 0xFFFF8040, and switching it on
  // again restores the same colour.
  m_textColors[character] = (m_textColors[character] & 0x00FFFFFFu) | (on ? 0u : 0xFF000000u);
  return true;
}

// The argument is a mask: the bits in it are set or cleared together and the rest stay as they
// are.
void CGameSystemInf::SetFaceEffectFlags(BYTE bits, bool on) {
  if (on)
    m_v.faceEffectFlags = static_cast<BYTE>(m_v.faceEffectFlags | bits);
  else
    m_v.faceEffectFlags = static_cast<BYTE>(m_v.faceEffectFlags & ~bits);
}

// ---------------------------------------------------------------------------
// Mouse and cursor

void CGameSystemInf::SetWheelSensitivity(BYTE value) {
  if (value == 0) value = 1;
  if (value > 10) value = 10;
  m_v.wheelSensitivity = value;
}

DWORD CGameSystemInf::GetCursorHideDelay(bool regardless) const {
  if (!IsCursorAutoHide() && !regardless) return 0xFFFFFFFFu;
  // The low 24 bits hold the delay and bit 24 the auto-hide switch, so the mask removes the switch
  // from the answer.
  return m_v.cursorHideWord & kCursorDelayMask;
}

bool CGameSystemInf::SetCursorHideDelay(DWORD ms) {
  if (ms < 1000) ms = 1000;
  if (ms > 10000) ms = 10000;
  // The clamped value fits well within 24 bits and cannot spill into the switch. With 0x01001388
  // stored (on, 5000 ms), a request for 20000 becomes 10000 and gives 0x01002710.
  m_v.cursorHideWord = (m_v.cursorHideWord & ~kCursorDelayMask) | ms;
  return true;
}

void CGameSystemInf::SetCursorAutoHide(bool on) {
  if (on)
    m_v.cursorHideWord |= kCursorAutoHideBit;
  else
    m_v.cursorHideWord &= ~kCursorAutoHideBit;
}

bool CGameSystemInf::SetBootDialogShown(bool on) {
  m_v.bootDialogShown = Flag(on);
  return m_v.bootDialogShown != 0;
}

// ---------------------------------------------------------------------------
// Options carried by the settings sheet

bool CGameSystemInf::SetFourWayChoice(DWORD value) {
  KP_FAIL_IF(value >= 4, false);
  m_v.fourWayChoice = static_cast<BYTE>(value);
  return true;
}

BYTE CGameSystemInf::GetMapPageFlag(DWORD index) const {
  return index < kMapPageFlagCount ? m_v.mapPageFlags[index] : 0;
}

// A value of 5 is stored as 1 at index 2 but as 5 at index 6.
void CGameSystemInf::SetMapPageFlag(DWORD index, BYTE value) {
  KP_FAIL_IF(index >= kMapPageFlagCount);
  // The last flag keeps its byte as given; the others store 0 or 1.
  m_v.mapPageFlags[index] = index == kMapPageFlagCount - 1 ? value : Flag(value != 0);
}

BYTE CGameSystemInf::GetBattleFlag(DWORD index) const {
  return index < kBattleFlagCount ? m_v.battleFlags[index] : 0;
}

// Stores the byte unchanged, without reducing it to 0 or 1 as most map page flags are.
void CGameSystemInf::SetBattleFlag(DWORD index, BYTE value) {
  KP_FAIL_IF(index >= kBattleFlagCount);
  m_v.battleFlags[index] = value;
}

void CGameSystemInf::SetBattleAnimationMode(DWORD mode) {
  // The range test uses the full 32-bit value, so 257 becomes 0 instead of being narrowed to 1.
  m_v.battleAnimationMode = static_cast<BYTE>(mode >= 3 ? 0 : mode);
}

// ---------------------------------------------------------------------------
// Program-wide values

bool IsConfigModeActive() { return g_configModeActive; }
// A plain flag, not a counter: one clear ends the mode however many times it was set.
void SetConfigModeActive() { g_configModeActive = true; }
void ClearConfigModeActive() { g_configModeActive = false; }

bool IsMultiUserEnvironment() { return g_multiUser; }
bool SetMultiUserEnvironment(bool on) {
  g_multiUser = on;
  return true;
}

DWORD GetFramePacingMode() { return 0; }
bool IsScenarioDigestIgnored() { return false; }

void GetVirtualCursorPos(LONG* x, LONG* y) {
  // Resolves to the three-argument overload, so this is not a recursive call.
  GetVirtualCursorPos(g_GameSystemInf.GetMenuPositionMode(), x, y);
}
