// Character colour ids at positions of a message text (the speaker of each
// text), applied to a text field and saved as chunk "CDCl" (committed
// entries only).
#pragma once

#include <vector>

#include "win32/Win32Types.h"

class CTextField;

struct STextCharColourInfo {
  WORD line;
  WORD column;
  LONG colourId;
};

class CTextCharDefColorInfoBuffer {
 public:
  CTextCharDefColorInfoBuffer() = default;
  virtual ~CTextCharDefColorInfoBuffer() = default;
  CTextCharDefColorInfoBuffer(const CTextCharDefColorInfoBuffer&) = delete;
  CTextCharDefColorInfoBuffer& operator=(const CTextCharDefColorInfoBuffer&) = delete;

  HRESULT Add(const STextCharColourInfo* info);
  HRESULT Commit();
  LONG CountCommitted() const;
  void Clear() { m_entries.clear(); }
  HRESULT Apply(CTextField* field, WORD line, WORD column) const;
  HRESULT Save(HANDLE file, DWORD* bytes) const;
  HRESULT Load(HANDLE file, DWORD* bytes);
  size_t GetCount() const { return m_entries.size(); }

 private:
  struct SEntry {
    STextCharColourInfo info;
    bool committed;
  };
  std::vector<SEntry> m_entries;
};
