/*
 * Loads a scrambled label file and answers lookups by name or by value. Load reads the whole file
 * into m_image, unscrambles it and lets Parse check the structure and fill one container per
 * table; when a step fails, everything is dropped again, so lookups see a complete file or
 * nothing. Messages and progress go to callbacks, which should be set before Load. Record pointers
 * stay valid until the next Load or Clear or the end of the object.
 */
#include "Lib/user/compiler/LinkerLabelDatabase.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "Lib/app/Crc16.h"
#include "Lib/app/File.h"
#include "Lib/app/LittleEndian.h"
#include "win32/Win32.h"

namespace {

// These three values define the key sequence, so a file can be read only with the values it was
// written with.
constexpr BYTE kLabelKeyStart = 0xA7;
constexpr BYTE kLabelKeyFactor = 13;
constexpr BYTE kLabelKeyStep = 0x5B;
// The bytes of an entry apart from its name: 4 for the length, 4 times 4 for the values and 2 for
// the CRC.
constexpr DWORD kEntryFixedSize = 22;  // length, four values, CRC

void DefaultMessage(const char* text, void* /*user*/) {
  OutputDebugStringA(text);
  OutputDebugStringA("\n");
}

// Returning 0 lets the load go on; any other answer stops it.
DWORD DefaultProgress(DWORD /*stage*/, ULONG_PTR /*value*/, void* /*user*/) { return 0; }

// The text of a system error code for the load messages.
void ErrorText(char* out, size_t size, DWORD code) {
  std::snprintf(out, size, "error %u (0x%08x)", static_cast<unsigned>(code),
                static_cast<unsigned>(code));
}

}  // namespace

// XOR with a key that depends only on the byte's position, so the same call scrambles and
// unscrambles. The keys start 0xA7, 0xD6, 0x39: 167 * 13 + 91 = 2262, whose low byte is 0xD6. The
// data must be passed whole from its first byte, since the key restarts on each call.
void ScrambleLinkerLabelFile(BYTE* bytes, size_t size) {
  BYTE key = kLabelKeyStart;
  for (size_t i = 0; i < size; ++i) {
    bytes[i] ^= key;
    key = static_cast<BYTE>(key * kLabelKeyFactor + kLabelKeyStep);
  }
}

CLinkerLabelDatabase::CLinkerLabelDatabase()
    : m_tables(nullptr),
      m_tableCount(0),
      m_image(nullptr),
      m_imageSize(0),
      m_messageCallback(DefaultMessage),
      m_messageUser(nullptr),
      m_progressCallback(DefaultProgress),
      m_progressUser(nullptr) {}

CLinkerLabelDatabase::~CLinkerLabelDatabase() { Clear(); }

void CLinkerLabelDatabase::SetMessageCallback(LinkerLabelMessageCallback callback, void* user) {
  // Null brings back the default, so the pointer can be called everywhere without a test.
  m_messageCallback = callback != nullptr ? callback : DefaultMessage;
  m_messageUser = user;
}

void CLinkerLabelDatabase::SetProgressCallback(LinkerLabelProgressCallback callback, void* user) {
  m_progressCallback = callback != nullptr ? callback : DefaultProgress;
  m_progressUser = user;
}

// Used before a load, after a failed one and on destruction. Resetting the counts along with the
// pointers makes the lookups return null or 0 afterwards.
void CLinkerLabelDatabase::Clear() {
  delete[] m_tables;
  m_tables = nullptr;
  m_tableCount = 0;
  delete[] m_image;
  m_image = nullptr;
  m_imageSize = 0;
}

// Text beyond 1023 bytes is cut by vsnprintf, which still terminates the buffer.
void CLinkerLabelDatabase::Message(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_messageCallback(text, m_messageUser);
}

// The old labels are dropped first, so they are gone even when the new file cannot be opened.
DWORD CLinkerLabelDatabase::Load(const char* fileName) {
  Clear();
  if (fileName == nullptr) fileName = "";
  char reason[64];

  HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ErrorText(reason, sizeof reason, GetLastError());
    Message("ファイル \"%s\" が開けませんでした。 : %s\n", fileName, reason);
    return LABEL_DB_OPEN_FAILED;
  }

  DWORD code = LABEL_DB_OK;
  ULONGLONG size = 0;
  if (FAILED(GetFileHandleSize(file, &size))) {
    ErrorText(reason, sizeof reason, GetLastError());
    Message("ファイル \"%s\" のサイズを取得できませんでした。 : %s\n", fileName, reason);
    code = LABEL_DB_NO_SIZE;
  } else if (size >= 0x100000000ull) {
    Message("ファイル \"%s\" のサイズが 2GB を越えています。\n", fileName);
    code = LABEL_DB_TOO_LARGE;
  } else {
    // An empty file still gets a one-byte buffer, passes the read of 0 bytes and is then refused
    // by Parse as too short.
    m_image = new (std::nothrow) BYTE[size != 0 ? size : 1];
    if (m_image == nullptr) {
      CloseHandle(file);
      ErrorText(reason, sizeof reason, ERROR_NOT_ENOUGH_MEMORY);
      Message("内部エラー : 作業用メモリを確保できませんでした : %s\n", reason);
      Clear();
      return LABEL_DB_NO_MEMORY;
    }
    m_imageSize = static_cast<DWORD>(size);
    DWORD done = 0;
    // Fewer bytes than requested count as a failure as well, because Parse relies on m_imageSize
    // bytes being filled.
    if (!ReadFile(file, m_image, m_imageSize, &done, nullptr) || done != m_imageSize) {
      ErrorText(reason, sizeof reason, done != m_imageSize ? ERROR_HANDLE_EOF : GetLastError());
      Message("ファイル \"%s\" のの読み込み中にエラーが発生しました。: %s\n", fileName, reason);
      code = LABEL_DB_READ_FAILED;
    }
  }
  CloseHandle(file);

  if (code == LABEL_DB_OK) {
    ScrambleLinkerLabelFile(m_image, m_imageSize);
    code = Parse(fileName);
  }
  // This also covers a stop requested by the progress callback, whose nonzero answer becomes the
  // return code. Records the callback received during this load become invalid with Clear.
  if (code != LABEL_DB_OK) {
    m_progressCallback(LABEL_DB_PROGRESS_FAILED, 0, m_progressUser);
    Clear();
  }
  return code;
}

// The image holds a table count, one offset per table and a CRC, followed by the table blocks. A
// block repeats that pattern for its entries. Counts and offsets are checked against the available
// size before they are used to read.
DWORD CLinkerLabelDatabase::Parse(const char* fileName) {
  const auto broken = [&](DWORD code) {
    Message("ラベル情報 \"%s\" は壊れています。: code=0x%08x", fileName, code);
    return code;
  };
  const BYTE* image = m_image;
  const DWORD size = m_imageSize;
  if (size < 6) return broken(LABEL_DB_SHORT);
  const DWORD tableCount = GetLe32(image);
  // Dividing the size avoids overflow in the multiplication: a count of 0x40000000 would make
  // headerSize wrap to 4. With 100 bytes, (100 - 6) / 4 allows 23 tables, whose header and CRC end
  // at byte 98.
  if (tableCount > (size - 6) / 4) return broken(LABEL_DB_BROKEN);
  const DWORD headerSize = 4 + tableCount * 4;
  // The sum runs over the header and the CRC stored behind it, and intact data gives 0. The same
  // test is used for blocks and entries.
  if (Crc16Update(image, headerSize + 2, nullptr) != 0) return broken(LABEL_DB_CRC);

  DWORD answer = m_progressCallback(LABEL_DB_PROGRESS_BEGIN, tableCount, m_progressUser);
  if (answer != 0) return answer;
  const auto outOfMemory = [&]() {
    char reason[64];
    ErrorText(reason, sizeof reason, ERROR_NOT_ENOUGH_MEMORY);
    Message("内部エラー : 作業用メモリを確保できませんでした : %s\n", reason);
    return static_cast<DWORD>(LABEL_DB_NO_MEMORY);
  };
  // A file with no tables is valid; it gets one unused element, and m_tableCount stays 0.
  m_tables = new (std::nothrow) LabelTable[tableCount != 0 ? tableCount : 1];
  if (m_tables == nullptr) return outOfMemory();
  m_tableCount = tableCount;

  for (DWORD t = 0; t < tableCount; ++t) {
    const DWORD blockStart = GetLe32(image + 4 + t * 4);
    // A block has no stored length: it ends where the next one starts, and the last ends with the
    // file. Starts of 20 and 60 in a 100-byte file give the blocks 20 to 60 and 60 to 100, so the
    // offsets must not decrease.
    const DWORD blockEnd = t + 1 < tableCount ? GetLe32(image + 8 + t * 4) : size;
    if (blockStart < headerSize + 2 || blockStart > blockEnd || blockEnd > size)
      return broken(LABEL_DB_BROKEN);
    const BYTE* block = image + blockStart;
    const DWORD blockSize = blockEnd - blockStart;
    if (blockSize < 6) return broken(LABEL_DB_SHORT);
    const DWORD entryCount = GetLe32(block);
    if (entryCount > (blockSize - 6) / 4) return broken(LABEL_DB_BROKEN);
    const DWORD blockHeaderSize = 4 + entryCount * 4;
    if (Crc16Update(block, blockHeaderSize + 2, nullptr) != 0) return broken(LABEL_DB_CRC);

    for (DWORD e = 0; e < entryCount; ++e) {
      const DWORD offset = GetLe32(block + 4 + e * 4);
      // Entry offsets count from the start of the block. The test against blockSize comes before
      // the subtraction, which would wrap for a larger offset.
      if (offset < blockHeaderSize + 2 || offset > blockSize ||
          blockSize - offset < kEntryFixedSize)
        return broken(LABEL_DB_BROKEN);
      const BYTE* entry = block + offset;
      const DWORD length = GetLe32(entry);
      // The room for the name is what remains after the fixed part: at offset 50 of a 100-byte
      // block it is 100 - 50 - 22 = 28 bytes.
      if (length > blockSize - offset - kEntryFixedSize) return broken(LABEL_DB_BROKEN);
      if (Crc16Update(entry, kEntryFixedSize + length, nullptr) != 0) return broken(LABEL_DB_CRC);

      // The values follow the name directly and are stored in the order 3, 1, 0, 2. With a 5-byte
      // name they begin at bytes 9, 13, 17 and 21 of the entry, and the CRC is at 25.
      const BYTE* values = entry + 4 + length;
      SLinkerLabelRecord record = {};
      record.value3 = GetLe32(values);
      record.value1 = GetLe32(values + 4);
      record.value0 = GetLe32(values + 8);
      record.value2 = GetLe32(values + 12);
      record.table = t;
      std::pair<LabelTable::iterator, bool> inserted;
      // Building the string or the element can throw when memory runs out; it is turned into the
      // same error code as the other allocations.
      try {
        inserted = m_tables[t].emplace(
            std::string(reinterpret_cast<const char*>(entry + 4), length), record);
      } catch (...) {
        return outOfMemory();
      }
      // A name may occur once per table, while different tables can use the same name.
      if (!inserted.second) return broken(LABEL_DB_DUPLICATE);
      // Points at the key inside the container, which does not move when more labels are added.
      // The pointer lives as long as the table.
      inserted.first->second.name = inserted.first->first.c_str();
      answer =
          m_progressCallback(LABEL_DB_PROGRESS_LABEL,
                             reinterpret_cast<ULONG_PTR>(&inserted.first->second), m_progressUser);
      if (answer != 0) return answer;
    }
  }
  return LABEL_DB_OK;
}

// A table number out of range gives 0, the same as an empty table.
DWORD CLinkerLabelDatabase::GetLabelCount(DWORD table) const {
  return table < m_tableCount ? static_cast<DWORD>(m_tables[table].size()) : 0;
}

const SLinkerLabelRecord* CLinkerLabelDatabase::FindByName(DWORD table, const char* name) const {
  if (table >= m_tableCount || name == nullptr) return nullptr;
  const auto found = m_tables[table].find(name);
  return found == m_tables[table].end() ? nullptr : &found->second;
}

// Walks the table from its beginning, so a lookup by value costs time in proportion to the label
// count. When several labels share the value, the first in the container's order is returned.
template <class Test>
const SLinkerLabelRecord* CLinkerLabelDatabase::FindFirst(DWORD table, Test test) const {
  if (table >= m_tableCount) return nullptr;
  for (const auto& [name, record] : m_tables[table])
    if (test(record)) return &record;
  return nullptr;
}

const SLinkerLabelRecord* CLinkerLabelDatabase::FindByValue1(DWORD table, DWORD value) const {
  return FindFirst(table, [value](const SLinkerLabelRecord& r) { return r.value1 == value; });
}

const SLinkerLabelRecord* CLinkerLabelDatabase::FindByValue0(DWORD table, DWORD value) const {
  return FindFirst(table, [value](const SLinkerLabelRecord& r) { return r.value0 == value; });
}

const SLinkerLabelRecord* CLinkerLabelDatabase::FindByValue3(DWORD table, DWORD value) const {
  return FindFirst(table, [value](const SLinkerLabelRecord& r) { return r.value3 == value; });
}
