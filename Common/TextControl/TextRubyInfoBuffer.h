// Ruby readings over runs of base characters of a message text, addressed by
// (line, column); applied to a text field and saved as chunk "RUBY". Only
// committed entries are saved; a buffer read back is all committed.
#pragma once

#include <list>
#include <string>

#include "Common/TextControl/TextCharStyle.h"
#include "win32/Win32Types.h"

class CTextField;

// A reading to add (text zero-terminated, at most 1024 bytes).
struct STextRubyInfo {
  DWORD key;
  WORD line;
  WORD column;
  WORD baseLength;  // 0: a removal entry, no text
  WORD flags;
  const char* text;
};

// An entry with its counted text and committed flag.
struct STextRubyEntry {
  DWORD key;
  WORD line;
  WORD column;
  WORD baseLength;
  WORD flags;
  DWORD textLength;
  const char* text;
  bool committed;
};

class CTextRubyInfoBuffer {
 public:
  CTextRubyInfoBuffer() = default;
  virtual ~CTextRubyInfoBuffer() = default;
  CTextRubyInfoBuffer(const CTextRubyInfoBuffer&) = delete;
  CTextRubyInfoBuffer& operator=(const CTextRubyInfoBuffer&) = delete;

  HRESULT Add(const STextRubyInfo* info);
  HRESULT AddEntry(const STextRubyEntry* entry);
  // Removes every entry of the key that has a text (key 0 removes nothing).
  void RemoveKey(DWORD key);
  void Clear() { m_entries.clear(); }
  HRESULT CommitAll();
  LONG CountCommitted() const;
  HRESULT Shift(LONG lines, LONG columns);
  HRESULT Merge(const CTextRubyInfoBuffer* other, LONG lines, LONG columns);
  HRESULT Assign(const CTextRubyInfoBuffer* other);
  // Hands every reading at or after (line, column) to the field, with the
  // font face, size, weight and style of the ruby.
  HRESULT ApplyTo(CTextField* field, WORD line, WORD column, DWORD faceId, WORD size,
                  WORD weight, const STextCharStyle* style) const;
  HRESULT Write(HANDLE file, DWORD* bytes) const;
  // A failed read leaves the buffer as it was.
  HRESULT Read(HANDLE file, DWORD* bytes);

  size_t GetCount() const { return m_entries.size(); }
  // Calls visit(const STextRubyEntry&) for every entry, in order.
  template <class Visit>
  void ForEachEntry(Visit visit) const {
    for (const SEntry& e : m_entries)
      visit(STextRubyEntry{e.key, e.line, e.column, e.baseLength, e.flags,
                           static_cast<DWORD>(e.text.size()), e.hasText ? e.text.c_str() : nullptr,
                           e.committed});
  }

 private:
  struct SEntry {
    DWORD key;
    WORD line;
    WORD column;
    WORD baseLength;
    WORD flags;
    bool hasText;
    std::string text;
    bool committed;
  };
  std::list<SEntry> m_entries;
};
