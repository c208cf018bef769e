/*
 * Holds the player's program-wide record in memory and moves it to and from a file. Saving and
 * loading share the templates SyncHead, SyncGlobalBody and SyncOthers, which walk the fields in
 * file order with either a writer or a reader, so a change to the layout is made once for both
 * directions. Loading fills working copies and stores them after the last check; the scenario
 * variables are the exception, read in place and restored on failure. AllocateVoiceHeardBits has
 * to run before a save or load when the configuration has characters, and before ResetGlobalSave
 * if the default voices are to be marked.
 */
#include "Common/SaveControl/GlobalSave.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Common/GameRes/ApplicationConfig.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/SaveControl/SafeSaveFile.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SaveSync.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"
#include "Lib/app/MbcsText.h"
#include "win32/Win32.h"
#include "win32/Win32FileTime.h"

namespace {

constexpr DWORD kPictureTag = MakeSaveTag('C', 'G', '\0', '\0');
constexpr DWORD kMemoryTag = MakeSaveTag('R', 'M', 'S', 'N');
constexpr DWORD kOthersTag = MakeSaveTag('O', 'T', 'H', 'R');
// The tag, two names, the mode flags and the reset time: 4 + 14 + 4 + 8 = 30 bytes, without the
// CRC.
constexpr DWORD kOthersSize = 4 + 2 * kGlobalSavePlayerNameSize + 4 + 8;
constexpr DWORD kHeadSectionSize = 14;  // kind, two version words, CRC
constexpr char kDefaultPlayerName[] = "--";

// The record without the voice-heard bits, which live in their own array.
struct SGlobalRecord {
  DWORD pictures[3];
  // Stored under the same tag as pictures, so only their order in the file tells the two sets
  // apart.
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
// Counts characters, not words. It changes together with the pointer above and is 0 while no bits
// are allocated.
DWORD g_voiceHeardCount = 0;
CScenarioVariable g_globalVariables;

// Bytes are placed one word at a time so that the file's order is fixed: 0x12345678 becomes 78 56
// 34 12.
void WordsToBytes(BYTE* out, const DWORD* words, DWORD count) {
  for (DWORD i = 0; i < count; ++i) PutLe32(out + i * 4, words[i]);
}

void BytesToWords(DWORD* out, const BYTE* bytes, DWORD count) {
  for (DWORD i = 0; i < count; ++i) out[i] = GetLe32(bytes + i * 4);
}

FILETIME LocalTimeNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // Stays zero when the conversion fails, so the caller gets a defined value in that case too.
  FILETIME out{0, 0};
  if (!SystemTimeToFileTime(&now, &out)) LOG_ERROR_HERE();
  return out;
}

// The character count of the configuration, and the voice bytes it takes.
DWORD VoiceByteCount(DWORD characters) { return (characters + 31) / 32 * 4; }

DWORD ConfiguredCharacterCount(HRESULT* hr) {
  // Read as signed so that a negative setting is refused instead of becoming a huge count. Zero is
  // a valid count, so callers must test hr and not the returned number.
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
  // With no characters there is nothing to store, and missing bits are accepted. Otherwise the
  // allocated count must match exactly, because the save and load code sizes its copies by the
  // configuration.
  KP_FAIL_IF_MSG(
      characters != 0 && (g_voiceHeardBits == nullptr || g_voiceHeardCount != characters),
      KP_E_NO_WORK, "error : characters=%u, allocated=%u", characters, g_voiceHeardCount);
  return S_OK;
}

bool StoreName(char* field, const char* text) {
  KP_FAIL_IF(text == nullptr, false);
  // The text is built in a zeroed buffer and copied as a whole. A failure leaves the old name
  // alone, and a shorter name leaves no tail of the old one in the seven bytes that go to the
  // file.
  char name[kGlobalSavePlayerNameSize] = {};
  KP_FAIL_IF(AppendMbcs(name, sizeof name, text, kGlobalSavePlayerNameSize - 1) != 0, false);
  std::memcpy(field, name, sizeof name);
  return true;
}

bool CopyName(char* buffer, size_t size, const char* field) {
  KP_FAIL_IF(buffer == nullptr || size == 0, false);
  size_t length = strnlen(field, kGlobalSavePlayerNameSize - 1);
  // Leaves room for the terminator: a 4-byte buffer receives "ABC" from "ABCDEF".
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, field, length);
  buffer[length] = '\0';
  return true;
}

// The header's section: the kind and the version word, twice (the second
// copy is not interpreted).
template <class Io>
void SyncHead(Io& io, DWORD& kind, DWORD& version, DWORD& second) {
  // The fields are taken by reference because a reader fills them and a writer only reads them.
  // Their order here is the file format.
  io.BeginSection();
  io.U32(kind);
  io.U32(version);
  io.U32(second);
  io.EndSection();
}

// The "OTHR" section closing the file.
template <class Io>
void SyncOthers(Io& io, SGlobalRecord& r, DWORD& tag) {
  io.BeginSection();
  // A reader hands the tag back unchecked; GlobalFileReader::Others compares it.
  io.U32(tag);
  io.Bytes(r.playerName1, kGlobalSavePlayerNameSize);
  io.Bytes(r.playerName2, kGlobalSavePlayerNameSize);
  io.U32(r.modeFlags);
  io.U32(r.resetTime.dwLowDateTime);
  io.U32(r.resetTime.dwHighDateTime);
  io.EndSection();
}

// The parts of the file after the header section, written at the file's
// position. Each verb gives the HRESULT of its write.
class GlobalFileWriter {
 public:
  explicit GlobalFileWriter(HANDLE file) : m_file(file) {}
  // A sized chunk of count little-endian words.
  HRESULT Words(DWORD tag, DWORD* words, DWORD count) {
    // A count of 0 is allowed and gives an empty chunk; words is then not touched and may be null.
    std::vector<BYTE> bytes(static_cast<size_t>(count) * 4);
    WordsToBytes(bytes.data(), words, count);
    return WriteSizedChunk(m_file, tag, bytes.data(), count * 4);
  }
  // One little-endian word outside any chunk.
  HRESULT Word(DWORD& value) {
    BYTE bytes[4];
    PutLe32(bytes, value);
    return WriteSaveBytes(m_file, bytes, sizeof bytes);
  }
  HRESULT Flags(CBitSwitchDynamic& flags) { return flags.WriteChunk(m_file); }
  HRESULT Variables(CScenarioVariable& variables) { return variables.WriteChunk(m_file, nullptr); }
  HRESULT Others(SGlobalRecord& r) {
    CSaveWriteBuffer buffer;
    CSaveSyncWriter writer(buffer);
    DWORD tag = kOthersTag;
    SyncOthers(writer, r, tag);
    return buffer.WriteTo(m_file);
  }

 private:
  HANDLE m_file;
};

// The same parts read into working copies; a part that is not sound gives
// 0x8007049C.
class GlobalFileReader {
 public:
  explicit GlobalFileReader(HANDLE file) : m_file(file) {}
  HRESULT Words(DWORD tag, DWORD* words, DWORD count) {
    std::vector<BYTE> bytes(static_cast<size_t>(count) * 4);
    const HRESULT hr = ReadSizedChunk(m_file, tag, bytes.data(), count * 4);
    // Decoded only after a successful read, so a bad chunk leaves the caller's words as they were.
    if (SUCCEEDED(hr)) BytesToWords(words, bytes.data(), count);
    return hr;
  }
  HRESULT Word(DWORD& value) {
    BYTE bytes[4];
    const HRESULT hr = ReadSaveBytes(m_file, bytes, sizeof bytes);
    if (SUCCEEDED(hr)) value = GetLe32(bytes);
    return hr;
  }
  HRESULT Flags(CBitSwitchDynamic& flags) { return flags.ReadChunk(m_file); }
  HRESULT Variables(CScenarioVariable& variables) { return variables.ReadChunk(m_file, nullptr); }
  HRESULT Others(SGlobalRecord& r) {
    // The 30 bytes of fields plus 2 for the CRC: the whole section is read at once and then parsed
    // from memory.
    BYTE bytes[kOthersSize + 2];
    const HRESULT hr = ReadSaveBytes(m_file, bytes, sizeof bytes);
    if (FAILED(hr)) return hr;
    CSaveReadCursor cursor(bytes, sizeof bytes);
    CSaveSyncReader reader(cursor);
    DWORD tag = 0;
    SyncOthers(reader, r, tag);
    // By now r has already been filled, even if the section turns out to be damaged. The caller
    // must therefore pass a working copy and not the live record.
    KP_FAIL_IF_MSG(tag != kOthersTag || !reader.Ok(), kSaveErrorBroken, "error : tag=0x%08x", tag);
    return S_OK;
  }

 private:
  HANDLE m_file;
};

// The file after its header section, in file order, for both directions:
// the picture and memory chunks, the voice byte count and chunk, the two
// read-text flag chunks, the global variables and "OTHR". voice holds
// VoiceByteCount(characters) / 4 words.
template <class File>
HRESULT SyncGlobalBody(File& io, SGlobalRecord& r, DWORD characters, DWORD* voice,
                       CBitSwitchDynamic& flags, CBitSwitchDynamic& secondFlags) {
  // The parts follow one another at the file position with nothing to skip by, so the first
  // failure ends the walk and the order must not change.
  KP_RETURN_IF_FAILED(io.Words(kPictureTag, r.pictures, 3));
  KP_RETURN_IF_FAILED(io.Words(kPictureTag, r.pictures2, 3));
  KP_RETURN_IF_FAILED(io.Words(kMemoryTag, &r.memoryUnlocked, 1));
  KP_RETURN_IF_FAILED(io.Words(kMemoryTag, &r.memoryReplayed, 1));

  const DWORD voiceBytes = VoiceByteCount(characters);
  // Starts as the expected size: a writer stores it as it is, while a reader replaces it with the
  // file's value.
  DWORD storedVoiceBytes = voiceBytes;
  HRESULT hr = io.Word(storedVoiceBytes);
  if (FAILED(hr)) return hr;
  // Refuses a file whose voice array has another size, before it is read into voice. Only the
  // rounded size is compared: with 40 characters configured (8 bytes), a file made for 20 (4
  // bytes) is refused, but one made for 33 (8 bytes) passes.
  KP_FAIL_IF_MSG(storedVoiceBytes != voiceBytes, kSaveErrorBroken,
                 "error : voice bytes=%u, expected=%u", storedVoiceBytes, voiceBytes);
  KP_RETURN_IF_FAILED(io.Words(kMemoryTag, voice, voiceBytes / 4));
  KP_RETURN_IF_FAILED(io.Flags(flags));
  KP_RETURN_IF_FAILED(io.Flags(secondFlags));
  // Works directly on the live variables, unlike the other parts, which go through the arguments.
  // This is why ReadGlobalSaveData keeps a copy of the old values.
  KP_RETURN_IF_FAILED(io.Variables(g_globalVariables));
  KP_RETURN_IF_FAILED(io.Others(r));
  return S_OK;
}

}  // namespace

CScenarioVariable* GetGlobalScenarioVariables() { return &g_globalVariables; }

// ---------------------------------------------------------------------------
// The file

HRESULT WriteGlobalSaveData(HANDLE file) {
  HRESULT hr = S_OK;
  const DWORD characters = ConfiguredCharacterCount(&hr);
  if (FAILED(hr)) return hr;
  // Checked before the first byte is written, so a missing allocation produces an error and not a
  // partial file.
  hr = CheckVoiceBits(characters);
  if (FAILED(hr)) return hr;

  CSaveWriteBuffer head;
  // These two are put in before the section begins, which keeps them out of its CRC.
  head.PutU32(kSaveMakerMagic);
  head.Put(kSaveProductId, sizeof kSaveProductId);
  CSaveSyncWriter writer(head);
  DWORD kind = kSaveKindGlobal;
  DWORD version = kGlobalSaveVersion;
  DWORD second = kGlobalSaveVersion;
  SyncHead(writer, kind, version, second);
  // The head must reach the file before the body starts, since GlobalFileWriter writes straight to
  // the handle and not through this buffer.
  KP_RETURN_IF_FAILED(head.WriteTo(file));

  // The walk only reads what it writes.
  GlobalFileWriter io(file);
  KP_RETURN_IF_FAILED(SyncGlobalBody(io, g_record, characters, g_voiceHeardBits,
                                     *GetReadTextFlags(), *GetSecondReadTextFlags()));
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
  KP_RETURN_IF_FAILED(ReadSaveFileHeader(file, kSaveKindGlobal, nullptr));
  BYTE section[kHeadSectionSize];
  // ReadSaveFileHeader has already consumed the kind, yet the section's CRC covers it. It is put
  // back as the first 4 bytes, and the remaining 10 (two version words and the CRC) are read
  // behind it.
  PutLe32(section, kSaveKindGlobal);
  hr = ReadSaveBytes(file, section + 4, sizeof section - 4);
  if (FAILED(hr)) return hr;
  CSaveReadCursor cursor(section, sizeof section);
  CSaveSyncReader reader(cursor);
  DWORD kind = 0;
  DWORD version = 0;
  DWORD second = 0;
  SyncHead(reader, kind, version, second);
  KP_FAIL_IF_MSG(!reader.Ok() || version != kGlobalSaveVersion, kSaveErrorBroken,
                 "error : version=0x%08x", version);

  // Everything is read aside and stored only once the whole file is sound;
  // the variables are read in place and get their old values back on failure.
  SGlobalRecord record = g_record;
  // Zero words when there are no characters; the walk then reads an empty chunk into it.
  std::vector<DWORD> voice(VoiceByteCount(characters) / 4);
  CBitSwitchDynamic flags;
  CBitSwitchDynamic secondFlags;
  const DWORD variableCount = g_globalVariables.GetCount();
  std::vector<INT32> oldValues;
  // Skipped for a game without global variables, where there are no values to keep.
  if (variableCount != 0)
    oldValues.assign(g_globalVariables.GetValues(), g_globalVariables.GetValues() + variableCount);
  GlobalFileReader io(file);
  hr = SyncGlobalBody(io, record, characters, voice.data(), flags, secondFlags);
  if (FAILED(hr)) {
    // Puts back as many values as were saved above, so it relies on a failed read leaving the
    // array at that size.
    if (variableCount != 0)
      std::copy(oldValues.begin(), oldValues.end(), g_globalVariables.GetValues());
    return LogHResultError(KP_HERE, hr);
  }

  // A name is at most 6 bytes: whatever the file holds, it stays terminated.
  record.playerName1[kGlobalSavePlayerNameSize - 1] = '\0';
  record.playerName2[kGlobalSavePlayerNameSize - 1] = '\0';
  // No step from here on returns an error, so the record, voices and flag sets change together.
  // Any new check belongs above this line.
  g_record = record;
  // The sizes agree because CheckVoiceBits has matched the allocated count to the configured one.
  std::copy(voice.begin(), voice.end(), g_voiceHeardBits);
  // The old flags move into the local objects and go away with them on return.
  GetReadTextFlags()->Swap(flags);
  GetSecondReadTextFlags()->Swap(secondFlags);
  return S_OK;
}

HRESULT WriteGlobalSaveFile(const char* path) {
  KP_FAIL_IF(path == nullptr, E_INVALIDARG);
  const HRESULT hr = WriteFileSafely(path, [](HANDLE file) { return WriteGlobalSaveData(file); });
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT ReadGlobalSaveFile(const char* path) {
  KP_FAIL_IF(path == nullptr, E_INVALIDARG);
  HANDLE file = INVALID_HANDLE_VALUE;
  HRESULT hr = OpenFileHandle(&file, path, true, false, false);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  hr = ReadGlobalSaveData(file);
  // Closed before the result is examined, so the handle is released on failure as well.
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
  // Clears the whole record first; the lines below then set the fields whose default is not zero.
  g_record = SGlobalRecord();
  g_record.resetTime = LocalTimeNow();
  // Copies the two dashes and their terminator, 3 bytes; the other 4 are already zero.
  std::memcpy(g_record.playerName1, kDefaultPlayerName, sizeof kDefaultPlayerName);
  std::memcpy(g_record.playerName2, kDefaultPlayerName, sizeof kDefaultPlayerName);
  // The first three characters count as heard; a configuration with fewer
  // characters marks those it has.
  for (DWORD character = 0; character < 3 && character < g_voiceHeardCount; ++character)
    SetCharacterVoiceHeard(character);
  g_globalVariables.ClearValues();
}

void SetCgViewed(DWORD picture) {
  // The set holds 3 words of 32 bits, so 95 is the last picture that stays inside the array.
  KP_FAIL_IF(picture >= kGlobalSavePictureCount);
  BitArraySet(g_record.pictures, picture);
}

bool IsCgViewed(DWORD picture) {
  KP_FAIL_IF(picture >= kGlobalSavePictureCount, false);
  return BitArrayTest(g_record.pictures, picture) != 0;
}

void SetMemoryUnlocked(DWORD scene) {
  KP_FAIL_IF(scene >= kGlobalSaveMemoryCount);
  // A single word is used as a bit array of length one, which is why scenes stop at 31.
  BitArraySet(&g_record.memoryUnlocked, scene);
}

bool IsMemoryUnlocked(DWORD scene) {
  KP_FAIL_IF(scene >= kGlobalSaveMemoryCount, false);
  return BitArrayTest(&g_record.memoryUnlocked, scene) != 0;
}

void SetMemoryReplayed(DWORD scene) {
  KP_FAIL_IF(scene >= kGlobalSaveMemoryCount);
  BitArraySet(&g_record.memoryReplayed, scene);
}

bool IsMemoryReplayed(DWORD scene) {
  KP_FAIL_IF(scene >= kGlobalSaveMemoryCount, false);
  return BitArrayTest(&g_record.memoryReplayed, scene) != 0;
}

HRESULT AllocateVoiceHeardBits() {
  // The old bits go first, so a failure below leaves no bits and a count of 0, not the previous
  // array.
  ReleaseVoiceHeardBits();
  HRESULT hr = S_OK;
  const DWORD count = ConfiguredCharacterCount(&hr);
  if (FAILED(hr)) return hr;
  // The same rounding as VoiceByteCount, in words: 33 characters give 2. The trailing parentheses
  // clear the array. For 0 characters new still returns a non-null pointer, so that case is not
  // mistaken for lack of memory.
  g_voiceHeardBits = new (std::nothrow) DWORD[(static_cast<size_t>(count) + 31) / 32]();
  KP_FAIL_IF(g_voiceHeardBits == nullptr, E_OUTOFMEMORY);
  // Set only once the array exists, because the setters and tests use it as their bound.
  g_voiceHeardCount = count;
  return S_OK;
}

void ReleaseVoiceHeardBits() {
  delete[] g_voiceHeardBits;
  g_voiceHeardBits = nullptr;
  g_voiceHeardCount = 0;
}

void SetCharacterVoiceHeard(DWORD character) {
  // Also covers calls made before the allocation or after the release; they leave everything
  // unchanged.
  KP_FAIL_IF(g_voiceHeardBits == nullptr || character >= g_voiceHeardCount);
  BitArraySet(g_voiceHeardBits, character);
}

bool IsCharacterVoiceHeard(DWORD character) {
  KP_FAIL_IF(g_voiceHeardBits == nullptr || character >= g_voiceHeardCount, false);
  return BitArrayTest(g_voiceHeardBits, character) != 0;
}

// Bits are only added here; they go away through ResetGlobalSave or when a loaded record replaces
// this one.
void SetModeFlags(DWORD bits) { g_record.modeFlags |= bits; }

DWORD GetModeFlags() { return g_record.modeFlags; }

INT32 IsModeFlagSet() {
  switch (GetGameMode()) {
    case GAME_MODE_MAIN: return static_cast<INT32>(g_record.modeFlags & 1u);
    // Moves bit 1 down so the answer is 0 or 1: flags of 2 give 1 in this mode and 0 in the main
    // mode.
    case GAME_MODE_QUIZ: return static_cast<INT32>((g_record.modeFlags >> 1) & 1u);
    default: return -1;
  }
}

bool SetPlayerName1(const char* text) { return StoreName(g_record.playerName1, text); }
bool SetPlayerName2(const char* text) { return StoreName(g_record.playerName2, text); }
bool GetPlayerName1(char* buffer, size_t size) {
  return CopyName(buffer, size, g_record.playerName1);
}
bool GetPlayerName2(char* buffer, size_t size) {
  return CopyName(buffer, size, g_record.playerName2);
}

// Holds local time and not UTC, so it should be compared only with other local times.
FILETIME GetGlobalSaveResetTime() { return g_record.resetTime; }

// ---------------------------------------------------------------------------
// The global scenario variables

HRESULT CreateGlobalScenarioVariables(DWORD count) { return g_globalVariables.Create(count); }

HRESULT AddGlobalScenarioVariable(const char* name, DWORD index) {
  return g_globalVariables.AddName(name, index);
}

INT32* FindGlobalScenarioVariable(const char* name) { return g_globalVariables.Find(name); }

void ReleaseGlobalScenarioVariables() { g_globalVariables.Destroy(); }
