/*
 * Saves and loads the system settings and the key assignments as one file: a header section with
 * version and CRC, a settings body with its own CRC, then the key chunk. SystemFileAccess::Body
 * lays out the settings for both directions, so writer and reader share one order. A load fills
 * working copies and hands them over only at the end. The character count is not in the file; it
 * comes from the application's configuration, so the record's arrays must be allocated for it
 * before a save or a load. SaveSystemFile and LoadSystemFile apply this to the global record and
 * keys.
 */
#include "Common/SaveControl/SystemFile.h"

#include <vector>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/GameRes/ApplicationConfig.h"
#include "Common/SaveControl/SafeSaveFile.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SaveSync.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"
#include "window/MessageBox.h"

namespace {

// Bytes of the header section after the 20-byte file header: version and CRC.
constexpr DWORD kHeaderTailSize = 6;
// Body bytes that do not depend on the character count, in version 1.
constexpr size_t kFixedBodySize = 199;

// Body indexes the arrays by the record's count, and the size of the body is worked out from the
// count too, so missing arrays or another count are refused before a byte is written or read.
HRESULT RequireArrays(const CGameSystemInf* record) {
  KP_FAIL_IF_MSG(record->GetCharacterTextColors() == nullptr ||
                     record->GetCharacterCount() != GetApplicationConfig().characterCount,
                 kSaveErrorMissing, "error : the settings' character arrays are missing");
  return S_OK;
}

}  // namespace

// The body section in file order; the same walk writes and reads it.
struct SystemFileAccess {
  // The order of the calls is the file format. Moving or inserting one shifts what follows in
  // files already saved; a new field goes behind a version test, with the version raised and
  // GetSystemFileBodySize counting it. The reader stores into the fields, hence the non-const
  // record.
  template <class Io>
  static void Body(Io& io, CGameSystemInf& r, DWORD version) {
    CGameSystemInf::Values& v = r.m_v;
    // The section's end carries a two-byte CRC, which GetSystemFileBodySize leaves out and
    // ReadSystemData adds.
    io.BeginSection();
    SBootSettings& boot = v.boot;
    io.U32(boot.width);
    io.U32(boot.height);
    io.U32(boot.refreshRate);
    io.Bytes(boot.deviceIdentifier, sizeof boot.deviceIdentifier);
    io.U32(boot.deviceType);
    io.U32(boot.screenFormat);
    io.U32(boot.textureFormat);
    io.U32(boot.textureFilter);
    io.U8(boot.hardwareTnL);
    io.U8(boot.vsync);
    io.U8(boot.pixelShader);
    io.U8(boot.vertexShader);
    io.U8(boot.mipmap);
    io.I32(v.windowLeft);
    io.I32(v.windowTop);
    io.U8(v.cursorShape);
    io.U8(v.fullScreen);
    io.U8(v.reservedFlag1);
    io.U16(v.windowOpacity);
    io.U32(v.screenEffectFlags);
    io.U32(v.heavyEffectFlags);
    io.U32(v.animationFlags);
    io.U32(v.confirmBits);
    io.U8(v.faceDisplayFlags);
    io.U8(v.faceEffectFlags);
    io.U32(v.channelFlags);
    for (LONG& volume : v.channelVolumes) io.I32(volume);
    const DWORD count = r.m_characterCount;
    // One bit per character in whole 32-bit words: 32 characters take one word, 33 take two, none
    // takes no word.
    for (DWORD i = 0; i < (count + 31) / 32; ++i) io.U32(r.m_voiceBits[i]);
    for (DWORD i = 0; i < count; ++i) io.I16(r.m_voiceVolumes[i]);
    io.U32(v.voiceFadeTime);
    io.U8(v.voiceAfterFade);
    io.U8(v.voiceBleep);
    io.U8(v.antialiasFormat);
    io.U8(v.textDecoration);
    io.U8(v.characterTextColor);
    io.U8(v.simpleTextOnSkip);
    io.U32(v.textSpeed);
    io.U32(v.pageWaitBase);
    io.U32(v.pageWaitPerChar);
    io.U8(v.skipCancelOnChoice);
    io.U8(v.autoCancelOnChoice);
    io.U8(v.skipCancelOnClick);
    io.U8(v.autoCancelOnClick);
    io.U8(v.skipUnreadText);
    for (DWORD i = 0; i < count; ++i) io.U32(r.m_textColors[i]);
    io.I32(v.reservedValue);
    io.I32(v.lastSelectedSlot);
    io.I32(v.lastSavedSlot);
    io.U8(v.saveCommentInput);
    io.U8(v.reservedFlag2);
    io.U8(v.shortcutMenuPosition);
    io.U8(v.reservedByte);
    io.U32(v.reservedWord);
    io.U8(v.wheelSensitivity);
    io.U8(v.wheelOpensBackLog);
    io.U8(v.wheelClosesBackLog);
    io.U8(v.wheelAdvancesText);
    io.U32(v.cursorHideWord);
    io.U8(v.pauseWhenInactive);
    io.U8(v.autoSelectDefault);
    io.U8(v.reservedFlag3);
    io.U8(v.keepDisplayOn);
    io.U8(v.refuseSuspend);
    io.U8(v.memorySaving);
    io.U8(v.gamePadEnabled);
    io.U8(v.bootDialogShown);
    io.U8(v.cgVoiceAutoPlay);
    io.U8(v.voiceFileDestination);
    io.U8(v.voiceContinueMode);
    io.U8(v.fourWayChoice);
    io.U8(v.savePreviewShown);
    io.U8(v.shortcutKeyDisplay);
    io.U8(v.trayAutoHide);
    io.U8(v.chapterHistoryOverwrite);
    io.U32(v.textStepOptions);
    for (BYTE& flag : v.mapPageFlags) io.U8(flag);
    for (BYTE& flag : v.battleFlags) io.U8(flag);
    // A version 0 file ends its fields before this byte; on a read the field then keeps the
    // default ReadSystemData set beforehand.
    if (version >= 1) io.U8(v.battleAnimationMode);
    io.EndSection();
  }
};

// For 40 characters in version 1: 199 fixed, 2 words of voice bits (8), 80 of volumes and 160 of
// colours make 447 bytes; version 0 has 446. It has to agree with Body byte for byte, or the CRC
// is taken from the wrong place.
size_t GetSystemFileBodySize(DWORD version, DWORD characterCount) {
  const size_t n = characterCount;
  const size_t fixed = version == 0 ? kFixedBodySize - 1 : kFixedBodySize;
  return fixed + (n + 31) / 32 * 4 + n * 2 + n * 4;
}

HRESULT WriteSystemData(HANDLE file, const CGameSystemInf* record, const CKeyAssignInfo* keys) {
  KP_FAIL_IF(record == nullptr || keys == nullptr, E_INVALIDARG);
  KP_FAIL_IF(!IsValidSaveHandle(file), E_INVALIDARG);
  HRESULT hr = RequireArrays(record);
  if (FAILED(hr)) return hr;

  CSaveWriteBuffer buffer;
  buffer.BeginSection();
  buffer.PutHeader(kSaveKindSystem);
  buffer.PutU32(kSystemFileVersion);
  buffer.EndSection();
  CSaveSyncWriter writer(buffer);
  // The walk only reads the record when it writes.
  SystemFileAccess::Body(writer, const_cast<CGameSystemInf&>(*record), kSystemFileVersion);
  hr = buffer.WriteTo(file);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  hr = keys->WriteChunk(file);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT ReadSystemData(HANDLE file, CGameSystemInf* record, CKeyAssignInfo* keys) {
  KP_FAIL_IF(record == nullptr || keys == nullptr, E_INVALIDARG);
  KP_FAIL_IF(!IsValidSaveHandle(file), E_INVALIDARG);
  HRESULT hr = RequireArrays(record);
  if (FAILED(hr)) return hr;

  WORD crc = 0;
  hr = ReadSaveFileHeader(file, kSaveKindSystem, &crc);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  BYTE tail[kHeaderTailSize];
  hr = ReadSaveBytes(file, tail, sizeof tail);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  CSaveReadCursor header(tail, sizeof tail);
  DWORD version = 0;
  header.GetU32(&version);
  // The running CRC of the header's first 20 bytes continues over the tail.
  Crc16Update(tail, sizeof tail, &crc);
  // The tail includes the stored CRC, and running the CRC over data and its own CRC gives zero for
  // a sound header. Tested before the version, so a damaged version number is not taken for a
  // newer file.
  KP_FAIL_IF_MSG(crc != 0, kSaveErrorBroken, "error : the header's CRC does not match");
  KP_FAIL_IF_MSG(version > kSystemFileVersion, kSaveErrorBroken, "error : version=%u", version);

  // Everything is read into working copies; the caller's record and keys are
  // replaced only when the whole file is sound.
  CGameSystemInf read;
  hr = read.AllocateCharacterArrays();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  read.ResetToDefaults();
  CKeyAssignInfo readKeys;
  readKeys.SetDefaults();

  // Sized by the file's version, not the current one, plus the two CRC bytes.
  const size_t bodySize = GetSystemFileBodySize(version, read.GetCharacterCount()) + 2;
  hr = CheckSaveRecordsLeft(file, 1, bodySize);
  if (FAILED(hr)) return hr;
  std::vector<BYTE> body(bodySize);
  hr = ReadSaveBytes(file, body.data(), static_cast<DWORD>(body.size()));
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  CSaveReadCursor cursor(body.data(), body.size());
  CSaveSyncReader reader(cursor);
  SystemFileAccess::Body(reader, read, version);
  KP_FAIL_IF_MSG(!reader.Ok(), kSaveErrorBroken, "error : the settings body's CRC does not match");

  hr = readKeys.ReadChunk(file);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  // The key table is the copy that can run out of memory; it replaces the
  // keys whole or not at all. The record's arrays exist and match (checked
  // above), so its copy cannot fail after it.
  KP_FAIL_IF(!keys->CopyFrom(&readKeys) || !record->CopyFrom(&read), E_OUTOFMEMORY);
  return S_OK;
}

HRESULT WriteSystemFile(const char* path, const CGameSystemInf* record,
                        const CKeyAssignInfo* keys) {
  KP_FAIL_IF(path == nullptr || record == nullptr || keys == nullptr, E_INVALIDARG);
  // A failure of the key chunk fails the callback as well, so settings without their keys do not
  // replace the old file. Inside a player's save the replacement waits for the batch, so S_OK is
  // not yet the last word.
  const HRESULT hr = WriteFileSafely(
      path, [record, keys](HANDLE file) { return WriteSystemData(file, record, keys); });
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT ReadSystemFile(const char* path, CGameSystemInf* record, CKeyAssignInfo* keys) {
  KP_FAIL_IF(path == nullptr || record == nullptr || keys == nullptr, E_INVALIDARG);
  HANDLE file = INVALID_HANDLE_VALUE;
  HRESULT hr = OpenFileHandle(&file, path, true, false, false);
  if (FAILED(hr)) return hr;
  hr = ReadSystemData(file, record, keys);
  CloseHandle(file);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT SaveSystemFile() {
  // Nothing is written in this mode. During a player's save the refusal comes back as
  // PLAYER_SAVE_SETTINGS while the slot itself can still be saved.
  if (IsConfigModeActive()) {
    LogErrorMessage(KP_HERE, nullptr, MB_OK | MB_ICONERROR, nullptr, "%s",
                    "現在、構成モードのためセーブできません。\n"
                    "正しく構成モードを終了させてからゲームを終了してください。");
    return kSaveErrorRefused;
  }
  char path[MAX_PATH];
  if (!MakeSaveFolderFilePath(path, sizeof path, GetSystemFileName()))
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  const HRESULT hr = WriteSystemFile(path, &g_GameSystemInf, &g_KeyAssignInfo);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

// On failure both globals keep their values, so the caller can go on with them or call
// SetDefaultSystemSettings.
HRESULT LoadSystemFile() {
  char path[MAX_PATH];
  if (!MakeSaveFolderFilePath(path, sizeof path, GetSystemFileName()))
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  const HRESULT hr = ReadSystemFile(path, &g_GameSystemInf, &g_KeyAssignInfo);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

// The result speaks for the keys alone; the record is already reset when this returns false.
bool SetDefaultSystemSettings() {
  g_GameSystemInf.ResetToDefaults();
  return g_KeyAssignInfo.SetDefaults();
}
