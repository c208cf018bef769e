// Mosaic areas: reading "MOZ0" data (records written by the shbin tool and by
// the GAF4 writer's record builder) and the pooled area lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Lib/app/Crc16.h"
#include "Lib/user/gaf004/Gaf004Writer.h"
#include "Lib/user/gaf004/MosaicArea.h"
#include "support/TempDir.h"

namespace {

// Builds record bytes through the writer. A refusal is reported as a failed expectation but does
// not stop the caller, which then goes on with whatever the buffer holds.
std::vector<BYTE> Record(const std::vector<SMosaicAreaSource>& areas) {
  std::vector<BYTE> out;
  EXPECT_EQ(MakeMosaicRecord(areas, &out), IMAGE_OK);
  return out;
}

// Stores v with its lowest byte first, so 1025 (0x401) becomes 01 04 00 00. Nothing checks the
// range: at + 4 must not pass the end of the buffer.
void PutLe32(std::vector<BYTE>* b, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// Recomputes the header CRC of a record with n entries.
void FixHeaderCrc(std::vector<BYTE>* b, DWORD n) {
  // The CRC covers the magic, the count and seven bytes per entry, but not itself. With n = 2 it
  // covers bytes 0 to 21 and is stored in bytes 22 and 23, high byte first, unlike the
  // little-endian numbers.
  const size_t end = 8 + 7 * n;
  WORD crc = 0;
  Crc16Update(b->data(), end, &crc);
  (*b)[end] = static_cast<BYTE>(crc >> 8);
  (*b)[end + 1] = static_cast<BYTE>(crc);
}

// Rewrites value v of record i and its CRC in the directory.
void SetValue(std::vector<BYTE>* b, DWORD n, DWORD i, int v, LONG value) {
  // A directory entry is a kind byte, a 4-byte offset and a 2-byte CRC. The offset therefore
  // starts at an odd or unaligned place, and memcpy reads it without an aligned access.
  DWORD offset = 0;
  std::memcpy(&offset, b->data() + 8 + 7 * i + 1, 4);
  // A record is four 4-byte values, so v must be 0 to 3; v = 2, the width, lies 8 bytes into the
  // record.
  PutLe32(b, offset + 4 * v, static_cast<DWORD>(value));
  WORD crc = 0;
  // The record CRC covers only the 16 value bytes. The kind lies in the directory and is protected
  // by the header CRC instead.
  Crc16Update(b->data() + offset, 16, &crc);
  (*b)[8 + 7 * i + 5] = static_cast<BYTE>(crc >> 8);
  (*b)[8 + 7 * i + 6] = static_cast<BYTE>(crc);
  // Has to come last: the record CRC just written is part of the directory, which the header CRC
  // covers.
  FixHeaderCrc(b, n);
}

// Writes the list as text in list order, so one comparison checks kinds, values, count and order
// together. The angle is left out, and tests that care about it check it separately.
std::string Areas(const CEsMosaicArea& list) {
  std::string s;
  for (const CEsMosaicArea::Node* n = list.GetFirst(); n; n = list.GetNext(n)) {
    s += '(';
    s += std::to_string(n->area.kind);
    for (LONG v : n->area.values) {
      s += ',';
      s += std::to_string(v);
    }
    s += ")";
  }
  return s;
}

// For this kind x and y are the middle and w and h are half sizes: Centre(50, 50, 10, 10) spans 40
// to 60 on both axes.
SMosaicAreaShape Centre(LONG x, LONG y, LONG w, LONG h, float angle = 0.0f) {
  return SMosaicAreaShape{MOSAIC_KIND_CENTRE, {x, y, w, h}, angle};
}

// For this kind x and y are the left and top edges and w and h are full sizes: Corner(500, 300,
// 20, 20) ends at 520 and 320.
SMosaicAreaShape Corner(LONG x, LONG y, LONG w, LONG h) {
  return SMosaicAreaShape{MOSAIC_KIND_CORNER, {x, y, w, h}, 0.0f};
}

TEST(MosaicDataTest, ReadsRecordsWrittenByTheTool) {
  kptest::TempDir dir;
  const std::string path = (dir.path() / "m.moz").string();
  // Each argument after the path is one area: the kind, then its four values. The second one has a
  // negative x to show that the sign survives the file.
  ASSERT_EQ(kptest::RunTool("shbin moz0 " + path + " 0,100,50,10,20 1,-5,7,30,40"), 0);
  const std::string bytes = dir.read("m.moz");
  CMosaicArea data;
  ASSERT_EQ(data.ReadFromMemory(bytes.data(), static_cast<UINT>(bytes.size())), MOSAIC_OK);
  ASSERT_EQ(data.GetCount(), 2u);
  SMosaicAreaShape area;
  ASSERT_TRUE(data.GetEntry(1, &area));
  EXPECT_EQ(area.kind, MOSAIC_KIND_CORNER);
  EXPECT_EQ(area.values[0], -5);
  EXPECT_EQ(area.values[3], 40);
  // Valid indices end at count - 1, so index 2 of two entries is refused.
  EXPECT_FALSE(data.GetEntry(2, &area));

  std::string out;
  ASSERT_EQ(kptest::RunTool("shbin moz0-list " + path, &out), 0);
  EXPECT_EQ(out, "0,100,50,10,20\n1,-5,7,30,40\n");
  // The exit code tells the two refusals apart: 2 for an unknown kind, 1 for a kind that is known
  // but has a zero width.
  EXPECT_EQ(kptest::RunTool("shbin moz0 " + path + " 2,0,0,1,1 2>/dev/null"), 2);
  EXPECT_EQ(kptest::RunTool("shbin moz0 " + path + " 0,0,0,0,1 2>/dev/null"), 1);

  // Count 0 with a correct header CRC is an empty list.
  const std::vector<BYTE> empty = Record({});
  // Four bytes of magic, four of count and two of header CRC, with no directory between them.
  EXPECT_EQ(empty.size(), 10u);
  // The reader still holds the two entries read above, so a count of 0 afterwards also shows that
  // loading replaces the old contents.
  EXPECT_EQ(data.LoadFromMemory(empty.data(), static_cast<UINT>(empty.size())), MOSAIC_OK);
  EXPECT_EQ(data.GetCount(), 0u);
}

// Each case damages one copy of a good record and names the code expected for it. Where a CRC
// would also be broken by the change, it is recomputed if the case is about something else, so
// that the intended check is the one that refuses.
TEST(MosaicDataTest, DamagedDataLeavesTheReaderEmpty) {
  const std::vector<SMosaicAreaSource> two = {{0, {10, 10, 5, 5}}, {1, {0, 0, 8, 8}}};
  const std::vector<BYTE> good = Record(two);
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    int code;
  };
  std::vector<Case> cases;
  {
    auto b = good;
    // The header CRC is left stale here, yet the magic code is expected: the magic is judged
    // before the CRC.
    b[3] = '1';
    cases.push_back({"magic", b, MOSAIC_E_MAGIC});
  }
  {
    auto b = good;
    // A directory of 1025 entries would need 7175 bytes, far more than there are. Getting the
    // bad-data code and not the read code shows that the count is checked before the directory is
    // read.
    PutLe32(&b, 4, 1025);
    cases.push_back({"count 1025, before anything else", b, MOSAIC_E_BAD_DATA});
  }
  {
    auto b = good;
    // Byte 8 is the kind of entry 0. With the header CRC repaired, only the kind itself can cause
    // the refusal.
    b[8] = 2;
    FixHeaderCrc(&b, 2);
    cases.push_back({"directory kind", b, MOSAIC_E_BAD_DATA});
  }
  {
    auto b = good;
    // Byte 22, the high byte of the header CRC; the data it covers stays intact.
    b[8 + 7 * 2] ^= 1;
    cases.push_back({"header CRC", b, MOSAIC_E_BAD_DATA});
  }
  {
    auto b = good;
    // Puts the CRC of record 0 in low-byte-first order, which pins the stored byte order. This is
    // damage only while the two bytes differ, so changing the values of the first area could turn
    // the case into a valid record.
    std::swap(b[8 + 5], b[8 + 6]);
    FixHeaderCrc(&b, 2);
    cases.push_back({"record CRC bytes swapped", b, MOSAIC_E_BAD_DATA});
  }
  {
    auto b = good;
    // Value 2 of record 1 is its width. SetValue keeps both CRCs right, so the size check has to
    // find it.
    SetValue(&b, 2, 1, 2, 0);
    cases.push_back({"width 0", b, MOSAIC_E_BAD_DATA});
  }
  {
    auto b = good;
    SetValue(&b, 2, 0, 3, -4);
    cases.push_back({"negative height", b, MOSAIC_E_BAD_DATA});
  }
  {
    auto b = good;
    b.resize(b.size() - 1);
    cases.push_back({"last record cut short", b, MOSAIC_E_READ});
  }
  {
    auto b = good;
    // Leaves the 8 leading bytes and only 4 of the 7 bytes of the first entry.
    b.resize(12);
    cases.push_back({"directory cut short", b, MOSAIC_E_READ});
  }
  {
    auto b = good;
    // Byte 16 is the offset field of entry 1. An offset past the end is reported as a failed seek,
    // unlike a record that starts inside the data and runs out.
    PutLe32(&b, 8 + 7 + 1, 5000);
    FixHeaderCrc(&b, 2);
    cases.push_back({"record offset beyond the data", b, MOSAIC_E_SEEK});
  }
  // Too short to hold the magic, so this is a read error and not a wrong magic.
  cases.push_back({"three bytes", {'M', 'O', 'Z'}, MOSAIC_E_READ});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMosaicArea data;
    // Loads good data first. Otherwise a count of 0 after the failure could simply mean that the
    // reader had been empty all along.
    ASSERT_EQ(data.ReadFromMemory(good.data(), static_cast<UINT>(good.size())), MOSAIC_OK);
    ASSERT_EQ(data.GetCount(), 2u);
    EXPECT_EQ(data.ReadFromMemory(c.bytes.data(), static_cast<UINT>(c.bytes.size())), c.code);
    EXPECT_EQ(data.GetCount(), 0u);
  }
  CMosaicArea data;
  EXPECT_EQ(data.ReadFromMemory(nullptr, 10), MOSAIC_E_INVALIDARG);
  EXPECT_EQ(data.Read(nullptr, nullptr, nullptr, nullptr), MOSAIC_E_INVALIDARG);
}

TEST(MosaicDataTest, AddEntryLimits) {
  CMosaicArea data;
  const LONG ok[4] = {1, 2, 3, 4};
  const LONG flat[4] = {1, 2, 3, 0};
  EXPECT_EQ(data.AddEntry(2, ok), MOSAIC_E_INVALIDARG);
  EXPECT_EQ(data.AddEntry(0, nullptr), MOSAIC_E_INVALIDARG);
  EXPECT_EQ(data.AddEntry(0, flat), MOSAIC_E_INVALIDARG);
  // i & 1 alternates the two valid kinds, so the limit applies to all entries together and not to
  // each kind.
  for (UINT i = 0; i < kMosaicMaxEntries; ++i) ASSERT_EQ(data.AddEntry(i & 1, ok), MOSAIC_OK);
  // The same entry was accepted a moment ago, so only the full list can be the reason; the count
  // below shows that the refused entry left no trace.
  EXPECT_EQ(data.AddEntry(0, ok), MOSAIC_E_TOO_MANY);
  EXPECT_EQ(data.GetCount(), kMosaicMaxEntries);
  data.Clear();
  EXPECT_EQ(data.GetCount(), 0u);
}

// Areas whose edges leave the 32-bit coordinate range are refused when read
// (the tool does not write them); bounds and moves never overflow.
TEST(MosaicDataTest, AreasBeyondTheCoordinateRangeAreRefused) {
  constexpr LONG kMax = 0x7FFFFFFF;
  constexpr LONG kMin = static_cast<LONG>(0x80000000u);
  struct Case {
    BYTE kind;
    LONG values[4];
    bool fits;
  };
  // A corner area needs x + w and y + h in range; a centre area needs the middle minus and plus
  // its half size. For centre x = -2 and half width 2147483647 the left edge would be -2147483649,
  // one below the lowest LONG.
  const Case cases[] = {
      {1, {kMax, 0, 1, 1}, false},     // right edge one past the range
      {1, {kMax - 1, 0, 1, 1}, true},  // right edge at its limit
      {1, {0, kMax, 1, 1}, false},     // bottom edge
      {1, {kMin, kMin, kMax, kMax}, true}, {0, {0, 0, kMax, 1}, true},  // left -kMax, right kMax
      {0, {-1, 0, kMax, 1}, true},                                      // left at the lower limit
      {0, {-2, 0, kMax, 1}, false},                                     // left one below it
      {0, {1, 0, kMax, 1}, false},                                      // right one above it
      {0, {0, kMin, 1, 1}, false},                                      // top below the range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "," + std::to_string(c.values[0]) + "," +
                 std::to_string(c.values[1]) + "," + std::to_string(c.values[2]));
    EXPECT_EQ(MosaicAreaFitsCoordinates(c.kind, c.values), c.fits);
    // A record holding the area, its CRCs intact.
    std::vector<BYTE> b = Record({{0, {10, 10, 5, 5}}, {1, {0, 0, 8, 8}}});
    // The values are patched into a finished record because the writer refuses the areas that do
    // not fit, as checked below.
    for (int v = 0; v < 4; ++v) SetValue(&b, 2, 1, v, c.values[v]);
    // Byte 15 is the kind of entry 1. It changes after SetValue has run, so the header CRC must be
    // recomputed once more.
    b[8 + 7] = c.kind;
    FixHeaderCrc(&b, 2);
    CMosaicArea data;
    EXPECT_EQ(data.ReadFromMemory(b.data(), static_cast<UINT>(b.size())),
              c.fits ? MOSAIC_OK : MOSAIC_E_BAD_DATA);
    EXPECT_EQ(data.GetCount(), c.fits ? 2u : 0u);
    std::vector<BYTE> written;
    // The writer has to apply the same limit as the reader, or it could produce records that
    // nobody can load.
    EXPECT_EQ(MakeMosaicRecord({{c.kind, {c.values[0], c.values[1], c.values[2], c.values[3]}}},
                               &written),
              c.fits ? IMAGE_OK : IMAGE_E_INVALIDARG);
  }

  kptest::TempDir dir;
  const std::string path = (dir.path() / "m.moz").string();
  EXPECT_EQ(kptest::RunTool("shbin moz0 " + path + " 1,2147483647,0,1,1 2>/dev/null"), 1);

  // Bounds moved past the range stay at its limits.
  const SMosaicAreaShape corner = Corner(kMax - 10, kMin + 10, 5, 5);
  // The left edge would be 90 past the maximum and the top 90 below the minimum. Each edge is
  // limited on its own, so the moved rectangle collapses to a point.
  const RECT moved = GetMosaicAreaBounds(&corner, 100, -100);
  EXPECT_EQ(moved.left, kMax);
  EXPECT_EQ(moved.right, kMax);
  EXPECT_EQ(moved.top, kMin);
  EXPECT_EQ(moved.bottom, kMin);
  // A move past the range drops the area instead of wrapping it onto the screen.
  CEsMosaicArea source;
  CEsMosaicArea target;
  // The source needs the largest possible size: a 1024x576 list would drop the far area in Add,
  // and the moves below would have nothing to work on.
  ASSERT_EQ(source.Create(2, kMax, kMax), MOSAIC_OK);
  ASSERT_EQ(target.Create(2, 1024, 576), MOSAIC_OK);
  const SMosaicAreaShape far = Centre(kMax - 1, 10, 1, 1);
  ASSERT_EQ(source.Add(&far), MOSAIC_OK);
  // Dropping an area is not a failure, so the call still returns true and only the empty target
  // shows the effect. A wrapped sum would come out negative or land somewhere on the screen.
  EXPECT_TRUE(CEsMosaicArea::AddTranslated(&target, &source, nullptr, 10, 0));
  EXPECT_TRUE(CEsMosaicArea::AddTransformed(&target, &source, nullptr, kMax, 0, 0.0f, 0.0f, 1.0f,
                                            1.0f, 0.0f));
  EXPECT_TRUE(target.IsEmpty());
}

// --- CEsMosaicArea -------------------------------------------------------------------------

TEST(EsMosaicAreaTest, CreationAndDropping) {
  CEsMosaicArea list;
  const SMosaicAreaShape a = Centre(10, 10, 5, 5);
  EXPECT_EQ(list.Add(&a), MOSAIC_E_NOT_CREATED);
  EXPECT_TRUE(list.IsEmpty());
  list.Clear();  // nothing before Create
  EXPECT_EQ(list.Create(4, -1, 576), MOSAIC_E_INVALIDARG);
  ASSERT_EQ(list.Create(4, 1024, 576), MOSAIC_OK);
  // Create fills the pool at once, so all four nodes are available before the first Add.
  EXPECT_EQ(list.GetPoolCount(), 4u);
  EXPECT_EQ(list.Add(nullptr), MOSAIC_E_INVALIDARG);
  EXPECT_EQ(list.SetSize(10, -1), MOSAIC_E_INVALIDARG);

  struct Case {
    SMosaicAreaShape area;
    bool kept;
  };
  // The two sides differ: an area must reach past 0, since a right edge of 0 is dropped, but it
  // may start exactly at the width or height and still be kept.
  const Case cases[] = {
      {Centre(-10, -10, 5, 5), false},  // bounds end at -5
      {Centre(-4, 100, 5, 5), true},    // right edge 1
      {Centre(-5, 100, 5, 5), false},   // right edge 0
      {Corner(1024, 0, 10, 10), true},  // left edge exactly 1024
      {Corner(1025, 0, 10, 10), false},
      {Corner(0, 576, 10, 10), true},
      {Corner(0, 577, 10, 10), false},
      {SMosaicAreaShape{7, {10, 10, 5, 5}, 0.0f}, false},  // unknown kind: empty bounds
  };
  for (const Case& c : cases) {
    list.Clear();
    // Add reports success for a dropped area too, so a caller who needs to know has to compare the
    // count.
    EXPECT_EQ(list.Add(&c.area), MOSAIC_OK);
    EXPECT_EQ(list.GetCount(), c.kept ? 1u : 0u) << Areas(list);
  }
}

TEST(EsMosaicAreaTest, PoolAndClear) {
  CEsMosaicArea list;
  ASSERT_EQ(list.Create(2, 1024, 576), MOSAIC_OK);
  // One area more than the pool holds: an empty pool does not make Add fail.
  for (LONG i = 0; i < 3; ++i) {
    const SMosaicAreaShape a = Centre(100 + i, 100, 5, 5);
    ASSERT_EQ(list.Add(&a), MOSAIC_OK);
  }
  EXPECT_EQ(list.GetPoolCount(), 0u);
  EXPECT_EQ(Areas(list), "(0,100,100,5,5)(0,101,100,5,5)(0,102,100,5,5)");
  SMosaicAreaShape second;
  ASSERT_TRUE(list.GetAt(1, &second));
  EXPECT_EQ(second.values[0], 101);
  // The pool holds two: the third node is freed.
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetPoolCount(), 2u);
  EXPECT_EQ(list.GetPoolCapacity(), 2u);
  // Clear keeps the nodes for reuse, while Destroy gives up the pool and takes the list back to
  // its state before Create.
  list.Destroy();
  EXPECT_FALSE(list.IsCreated());
  EXPECT_EQ(list.GetPoolCapacity(), 0u);
}

TEST(EsMosaicAreaTest, CopiesAndClipping) {
  CEsMosaicArea source, target;
  ASSERT_EQ(source.Create(8, 1024, 576), MOSAIC_OK);
  ASSERT_EQ(target.Create(8, 1024, 576), MOSAIC_OK);
  const SMosaicAreaShape areas[] = {Centre(50, 50, 10, 10), Corner(500, 300, 20, 20),
                                    Centre(900, 500, 30, 30)};
  for (const auto& a : areas) ASSERT_EQ(source.Add(&a), MOSAIC_OK);

  // A copy first replaces the contents of the target, so copying a list to itself would lose them;
  // it is refused and the three areas stay.
  EXPECT_EQ(source.CopyFrom(&source, nullptr), MOSAIC_E_INVALIDARG);
  EXPECT_EQ(source.GetCount(), 3u);
  EXPECT_EQ(target.CopyFrom(nullptr, nullptr), MOSAIC_E_INVALIDARG);
  CEsMosaicArea uncreated;
  EXPECT_EQ(target.AddFrom(&uncreated, nullptr), MOSAIC_E_NOT_CREATED);

  ASSERT_EQ(target.CopyFrom(&source, nullptr), MOSAIC_OK);
  EXPECT_EQ(Areas(target), Areas(source));
  // Clipped to the right half: areas whose bounds do not reach x 512 go.
  const RECT right{512, 0, 1024, 576};
  // The first area ends at 60 and goes. The second starts at 500 but ends at 520, past 512, and is
  // kept whole: clipping selects areas and does not trim them.
  ASSERT_EQ(target.CopyFrom(&source, &right), MOSAIC_OK);
  EXPECT_EQ(Areas(target), "(1,500,300,20,20)(0,900,500,30,30)");
  // A list added to itself takes each area once.
  ASSERT_EQ(target.AddFrom(&target, nullptr), MOSAIC_OK);
  EXPECT_EQ(target.GetCount(), 4u);

  // Without a clip rectangle, or without an area, nothing counts as clipped away.
  EXPECT_FALSE(IsMosaicAreaClippedAway(&areas[0], nullptr));
  EXPECT_FALSE(IsMosaicAreaClippedAway(nullptr, &right));
  const RECT touching{60, 0, 100, 100};  // bounds right edge 60 meets clip left 60
  EXPECT_FALSE(IsMosaicAreaClippedAway(&areas[0], &touching));
  const RECT beyond{61, 0, 100, 100};
  EXPECT_TRUE(IsMosaicAreaClippedAway(&areas[0], &beyond));
  const RECT bounds = GetMosaicAreaBounds(&areas[1], 5, -5);
  EXPECT_EQ(bounds.left, 505);
  EXPECT_EQ(bounds.top, 295);
  EXPECT_EQ(bounds.right, 525);
  EXPECT_EQ(bounds.bottom, 315);
}

TEST(EsMosaicAreaTest, FromMosaicData) {
  CMosaicArea data;
  const std::vector<BYTE> record =
      Record({{0, {10, 10, 5, 5}}, {1, {600, 0, 8, 8}}, {0, {2000, 10, 5, 5}}});
  ASSERT_EQ(data.LoadFromMemory(record.data(), static_cast<UINT>(record.size())), MOSAIC_OK);
  CEsMosaicArea list;
  EXPECT_EQ(list.SetFromMosaicArea(&data, nullptr), MOSAIC_E_NOT_CREATED);
  ASSERT_EQ(list.Create(4, 1024, 576), MOSAIC_OK);
  EXPECT_EQ(list.SetFromMosaicArea(nullptr, nullptr), MOSAIC_E_INVALIDARG);
  // Put in beforehand so that the comparison below can tell replacing from appending.
  const SMosaicAreaShape old = Centre(1, 1, 1, 1);
  ASSERT_EQ(list.Add(&old), MOSAIC_OK);
  // Replaced by the record's areas; the one outside the 1024x576 list is dropped.
  ASSERT_EQ(list.SetFromMosaicArea(&data, nullptr), MOSAIC_OK);
  EXPECT_EQ(Areas(list), "(0,10,10,5,5)(1,600,0,8,8)");
  const RECT left{0, 0, 512, 576};
  // The area at x 600 starts beyond the clip's right edge of 512 and is left out.
  ASSERT_EQ(list.CopyFromMosaicData(&data, &left), MOSAIC_OK);
  EXPECT_EQ(Areas(list), "(0,10,10,5,5)");
  // Appends two of the three areas to the one already there; the area at x 2000 is outside the
  // list again.
  ASSERT_EQ(list.AddFromMosaicData(&data, nullptr), MOSAIC_OK);
  EXPECT_EQ(list.GetCount(), 3u);
  // Records store no angle, so areas taken from them start at 0.
  EXPECT_EQ(list.GetFirst()->area.angle, 0.0f);
}

TEST(EsMosaicAreaTest, TranslatedAndTransformed) {
  CEsMosaicArea source, target;
  ASSERT_EQ(source.Create(4, 1024, 576), MOSAIC_OK);
  ASSERT_EQ(target.Create(4, 1024, 576), MOSAIC_OK);
  const SMosaicAreaShape a = Centre(301, 203, 10, 20, 0.25f);
  const SMosaicAreaShape c = Corner(0, 0, 50, 50);
  ASSERT_EQ(source.Add(&a), MOSAIC_OK);
  ASSERT_EQ(source.Add(&c), MOSAIC_OK);

  // Corner-form areas are skipped.
  ASSERT_TRUE(CEsMosaicArea::AddTranslated(&target, &source, nullptr, 5, -3));
  EXPECT_EQ(Areas(target), "(0,306,200,10,20)");
  EXPECT_FLOAT_EQ(target.GetFirst()->area.angle, 0.25f);
  const RECT far{0, 0, 100, 100};
  target.Clear();
  // The area spans x 291 to 311 before the shift and 296 to 316 after it, outside the clip either
  // way.
  ASSERT_TRUE(CEsMosaicArea::AddTranslated(&target, &source, &far, 5, -3));
  EXPECT_TRUE(target.IsEmpty());

  // Scale (2, 0.5), angle 0: half sizes doubled, the centre moved to
  // (dx + ox + 2 (x - ox), dy + oy + (y - oy) / 2), each part truncated.
  target.Clear();
  // Both half sizes come out doubled, 10 to 20 and 20 to 40, although the y scale is 0.5; only the
  // position uses that factor.
  ASSERT_TRUE(CEsMosaicArea::AddTransformed(&target, &source, nullptr, 7, 9, 100.5f, 100.5f, 2.0f,
                                            0.5f, 0.0f));
  // x: 7 + 100 + (int)(200.5 * 2) = 508; y: 9 + 100 + (int)(102.5 * 0.5) = 160.
  EXPECT_EQ(Areas(target), "(0,508,160,20,40)");
  EXPECT_FLOAT_EQ(target.GetFirst()->area.angle, 0.25f);

  // A quarter turn about (0, 0): (x, y) -> (-y, x) (within a truncation).
  target.Clear();
  const float quarter = 1.57079637f;
  // The turn takes y 203 to x -203. The shift of 600 brings it back to about 397; without it the
  // area would be dropped as off the screen.
  ASSERT_TRUE(CEsMosaicArea::AddTransformed(&target, &source, nullptr, 600, 0, 0.0f, 0.0f, 1.0f,
                                            1.0f, quarter));
  ASSERT_EQ(target.GetCount(), 1u);
  const SMosaicAreaShape& t = target.GetFirst()->area;
  EXPECT_NEAR(t.values[0], 600 - 203, 1);
  EXPECT_NEAR(t.values[1], 301, 1);
  // The sizes are not swapped by the turn. The rotation is carried by the angle alone, which is
  // added to the area's own.
  EXPECT_EQ(t.values[2], 10);
  EXPECT_EQ(t.values[3], 20);
  EXPECT_FLOAT_EQ(t.angle, 0.25f + quarter);

  EXPECT_FALSE(CEsMosaicArea::AddTransformed(nullptr, &source, nullptr, 0, 0, 0, 0, 1, 1, 0));
  EXPECT_FALSE(CEsMosaicArea::AddTranslated(&target, nullptr, nullptr, 0, 0));
  CEsMosaicArea uncreated;
  EXPECT_FALSE(CEsMosaicArea::AddTranslated(&uncreated, &source, nullptr, 0, 0));
}

}  // namespace
