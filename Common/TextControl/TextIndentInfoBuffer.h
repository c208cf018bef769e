// Indent points of a message text, applied to a text field and saved as
// chunk "INDT".
#pragma once

#include <vector>

#include "Common/TextControl/TextHelpers.h"
#include "win32/Win32Types.h"

class CTextField;

class CTextIndentInfoBuffer {
 public:
  CTextIndentInfoBuffer() = default;
  virtual ~CTextIndentInfoBuffer() = default;
  CTextIndentInfoBuffer(const CTextIndentInfoBuffer&) = delete;
  CTextIndentInfoBuffer& operator=(const CTextIndentInfoBuffer&) = delete;

  HRESULT Add(const STextPosition* indent);
  void Clear() { m_entries.clear(); }
  HRESULT CommitAll();
  LONG CountCommitted() const;
  HRESULT ApplyTo(CTextField* field, WORD line, WORD column) const;
  HRESULT Write(HANDLE file, DWORD* bytes) const;
  HRESULT Read(HANDLE file, DWORD* bytes);
  size_t GetCount() const { return m_entries.size(); }

 private:
  struct SEntry {
    STextPosition at;
    bool committed;
  };
  std::vector<SEntry> m_entries;
};
