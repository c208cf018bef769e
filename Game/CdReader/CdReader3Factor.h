// ".cd3" data tables: three sorted name tables, a code block of 8-byte
// records and a data block, every section closed by a CRC-16. The whole file
// is held in one memory block; the name records are unscrambled in place.
#pragma once

#include "win32/Win32Types.h"

// One record of a name table, as it lies in the table's block after loading:
// value, length, then length name bytes (CP932, not NUL-terminated). Records
// lie back to back, so they are not aligned; the struct is packed.
#pragma pack(push, 1)
struct SCd3NameRecord {
  DWORD value;   // byte offset of the target record in the code block
  DWORD length;  // number of name bytes

  const char* GetName() const { return reinterpret_cast<const char*>(this) + 8; }
};
#pragma pack(pop)
static_assert(sizeof(SCd3NameRecord) == 8, "name record header is 8 bytes");

// The file magic and version.
constexpr DWORD kCd3Magic = 0x204B4D53;  // "SMK "
constexpr DWORD kCd3Version = 0x10000;
// Bytes of the header before its CRC.
constexpr DWORD kCd3HeaderSize = 40;
// Bytes of one code record.
constexpr DWORD kCd3RecordSize = 8;
// Record operand meaning "no data".
constexpr DWORD kCd3NoData = 0xFFFFFFFFu;

class CCdReader3Factor {
 public:
  CCdReader3Factor();
  virtual ~CCdReader3Factor();
  CCdReader3Factor(const CCdReader3Factor&) = delete;
  CCdReader3Factor& operator=(const CCdReader3Factor&) = delete;

  // Reads a table from the current position of an open file handle. size is
  // the number of bytes the table may occupy from there (the member size);
  // a header whose sections do not fit is refused as broken data. On success
  // the handle has been closed; on failure it stays open and the table is empty.
  virtual HRESULT Load(HANDLE file, DWORD size);
  // Not supported: empties the table and returns E_NOTIMPL.
  virtual HRESULT Load(HANDLE file);
  virtual void Clear();

  // The value bound to name in the label, call or return table; -1 when absent.
  LONG LookupLabel(const char* name) const;
  LONG LookupCallLabel(const char* name) const;
  LONG LookupReturnLabel(const char* name) const;
  // The scenario engine's names for the three look-ups.
  LONG FindLabel(const char* name) const { return LookupLabel(name); }
  LONG FindArgLabel(const char* name) const { return LookupCallLabel(name); }
  LONG FindReturnLabel(const char* name) const { return LookupReturnLabel(name); }

  // Record index of a table, or null when index >= count.
  const SCd3NameRecord* GetLabelRecord(DWORD index) const;
  const SCd3NameRecord* GetCallRecord(DWORD index) const;
  const SCd3NameRecord* GetReturnRecord(DWORD index) const;

  const BYTE* GetCode() const { return m_code; }
  const BYTE* GetData() const { return m_data; }
  DWORD GetCodeSize() const { return m_codeSize; }
  DWORD GetDataSize() const { return m_dataSize; }
  LONG GetLabelCount() const { return m_labelCount; }
  LONG GetCallCount() const { return m_callCount; }
  LONG GetReturnCount() const { return m_returnCount; }
  bool IsLoaded() const { return m_block != nullptr; }
  size_t GetBlockSize() const { return m_blockSize; }

 private:
  void* m_block;
  size_t m_blockSize;
  const SCd3NameRecord** m_labels;
  LONG m_labelCount;
  const SCd3NameRecord** m_calls;
  LONG m_callCount;
  const SCd3NameRecord** m_returns;
  LONG m_returnCount;
  const BYTE* m_code;
  const BYTE* m_data;
  DWORD m_codeSize;
  DWORD m_dataSize;
};

// Index of the record whose name equals name (binary search over records
// sorted by unsigned bytes, shorter first on a common prefix), or -1.
LONG SearchNameTable(const SCd3NameRecord* const* records, LONG count, const char* name);
// That record's value, or -1 (0xFFFFFFFF) when the name is not in the table.
LONG LookupNameTableValue(const SCd3NameRecord* const* records, LONG count, const char* name);

// Loads the table content (for example "Application.Config.cd3") of the
// archive (for example "kp7340.bin"): the loose file of that name when it is
// present, else the archive member.
HRESULT LoadCd3FromArchive(CCdReader3Factor* table, const char* content, const char* archive);
