// The label database of the script tool chain: a label-information file holds
// a set of label tables, each mapping label names to records of four 32-bit
// values, with CRC-16s over every header and entry. The game itself never
// builds one; the tool chain reads the file through this interface.
//
// File (after descrambling; the whole file is stored XOR a running one-byte
// key, ScrambleLinkerLabelFile), little-endian, CRC-16s stored big-endian:
//   file header  u32 T; T x u32 offset of each table block from the start of
//                the file (ascending); CRC-16 of the header
//   table block  u32 n; n x u32 offset of each entry from the start of its
//                block; CRC-16 of the block header; then the n entries. A
//                block ends where the next begins, the last at the file's end.
//   entry        u32 L; L bytes of name; u32 value3; u32 value1; u32 value0;
//                u32 value2; CRC-16 of the entry (22 + L bytes in all)
#pragma once

#include <map>
#include <string>

#include "win32/Win32Types.h"

// One label. name points into the database and lives until Clear.
struct SLinkerLabelRecord {
  DWORD value0;
  DWORD value1;
  DWORD value2;
  DWORD table;
  DWORD value3;
  DWORD reserved;  // always 0
  const char* name;
};

// Load results.
enum : DWORD {
  LABEL_DB_OK = 0,
  LABEL_DB_NO_SIZE = 1,      // the file's size is unavailable
  LABEL_DB_SHORT = 2,        // a header or block shorter than 6 bytes
  LABEL_DB_NO_MEMORY = 3,    // out of memory
  LABEL_DB_OPEN_FAILED = 4,  // the file cannot be opened
  LABEL_DB_TOO_LARGE = 8,    // a file of 4 GB or more
  LABEL_DB_READ_FAILED = 9,  // read error
  LABEL_DB_BROKEN = 11,      // an offset or length beyond its block, a damaged file
  LABEL_DB_CRC = 12,         // a CRC mismatch
  LABEL_DB_DUPLICATE = 14,   // a label name twice in one table
};

// Progress stages: (0, T) before the tables are read, (1, record address) for
// each label added, (2, 0) when a load fails after the file was opened. A
// non-zero answer to stage 0 or 1 stops the load with that code.
enum : DWORD {
  LABEL_DB_PROGRESS_BEGIN = 0,
  LABEL_DB_PROGRESS_LABEL = 1,
  LABEL_DB_PROGRESS_FAILED = 2,
};

typedef void (*LinkerLabelMessageCallback)(const char* text, void* user);
typedef DWORD (*LinkerLabelProgressCallback)(DWORD stage, ULONG_PTR value, void* user);

class ILinkerLabelDatabase {
 public:
  virtual ~ILinkerLabelDatabase() {}
  virtual void SetMessageCallback(LinkerLabelMessageCallback callback, void* user) = 0;
  virtual void SetProgressCallback(LinkerLabelProgressCallback callback, void* user) = 0;
  virtual DWORD Load(const char* fileName) = 0;
  virtual void Clear() = 0;
  virtual const SLinkerLabelRecord* FindByName(DWORD table, const char* name) const = 0;
  virtual const SLinkerLabelRecord* FindByValue1(DWORD table, DWORD value) const = 0;
  virtual const SLinkerLabelRecord* FindByValue0(DWORD table, DWORD value) const = 0;
  virtual const SLinkerLabelRecord* FindByValue3(DWORD table, DWORD value) const = 0;
};

class CLinkerLabelDatabase : public ILinkerLabelDatabase {
 public:
  CLinkerLabelDatabase();
  ~CLinkerLabelDatabase() override;

  CLinkerLabelDatabase(const CLinkerLabelDatabase&) = delete;
  CLinkerLabelDatabase& operator=(const CLinkerLabelDatabase&) = delete;

  // Default: the text and a line feed to the debugger output. Null restores it.
  void SetMessageCallback(LinkerLabelMessageCallback callback, void* user) override;
  // Default: answers 0. Null restores it.
  void SetProgressCallback(LinkerLabelProgressCallback callback, void* user) override;
  // Clears the database, reads and descrambles the whole file and parses it.
  // Returns one of the LABEL_DB_ codes, or a non-zero answer of the progress
  // callback. After a failure the database is empty.
  DWORD Load(const char* fileName) override;
  void Clear() override;
  // Null for an unknown name, a table index beyond the count or no name.
  const SLinkerLabelRecord* FindByName(DWORD table, const char* name) const override;
  // The first record of the table, in name order, holding the value.
  const SLinkerLabelRecord* FindByValue1(DWORD table, DWORD value) const override;
  const SLinkerLabelRecord* FindByValue0(DWORD table, DWORD value) const override;
  const SLinkerLabelRecord* FindByValue3(DWORD table, DWORD value) const override;

  DWORD GetTableCount() const { return m_tableCount; }
  DWORD GetLabelCount(DWORD table) const;

 private:
  typedef std::map<std::string, SLinkerLabelRecord> LabelTable;

  DWORD Parse(const char* fileName);
  void Message(const char* format, ...);
  template <class Test>
  const SLinkerLabelRecord* FindFirst(DWORD table, Test test) const;

  LabelTable* m_tables;
  DWORD m_tableCount;
  BYTE* m_image;
  DWORD m_imageSize;
  LinkerLabelMessageCallback m_messageCallback;
  void* m_messageUser;
  LinkerLabelProgressCallback m_progressCallback;
  void* m_progressUser;
};

// The label file's byte scramble: every byte XOR a running key (the same call
// scrambles and descrambles).
void ScrambleLinkerLabelFile(BYTE* bytes, size_t size);
