// Hyperlink runs of a message text with their payloads, handed to a text
// field and saved as chunk "HYLK".
#pragma once

#include <vector>

#include "win32/Win32Types.h"

class CTextField;

struct STextHyperlinkInfo {
  DWORD linkId;
  WORD line;
  WORD column;
  WORD length;
  DWORD value1;
  DWORD value2;
  DWORD payloadLength;  // at most 1024
  const BYTE* payload;
};

// What the text field receives for one link.
struct STextHyperlinkDesc {
  WORD line;
  WORD column;
  DWORD length;
  bool (*accept)(const void* link);
  const void* link;
};

class CTextHyperlinkInfoBuffer {
 public:
  CTextHyperlinkInfoBuffer() = default;
  virtual ~CTextHyperlinkInfoBuffer() = default;
  CTextHyperlinkInfoBuffer(const CTextHyperlinkInfoBuffer&) = delete;
  CTextHyperlinkInfoBuffer& operator=(const CTextHyperlinkInfoBuffer&) = delete;

  HRESULT Add(const STextHyperlinkInfo* info);
  void Clear() { m_entries.clear(); }
  HRESULT CommitAll();
  LONG CountCommitted() const;
  HRESULT ApplyTo(CTextField* field, WORD line, WORD column) const;
  HRESULT Write(HANDLE file, DWORD* bytes) const;
  HRESULT Read(HANDLE file, DWORD* bytes);
  size_t GetCount() const { return m_entries.size(); }

 private:
  struct SEntry {
    STextHyperlinkInfo info;  // payload points into bytes
    std::vector<BYTE> bytes;
    bool committed;
  };
  HRESULT AddTo(std::vector<SEntry>* entries, const STextHyperlinkInfo* info, bool committed);
  std::vector<SEntry> m_entries;
};
