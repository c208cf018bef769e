// Mosaic areas: shapes in a picture's coordinates that mark regions to be
// shown as mosaic. Pictures store them as "MOZ0" mosaic data, which
// CMosaicArea reads and checks; CEsMosaicArea holds pooled lists of them (one
// per picture, scene object, movie still and the task controller's list for
// the whole screen).
//
// "MOZ0" data (little-endian, offsets from the start of the data):
//   0       "MOZ0"
//   4       entry count n (u32, at most 1024)
//   8       n directory entries of 7 bytes: kind (0 or 1), record offset (u32),
//           CRC-16 of the record (high byte first)
//   8 + 7n  CRC-16 closing bytes 0 .. 8 + 7n - 1 (high byte first)
//   records 16 bytes each at their offsets: four i32 values, the third and
//           fourth above 0
//
// Results are small codes, not HRESULTs (MOSAIC_*).
#pragma once

#include "win32/Win32Types.h"

enum : int {
  MOSAIC_OK = 0,
  MOSAIC_E_OUTOFMEMORY = 2,
  MOSAIC_E_INVALIDARG = 3,
  MOSAIC_E_MAGIC = 5,         // bad magic or kind
  MOSAIC_E_BAD_DATA = 6,      // bad count, directory kind, CRC or record values
  MOSAIC_E_READ = 7,          // a read came back short
  MOSAIC_E_NOT_CREATED = 11,  // the list was not created
  MOSAIC_E_SEEK = 12,         // a seek failed, or no memory for a record
  MOSAIC_E_TOO_MANY = 15,     // more than 1024 entries
};

// Area kinds.
enum : BYTE {
  MOSAIC_KIND_CENTRE = 0,  // centre x, centre y, half width, half height
  MOSAIC_KIND_CORNER = 1,  // left, top, width, height
};

inline constexpr UINT kMosaicMaxEntries = 1024;

// A mosaic area: a kind, four values and the rotation in radians.
struct SMosaicAreaShape {
  BYTE kind;
  LONG values[4];
  float angle;
};

// The area's bounds (left, top, right, bottom) moved by (ox, oy); empty
// (0, 0, 0, 0) for a kind other than 0 and 1, or a null area. Computed in 64
// bits; a bound beyond the 32-bit coordinate range is held at its limit.
RECT GetMosaicAreaBounds(const SMosaicAreaShape* area, LONG ox = 0, LONG oy = 0);

// True when every bound of an area of this kind and these values lies in the
// 32-bit coordinate range of the screen (false for a kind other than 0 and 1).
// Mosaic data with an area that does not fit is refused when read.
bool MosaicAreaFitsCoordinates(BYTE kind, const LONG values[4]);

// True when the area's bounds do not meet the clip rectangle. A null area
// logs "error" and gives false; a null clip gives false.
bool IsMosaicAreaClippedAway(const SMosaicAreaShape* area, const RECT* clip);

// Reader of "MOZ0" mosaic data.
class CMosaicArea {
 public:
  // Source callbacks: read exactly size bytes (0, or 7 when fewer remain),
  // seek to an absolute offset (0, or 12), tell the current offset.
  typedef int (*ReadFunc)(void* source, void* buffer, UINT size);
  typedef int (*SeekFunc)(void* source, UINT offset);
  typedef UINT (*TellFunc)(void* source);

  struct Entry {
    BYTE kind;
    LONG* record;  // four values, owned
  };

  CMosaicArea();
  virtual ~CMosaicArea();
  CMosaicArea(const CMosaicArea&) = delete;
  CMosaicArea& operator=(const CMosaicArea&) = delete;

  void Clear();
  // Reads mosaic data held in memory; null data gives 3.
  int ReadFromMemory(const void* data, UINT size);
  // The same under the name the picture loaders use.
  int LoadFromMemory(const void* data, UINT size) { return ReadFromMemory(data, size); }
  // Reads mosaic data through the callbacks (any missing: 3). Any failure
  // leaves the reader empty.
  int Read(ReadFunc read, SeekFunc seek, TellFunc tell, void* source);
  // Appends a copy of a 16-byte record: a kind above 1 or no record 3, 1024
  // entries already 15, third or fourth value not above 0 3, bounds outside
  // the coordinate range (MosaicAreaFitsCoordinates) 3, no memory 2.
  int AddEntry(BYTE kind, const void* record);

  UINT GetCount() const { return m_count; }
  // Entry i as an area of angle 0 (false when i is out of range).
  bool GetEntry(UINT index, SMosaicAreaShape* out) const;

 private:
  Entry* m_entries;
  UINT m_count;
  UINT m_capacity;
};

// A list of mosaic areas over an area of width x height, with a pool of
// spare nodes. Unusable (11) until Create.
class CEsMosaicArea {
 public:
  struct Node {
    SMosaicAreaShape area;
    Node* next;
    Node* prev;
  };

  CEsMosaicArea();
  virtual ~CEsMosaicArea();
  CEsMosaicArea(const CEsMosaicArea&) = delete;
  CEsMosaicArea& operator=(const CEsMosaicArea&) = delete;

  // Destroys the list, then makes a new one with a pool of capacity nodes.
  // A negative size: "error", 3; no memory: "error", 2.
  int Create(UINT capacity, INT width, INT height);
  // Clears, then frees the pooled nodes, the pool and the list head.
  void Destroy();
  // A negative size: "error", 3.
  int SetSize(INT width, INT height);
  // Every area back to the pool; a node that finds the pool full is freed.
  void Clear();
  bool IsEmpty() const;
  bool IsCreated() const { return m_head != nullptr; }

  // Appends a copy of the area; an area outside the covered size is dropped
  // (0). Null: "error", 3; not created: "error", 11; no memory: "error", 2.
  int Add(const SMosaicAreaShape* area);
  // Adds every area of the source that the clip (or null) does not exclude.
  int AddFrom(const CEsMosaicArea* source, const RECT* clip);
  // Clear, then AddFrom; the list itself as source: "error", 3.
  int CopyFrom(const CEsMosaicArea* source, const RECT* clip);
  // Adds every entry of the mosaic data (angle 0) that the clip does not
  // exclude. Null data: "error", 3; not created: "error", 11.
  int AddFromMosaicData(const CMosaicArea* data, const RECT* clip);
  // Clear, then AddFromMosaicData.
  int CopyFromMosaicData(const CMosaicArea* data, const RECT* clip);
  // The same under the name the picture loaders use.
  int SetFromMosaicArea(const CMosaicArea* data, const RECT* clip) {
    return CopyFromMosaicData(data, clip);
  }

  // Adds the centre-form areas of the source, moved by (dx, dy), to the
  // destination; corner-form areas are skipped.
  static bool AddTranslated(CEsMosaicArea* destination, const CEsMosaicArea* source,
                            const RECT* clip, INT dx, INT dy);
  // Adds the centre-form areas of the source scaled about the origin, rotated
  // by angle and moved by (dx, dy); half sizes scale by the larger scale.
  static bool AddTransformed(CEsMosaicArea* destination, const CEsMosaicArea* source,
                             const RECT* clip, INT dx, INT dy, float originX, float originY,
                             float scaleX, float scaleY, float angle);

  // Walking: for (const Node* n = list.GetFirst(); n; n = list.GetNext(n))
  const Node* GetFirst() const;
  const Node* GetNext(const Node* node) const;
  UINT GetCount() const;
  // Area i in list order (false when i is out of range).
  bool GetAt(UINT index, SMosaicAreaShape* out) const;

  INT GetWidth() const { return m_width; }
  INT GetHeight() const { return m_height; }
  UINT GetPoolCount() const { return m_poolTop; }
  UINT GetPoolCapacity() const { return m_poolCapacity; }

 private:
  Node* TakeNode();
  void ReturnNode(Node* node);

  Node* m_head;
  Node** m_pool;
  UINT m_poolTop;
  UINT m_poolCapacity;
  INT m_width;
  INT m_height;
};
