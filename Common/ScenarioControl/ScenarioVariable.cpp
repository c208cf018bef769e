/*
 * Keeps the scenario's named integers and builds their stores from a definition file in an
 * archive. InitScenarioVariables reads the definitions into a CKymVariableDataBase, copies them to
 * a table sorted by id, creates the global and local stores and enters each name under the index
 * in its id. From then on scripts' names resolve through FindScenarioVariable, local store first,
 * and WriteChunk and ReadChunk carry a store's values to and from a save by name. Both file
 * formats end in a CRC. Initialisation must come before lookups and chunk work, and
 * ReleaseScenarioVariables drops everything it built.
 */
#include "Common/ScenarioControl/ScenarioVariable.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"

namespace {

constexpr DWORD kScenarioVariableTag = MakeSaveTag('S', 'V', 'A', 'R');
constexpr char kDefinitionArchive[] = "CDFiles.arc";
constexpr BYTE kVariableDefinitionMagic[4] = {'V', 'A', 'R', 0};
constexpr DWORD kVariableDefinitionHeaderSize = 32;
// At 8 bytes for the smallest entry this limit stands for 0x7FFFFFF8 bytes, so the product still
// fits a DWORD.
constexpr DWORD kScenarioVariableChunkCountMax = 0x0FFFFFFF;
constexpr HRESULT kAlreadyExists = MAKE_HRESULT_VALUE(0x80071392);

CScenarioVariable g_localVariables;
// An empty first character means no name was set, and the getter then gives the default.
char g_definitionMember[260] = {};
// Owned here and allocated with new[]; replaced by InitScenarioVariables and freed by
// ReleaseScenarioVariables.
SKymVariableEntry* g_definitionTable = nullptr;
DWORD g_definitionCount = 0;

}  // namespace

// ---------------------------------------------------------------------------
// CScenarioVariable

CScenarioVariable::CScenarioVariable() : m_names(nullptr), m_values(nullptr), m_count(0) {}

CScenarioVariable::~CScenarioVariable() { Destroy(); }

// A refused n leaves the old store as it was, since the check comes before Destroy. Pointers
// handed out earlier by Find or GetByIndex end with a successful check.
HRESULT CScenarioVariable::Create(DWORD n) {
  KP_FAIL_IF(n == 0 || n > kScenarioVariableMaxCount, E_INVALIDARG);
  Destroy();
  m_names = new (std::nothrow) std::map<std::string, DWORD>();
  // The empty parentheses zero the array, so each variable starts at 0.
  m_values = new (std::nothrow) INT32[n]();
  if (m_names == nullptr || m_values == nullptr) {
    Destroy();
    return LogHResultError(KP_HERE, E_OUTOFMEMORY);
  }
  m_count = n;
  return S_OK;
}

// Names must be unique but indexes need not be: two names may share one value. A repeated name
// fails and keeps its first index.
HRESULT CScenarioVariable::AddName(const char* name, DWORD index) {
  KP_FAIL_IF(m_names == nullptr || name == nullptr || index >= m_count, E_INVALIDARG);
  KP_FAIL_IF_MSG(!m_names->emplace(name, index).second, E_FAIL, "error : \"%s\"", name);
  return S_OK;
}

INT32 CScenarioVariable::FindIndex(const char* name) const {
  KP_FAIL_IF(m_names == nullptr, -1);
  KP_FAIL_IF_MSG(name == nullptr, -1, "シナリオ変数名が無効です。");
  const auto found = m_names->find(name);
  KP_FAIL_IF_MSG(found == m_names->end(), -1, "シナリオ変数 ix=\"%s\" は存在していません。", name);
  return static_cast<INT32>(found->second);
}

// The pointer leads into the value array and holds until the next Create or Destroy.
INT32* CScenarioVariable::Find(const char* name) {
  const INT32 index = FindIndex(name);
  KP_FAIL_IF(index < 0, nullptr);
  return &m_values[index];
}

// Works without names, so a slot that no definition names can be reached too. Before Create the
// count is 0 and every index is refused.
INT32* CScenarioVariable::GetByIndex(DWORD ix) {
  KP_FAIL_IF_MSG(ix >= m_count, nullptr,
                 "シナリオ変数 ix=%u は存在していません。（インデックスが範囲外です）", ix);
  return &m_values[ix];
}

DWORD CScenarioVariable::GetNameCount() const {
  return m_names == nullptr ? 0 : static_cast<DWORD>(m_names->size());
}

// Names and their indexes stay, so lookups go on working and find 0.
void CScenarioVariable::ClearValues() {
  if (m_values != nullptr) std::fill(m_values, m_values + m_count, 0);
}

// Leaves the members as the constructor set them, so it can be repeated and can clear up a
// half-finished Create.
void CScenarioVariable::Destroy() {
  delete m_names;
  m_names = nullptr;
  delete[] m_values;
  m_values = nullptr;
  m_count = 0;
}

// The chunk is built whole in memory before the file is written. Values without a name are not
// saved, and entries follow the map's name order, not the index order.
HRESULT CScenarioVariable::WriteChunk(HANDLE file, DWORD* outSize) {
  KP_FAIL_IF(m_names == nullptr, KP_E_NO_WORK);
  // A store without names (a game that defines no variables of this kind)
  // writes a chunk of no entries: the tag, the count 0 and the CRC of nothing.
  CSaveWriteBuffer buffer;
  buffer.PutU32(kScenarioVariableTag);
  buffer.PutU32(static_cast<DWORD>(m_names->size()));
  // The section starts after tag and count, matching ReadChunk, whose CRC starts with the first
  // entry.
  buffer.BeginSection();
  std::vector<BYTE> scrambled;
  for (const auto& [name, index] : *m_names) {
    scrambled.assign(name.begin(), name.end());
    // XOR with one constant undoes itself, so ReadChunk applies the same step to get the name
    // back.
    for (BYTE& b : scrambled) b ^= kScenarioVariableNameScramble;
    buffer.PutU32(static_cast<DWORD>(scrambled.size()));
    if (!scrambled.empty()) buffer.Put(scrambled.data(), scrambled.size());
    buffer.PutU32(static_cast<DWORD>(m_values[index]));
  }
  buffer.EndSection();
  const HRESULT hr = buffer.WriteTo(file);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  if (outSize != nullptr) *outSize = static_cast<DWORD>(buffer.Bytes().size());
  return S_OK;
}

HRESULT CScenarioVariable::ReadChunk(HANDLE file, DWORD* outSize) {
  KP_FAIL_IF(m_names == nullptr, KP_E_NO_WORK);
  BYTE head[8];
  HRESULT hr = ReadSaveBytes(file, head, sizeof head);
  if (FAILED(hr)) return hr;
  const DWORD tag = GetLe32(head);
  const DWORD count = GetLe32(head + 4);
  KP_FAIL_IF_MSG(tag != kScenarioVariableTag || count > kScenarioVariableChunkCountMax,
                 kSaveErrorBroken, "error : tag=0x%08x, count=%u", tag, count);
  // Each entry takes at least its length and its value; the CRC follows.
  hr = CheckSaveRecordsLeft(file, count, 8);
  if (FAILED(hr)) return hr;

  // The values are kept aside until the CRC has vouched for them, so that a
  // damaged chunk changes nothing in the store.
  std::vector<std::pair<DWORD, INT32>> values;
  DWORD size = sizeof head;
  WORD crc = 0;
  char name[kScenarioVariableChunkNameMax + 1];
  for (DWORD i = 0; i < count; ++i) {
    BYTE word[4];
    hr = ReadSaveBytes(file, word, sizeof word);
    if (FAILED(hr)) return hr;
    // The CRC takes the bytes as stored, so a name enters it before it is descrambled.
    Crc16Update(word, sizeof word, &crc);
    const DWORD length = GetLe32(word);
    // Must come before the read, because the name goes into a fixed buffer on the stack.
    KP_FAIL_IF_MSG(length > kScenarioVariableChunkNameMax, kSaveErrorBroken, "error : length=%u",
                   length);
    if (length != 0) {
      hr = ReadSaveBytes(file, name, length);
      if (FAILED(hr)) return hr;
      Crc16Update(name, length, &crc);
    }
    name[length] = '\0';
    for (DWORD k = 0; k < length; ++k)
      name[k] = static_cast<char>(name[k] ^ kScenarioVariableNameScramble);
    hr = ReadSaveBytes(file, word, sizeof word);
    if (FAILED(hr)) return hr;
    Crc16Update(word, sizeof word, &crc);
    // Length and value take 4 bytes each, so a name of 5 bytes adds 13.
    size += 8 + length;

    // Matching by name lets a variable change its index between save and load. A name the store
    // lacks refuses the whole chunk, while a variable absent from the chunk keeps its present
    // value.
    const INT32 index = FindIndex(name);
    if (index < 0) {
      LOG_ERROR("シナリオ変数 \"%s\" は無効な変数名です。", name);
      LOG_ERROR_HERE();
      return kSaveErrorBroken;
    }
    values.emplace_back(static_cast<DWORD>(index), static_cast<INT32>(GetLe32(word)));
  }
  BYTE stored[2];
  hr = ReadSaveBytes(file, stored, sizeof stored);
  if (FAILED(hr)) return hr;
  // Running the stored CRC through the calculation brings it to 0 when it matches, so no separate
  // comparison is needed.
  Crc16Update(stored, sizeof stored, &crc);
  KP_FAIL_IF(crc != 0, kSaveErrorBroken);
  for (const auto& [index, value] : values) m_values[index] = value;
  // The 2 bytes are the CRC. One entry with a 5-byte name gives 8 + 13 + 2 = 23.
  if (outSize != nullptr) *outSize = size + 2;
  return S_OK;
}

// ---------------------------------------------------------------------------
// CKymVariableDataBase

CKymVariableDataBase::CKymVariableDataBase() : m_position(m_entries.end()) {}

CKymVariableDataBase::~CKymVariableDataBase() {}

void CKymVariableDataBase::Clear() {
  m_entries.clear();
  // The cursor may have pointed at an erased entry, so it has to be set again.
  m_position = m_entries.end();
}

HRESULT CKymVariableDataBase::Add(const SKymVariableEntry* entry) {
  KP_FAIL_IF(entry == nullptr, E_INVALIDARG);
  // The name field may be full and without terminator; the extra zero byte ends the key in that
  // case.
  char name[sizeof entry->name + 1] = {};
  std::memcpy(name, entry->name, sizeof entry->name);
  try {
    // A duplicate is reported by its own code and not logged here; ReadVariableDefinitions logs it
    // with the name.
    if (!m_entries.emplace(name, *entry).second) return kAlreadyExists;
  } catch (const std::bad_alloc&) {
    return LogHResultError(KP_HERE, E_OUTOFMEMORY);  // no fault of the definitions'
  } catch (...) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  return S_OK;
}

// The result points into the map and holds until Clear or the end of the database.
const SKymVariableEntry* CKymVariableDataBase::FindByName(const char* name) const {
  if (name == nullptr) return nullptr;
  const auto found = m_entries.find(name);
  return found == m_entries.end() ? nullptr : &found->second;
}

// Rewinds and lets Next deliver, so an empty database gives false at once. Both share one cursor,
// so two walks cannot be interleaved.
bool CKymVariableDataBase::First(SKymVariableEntry* outEntry) {
  m_position = m_entries.begin();
  return Next(outEntry);
}

bool CKymVariableDataBase::Next(SKymVariableEntry* outEntry) {
  if (outEntry == nullptr || m_position == m_entries.end()) return false;
  *outEntry = m_position->second;
  ++m_position;
  return true;
}

// ---------------------------------------------------------------------------
// The variable definition file

namespace {

// Reads count bytes through the reader; a failure is logged.
HRESULT ReadDefinitionBytes(IRFile* reader, void* buffer, DWORD count) {
  const HRESULT hr = reader->Read(buffer, count);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

// Reads count scrambled bytes, descrambles them and feeds them to the CRC.
HRESULT ReadScrambledBytes(IRFile* reader, BYTE* buffer, DWORD count, WORD* crc) {
  const HRESULT hr = ReadDefinitionBytes(reader, buffer, count);
  if (FAILED(hr)) return hr;
  for (DWORD i = 0; i < count; ++i) buffer[i] = DescrambleVariableDefinitionByte(buffer[i]);
  // Here the CRC covers the descrambled bytes, the reverse of the save chunk, so the order of
  // these two steps matters.
  Crc16Update(buffer, count, crc);
  return S_OK;
}

}  // namespace

// Entries are added before the closing CRC is checked, so after a failure the database may be
// partly filled and should be used only on success.
HRESULT ReadVariableDefinitions(IRFile* reader, CKymVariableDataBase* database) {
  KP_FAIL_IF(reader == nullptr || database == nullptr, E_INVALIDARG);
  database->Clear();
  DWORD position = 0;
  DWORD size = 0;
  HRESULT hr = reader->GetPosition(&position);
  if (SUCCEEDED(hr)) hr = reader->GetSize(&size);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // Counted from the present position, as the reader need not stand at 0, and kept at 0 if it is
  // past the end. Ten entries then need at least 10 * 8 + 2 + 32 = 114 bytes.
  const DWORD left = position < size ? size - position : 0;

  BYTE header[kVariableDefinitionHeaderSize];
  hr = ReadDefinitionBytes(reader, header, sizeof header);
  if (FAILED(hr)) return hr;
  WORD crc = 0;
  // The header is stored plain and enters the CRC as read, including the fields that are not
  // examined here.
  Crc16Update(header, sizeof header, &crc);
  KP_FAIL_IF(std::memcmp(header, kVariableDefinitionMagic, sizeof kVariableDefinitionMagic) != 0 ||
                 GetLe32(header + 4) != kScenarioVariableDefinitionVersion,
             KP_E_BROKEN_DATA);
  const DWORD count = GetLe32(header + 16);
  if (count > kScenarioVariableDefinitionMax) {
    LOG_INFO("シナリオ変数の個数が多すぎます。");
    return KP_E_BROKEN_DATA;
  }
  // Every entry takes at least 8 bytes, and the CRC closes the file.
  KP_FAIL_IF_MSG(static_cast<ULONGLONG>(count) * 8 + 2 + sizeof header > left, KP_E_BROKEN_DATA,
                 "error : count=%u, size=%u", count, left);

  for (DWORD i = 0; i < count; ++i) {
    BYTE word[4];
    hr = ReadScrambledBytes(reader, word, sizeof word, &crc);
    if (FAILED(hr)) return hr;
    const DWORD id = GetLe32(word);
    hr = ReadScrambledBytes(reader, word, sizeof word, &crc);
    if (FAILED(hr)) return hr;
    const DWORD length = GetLe32(word);
    // The id is stored in 32 bits but kept in a WORD; without this check the cast below would drop
    // the high bits.
    KP_FAIL_IF_MSG(id > 0xFFFF, KP_E_BROKEN_DATA, "error : id=0x%08x", id);
    KP_FAIL_IF_MSG(length > kScenarioVariableNameMax, KP_E_BROKEN_DATA,
                   "シナリオ変数 0x%08x の名前が長すぎます。%u バイト以内にしてください。", id,
                   kScenarioVariableNameMax);
    // Zeroed for each entry, so the bytes after a short name are 0 and nothing is left from the
    // previous one.
    SKymVariableEntry entry = {};
    entry.id = static_cast<WORD>(id);
    hr = ReadScrambledBytes(reader, reinterpret_cast<BYTE*>(entry.name), length, &crc);
    if (FAILED(hr)) return hr;
    hr = database->Add(&entry);
    KP_FAIL_IF_MSG(FAILED(hr), hr, "error : hr=0x%08x, \"%s\"", static_cast<DWORD>(hr), entry.name);
  }

  BYTE stored[2];
  // The CRC itself is not scrambled, so it is read without the descrambling helper.
  hr = ReadDefinitionBytes(reader, stored, sizeof stored);
  if (FAILED(hr)) return hr;
  Crc16Update(stored, sizeof stored, &crc);
  KP_FAIL_IF(crc != 0, KP_E_BROKEN_DATA);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Program-wide stores

void SetVariableDefinitionMemberName(const char* name) {
  if (name == nullptr) name = kDefaultVariableDefinitionMember;
  std::strncpy(g_definitionMember, name, sizeof g_definitionMember - 1);
  // strncpy adds no terminator when the source fills the space; a name over 259 bytes is cut
  // there.
  g_definitionMember[sizeof g_definitionMember - 1] = '\0';
}

const char* GetVariableDefinitionMemberName() {
  return g_definitionMember[0] != '\0' ? g_definitionMember : kDefaultVariableDefinitionMember;
}

CScenarioVariable* GetLocalScenarioVariables() { return &g_localVariables; }

// The table is in id order. The pointer holds until the next InitScenarioVariables or
// ReleaseScenarioVariables.
const SKymVariableEntry* GetScenarioVariableDefinitions(DWORD* outCount) {
  if (outCount != nullptr) *outCount = g_definitionCount;
  return g_definitionTable;
}

// Definitions are read and counted into a local database first, so a failure up to the limit
// checks leaves the existing table and stores untouched. Later failures, once the new table is
// allocated, release everything.
HRESULT InitScenarioVariables() {
  CKymVariableDataBase database;
  {
    CArchiveReader reader;
    const char* member = GetVariableDefinitionMemberName();
    DWORD fromArchive = 1;
    HRESULT hr = OpenArchiveContent(&reader, kDefinitionArchive, member, &fromArchive);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    // Taken before parsing, so a failure already noted during the read is not noted a second time
    // below.
    const unsigned notes = DataFileFailureCount();
    hr = ReadVariableDefinitions(&reader, &database);
    if (FAILED(hr)) {
      // The definitions were opened, then refused: the report names them (a
      // lack of memory names none).
      if (DataFileFailureCount() == notes && IsDataFileFault(hr))
        NoteDataMemberFailure(kDefinitionArchive, member, fromArchive, hr);
      return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"",
                        kDefinitionArchive, member);
    }
  }

  DWORD globals = 0;
  DWORD locals = 0;
  SKymVariableEntry entry;
  for (bool more = database.First(&entry); more; more = database.Next(&entry)) {
    if (entry.id & kScenarioVariableLocalBit)
      ++locals;
    else
      ++globals;
  }
  // This limits how many there are, not their indexes: a single local variable with too high an
  // index passes here and is refused later by AddName.
  KP_FAIL_IF_MSG(globals > kGlobalScenarioVariableCount, E_FAIL,
                 "グローバルシナリオ変数の個数が規定値を超えています。\n"
                 "規定値を増やすか、使用する変数を減らしてください。");
  KP_FAIL_IF_MSG(locals > kLocalScenarioVariableCount, E_FAIL,
                 "ローカルシナリオ変数の個数が規定値を超えています。\n"
                 "規定値を増やすか、使用する変数を減らしてください。");

  delete[] g_definitionTable;
  g_definitionCount = 0;
  // The extra element keeps the allocation at one entry or more when there are no definitions.
  g_definitionTable = new (std::nothrow) SKymVariableEntry[database.GetCount() + 1];
  if (g_definitionTable == nullptr) return LogHResultError(KP_HERE, E_OUTOFMEMORY);
  for (bool more = database.First(&entry); more; more = database.Next(&entry))
    g_definitionTable[g_definitionCount++] = entry;
  // The database delivers entries in name order, and the stable sort keeps that order among equal
  // ids.
  std::stable_sort(
      g_definitionTable, g_definitionTable + g_definitionCount,
      [](const SKymVariableEntry& a, const SKymVariableEntry& b) { return a.id < b.id; });

  HRESULT hr = CreateGlobalScenarioVariables(kGlobalScenarioVariableCount);
  if (FAILED(hr)) {
    LogHResultError(KP_HERE, hr);
    ReleaseScenarioVariables();
    return hr;
  }
  hr = g_localVariables.Create(kLocalScenarioVariableCount);
  if (FAILED(hr)) {
    LogHResultError(KP_HERE, hr);
    ReleaseScenarioVariables();
    return hr;
  }
  for (DWORD i = 0; i < g_definitionCount; ++i) {
    const SKymVariableEntry& definition = g_definitionTable[i];
    // The mask drops the top bit: 0x0005 and 0x8005 both give index 5. The local bit then picks
    // the store, so the same index can be used once in each.
    const DWORD index = definition.id & 0x7FFFu;
    if (definition.id & kScenarioVariableLocalBit)
      hr = g_localVariables.AddName(definition.name, index);
    else
      hr = AddGlobalScenarioVariable(definition.name, index);
    if (FAILED(hr)) {
      LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : hr=0x%08x, id=0x%04x, \"%s\"",
                static_cast<DWORD>(hr), definition.id, definition.name);
      ReleaseScenarioVariables();
      return hr;
    }
  }
  return S_OK;
}

// Deleting null does nothing, so this also serves after an initialisation that stopped halfway.
void ReleaseScenarioVariables() {
  ReleaseGlobalScenarioVariables();
  g_localVariables.Destroy();
  delete[] g_definitionTable;
  g_definitionTable = nullptr;
  g_definitionCount = 0;
}

// The local store wins if both know a name. Among loaded definitions that cannot happen, as the
// database refuses a name used twice, whichever kind it is.
INT32* FindScenarioVariable(const char* name) {
  INT32* value = g_localVariables.Find(name);
  if (value != nullptr) return value;
  return FindGlobalScenarioVariable(name);
}
