// Dirty areas: merging into disjoint bands, the all-dirty fall-backs and the
// shared scratch list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/DirectGraphics/DirtyArea.h"

namespace {

// The extra element keeps the buffer from being empty when the count is zero. The list is then cut
// to the number of rectangles GetDirtyRects reports.
std::vector<RECT> RectsOf(const CDirtyArea& area) {
  std::vector<RECT> rects(area.GetRectCount() + 1);
  rects.resize(GetDirtyRects(rects.data(), &area));
  return rects;
}

// Writes each rectangle as (left,top,right,bottom) with nothing between them, so a whole list
// compares as one string and its order counts too.
std::string Text(const std::vector<RECT>& rects) {
  std::string s;
  for (const RECT& r : rects) {
    s += '(';
    s += std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom) + ")";
  }
  return s;
}

std::string Text(const RECT& r) { return Text(std::vector<RECT>{r}); }

// True when no two rectangles overlap.
bool Disjoint(const std::vector<RECT>& rects) {
  // Right and bottom edges are exclusive, hence the strict comparisons: rectangles that merely
  // touch do not overlap.
  for (size_t i = 0; i < rects.size(); ++i)
    for (size_t j = i + 1; j < rects.size(); ++j) {
      const RECT& a = rects[i];
      const RECT& b = rects[j];
      if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
        return false;
    }
  return true;
}

class DirtyAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first number is the capacity of the area's own node pool, the second the capacity it
    // asks of the scratch list shared by all areas.
    ASSERT_TRUE(area.Create(16, 64));
    const SIZE size{1024, 576};
    ASSERT_TRUE(area.SetScreenSize(&size));
    // Setting a size marks everything dirty. Without the Clear below, rectangles added by the
    // tests would be ignored.
    EXPECT_TRUE(area.IsAllDirty());
    EXPECT_EQ(Text(area.GetBounds()), "(0,0,1024,576)");
    area.Clear();
  }
  // Adds to whatever the area already holds and returns the complete list. The text is empty both
  // when nothing is dirty and when everything is, so callers check IsAllDirty to tell the two
  // apart.
  std::string Add(std::initializer_list<RECT> rects) {
    for (const RECT& r : rects) EXPECT_TRUE(area.AddRect(&r));
    return Text(RectsOf(area));
  }
  CDirtyArea area;
};

TEST_F(DirtyAreaTest, MergesIntoDisjointBands) {
  struct Case {
    const char* what;
    std::vector<RECT> added;
    const char* rects;
    const char* bounds;
  };
  // The expected lists follow from cutting at the top and bottom edges. For the overlapping
  // corners these are 0, 10, 20 and 30: the first band has only columns 0 to 20, the middle one
  // joins both into 0 to 30, and the last keeps 10 to 30. Bands that touch are joined again only
  // if their columns are equal.
  const Case cases[] = {
      {"one", {{10, 10, 20, 20}}, "(10,10,20,20)", "(10,10,20,20)"},
      {"the same twice (E contains R)",
       {{10, 10, 20, 20}, {10, 10, 20, 20}},
       "(10,10,20,20)",
       "(10,10,20,20)"},
      {"inside an earlier one",
       {{0, 0, 100, 100}, {10, 10, 20, 20}},
       "(0,0,100,100)",
       "(0,0,100,100)"},
      {"covering an earlier one",
       {{10, 10, 20, 20}, {0, 0, 100, 100}},
       "(0,0,100,100)",
       "(0,0,100,100)"},
      {"side by side, touching", {{0, 0, 10, 10}, {10, 0, 20, 10}}, "(0,0,20,10)", "(0,0,20,10)"},
      {"side by side, touching, offset rows",
       {{0, 0, 10, 10}, {10, 5, 20, 15}},
       "(0,0,10,5)(0,5,20,10)(10,10,20,15)",
       "(0,0,20,15)"},
      {"side by side with a gap stay apart",
       {{0, 0, 10, 10}, {11, 0, 20, 10}},
       "(0,0,10,10)(11,0,20,10)",
       "(0,0,20,10)"},
      {"stacked, touching, same columns, are joined",
       {{0, 0, 10, 10}, {0, 10, 10, 20}},
       "(0,0,10,20)",
       "(0,0,10,20)"},
      {"stacked, touching, other columns, stay apart",
       {{0, 0, 10, 10}, {0, 10, 12, 20}},
       "(0,0,10,10)(0,10,12,20)",
       "(0,0,12,20)"},
      {"overlapping corners",
       {{0, 0, 20, 20}, {10, 10, 30, 30}},
       "(0,0,20,10)(0,10,30,20)(10,20,30,30)",
       "(0,0,30,30)"},
      {"a cross",
       {{40, 0, 60, 100}, {0, 40, 100, 60}},
       "(40,0,60,40)(0,40,100,60)(40,60,60,100)",
       "(0,0,100,100)"},
      {"a bridge joining two",
       {{0, 0, 10, 10}, {20, 0, 30, 10}, {5, 0, 25, 10}},
       "(0,0,30,10)",
       "(0,0,30,10)"},
      {"clipped to the area",
       {{-10, -10, 5, 5}, {1020, 570, 2000, 2000}},
       "(0,0,5,5)(1020,570,1024,576)",
       "(0,0,1024,576)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    area.Clear();
    for (const RECT& r : c.added) EXPECT_TRUE(area.AddRect(&r));
    const std::vector<RECT> rects = RectsOf(area);
    EXPECT_EQ(Text(rects), c.rects);
    // The bounds enclose all rectangles, gaps included: columns 0 to 10 and 11 to 20 give 0 to 20.
    EXPECT_EQ(Text(area.GetBounds()), c.bounds);
    EXPECT_TRUE(Disjoint(rects));
    EXPECT_FALSE(area.IsAllDirty());
  }
}

TEST_F(DirtyAreaTest, NothingAddedForEmptyOrOutsideRectangles) {
  // In turn: right of the screen, ending exactly at the exclusive edge 0, zero width, and
  // inverted. AddRect still returns true for each, as Add checks.
  EXPECT_EQ(Add({{2000, 0, 2100, 10}, {-50, -50, 0, 0}, {10, 10, 10, 20}, {30, 30, 20, 40}}), "");
  EXPECT_EQ(Text(area.GetBounds()), "(0,0,0,0)");
  EXPECT_FALSE(area.IsAllDirty());
}

TEST_F(DirtyAreaTest, WholeAreaMakesEverythingDirty) {
  // Null marks everything; later rectangles are ignored until Clear.
  EXPECT_TRUE(area.AddRect(nullptr));
  EXPECT_TRUE(area.IsAllDirty());
  EXPECT_EQ(Text(area.GetBounds()), "(0,0,1024,576)");
  EXPECT_EQ(Add({{10, 10, 20, 20}}), "");
  // The count is zero although everything is dirty, so an empty list alone does not mean there is
  // nothing to redraw.
  EXPECT_EQ(area.GetRectCount(), 0u);
  EXPECT_TRUE(area.Clear());
  EXPECT_FALSE(area.IsAllDirty());
  EXPECT_EQ(Text(area.GetBounds()), "(0,0,0,0)");

  // One rectangle covering the area, and two halves that merge into it.
  const RECT all{-5, -5, 2000, 2000};
  EXPECT_TRUE(area.AddRect(&all));
  EXPECT_TRUE(area.IsAllDirty());
  // Full coverage is not an overflow; that flag is kept for running out of nodes.
  EXPECT_FALSE(area.IsOverflow());
  area.Clear();
  EXPECT_EQ(Add({{0, 0, 1024, 300}}), "(0,0,1024,300)");
  // Both halves span columns 0 to 1024 and meet at row 300, so they join into the full screen and
  // the list is given up.
  EXPECT_EQ(Add({{0, 300, 1024, 576}}), "");
  EXPECT_TRUE(area.IsAllDirty());
  EXPECT_EQ(Text(area.GetBounds()), "(0,0,1024,576)");
}

TEST_F(DirtyAreaTest, MoreRectanglesThanThePoolMakeEverythingDirty) {
  // The own pool holds 16 nodes: 15 disjoint rectangles keep their detail.
  for (LONG i = 0; i < 15; ++i) {
    // Gaps of 10 columns keep the rectangles from merging: number 2 covers 40 to 50, number 3
    // covers 60 to 70.
    const RECT r{i * 20, 0, i * 20 + 10, 10};
    ASSERT_TRUE(area.AddRect(&r));
  }
  EXPECT_FALSE(area.IsAllDirty());
  EXPECT_EQ(area.GetRectCount(), 15u);
  // Adding more than the pool holds gives up on detail.
  for (LONG i = 15; i < 17; ++i) {
    const RECT r{i * 20, 0, i * 20 + 10, 10};
    // Running out of nodes is not reported as a failure: the call still returns true and the area
    // falls back to all dirty.
    ASSERT_TRUE(area.AddRect(&r));
  }
  EXPECT_TRUE(area.IsAllDirty());
  EXPECT_TRUE(area.IsOverflow());
  EXPECT_EQ(Text(area.GetBounds()), "(0,0,1024,576)");
  RECT out[32];
  EXPECT_EQ(GetDirtyRects(out, &area), 0u);
  area.Clear();
  EXPECT_FALSE(area.IsOverflow());
  // Clear resets the overflow but keeps the pool at its size.
  EXPECT_EQ(area.GetPoolCapacity(), 16u);
}

TEST_F(DirtyAreaTest, ManyOverlappingRectanglesStayDisjointAndCovered) {
  CDirtyArea big;
  // Large enough that 60 rectangles keep their detail; the small pool of the fixture would
  // overflow.
  ASSERT_TRUE(big.Create(4096, 64));
  const SIZE size{200, 100};
  ASSERT_TRUE(big.SetScreenSize(&size));
  big.Clear();
  std::vector<RECT> added;
  // A fixed seed gives the same rectangles on every run. Unsigned arithmetic wraps by definition,
  // and the upper bits are taken because the low ones of such a generator repeat quickly.
  unsigned seed = 12345;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<LONG>((seed >> 16) % n);
  };
  for (int i = 0; i < 60; ++i) {
    const LONG x = next(190), y = next(90);
    // Right edges can reach 189 + 1 + 29 = 219 and bottom edges 89 + 1 + 19 = 109, so clipping to
    // 200 by 100 is exercised too.
    const RECT r{x, y, x + 1 + next(30), y + 1 + next(20)};
    added.push_back(r);
    ASSERT_TRUE(big.AddRect(&r));
  }
  // An all-dirty area returns no rectangles, which would make the pixel comparison below
  // pointless.
  ASSERT_FALSE(big.IsAllDirty());
  const std::vector<RECT> rects = RectsOf(big);
  EXPECT_TRUE(Disjoint(rects));
  // Every pixel is dirty exactly when some added rectangle (clipped) covers it.
  for (LONG y = 0; y < 100; ++y)
    for (LONG x = 0; x < 200; ++x) {
      bool wanted = false, got = false;
      for (const RECT& r : added)
        wanted = wanted || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
      for (const RECT& r : rects)
        got = got || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
      ASSERT_EQ(got, wanted) << x << "," << y;
    }
  // The list is sorted by top edge.
  for (size_t i = 1; i < rects.size(); ++i) EXPECT_LE(rects[i - 1].top, rects[i].top);
}

TEST(DirtyAreaSharedListTest, ReferenceCountedByTheAreas) {
  // Counts are compared with this value, as other areas may already hold the list.
  const UINT before = CDirtyArea::GetSharedHolderCount();
  {
    CDirtyArea a, b;
    ASSERT_TRUE(a.Create(4, 8));
    EXPECT_EQ(CDirtyArea::GetSharedHolderCount(), before + 1);
    ASSERT_TRUE(b.Create(4, 32));
    EXPECT_EQ(CDirtyArea::GetSharedHolderCount(), before + 2);
    // At least 32, the larger of the two requests; the list may have more room.
    EXPECT_GE(CDirtyArea::GetSharedPoolCapacity(), 32u);
    // Creating again keeps the one reference.
    ASSERT_TRUE(a.Create(8, 8));
    EXPECT_EQ(CDirtyArea::GetSharedHolderCount(), before + 2);
    EXPECT_EQ(a.GetPoolCapacity(), 8u);
    b.Release();
    EXPECT_FALSE(b.HoldsSharedList());
    EXPECT_EQ(CDirtyArea::GetSharedHolderCount(), before + 1);
    b.Release();  // a second release changes nothing
    EXPECT_EQ(CDirtyArea::GetSharedHolderCount(), before + 1);
  }
  // Destroying a gives back the last reference taken here; b had already released its own.
  EXPECT_EQ(CDirtyArea::GetSharedHolderCount(), before);
  // The list is known to be freed only if nobody held it beforehand.
  if (before == 0) {
    EXPECT_EQ(CDirtyArea::GetSharedPoolCapacity(), 0u);
  }
}

TEST(DirtyAreaSharedListTest, SizeArgumentsAndAreasWithoutPools) {
  CDirtyArea area;
  EXPECT_FALSE(area.SetScreenSize(nullptr));
  const SIZE negative{-1, 10};
  EXPECT_FALSE(area.SetScreenSize(&negative));
  EXPECT_EQ(GetDirtyRects(nullptr, nullptr), 0u);

  // Never created: works on heap nodes and gives up as soon as it holds two.
  const SIZE size{100, 100};
  // A size can be set without Create, so the area is usable but has no pool.
  ASSERT_TRUE(area.SetScreenSize(&size));
  area.Clear();
  const RECT a{0, 0, 10, 10}, b{50, 50, 60, 60};
  ASSERT_TRUE(area.AddRect(&a));
  EXPECT_FALSE(area.IsAllDirty());
  ASSERT_TRUE(area.AddRect(&b));
  EXPECT_TRUE(area.IsAllDirty());
  EXPECT_TRUE(area.IsOverflow());
}

}  // namespace
