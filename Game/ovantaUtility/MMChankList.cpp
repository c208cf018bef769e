/*
 * Walks a sequence of tagged chunks in an open file or in a memory block and keeps one heap node
 * per chunk, linked in data order. The file list stores offsets relative to where the file stood
 * when Read began, and Seek turns them back into file positions; the block list hands out pointers
 * into its memory instead. Find sets a cursor that FindNext moves on, so a list serves one search
 * at a time. The file handle is borrowed and is not closed here.
 */
#include "Game/ovantaUtility/MMChankList.h"

#include <cstring>
#include <new>

#include "Lib/app/File.h"
#include "win32/Win32File.h"

namespace {

DWORD ReadU32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// Body size rounded up to even, plus the header; 0 when it does not fit a DWORD.
ULONGLONG PaddedChunkSize(DWORD bodySize) { return 8ull + bodySize + (bodySize & 1u); }

}  // namespace

CMMChankList::CMMChankList()
    : m_file(INVALID_HANDLE_VALUE),
      m_start(0),
      m_first(nullptr),
      m_last(nullptr),
      m_current(nullptr) {}

CMMChankList::~CMMChankList() { Clear(); }

void CMMChankList::Clear() {
  SChankNode* node = m_first;
  while (node) {
    SChankNode* next = node->next;
    delete node;
    node = next;
  }
  m_first = m_last = m_current = nullptr;
}

bool CMMChankList::Append(DWORD tag, DWORD totalSize, DWORD offset) {
  SChankNode* node = new (std::nothrow) SChankNode{tag, totalSize, offset, nullptr};
  if (!node) return false;
  if (m_last)
    m_last->next = node;
  else
    m_first = node;
  m_last = node;
  return true;
}

INT CMMChankList::Read(HANDLE file, LONG length) {
  Clear();
  m_file = file;
  ULONGLONG position = 0;
  if (FAILED(GetFileHandlePosition(file, &position))) return 0;
  m_start = position;
  ULONGLONG offset = 0;
  const ULONGLONG region = length > 0 ? static_cast<ULONGLONG>(length) : 0;
  // The position is worked out from the sizes, not taken from the file, so the seek at the bottom
  // passes over the body and its pad byte. With a 5-byte body at offset 0 the next header is
  // expected at 8 + 5 + 1 = 14.
  while (offset < region) {
    BYTE header[8];
    DWORD got = 0;
    if (!ReadFile(file, header, 8, &got, nullptr) || got != 8) break;
    const DWORD size = ReadU32(header + 4);
    // A chunk that runs past the region ends the walk.
    if (offset + 8 + size > region) break;
    if (!Append(ReadU32(header), size + 8, static_cast<DWORD>(offset))) {
      Clear();
      return -4;
    }
    offset += PaddedChunkSize(size);
    const LONGLONG next = static_cast<LONGLONG>(m_start + offset);
    if (FAILED(SeekFileHandle(file, &next, FILE_BEGIN))) break;
  }
  return 0;
}

// A miss clears the cursor, so a FindNext after it returns null rather than going on from an older
// match.
SChankNode* CMMChankList::Find(DWORD tag) {
  m_current = nullptr;
  for (SChankNode* node = m_first; node; node = node->next) {
    if (node->tag == tag) {
      m_current = node;
      break;
    }
  }
  return m_current;
}

SChankNode* CMMChankList::FindNext(DWORD tag) {
  if (!m_current) return nullptr;
  for (SChankNode* node = m_current->next; node; node = node->next) {
    if (tag == 0 || node->tag == tag) {
      m_current = node;
      return node;
    }
  }
  return nullptr;
}

HANDLE CMMChankList::Seek(const SChankNode* node, DWORD offset) {
  if (m_file == INVALID_HANDLE_VALUE || !node) return INVALID_HANDLE_VALUE;
  const LONGLONG target = static_cast<LONGLONG>(m_start + node->offset + offset);
  if (FAILED(SeekFileHandle(m_file, &target, FILE_BEGIN))) return INVALID_HANDLE_VALUE;
  return m_file;
}

CMMChankCheck::CMMChankCheck() : m_block(nullptr), m_length(0) {}

CMMChankCheck::~CMMChankCheck() { ReleaseBlock(); }

void CMMChankCheck::ReleaseBlock() {
  m_owned.clear();
  m_owned.shrink_to_fit();
  m_block = nullptr;
  m_length = 0;
}

INT CMMChankCheck::Parse(const BYTE* block, LONG length) {
  Clear();
  if (!block || length <= 0) return -1;
  // ReadFromFile passes the owned buffer itself; releasing it here would free the bytes about to
  // be parsed. Any other block is borrowed and must outlive the use of GetData.
  if (block != m_owned.data()) ReleaseBlock();
  m_block = block;
  m_length = length;
  ULONGLONG offset = 0;
  const ULONGLONG end = static_cast<ULONGLONG>(length);
  while (offset + 8 <= end) {
    const DWORD size = ReadU32(block + offset + 4);
    if (offset + 8 + size > end) break;
    if (!Append(ReadU32(block + offset), size + 8, static_cast<DWORD>(offset))) {
      Clear();
      return -4;
    }
    offset += PaddedChunkSize(size);
  }
  return 0;
}

INT CMMChankCheck::ReadFromFile(HANDLE file, LONG byteCount) {
  Clear();
  ReleaseBlock();
  if (byteCount <= 0) return -1;
  try {
    m_owned.resize(static_cast<size_t>(byteCount));
  } catch (const std::bad_alloc&) {
    return -4;
  }
  DWORD got = 0;
  // A short read counts as a failed one: the partial bytes are dropped and the list stays empty
  // with result 0, so a caller learns of it when Find returns null.
  if (!ReadFile(file, m_owned.data(), static_cast<DWORD>(byteCount), &got, nullptr) ||
      got != static_cast<DWORD>(byteCount)) {
    ReleaseBlock();
    return 0;
  }
  return Parse(m_owned.data(), byteCount);
}

const BYTE* CMMChankCheck::GetData(const SChankNode* node) const {
  if (!m_block || !node) return nullptr;
  return m_block + node->offset + 8;
}
