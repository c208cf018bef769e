/*
 * Reads and checks stored mosaic areas and keeps lists of them for a picture or screen.
 * CMosaicArea takes in "MOZ0" data through callbacks and holds the entries that AddEntry accepts.
 * CEsMosaicArea copies those entries, or areas of another list, into a circular list whose nodes
 * come from a pool, and it needs Create before anything can be added. Each way of adding tests the
 * optional clip first and then goes through Add, which drops areas outside the list's own size.
 * The bounds helpers work in 64 bits so that sums of coordinates cannot overflow.
 */
#include "Lib/user/gaf004/MosaicArea.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Lib/app/Crc16.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// Built byte by byte, so the source needs no alignment: 10 02 00 00 gives 0x210, or 528. The casts
// come before the shifts to keep the top byte out of a signed int's sign bit.
DWORD ReadLe32(const BYTE* b) {
  return static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) |
         (static_cast<DWORD>(b[2]) << 16) | (static_cast<DWORD>(b[3]) << 24);
}

// Mosaic data held in memory, read through the reader's callbacks.
struct SMemorySource {
  const BYTE* bytes;
  UINT size;
  // Never above size, which MemoryRead's subtraction relies on.
  UINT position;
};

int MemoryRead(void* source, void* buffer, UINT size) {
  SMemorySource* s = static_cast<SMemorySource*>(source);
  // Written as a subtraction because position + size could wrap. A read is all or nothing: on
  // failure the position does not move.
  if (size > s->size - s->position) return MOSAIC_E_READ;
  std::memcpy(buffer, s->bytes + s->position, size);
  s->position += size;
  return MOSAIC_OK;
}

int MemorySeek(void* source, UINT offset) {
  SMemorySource* s = static_cast<SMemorySource*>(source);
  // An offset equal to the size is refused too, as no byte could be read there.
  if (offset >= s->size) return MOSAIC_E_SEEK;
  s->position = offset;
  return MOSAIC_OK;
}

UINT MemoryTell(void* source) { return static_cast<SMemorySource*>(source)->position; }

struct SDirectoryEntry {
  BYTE kind;
  DWORD offset;
  WORD crc;
};

// A 64-bit coordinate held inside the 32-bit range.
LONG ClampToLong(LONGLONG value) {
  if (value > 0x7FFFFFFFll) return 0x7FFFFFFF;
  if (value < -0x80000000ll) return static_cast<LONG>(0x80000000u);
  return static_cast<LONG>(value);
}

bool FitsLong(LONGLONG value) { return value >= -0x80000000ll && value <= 0x7FFFFFFFll; }

// Left, top, right, bottom of an area of kind 0 or 1, in 64 bits.
void Bounds64(BYTE kind, const LONG* v, LONGLONG out[4]) {
  // The values 100, 50, 20, 10 give 80, 40, 120, 60 in centre form and 100, 50, 120, 60 in corner
  // form.
  if (kind == MOSAIC_KIND_CENTRE) {
    out[0] = static_cast<LONGLONG>(v[0]) - v[2];
    out[1] = static_cast<LONGLONG>(v[1]) - v[3];
    out[2] = static_cast<LONGLONG>(v[0]) + v[2];
    out[3] = static_cast<LONGLONG>(v[1]) + v[3];
  } else {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = static_cast<LONGLONG>(v[0]) + v[2];
    out[3] = static_cast<LONGLONG>(v[1]) + v[3];
  }
}

// Truncation toward zero of a single-precision value, saturated to LONG.
LONG TruncateToLong(float value) {
  // NaN fails both comparisons below and would reach the cast, whose result is then undefined.
  if (std::isnan(value)) return 0;
  // As a float this constant rounds up to 2147483648, so the test catches each value too large for
  // the cast; the next float below it, 2147483520, still fits.
  if (value >= 2147483647.0f) return 0x7FFFFFFF;
  if (value <= -2147483648.0f) return static_cast<LONG>(0x80000000u);
  return static_cast<LONG>(value);
}

}  // namespace

RECT GetMosaicAreaBounds(const SMosaicAreaShape* area, LONG ox, LONG oy) {
  RECT r = {0, 0, 0, 0};
  if (!area || area->kind > MOSAIC_KIND_CORNER) return r;
  LONGLONG b[4];
  Bounds64(area->kind, area->values, b);
  // The offset is added before clamping, so a bound outside the range that the offset brings back
  // inside stays exact. The angle plays no part: these are the bounds of the unrotated shape.
  r.left = ClampToLong(b[0] + ox);
  r.top = ClampToLong(b[1] + oy);
  r.right = ClampToLong(b[2] + ox);
  r.bottom = ClampToLong(b[3] + oy);
  return r;
}

bool MosaicAreaFitsCoordinates(BYTE kind, const LONG values[4]) {
  if (kind > MOSAIC_KIND_CORNER || !values) return false;
  LONGLONG b[4];
  Bounds64(kind, values, b);
  // With centre x 2147483640 and half width 20 the right edge would be 2147483660, so the area is
  // refused here rather than squashed by clamping later.
  return FitsLong(b[0]) && FitsLong(b[1]) && FitsLong(b[2]) && FitsLong(b[3]);
}

bool IsMosaicAreaClippedAway(const SMosaicAreaShape* area, const RECT* clip) {
  KP_FAIL_IF(!area, false);
  if (!clip) return false;
  const RECT b = GetMosaicAreaBounds(area);
  // The edges are not treated alike. With a clip from 0 to 100, an area starting at 100 is clipped
  // away, while one ending at 0 is kept.
  return b.left >= clip->right || b.right < clip->left || b.top >= clip->bottom ||
         b.bottom < clip->top;
}

// --- CMosaicArea -------------------------------------------------------------------------

CMosaicArea::CMosaicArea() : m_entries(nullptr), m_count(0), m_capacity(0) {}

CMosaicArea::~CMosaicArea() {
  Clear();
  delete[] m_entries;
  m_entries = nullptr;
  m_capacity = 0;
}

// Frees the records but keeps the entry array and its capacity for the next read; only the
// destructor releases the array.
void CMosaicArea::Clear() {
  for (UINT i = 0; i < m_count; ++i) delete[] m_entries[i].record;
  m_count = 0;
}

int CMosaicArea::AddEntry(BYTE kind, const void* record) {
  if (kind > MOSAIC_KIND_CORNER || !record) return MOSAIC_E_INVALIDARG;
  if (m_count >= kMosaicMaxEntries) return MOSAIC_E_TOO_MANY;
  LONG values[4];
  // Copied out first because the record may be unaligned; all checks then work on the copy, before
  // anything is allocated.
  std::memcpy(values, record, sizeof values);
  if (values[2] <= 0 || values[3] <= 0) return MOSAIC_E_INVALIDARG;
  if (!MosaicAreaFitsCoordinates(kind, values)) return MOSAIC_E_INVALIDARG;
  if (m_count == m_capacity) {
    // Capacity doubles from 16 and reaches 1024 after six doublings, exactly the entry limit, so
    // it never grows past that.
    const UINT capacity = m_capacity ? m_capacity * 2 : 16;
    Entry* grown = new (std::nothrow) Entry[capacity];
    if (!grown) return MOSAIC_E_OUTOFMEMORY;
    // Copying the bytes hands the record pointers to the new array, so only the old array is
    // deleted, not the records.
    if (m_count) std::memcpy(grown, m_entries, m_count * sizeof(Entry));
    delete[] m_entries;
    m_entries = grown;
    m_capacity = capacity;
  }
  LONG* copy = new (std::nothrow) LONG[4];
  // The count has not been raised yet, so a failure here leaves the existing entries as they were.
  if (!copy) return MOSAIC_E_OUTOFMEMORY;
  std::memcpy(copy, values, sizeof values);
  m_entries[m_count].kind = kind;
  m_entries[m_count].record = copy;
  ++m_count;
  return MOSAIC_OK;
}

bool CMosaicArea::GetEntry(UINT index, SMosaicAreaShape* out) const {
  if (!out || index >= m_count) return false;
  out->kind = m_entries[index].kind;
  std::memcpy(out->values, m_entries[index].record, sizeof out->values);
  out->angle = 0.0f;
  return true;
}

int CMosaicArea::ReadFromMemory(const void* data, UINT size) {
  if (!data) return MOSAIC_E_INVALIDARG;
  // The source lives on the stack, which is enough because Read is finished with it when it
  // returns.
  SMemorySource source = {static_cast<const BYTE*>(data), size, 0};
  return Read(&MemoryRead, &MemorySeek, &MemoryTell, &source);
}

// Works in two passes: the whole directory is read and its CRC checked before any record offset in
// it is used. Records may lie in any order, since each is reached by an absolute seek.
int CMosaicArea::Read(ReadFunc read, SeekFunc seek, TellFunc tell, void* source) {
  if (!read || !seek || !tell) return MOSAIC_E_INVALIDARG;
  Clear();

  WORD crc = 0;
  BYTE bytes[16];
  // Reads n bytes into bytes[] through the running CRC.
  auto readBytes = [&](UINT n) -> int {
    const int code = read(source, bytes, n);
    if (code != MOSAIC_OK) return MOSAIC_E_READ;
    Crc16Update(bytes, n, &crc);
    return MOSAIC_OK;
  };

  SDirectoryEntry* directory = nullptr;
  int code = MOSAIC_OK;
  // Runs once; a break at this level leads to the shared cleanup below. A break inside an inner
  // loop leaves only that loop, so code is tested again after the directory loop.
  do {
    if ((code = readBytes(4)) != MOSAIC_OK) break;
    if (std::memcmp(bytes, "MOZ0", 4) != 0) {
      code = MOSAIC_E_MAGIC;
      break;
    }
    if ((code = readBytes(4)) != MOSAIC_OK) break;
    const DWORD count = ReadLe32(bytes);
    // Checked before the allocation, so a damaged count cannot ask for a huge directory.
    if (count > kMosaicMaxEntries) {
      code = MOSAIC_E_BAD_DATA;
      break;
    }
    if (count > 0) {
      directory = new (std::nothrow) SDirectoryEntry[count];
      if (!directory) {
        code = MOSAIC_E_OUTOFMEMORY;
        break;
      }
    }
    for (DWORD i = 0; i < count; ++i) {
      if ((code = readBytes(7)) != MOSAIC_OK) break;
      if (bytes[0] > MOSAIC_KIND_CORNER) {
        code = MOSAIC_E_BAD_DATA;
        break;
      }
      directory[i].kind = bytes[0];
      directory[i].offset = ReadLe32(bytes + 1);
      directory[i].crc = static_cast<WORD>((bytes[5] << 8) | bytes[6]);
    }
    if (code != MOSAIC_OK) break;
    if ((code = readBytes(2)) != MOSAIC_OK) break;
    // Running a CRC over data followed by its own CRC, high byte first, leaves 0. With two entries
    // the CRC at bytes 22 and 23 closes bytes 0 to 21.
    if (crc != 0) {
      code = MOSAIC_E_BAD_DATA;
      break;
    }
    for (DWORD i = 0; i < count; ++i) {
      // Each record has a CRC of its own, so the running value starts again.
      crc = 0;
      // The seek callback's own code is passed on, whereas any failed read becomes MOSAIC_E_READ.
      if ((code = seek(source, directory[i].offset)) != MOSAIC_OK) break;
      if ((code = readBytes(16)) != MOSAIC_OK) break;
      // Puts the stored CRC back in file order, high byte first, so that the same test for 0
      // works: 0x1234 becomes 12 34.
      const BYTE stored[2] = {static_cast<BYTE>(directory[i].crc >> 8),
                              static_cast<BYTE>(directory[i].crc)};
      if (Crc16Update(stored, sizeof stored, &crc) != 0) {
        code = MOSAIC_E_BAD_DATA;
        break;
      }
      LONG record[4];
      for (int v = 0; v < 4; ++v) record[v] = static_cast<LONG>(ReadLe32(bytes + 4 * v));
      code = AddEntry(directory[i].kind, record);
      // Here the values come from the data and not from the caller, so a refusal by AddEntry
      // counts as bad data.
      if (code == MOSAIC_E_INVALIDARG) code = MOSAIC_E_BAD_DATA;
      if (code != MOSAIC_OK) break;
    }
  } while (false);

  delete[] directory;
  // Entries added before the failure go as well, so a caller sees either the full set or none.
  if (code != MOSAIC_OK) Clear();
  return code;
}

// --- CEsMosaicArea -----------------------------------------------------------------------

CEsMosaicArea::CEsMosaicArea()
    : m_head(nullptr), m_pool(nullptr), m_poolTop(0), m_poolCapacity(0), m_width(0), m_height(0) {}

CEsMosaicArea::~CEsMosaicArea() { Destroy(); }

int CEsMosaicArea::Create(UINT capacity, INT width, INT height) {
  // Tested before Destroy, so a bad size leaves the existing list untouched.
  KP_FAIL_IF(width < 0 || height < 0, MOSAIC_E_INVALIDARG);
  Destroy();
  m_head = new (std::nothrow) Node;
  KP_FAIL_IF(!m_head, MOSAIC_E_OUTOFMEMORY);
  std::memset(&m_head->area, 0, sizeof m_head->area);
  // The head is a sentinel that holds no area. An empty list is the head linked to itself, which
  // spares insertion any null checks.
  m_head->next = m_head->prev = m_head;
  if (capacity > 0) {
    m_pool = new (std::nothrow) Node*[capacity];
    KP_FAIL_IF(!m_pool, MOSAIC_E_OUTOFMEMORY);
    m_poolCapacity = capacity;
    while (m_poolTop < capacity) {
      Node* node = new (std::nothrow) Node;
      KP_FAIL_IF(!node, MOSAIC_E_OUTOFMEMORY);
      // m_poolTop rises only once a node is stored, so if a later allocation fails Destroy frees
      // exactly the nodes that exist.
      m_pool[m_poolTop++] = node;
    }
  }
  return SetSize(width, height);
}

void CEsMosaicArea::Destroy() {
  // Must come first: it moves the listed nodes into the pool, where the loop below frees them. On
  // a list never created it returns at once, and the deletes meet null pointers.
  Clear();
  for (UINT i = 0; i < m_poolTop; ++i) delete m_pool[i];
  delete[] m_pool;
  m_pool = nullptr;
  m_poolTop = 0;
  m_poolCapacity = 0;
  delete m_head;
  m_head = nullptr;
}

int CEsMosaicArea::SetSize(INT width, INT height) {
  KP_FAIL_IF(width < 0 || height < 0, MOSAIC_E_INVALIDARG);
  // Areas already listed are not tested again; the new size matters only to later calls of Add.
  m_width = width;
  m_height = height;
  return MOSAIC_OK;
}

// The pool is a stack with a fallback to the heap, so a list may outgrow its capacity. The node's
// fields are not reset; Add fills all of them.
CEsMosaicArea::Node* CEsMosaicArea::TakeNode() {
  if (m_poolTop > 0) return m_pool[--m_poolTop];
  return new (std::nothrow) Node;
}

void CEsMosaicArea::ReturnNode(Node* node) {
  // With a capacity of 16 and 20 areas listed, Clear puts 16 nodes back and deletes the other 4.
  if (m_poolTop < m_poolCapacity) {
    m_pool[m_poolTop++] = node;
  } else {
    delete node;
  }
}

void CEsMosaicArea::Clear() {
  if (!m_head) return;
  Node* node = m_head->next;
  while (node != m_head) {
    // Read before ReturnNode, which may delete the node.
    Node* next = node->next;
    ReturnNode(node);
    node = next;
  }
  m_head->next = m_head->prev = m_head;
}

bool CEsMosaicArea::IsEmpty() const { return !m_head || m_head->next == m_head; }

const CEsMosaicArea::Node* CEsMosaicArea::GetFirst() const {
  return IsEmpty() ? nullptr : m_head->next;
}

const CEsMosaicArea::Node* CEsMosaicArea::GetNext(const Node* node) const {
  if (!node || !m_head || node->next == m_head) return nullptr;
  return node->next;
}

UINT CEsMosaicArea::GetCount() const {
  UINT n = 0;
  for (const Node* node = GetFirst(); node; node = GetNext(node)) ++n;
  return n;
}

bool CEsMosaicArea::GetAt(UINT index, SMosaicAreaShape* out) const {
  if (!out) return false;
  for (const Node* node = GetFirst(); node; node = GetNext(node)) {
    // Compares before decrementing: index 2 passes two nodes and matches the third. An index past
    // the end runs out of nodes and gives false.
    if (index-- == 0) {
      *out = node->area;
      return true;
    }
  }
  return false;
}

int CEsMosaicArea::Add(const SMosaicAreaShape* area) {
  KP_FAIL_IF(!area, MOSAIC_E_INVALIDARG);
  KP_FAIL_IF(!m_head, MOSAIC_E_NOT_CREATED);
  const RECT b = GetMosaicAreaBounds(area);
  // A dropped area still gives MOSAIC_OK, so only the count shows it. At width 640 an area
  // starting at 640 is kept and one at 641 dropped. An unknown kind has bounds of 0 and is dropped
  // as well.
  if (b.right < 1 || b.left > m_width || b.bottom < 1 || b.top > m_height) return MOSAIC_OK;
  Node* node = TakeNode();
  KP_FAIL_IF(!node, MOSAIC_E_OUTOFMEMORY);
  node->area = *area;
  // Links in at the tail. The node takes its own links first, while m_head->prev still names the
  // old tail.
  node->prev = m_head->prev;
  node->next = m_head;
  m_head->prev->next = node;
  m_head->prev = node;
  return MOSAIC_OK;
}

int CEsMosaicArea::AddFrom(const CEsMosaicArea* source, const RECT* clip) {
  KP_FAIL_IF(!source, MOSAIC_E_INVALIDARG);
  KP_FAIL_IF(!source->m_head, MOSAIC_E_NOT_CREATED);
  // The areas present now (a list added to itself does not chase its own tail).
  const Node* last = source->m_head->prev;
  if (last == source->m_head) return MOSAIC_OK;
  // The end is tested after the work, so the last node is included. If Add fails, the areas added
  // so far stay.
  for (const Node* node = source->m_head->next;; node = node->next) {
    if (!IsMosaicAreaClippedAway(&node->area, clip)) {
      const int code = Add(&node->area);
      KP_FAIL_IF(code != MOSAIC_OK, code);
    }
    if (node == last) break;
  }
  return MOSAIC_OK;
}

int CEsMosaicArea::CopyFrom(const CEsMosaicArea* source, const RECT* clip) {
  // Refused before Clear, which would otherwise empty the source. A null source passes this test,
  // so the list is emptied before AddFrom reports the error.
  KP_FAIL_IF(source == this, MOSAIC_E_INVALIDARG);
  Clear();
  return AddFrom(source, clip);
}

int CEsMosaicArea::AddFromMosaicData(const CMosaicArea* data, const RECT* clip) {
  KP_FAIL_IF(!data, MOSAIC_E_INVALIDARG);
  KP_FAIL_IF(!m_head, MOSAIC_E_NOT_CREATED);
  for (UINT i = 0; i < data->GetCount(); ++i) {
    SMosaicAreaShape area;
    data->GetEntry(i, &area);
    if (IsMosaicAreaClippedAway(&area, clip)) continue;
    const int code = Add(&area);
    KP_FAIL_IF(code != MOSAIC_OK, code);
  }
  return MOSAIC_OK;
}

int CEsMosaicArea::CopyFromMosaicData(const CMosaicArea* data, const RECT* clip) {
  Clear();
  return AddFromMosaicData(data, clip);
}

bool CEsMosaicArea::AddTranslated(CEsMosaicArea* destination, const CEsMosaicArea* source,
                                  const RECT* clip, INT dx, INT dy) {
  KP_FAIL_IF(!destination || !source, false);
  const bool self = destination == source;
  // Taken before anything is added: when a list is added to itself, the walk stops after the
  // original areas. Skipped areas count too, because the index advances in the loop header.
  const UINT count = source->GetCount();
  UINT index = 0;
  for (const Node* node = source->GetFirst(); node && (!self || index < count);
       node = source->GetNext(node), ++index) {
    if (node->area.kind != MOSAIC_KIND_CENTRE) continue;
    SMosaicAreaShape moved = node->area;
    // A centre at (100, 50) moved by (-30, 10) lands at (70, 60); the half sizes stay as they are.
    moved.values[0] = ClampToLong(static_cast<LONGLONG>(moved.values[0]) + dx);
    moved.values[1] = ClampToLong(static_cast<LONGLONG>(moved.values[1]) + dy);
    if (IsMosaicAreaClippedAway(&moved, clip)) continue;
    KP_FAIL_IF(destination->Add(&moved) != MOSAIC_OK, false);
  }
  return true;
}

bool CEsMosaicArea::AddTransformed(CEsMosaicArea* destination, const CEsMosaicArea* source,
                                   const RECT* clip, INT dx, INT dy, float originX, float originY,
                                   float scaleX, float scaleY, float angle) {
  KP_FAIL_IF(!destination || !source, false);
  const float cosA = std::cos(angle);
  const float sinA = std::sin(angle);
  // One factor serves both half sizes, so their proportions survive unequal scaling: 8 and 4 at
  // scales 2 and 1 become 16 and 8.
  const float scale = scaleX > scaleY ? scaleX : scaleY;
  const bool self = destination == source;
  const UINT count = source->GetCount();
  UINT index = 0;
  for (const Node* node = source->GetFirst(); node && (!self || index < count);
       node = source->GetNext(node), ++index) {
    if (node->area.kind != MOSAIC_KIND_CENTRE) continue;
    const SMosaicAreaShape& a = node->area;
    const float ddx = (static_cast<float>(a.values[0]) - originX) * scaleX;
    const float ddy = (static_cast<float>(a.values[1]) - originY) * scaleY;
    // A positive angle turns the x axis towards the y axis.
    const LONG rx = TruncateToLong(ddx * cosA - ddy * sinA);
    const LONG ry = TruncateToLong(ddx * sinA + ddy * cosA);
    SMosaicAreaShape t = a;
    // Origin (100, 100), centre x 110, scale 2, angle 0 and dx 5 give 5 + 100 + 20 = 125. Origin
    // and offset are truncated separately, so 10.6 and 5.6 add up to 15, not 16.
    t.values[0] = ClampToLong(static_cast<LONGLONG>(dx) + TruncateToLong(originX) + rx);
    t.values[1] = ClampToLong(static_cast<LONGLONG>(dy) + TruncateToLong(originY) + ry);
    t.values[2] = TruncateToLong(scale * static_cast<float>(a.values[2]));
    t.values[3] = TruncateToLong(scale * static_cast<float>(a.values[3]));
    t.angle = a.angle + angle;
    if (IsMosaicAreaClippedAway(&t, clip)) continue;
    KP_FAIL_IF(destination->Add(&t) != MOSAIC_OK, false);
  }
  return true;
}
