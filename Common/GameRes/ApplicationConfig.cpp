#include "Common/GameRes/ApplicationConfig.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Game/CdReader/CdReader31.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "window/MessageBox.h"

namespace {

constexpr char kConfigArchive[] = "kp7340.bin";
constexpr char kConfigContent[] = "Application.Config.cd3";
constexpr DWORD kRecordCount = 2;
// A character entry: two times four source values, three flags, three colour bytes.
constexpr DWORD kEntrySize = 38;
// Flags, seven volumes, two fade times, title music, character count, rows.
constexpr DWORD kValuesSize = 4 + 4 * SApplicationConfig::kChannelCount + 2 * 2 + 3 * 4;

SApplicationConfig g_config{};

// Parts of the table named in the format messages.
constexpr char kPartRecords[] = "Ａ";
constexpr char kPartEntrySize[] = "Ｂ";
constexpr char kPartShortData[] = "Ｃ";
constexpr char kPartScenario[] = "シナリオ・エントリ";
constexpr char kPartCharacterName[] = "キャラクタ名";

HRESULT FormatError(const SourceLocation* location, const char* part) {
  LogErrorMessage(location, nullptr, MB_OK | MB_ICONERROR, nullptr,
                  "「Application.Config」の書式（%s）が不正です。", part);
  return KP_E_BROKEN_DATA;
}

// The four character arrays while they are being read.
struct CharacterArrays {
  std::unique_ptr<SAppSpriteRecord[]> plates1;
  std::unique_ptr<SAppSpriteRecord[]> plates2;
  std::unique_ptr<char[][SApplicationConfig::kNameSize]> names;
  std::unique_ptr<SAppCharacter[]> characters;

  // 0, or the number (1..4) of the allocation that failed; all are freed then.
  int Allocate(DWORD count) {
    int failed = 0;
    plates1.reset(new (std::nothrow) SAppSpriteRecord[count]());
    if (!plates1) failed = 1;
    if (!failed) {
      plates2.reset(new (std::nothrow) SAppSpriteRecord[count]());
      if (!plates2) failed = 2;
    }
    if (!failed) {
      names.reset(new (std::nothrow) char[count][SApplicationConfig::kNameSize]());
      if (!names) failed = 3;
    }
    if (!failed) {
      characters.reset(new (std::nothrow) SAppCharacter[count]());
      if (!characters) failed = 4;
    }
    if (failed) *this = CharacterArrays();
    return failed;
  }
};

void FreeConfigArrays() {
  delete[] g_config.plates1;
  delete[] g_config.plates2;
  delete[] g_config.names;
  delete[] g_config.characters;
  g_config.plates1 = nullptr;
  g_config.plates2 = nullptr;
  g_config.names = nullptr;
  g_config.characters = nullptr;
  g_config.characterCount = 0;
}

// The data block read from its start; every read is checked against the
// block's end first, so a short block is refused instead of read past.
class ConfigData {
 public:
  explicit ConfigData(const CCdReader3Factor& table) : m_table(table) { m_cursor.SetTable(&table); }

  CCdReader31& Cursor() { return m_cursor; }
  bool Has(ULONGLONG bytes) const {
    const ULONGLONG at = m_cursor.GetDataOffset();
    return at <= m_table.GetDataSize() && m_table.GetDataSize() - at >= bytes;
  }
  // A length byte and that many bytes into out (capacity bytes, NUL included).
  enum TextResult { kTextOk, kTextShort, kTextTooLong };
  TextResult ReadText(char* out, size_t capacity) {
    if (!Has(1)) return kTextShort;
    const BYTE length = m_cursor.ReadByte();
    if (length >= capacity) return kTextTooLong;
    if (!Has(length)) return kTextShort;
    m_cursor.ReadXorString(out, length, 0);
    return kTextOk;
  }
  // Two name-plate records: four source values each; the second is drawn
  // beside the first.
  void ReadPlates(SAppSpriteRecord* first, SAppSpriteRecord* second) {
    for (SAppSpriteRecord* plate : {first, second}) {
      *plate = SAppSpriteRecord{};
      for (DWORD& value : plate->source) value = m_cursor.ReadParam();
    }
    second->x = static_cast<LONG>(first->source[2] + 4);
  }
  // Three flag bytes and three colour bytes (low byte first).
  void ReadFlagsAndColor(SAppCharacter* character) {
    character->colorListed = m_cursor.ReadByte() != 0;
    character->voiceListed = m_cursor.ReadByte() != 0;
    character->hasVoice = m_cursor.ReadByte() != 0;
    DWORD color = 0;
    for (int i = 0; i < 3; ++i) color |= static_cast<DWORD>(m_cursor.ReadByte()) << (8 * i);
    character->color = color;
  }

 private:
  const CCdReader3Factor& m_table;
  CCdReader31 m_cursor;
};

}  // namespace

const SApplicationConfig& GetApplicationConfig() { return g_config; }

HRESULT LoadApplicationConfig() {
  CCdReader3Factor table;
  HRESULT hr = LoadCd3FromArchive(&table, kConfigContent, kConfigArchive);
  if (FAILED(hr)) {
    LogErrorMessage(KP_HERE, nullptr, MB_OK | MB_ICONERROR, nullptr,
                    "「Application.Config」が見つかりませんでした。");
    // The cause's own code goes on, the file named by the opener or the
    // loader that met it: a damaged table is damaged data, and a member the
    // archive lacks is a file not found, named here.
    if (hr == KP_E_NOT_FOUND) {
      hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      NoteDataContentFailure(kConfigArchive, kConfigContent, hr);
    }
    return LOG_HR(hr);
  }

  ConfigData data(table);
  CCdReader31& cursor = data.Cursor();

  // Exactly two records; their operands measure the character entries.
  DWORD operands[kRecordCount] = {};
  DWORD records = 0;
  if (table.GetCodeSize() >= kCd3RecordSize) {
    do {
      if (records < kRecordCount) operands[records] = cursor.GetRecordDword(1);
      ++records;
    } while (cursor.Next() == 0);
  }
  if (records != kRecordCount) return FormatError(KP_HERE, kPartRecords);

  SApplicationConfig config{};
  switch (data.ReadText(config.entryScenario, sizeof config.entryScenario)) {
    case ConfigData::kTextOk: break;
    case ConfigData::kTextTooLong: return FormatError(KP_HERE, kPartScenario);
    case ConfigData::kTextShort: return FormatError(KP_HERE, kPartShortData);
  }
  if (!data.Has(kValuesSize)) return FormatError(KP_HERE, kPartShortData);
  config.channelFlags = cursor.ReadParam();
  for (DWORD& volume : config.channelVolumes)
    volume = static_cast<DWORD>(static_cast<ULONGLONG>(cursor.ReadParam()) * 255 / 100);
  config.voiceFadeTime = cursor.ReadU16();
  config.duckRestoreTime = cursor.ReadU16();
  config.titleMusic = cursor.ReadParam();
  config.characterCount = cursor.ReadParam();
  config.voicePageRows = cursor.ReadParam();

  const DWORD count = config.characterCount;
  if (static_cast<LONGLONG>(operands[1]) - static_cast<LONGLONG>(operands[0]) !=
      static_cast<LONGLONG>(count) * kEntrySize) {
    return FormatError(KP_HERE, kPartEntrySize);
  }
  // The default entry and the N entries must be there before anything is
  // allocated for them.
  if (!data.Has((static_cast<ULONGLONG>(count) + 1) * kEntrySize))
    return FormatError(KP_HERE, kPartShortData);

  CharacterArrays arrays;
  KP_FAIL_IF_MSG(const int failed = arrays.Allocate(count), E_OUTOFMEMORY,
                 "error : param=0x%08X, (0n%d)", static_cast<unsigned>(E_OUTOFMEMORY), failed);

  SAppCharacter unused{};
  data.ReadPlates(&config.defaultPlates[0], &config.defaultPlates[1]);
  data.ReadFlagsAndColor(&unused);
  for (DWORD i = 0; i < count; ++i) {
    data.ReadPlates(&arrays.plates1[i], &arrays.plates2[i]);
    data.ReadFlagsAndColor(&arrays.characters[i]);
    arrays.characters[i].name = arrays.names[i];
  }

  // Names: the default entry's (not kept), then one per character, each of
  // at most 31 bytes so that it fits its buffer.
  char skipped[256];
  if (data.ReadText(skipped, sizeof skipped) != ConfigData::kTextOk)
    return FormatError(KP_HERE, kPartShortData);
  for (DWORD i = 0; i < count; ++i) {
    switch (data.ReadText(arrays.names[i], SApplicationConfig::kNameSize)) {
      case ConfigData::kTextOk: break;
      case ConfigData::kTextTooLong: return FormatError(KP_HERE, kPartCharacterName);
      case ConfigData::kTextShort: return FormatError(KP_HERE, kPartShortData);
    }
  }

  FreeConfigArrays();
  config.plates1 = arrays.plates1.release();
  config.plates2 = arrays.plates2.release();
  config.names = arrays.names.release();
  config.characters = arrays.characters.release();
  g_config = config;

  hr = AllocateVoiceHeardBits();
  if (FAILED(hr)) return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  hr = g_GameSystemInf.AllocateCharacterArrays();
  if (FAILED(hr)) return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  return S_OK;
}

void ReleaseGameGlobal() {
  g_GameSystemInf.ReleaseCharacterArrays();
  ReleaseVoiceHeardBits();
  FreeConfigArrays();
}
