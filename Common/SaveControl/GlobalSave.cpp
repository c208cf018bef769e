#include "Common/SaveControl/GlobalSave.h"

#include <cstring>
#include <new>
#include <vector>

#include "Common/GameRes/ApplicationConfig.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/SaveControl/SafeSaveFile.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/MbcsText.h"
#include "Lib/app/File.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"
#include "win32/Win32FileTime.h"

namespace {

constexpr DWORD kPictureTag = MakeSaveTag('C', 'G', '\0', '\0');
constexpr DWORD kMemoryTag = MakeSaveTag('R', 'M', 'S', 'N');
constexpr DWORD kOthersTag = MakeSaveTag('O', 'T', 'H', 'R');
constexpr DWORD kOthersSize = 4 + 2 * kGlobalSavePlayerNameSize + 4 + 8;
constexpr char kDefaultPlayerName[] = "--";

// The record without the voice-heard bits, which live in their own array.
struct SGlobalRecord {
  DWORD pictures[3];
  DWORD pictures2[3];
  DWORD memoryUnlocked;
  DWORD memoryReplayed;
  DWORD modeFlags;
  char playerName1[kGlobalSavePlayerNameSize];
  char playerName2[kGlobalSavePlayerNameSize];
  FILETIME resetTime;
};

SGlobalRecord g_record = {};
DWORD* g_voiceHeardBits = nullptr;
DWORD g_voiceHeardCount = 0;
CScenarioVariable g_globalVariables;

DWORD GetLe32(const BYTE* bytes) {
  return static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
         static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
}

void PutLe32(BYTE* bytes, DWORD value) {
  bytes[0] = static_cast<BYTE>(value);
  bytes[1] = static_cast<BYTE>(value >> 8);
  bytes[2] = static_cast<BYTE>(value >> 16);
  bytes[3] = static_cast<BYTE>(value >> 24);
}

void WordsToBytes(BYTE* out, const DWORD* words, DWORD count) {
  for (DWORD i = 0; i < count; ++i) PutLe32(out + i * 4, words[i]);
}

void BytesToWords(DWORD* out, const BYTE* bytes, DWORD count) {
  for (DWORD i = 0; i < count; ++i) out[i] = GetLe32(bytes + i * 4);
}

FILETIME LocalTimeNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  FILETIME out{0, 0};
  if (!SystemTimeToFileTime(&now, &out)) LOG_ERROR_HERE();
  return out;
}

// The character count of the configuration, and the voice bytes it takes.
DWORD VoiceByteCount(DWORD characters) { return (characters + 31) / 32 * 4; }

DWORD ConfiguredCharacterCount(HRESULT* hr) {
  const LONG count = static_cast<LONG>(GetApplicationConfig().characterCount);
  if (count < 0) {
    LOG_ERROR_HERE();
    *hr = KP_E_NO_WORK;
    return 0;
  }
  *hr = S_OK;
  return static_cast<DWORD>(count);
}

// The voice bits must exist for the configuration's characters.
HRESULT CheckVoiceBits(DWORD characters) {
  if (characters != 0 && (g_voiceHeardBits == nullptr || g_voiceHeardCount != characters)) {
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : characters=%u, allocated=%u", characters,
              g_voiceHeardCount);
    return KP_E_NO_WORK;
  }
  return S_OK;
}

bool StoreName(char* field, const char* text) {
  if (text == nullptr) {
    LOG_ERROR_HERE();
    return false;
  }
  char name[kGlobalSavePlayerNameSize] = {};
  if (AppendMbcs(name, sizeof name, text, kGlobalSavePlayerNameSize - 1) != 0) {
    LOG_ERROR_HERE();
    return false;
  }
  std::memcpy(field, name, sizeof name);
  return true;
}

bool CopyName(char* buffer, size_t size, const char* field) {
  if (buffer == nullptr || size == 0) {
    LOG_ERROR_HERE();
    return false;
  }
  size_t length = strnlen(field, kGlobalSavePlayerNameSize - 1);
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, field, length);
  buffer[length] = '\0';
  return true;
}

}  // namespace

CScenarioVariable* GetGlobalScenarioVariables() { return &g_globalVariables; }

// ---------------------------------------------------------------------------
// The file

HRESULT WriteGlobalSaveData(HANDLE file) {
  HRESULT hr = S_OK;
  const DWORD characters = ConfiguredCharacterCount(&hr);
  if (FAILED(hr)) return hr;
  hr = CheckVoiceBits(characters);
  if (FAILED(hr)) return hr;

  CSaveWriteBuffer head;
  head.PutU32(kSaveMakerMagic);
  head.Put(kSaveProductId, sizeof kSaveProductId);
  head.BeginSection();
  head.PutU32(kSaveKindGlobal);
  head.PutU32(kGlobalSaveVersion);
  head.PutU32(kGlobalSaveVersion);
  head.EndSection();
  hr = head.WriteTo(file);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  BYTE bits[12];
  WordsToBytes(bits, g_record.pictures, 3);
  hr = WriteSizedChunk(file, kPictureTag, bits, sizeof bits);
  if (SUCCEEDED(hr)) {
    WordsToBytes(bits, g_record.pictures2, 3);
    hr = WriteSizedChunk(file, kPictureTag, bits, sizeof bits);
  }
  if (SUCCEEDED(hr)) {
    PutLe32(bits, g_record.memoryUnlocked);
    hr = WriteSizedChunk(file, kMemoryTag, bits, 4);
  }
  if (SUCCEEDED(hr)) {
    PutLe32(bits, g_record.memoryReplayed);
    hr = WriteSizedChunk(file, kMemoryTag, bits, 4);
  }
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  const DWORD voiceBytes = VoiceByteCount(characters);
  std::vector<BYTE> voice(voiceBytes);
  WordsToBytes(voice.data(), g_voiceHeardBits, voiceBytes / 4);
  PutLe32(bits, voiceBytes);
  hr = WriteSaveBytes(file, bits, 4);
  if (SUCCEEDED(hr)) hr = WriteSizedChunk(file, kMemoryTag, voice.data(), voiceBytes);
  if (SUCCEEDED(hr)) hr = GetReadTextFlags()->WriteChunk(file);
  if (SUCCEEDED(hr)) hr = GetSecondReadTextFlags()->WriteChunk(file);
  if (SUCCEEDED(hr)) hr = g_globalVariables.WriteChunk(file, nullptr);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  CSaveWriteBuffer others;
  others.BeginSection();
  others.PutU32(kOthersTag);
  others.Put(g_record.playerName1, kGlobalSavePlayerNameSize);
  others.Put(g_record.playerName2, kGlobalSavePlayerNameSize);
  others.PutU32(g_record.modeFlags);
  others.PutU32(g_record.resetTime.dwLowDateTime);
  others.PutU32(g_record.resetTime.dwHighDateTime);
  others.EndSection();
  hr = others.WriteTo(file);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT ReadGlobalSaveData(HANDLE file) {
  HRESULT hr = S_OK;
  const DWORD characters = ConfiguredCharacterCount(&hr);
  if (FAILED(hr)) return hr;
  hr = CheckVoiceBits(characters);
  if (FAILED(hr)) return hr;

  // "QORN" and the product id lie outside any section; the kind opens the
  // first one.
  hr = ReadSaveFileHeader(file, kSaveKindGlobal, nullptr);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  BYTE section[14];
  PutLe32(section, kSaveKindGlobal);
  hr = ReadSaveBytes(file, section + 4, sizeof section - 4);
  if (FAILED(hr)) return hr;
  CSaveReadCursor cursor(section, sizeof section);
  DWORD word = 0;
  DWORD version = 0;
  cursor.GetU32(&word);
  cursor.GetU32(&version);
  cursor.GetU32(&word);  // a second word, not interpreted
  if (!cursor.CheckCrc() || version != kGlobalSaveVersion) {
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : version=0x%08x", version);
    return kSaveErrorBroken;
  }

  // Everything is read aside and stored only once the whole file is sound.
  SGlobalRecord record = g_record;
  BYTE bits[12];
  hr = ReadSizedChunk(file, kPictureTag, bits, sizeof bits);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  BytesToWords(record.pictures, bits, 3);
  hr = ReadSizedChunk(file, kPictureTag, bits, sizeof bits);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  BytesToWords(record.pictures2, bits, 3);
  hr = ReadSizedChunk(file, kMemoryTag, bits, 4);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  record.memoryUnlocked = GetLe32(bits);
  hr = ReadSizedChunk(file, kMemoryTag, bits, 4);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  record.memoryReplayed = GetLe32(bits);

  const DWORD voiceBytes = VoiceByteCount(characters);
  hr = ReadSaveBytes(file, bits, 4);
  if (FAILED(hr)) return hr;
  if (GetLe32(bits) != voiceBytes) {
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : voice bytes=%u, expected=%u", GetLe32(bits),
              voiceBytes);
    return kSaveErrorBroken;
  }
  std::vector<BYTE> voice(voiceBytes);
  hr = ReadSizedChunk(file, kMemoryTag, voice.data(), voiceBytes);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  CBitSwitchDynamic flags;
  CBitSwitchDynamic secondFlags;
  hr = flags.ReadChunk(file);
  if (SUCCEEDED(hr)) hr = secondFlags.ReadChunk(file);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  // The variables are read in place; their old values come back on failure.
  const DWORD variableCount = g_globalVariables.GetCount();
  std::vector<INT32> oldValues;
  if (variableCount != 0)
    oldValues.assign(g_globalVariables.GetValues(), g_globalVariables.GetValues() + variableCount);
  hr = g_globalVariables.ReadChunk(file, nullptr);
  BYTE others[kOthersSize + 2];
  if (SUCCEEDED(hr)) hr = ReadSaveBytes(file, others, sizeof others);
  if (SUCCEEDED(hr)) {
    CSaveReadCursor othersCursor(others, sizeof others);
    DWORD tag = 0;
    othersCursor.GetU32(&tag);
    othersCursor.Get(record.playerName1, kGlobalSavePlayerNameSize);
    othersCursor.Get(record.playerName2, kGlobalSavePlayerNameSize);
    othersCursor.GetU32(&record.modeFlags);
    othersCursor.GetU32(&record.resetTime.dwLowDateTime);
    othersCursor.GetU32(&record.resetTime.dwHighDateTime);
    if (tag != kOthersTag || !othersCursor.CheckCrc()) {
      LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : tag=0x%08x", tag);
      hr = kSaveErrorBroken;
    }
  }
  if (FAILED(hr)) {
    if (variableCount != 0) std::copy(oldValues.begin(), oldValues.end(), g_globalVariables.GetValues());
    return LogHResultError(KP_HERE, hr);
  }

  // A name is at most 6 bytes: whatever the file holds, it stays terminated.
  record.playerName1[kGlobalSavePlayerNameSize - 1] = '\0';
  record.playerName2[kGlobalSavePlayerNameSize - 1] = '\0';
  g_record = record;
  BytesToWords(g_voiceHeardBits, voice.data(), voiceBytes / 4);
  GetReadTextFlags()->Swap(flags);
  GetSecondReadTextFlags()->Swap(secondFlags);
  return S_OK;
}

HRESULT WriteGlobalSaveFile(const char* path) {
  if (path == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  const HRESULT hr = WriteFileSafely(path, [](HANDLE file) { return WriteGlobalSaveData(file); });
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT ReadGlobalSaveFile(const char* path) {
  if (path == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  HRESULT hr = OpenFileHandle(&file, path, true, false, false);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  hr = ReadGlobalSaveData(file);
  CloseHandle(file);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT SaveGlobalFile() {
  char path[MAX_PATH];
  if (!MakeSaveFolderFilePath(path, sizeof path, GetGlobalSaveFileName()))
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  const HRESULT hr = WriteGlobalSaveFile(path);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT LoadGlobalFile() {
  char path[MAX_PATH];
  if (!MakeSaveFolderFilePath(path, sizeof path, GetGlobalSaveFileName()))
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  const HRESULT hr = ReadGlobalSaveFile(path);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

// ---------------------------------------------------------------------------
// The record

void ResetGlobalSave() {
  g_record = SGlobalRecord();
  g_record.resetTime = LocalTimeNow();
  std::memcpy(g_record.playerName1, kDefaultPlayerName, sizeof kDefaultPlayerName);
  std::memcpy(g_record.playerName2, kDefaultPlayerName, sizeof kDefaultPlayerName);
  SetCharacterVoiceHeard(1);
  SetCharacterVoiceHeard(0);
  SetCharacterVoiceHeard(2);
  g_globalVariables.ClearValues();
}

void SetCgViewed(DWORD picture) {
  if (picture >= kGlobalSavePictureCount) {
    LOG_ERROR_HERE();
    return;
  }
  BitArraySet(g_record.pictures, picture);
}

bool IsCgViewed(DWORD picture) {
  if (picture >= kGlobalSavePictureCount) {
    LOG_ERROR_HERE();
    return false;
  }
  return BitArrayTest(g_record.pictures, picture) != 0;
}

void SetMemoryUnlocked(DWORD scene) {
  if (scene >= kGlobalSaveMemoryCount) {
    LOG_ERROR_HERE();
    return;
  }
  BitArraySet(&g_record.memoryUnlocked, scene);
}

bool IsMemoryUnlocked(DWORD scene) {
  if (scene >= kGlobalSaveMemoryCount) {
    LOG_ERROR_HERE();
    return false;
  }
  return BitArrayTest(&g_record.memoryUnlocked, scene) != 0;
}

void SetMemoryReplayed(DWORD scene) {
  if (scene >= kGlobalSaveMemoryCount) {
    LOG_ERROR_HERE();
    return;
  }
  BitArraySet(&g_record.memoryReplayed, scene);
}

bool IsMemoryReplayed(DWORD scene) {
  if (scene >= kGlobalSaveMemoryCount) {
    LOG_ERROR_HERE();
    return false;
  }
  return BitArrayTest(&g_record.memoryReplayed, scene) != 0;
}

HRESULT AllocateVoiceHeardBits() {
  ReleaseVoiceHeardBits();
  HRESULT hr = S_OK;
  const DWORD count = ConfiguredCharacterCount(&hr);
  if (FAILED(hr)) return hr;
  g_voiceHeardBits = new (std::nothrow) DWORD[(static_cast<size_t>(count) + 31) / 32]();
  if (g_voiceHeardBits == nullptr) {
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
  g_voiceHeardCount = count;
  return S_OK;
}

void ReleaseVoiceHeardBits() {
  delete[] g_voiceHeardBits;
  g_voiceHeardBits = nullptr;
  g_voiceHeardCount = 0;
}

void SetCharacterVoiceHeard(DWORD character) {
  if (g_voiceHeardBits == nullptr || character >= g_voiceHeardCount) {
    LOG_ERROR_HERE();
    return;
  }
  BitArraySet(g_voiceHeardBits, character);
}

bool IsCharacterVoiceHeard(DWORD character) {
  if (g_voiceHeardBits == nullptr || character >= g_voiceHeardCount) {
    LOG_ERROR_HERE();
    return false;
  }
  return BitArrayTest(g_voiceHeardBits, character) != 0;
}

void SetModeFlags(DWORD bits) { g_record.modeFlags |= bits; }

DWORD GetModeFlags() { return g_record.modeFlags; }

INT32 IsModeFlagSet() {
  switch (GetGameMode()) {
    case GAME_MODE_MAIN:
      return static_cast<INT32>(g_record.modeFlags & 1u);
    case GAME_MODE_QUIZ:
      return static_cast<INT32>((g_record.modeFlags >> 1) & 1u);
    default:
      return -1;
  }
}

bool SetPlayerName1(const char* text) { return StoreName(g_record.playerName1, text); }
bool SetPlayerName2(const char* text) { return StoreName(g_record.playerName2, text); }
bool GetPlayerName1(char* buffer, size_t size) { return CopyName(buffer, size, g_record.playerName1); }
bool GetPlayerName2(char* buffer, size_t size) { return CopyName(buffer, size, g_record.playerName2); }

FILETIME GetGlobalSaveResetTime() { return g_record.resetTime; }

// ---------------------------------------------------------------------------
// The global scenario variables

HRESULT CreateGlobalScenarioVariables(DWORD count) { return g_globalVariables.Create(count); }

HRESULT AddGlobalScenarioVariable(const char* name, DWORD index) {
  return g_globalVariables.AddName(name, index);
}

INT32* FindGlobalScenarioVariable(const char* name) { return g_globalVariables.Find(name); }

void ReleaseGlobalScenarioVariables() { g_globalVariables.Destroy(); }
