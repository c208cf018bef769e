// Chunk lists of the 3D scene files: a file (or a block in memory) made of
// tagged chunks, each an 8-byte header (four-character tag, u32 body size)
// followed by the body and one pad byte when the size is odd. A list indexes
// the chunks of one level; a body that is itself a sequence of chunks is
// indexed by a list of its own.
//
// A chunk whose declared size runs past the end of its region or block ends
// the walk: the list holds the chunks before it, so that nothing is ever read
// beyond the data the list was given.
#pragma once

#include <vector>

#include "win32/Win32Types.h"

// Four characters in reading order as the little-endian word read from a file.
constexpr DWORD MakeChunkTag(const char (&text)[5]) {
  return static_cast<DWORD>(static_cast<BYTE>(text[0])) |
         (static_cast<DWORD>(static_cast<BYTE>(text[1])) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(text[2])) << 16) |
         (static_cast<DWORD>(static_cast<BYTE>(text[3])) << 24);
}

struct SChankNode {
  DWORD tag;
  DWORD totalSize;  // body size + 8
  DWORD offset;     // of the header, from the start of the region or block
  SChankNode* next;
};

class CMMChankList {
 public:
  CMMChankList();
  virtual ~CMMChankList();
  CMMChankList(const CMMChankList&) = delete;
  CMMChankList& operator=(const CMMChankList&) = delete;

  // Indexes the chunks of the region [current position, + length) of the
  // file. 0, or -4 when a node cannot be allocated (the list is then empty).
  INT Read(HANDLE file, LONG length);
  SChankNode* Find(DWORD tag);
  // The next node after the current one with the tag (0: any tag).
  SChankNode* FindNext(DWORD tag);
  // The file positioned at region start + node offset + offset (8: the body),
  // or INVALID_HANDLE_VALUE.
  HANDLE Seek(const SChankNode* node, DWORD offset);
  void Clear();

  SChankNode* GetFirst() const { return m_first; }
  ULONGLONG GetRegionStart() const { return m_start; }
  HANDLE GetFile() const { return m_file; }

 protected:
  bool Append(DWORD tag, DWORD totalSize, DWORD offset);

  HANDLE m_file;
  ULONGLONG m_start;
  SChankNode* m_first;
  SChankNode* m_last;
  SChankNode* m_current;
};

class CMMChankCheck : public CMMChankList {
 public:
  CMMChankCheck();
  ~CMMChankCheck() override;

  // Indexes a block the caller keeps. -1 for no block or length <= 0, -4 when
  // a node cannot be allocated, else 0.
  INT Parse(const BYTE* block, LONG length);
  // Reads byteCount bytes from the file's position into an owned block and
  // parses it. -1 for byteCount <= 0, -4 out of memory; a failed read leaves
  // the list empty (0).
  INT ReadFromFile(HANDLE file, LONG byteCount);
  // The body of a node inside the block, or null.
  const BYTE* GetData(const SChankNode* node) const;
  // Body bytes of a node (its total size less the header).
  static DWORD BodySize(const SChankNode* node) { return node ? node->totalSize - 8 : 0; }
  LONG GetLength() const { return m_length; }

 private:
  void ReleaseBlock();

  const BYTE* m_block;
  LONG m_length;
  std::vector<BYTE> m_owned;
};
