// The nine-part window frame on the recording device: the quads it emits are
// read back from the recorded indexed draw.
#include "Common/WindowControl/PolyWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Common/DirectGraphics/SpriteTestSupport.h"

namespace {

using sprite_test::DrawnVertices;

// A quad in whole pixels and source texels (the half-pixel shift undone).
struct Quad {
  // Right and bottom are exclusive, so a width is right - left. The same holds for the source
  // edges.
  int left, top, right, bottom;
  int srcLeft, srcTop, srcRight, srcBottom;
  bool operator==(const Quad&) const = default;
};

// Lets the test framework print readable quads when a comparison fails. It has to stay in the
// namespace of Quad to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Quad& q) {
  return os << "{" << q.left << "," << q.top << "," << q.right << "," << q.bottom << " src "
            << q.srcLeft << "," << q.srcTop << "," << q.srcRight << "," << q.srcBottom << "}";
}

constexpr UINT kEdge = 256;

class PolyWindowTest : public sprite_test::RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    texture = MakeSolidTexture(kEdge, 0xFFFFFFFF);
  }

  // 10-pixel frame extents, a 20 x 20 centre, parts laid out in the picture
  // row by row; every part fixed unless changed.
  static SPolyWindowLayout Layout(CTexture* t) {
    SPolyWindowLayout l{};
    l.left = l.right = l.top = l.bottom = 10;
    l.centerWidth = l.centerHeight = 20;
    // The index order is the part order: top-left, top-right, bottom-left, bottom-right, top,
    // bottom, left, right, centre. Part 5, for example, lies at (10, 30), the bottom edge between
    // the two lower corners.
    const LONG xs[9] = {0, 30, 0, 30, 10, 10, 0, 30, 10};
    const LONG ys[9] = {0, 0, 30, 30, 0, 30, 10, 10, 10};
    for (int i = 0; i < 9; ++i) l.parts[i] = {xs[i], ys[i], 0};
    // -1 leaves a limit open for SetLayout to resolve. With these extents the minimum becomes 10 +
    // 20 + 10 = 40 on both axes, and the maximum becomes 1024 x 576.
    l.minWidth = l.minHeight = -1;
    l.maxWidth = l.maxHeight = -1;
    l.texture = t;
    return l;
  }

  // Draws and returns the quads of the one indexed draw (empty when none).
  std::vector<Quad> DrawQuads(CPolyWindow& frame) {
    // Drops what earlier draws recorded, so the size check below counts this draw alone.
    recorder->ClearCalls();
    EXPECT_EQ(frame.Draw(&g_Graphics, nullptr), S_OK);
    const auto draws = recorder->CallsOf(D3D9CallKind::DrawIndexedPrimitiveUP);
    std::vector<Quad> quads;
    if (draws.empty()) return quads;
    EXPECT_EQ(draws.size(), 1u);
    const auto v = DrawnVertices<CTransformVertex>(draws[0]);
    const float e = static_cast<float>(kEdge);
    // Each quad has four vertices in the order top-left, top-right, bottom-left, bottom-right, so
    // vertices i and i + 3 hold its two opposite corners. Adding 0.5 undoes the shift that lines
    // texels up with pixels, and lround absorbs float error before the cast to int.
    for (size_t i = 0; i + 3 < v.size(); i += 4) {
      quads.push_back({int(std::lround(v[i].x + 0.5f)), int(std::lround(v[i].y + 0.5f)),
                       int(std::lround(v[i + 3].x + 0.5f)), int(std::lround(v[i + 3].y + 0.5f)),
                       int(std::lround(v[i].u * e)), int(std::lround(v[i].v * e)),
                       int(std::lround(v[i + 3].u * e)), int(std::lround(v[i + 3].v * e))});
    }
    return quads;
  }

  CVTexture* texture = nullptr;
};

TEST_F(PolyWindowTest, FullSizeFrameEmitsNineQuadsInPartOrderWithSixIndicesEach) {
  CPolyWindow frame;
  SPolyWindowLayout l = Layout(texture);
  ASSERT_EQ(frame.SetLayout(&l), S_OK);
  frame.SetPosition(100, 50);
  frame.SetSize(60, 40);
  const std::vector<Quad> quads = DrawQuads(frame);
  // Width 60 leaves 60 - 10 - 10 = 40 for the middle column, so the right corner starts at 100 +
  // 50 = 150. The fixed top part covers its 20 source pixels, 110 to 130, and the rest of the
  // column up to 150 stays empty. Height 40 leaves exactly 20 for the middle row, so no gap
  // appears there.
  const std::vector<Quad> expected = {
      {100, 50, 110, 60, 0, 0, 10, 10},  {150, 50, 160, 60, 30, 0, 40, 10},
      {100, 80, 110, 90, 0, 30, 10, 40}, {150, 80, 160, 90, 30, 30, 40, 40},
      {110, 50, 130, 60, 10, 0, 30, 10}, {110, 80, 130, 90, 10, 30, 30, 40},
      {100, 60, 110, 80, 0, 10, 10, 30}, {150, 60, 160, 80, 30, 10, 40, 30},
      {110, 60, 130, 80, 10, 10, 30, 30}};
  EXPECT_EQ(quads, expected);
  const auto draw = recorder->CallsOf(D3D9CallKind::DrawIndexedPrimitiveUP).at(0);
  EXPECT_EQ(draw.a0, static_cast<DWORD>(D3DPT_TRIANGLELIST));
  EXPECT_EQ(draw.a1, 18u);  // triangles
  // 18 triangles of 3 indices, at 2 bytes for each WORD.
  ASSERT_EQ(draw.indices.size(), 18u * 3 * 2);
  const WORD* idx = reinterpret_cast<const WORD*>(draw.indices.data());
  // The second quad uses vertices 4 to 7. Its two triangles share the diagonal from 5 to 6.
  const WORD secondQuad[6] = {4, 5, 6, 5, 7, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(idx[6 + i], secondQuad[i]);
  const auto v = DrawnVertices<CTransformVertex>(draw);
  EXPECT_EQ(v[0].z, 0.5f);
  EXPECT_EQ(v[0].rhw, 1.0f);
  EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
}

TEST_F(PolyWindowTest, NarrowSizeSplitsCornersWithTheOddPixelRightAndCutsInnerSides) {
  CPolyWindow frame;
  SPolyWindowLayout l = Layout(texture);
  // With -1 the minimum would resolve to 40 and the width of 15 set below would be raised to it,
  // so the narrow case would never arise.
  l.minWidth = 0;
  ASSERT_EQ(frame.SetLayout(&l), S_OK);
  frame.SetSize(15, 40);
  const std::vector<Quad> quads = DrawQuads(frame);
  ASSERT_GE(quads.size(), 2u);
  // Left corner 7 wide keeps its source's left; right corner 8 wide keeps its
  // source's right end; the centre column vanished.
  EXPECT_EQ(quads[0], (Quad{0, 0, 7, 10, 0, 0, 7, 10}));
  // 15 / 2 gives 7 to the left corner and the remaining 8 to the right one. The right source spans
  // 30 to 40, and keeping its right end makes it start at 40 - 8 = 32.
  EXPECT_EQ(quads[1], (Quad{7, 0, 15, 10, 32, 0, 40, 10}));
  EXPECT_EQ(quads.size(), 6u);  // no top, bottom or centre part
}

TEST_F(PolyWindowTest, BottomRowCutsFromTheTopOfItsSource) {
  CPolyWindow frame;
  SPolyWindowLayout l = Layout(texture);
  l.minHeight = 0;
  ASSERT_EQ(frame.SetLayout(&l), S_OK);
  frame.SetSize(40, 9);
  const std::vector<Quad> quads = DrawQuads(frame);
  ASSERT_GE(quads.size(), 3u);
  EXPECT_EQ(quads[0], (Quad{0, 0, 10, 4, 0, 0, 10, 4}));    // top-left: 4 rows
  // Height 9 splits into 4 and 5. The bottom row keeps the lower end of its source, so the cut
  // source starts at 40 - 5 = 35 and not at 30.
  EXPECT_EQ(quads[2], (Quad{0, 4, 10, 9, 0, 35, 10, 40}));  // bottom-left: 5 rows
}

TEST_F(PolyWindowTest, WrapOfAHundredOverThirtyGivesFourQuadsTheLastCut) {
  CPolyWindow frame;
  SPolyWindowLayout l = Layout(texture);
  // The tile is 30 wide. A frame width of 120 leaves 100 between the corners: three full tiles and
  // a last one of 10, whose source is cut to 10 to 20.
  l.centerWidth = 30;
  l.parts[RCINFO_PART_TOP] = {10, 0, RCINFO_SIZE_TILE};
  // The other eight parts are hidden so that the draw holds the tiles of the top part and nothing
  // else.
  for (int i = 0; i < 9; ++i)
    if (i != RCINFO_PART_TOP) l.parts[i].flags = RCINFO_SIZE_HIDDEN;
  ASSERT_EQ(frame.SetLayout(&l), S_OK);
  frame.SetSize(120, 40);
  const std::vector<Quad> quads = DrawQuads(frame);
  const std::vector<Quad> expected = {{10, 0, 40, 10, 10, 0, 40, 10},
                                      {40, 0, 70, 10, 10, 0, 40, 10},
                                      {70, 0, 100, 10, 10, 0, 40, 10},
                                      {100, 0, 110, 10, 10, 0, 20, 10}};
  EXPECT_EQ(quads, expected);
}

TEST_F(PolyWindowTest, SizeIsClampedBetweenTheResolvedLimits) {
  struct Case {
    // Limits of -1 are left open; the wanted sizes show what they resolve to. In the first case
    // the width 5000 falls to the default 1024 while the height 10 rises to the given minimum of
    // 100.
    LONG minW, minH, maxW, maxH;
    int w, h;
    int wantW, wantH;
  };
  const Case cases[] = {
      {200, 100, -1, -1, 5000, 10, 1024, 100},    // default maximum 1024 x 576
      {1100, -1, -1, -1, 5000, 5000, 1100, 576},  // minimum above 1024: maximum follows
      {-1, -1, 300, 200, 1, 1, 40, 40},           // natural minimum 40 x 40
      {-1, -1, 300, 200, 299, 201, 299, 200},
  };
  for (const Case& c : cases) {
    CPolyWindow frame;
    SPolyWindowLayout l = Layout(texture);
    l.minWidth = c.minW;
    l.minHeight = c.minH;
    l.maxWidth = c.maxW;
    l.maxHeight = c.maxH;
    ASSERT_EQ(frame.SetLayout(&l), S_OK);
    frame.SetSize(c.w, c.h);
    EXPECT_EQ(frame.GetWidth(), c.wantW) << c.minW << " " << c.w;
    EXPECT_EQ(frame.GetHeight(), c.wantH) << c.minH << " " << c.h;
    // Stays at the natural 10 + 20 + 10 even in the cases whose layout asks for a minimum of 200
    // or 1100, so this is not the limit that SetSize clamps to.
    EXPECT_EQ(frame.GetMinWidth(), 40);
  }
}

TEST_F(PolyWindowTest, RefusedLayoutsKeepThePreviousOne) {
  CPolyWindow frame;
  SPolyWindowLayout good = Layout(texture);
  ASSERT_EQ(frame.SetLayout(&good), S_OK);
  frame.SetSize(60, 40);
  struct Case {
    const char* name;
    void (*spoil)(SPolyWindowLayout&);
  };
  const Case cases[] = {
      {"no texture", [](SPolyWindowLayout& l) { l.texture = nullptr; }},
      {"negative extent", [](SPolyWindowLayout& l) { l.bottom = -1; }},
      {"negative source", [](SPolyWindowLayout& l) { l.parts[4].y = -3; }},
      {"maximum below minimum", [](SPolyWindowLayout& l) { l.maxWidth = 39; }},
      // One-pixel tiles over a 1024 x 576 maximum: 1024 x 576 quads.
      {"more than 16384 quads",
       [](SPolyWindowLayout& l) {
         l.centerWidth = l.centerHeight = 1;
         l.parts[RCINFO_PART_CENTER].flags = RCINFO_SIZE_TILE | (RCINFO_SIZE_TILE << 4);
       }},
  };
  for (const Case& c : cases) {
    SPolyWindowLayout l = Layout(texture);
    c.spoil(l);
    EXPECT_EQ(frame.SetLayout(&l), E_INVALIDARG) << c.name;
  }
  EXPECT_EQ(frame.SetLayout(nullptr), E_INVALIDARG);
  // Nine quads show that the first layout and its 60 x 40 size are still in use after the
  // refusals.
  EXPECT_EQ(DrawQuads(frame).size(), 9u);
}

TEST_F(PolyWindowTest, ExactlySixteenThousandThreeHundredEightyFourQuadsAreAccepted) {
  CPolyWindow frame;
  SPolyWindowLayout l = Layout(texture);
  for (auto& p : l.parts) p.flags = RCINFO_SIZE_HIDDEN;
  // Without an outer frame and with the other parts hidden, the one-pixel centre tile fills the
  // whole area, so the quad count is simply width times height.
  l.left = l.right = l.top = l.bottom = 0;
  l.centerWidth = l.centerHeight = 1;
  l.parts[RCINFO_PART_CENTER].flags = RCINFO_SIZE_TILE | (RCINFO_SIZE_TILE << 4);
  l.maxWidth = 128;
  l.maxHeight = 128;
  ASSERT_EQ(frame.SetLayout(&l), S_OK);
  frame.SetSize(128, 128);
  recorder->ClearCalls();
  ASSERT_EQ(frame.Draw(&g_Graphics, nullptr), S_OK);
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawIndexedPrimitiveUP);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].a1, 2u * 16384);
  const WORD* idx = reinterpret_cast<const WORD*>(draws[0].indices.data());
  // 16384 quads of 4 vertices use the indices 0 to 65535, the full range of a WORD. A quad's
  // indices end with its last vertex and then its third, so the highest index is the last but one
  // in the buffer.
  EXPECT_EQ(idx[draws[0].indices.size() / 2 - 2], 65535);
  // 128 * 129 is 16512 quads, above the limit, and SetLayout refuses it from the maximum size
  // before any such size is set.
  l.maxHeight = 129;
  EXPECT_EQ(frame.SetLayout(&l), E_INVALIDARG);
}

TEST_F(PolyWindowTest, StatusIndexMustBeBelowTheCountAndMovesTheSource) {
  CPolyWindow frame;
  SPolyWindowLayout l = Layout(texture);
  POINT offsets[8] = {};
  offsets[7] = {100, 50};
  l.statusOffsets = offsets;
  l.statusOffsetCount = 8;
  ASSERT_EQ(frame.SetLayout(&l), S_OK);
  offsets[7] = {0, 0};  // the frame keeps its own copy
  frame.SetSize(40, 40);
  // With 8 offsets the valid indices are 0 to 7. Index 7 adds (100, 50) to each source position,
  // so the top-left corner is read from 100, 50 instead of 0, 0.
  EXPECT_EQ(frame.SetStatusIndex(8), E_INVALIDARG);
  EXPECT_EQ(frame.SetStatusIndex(7), S_OK);
  EXPECT_EQ(DrawQuads(frame).at(0), (Quad{0, 0, 10, 10, 100, 50, 110, 60}));
  // A new layout returns to status 0.
  ASSERT_EQ(frame.SetLayout(&l), S_OK);
  EXPECT_EQ(DrawQuads(frame).at(0), (Quad{0, 0, 10, 10, 0, 0, 10, 10}));
}

TEST_F(PolyWindowTest, HiddenAndModeThreePartsEmitNothingButKeepTheirColumns) {
  CPolyWindow frame;
  SPolyWindowLayout l = Layout(texture);
  // A part can be left out by its own flag or by the hidden mode on one axis. The low four bits of
  // the flags hold the horizontal mode and the next four the vertical one, hence the shift by 4
  // for the left part.
  l.parts[RCINFO_PART_TOP_LEFT].flags = RCINFO_PART_OMITTED;
  l.parts[RCINFO_PART_TOP].flags = RCINFO_SIZE_HIDDEN;
  l.parts[RCINFO_PART_LEFT].flags = RCINFO_SIZE_HIDDEN << 4;
  ASSERT_EQ(frame.SetLayout(&l), S_OK);
  frame.SetSize(40, 40);
  const std::vector<Quad> quads = DrawQuads(frame);
  // Nine parts less the three left out. The remaining ones keep the part order, so top-right comes
  // first and the centre last.
  ASSERT_EQ(quads.size(), 6u);
  EXPECT_EQ(quads[0], (Quad{30, 0, 40, 10, 30, 0, 40, 10}));    // top-right in place
  EXPECT_EQ(quads[5], (Quad{10, 10, 30, 30, 10, 10, 30, 30}));  // centre in place
}

TEST_F(PolyWindowTest, FixedPartInAWiderColumnCoversOnlyItsSourceWidth) {
  CPolyWindow frame;
  SPolyWindowLayout l = Layout(texture);
  l.parts[RCINFO_PART_CENTER].flags = RCINFO_SIZE_ONCE | (RCINFO_SIZE_STRETCH << 4);
  ASSERT_EQ(frame.SetLayout(&l), S_OK);
  frame.SetPosition(5, 5);
  frame.SetSize(100, 60);
  // The centre column runs from 15 to 95, but the once mode covers just the 20 source pixels, 15
  // to 35. Vertically the stretch mode draws the same 20 source rows over the full 40, 15 to 55.
  EXPECT_EQ(DrawQuads(frame).at(8), (Quad{15, 15, 35, 55, 10, 10, 30, 30}));
}

TEST_F(PolyWindowTest, StretchOnOneAxisWithTilesOnTheOtherIsRefusedAtRebuild) {
  CPolyWindow frame;
  SPolyWindowLayout l = Layout(texture);
  // Whether this pair of modes can be drawn depends on the size, so SetLayout accepts it and the
  // rebuild decides.
  l.parts[RCINFO_PART_CENTER].flags = RCINFO_SIZE_STRETCH | (RCINFO_SIZE_TILE << 4);
  ASSERT_EQ(frame.SetLayout(&l), S_OK);
  frame.SetSize(40, 40);  // one row of tiles: accepted
  EXPECT_EQ(DrawQuads(frame).size(), 9u);
  // The middle row is now 50 - 20 = 30 high and needs a second, cut tile, which the stretched axis
  // does not allow. At height 40 the row was exactly one tile of 20.
  frame.SetSize(40, 50);
  EXPECT_EQ(frame.Update(), E_INVALIDARG);
  EXPECT_NE(frame.GetDirtyFlags() & CPolyWindow::kDirtySize, 0u);  // tried again next time
}

TEST_F(PolyWindowTest, DrawBeforeAnyLayoutDrawsNothing) {
  CPolyWindow frame;
  recorder->ClearCalls();
  // A frame without a layout is a valid empty one and reports success, while a null graphics
  // object is an error even then.
  EXPECT_EQ(frame.Draw(&g_Graphics, nullptr), S_OK);
  EXPECT_TRUE(recorder->Calls().empty());
  EXPECT_EQ(frame.Draw(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(PolyWindowTest, GeometryIsRebuiltOnlyWhenSomethingChanged) {
  CPolyWindow frame;
  SPolyWindowLayout l = Layout(texture);
  ASSERT_EQ(frame.SetLayout(&l), S_OK);
  frame.SetSize(40, 40);
  // A successful Update clears the dirty flags, so the flag checked after SetAlpha can come from
  // that call alone.
  ASSERT_EQ(frame.Update(), S_OK);
  EXPECT_EQ(frame.GetDirtyFlags(), 0u);
  const auto first = DrawQuads(frame);

  // Alpha changes the colour only; scale and offset move the vertices about
  // the frame position.
  frame.SetAlpha(128);
  EXPECT_EQ(frame.GetDirtyFlags(), CPolyWindow::kDirtyColor);
  recorder->ClearCalls();
  ASSERT_EQ(frame.Draw(&g_Graphics, nullptr), S_OK);
  auto v = DrawnVertices<CTransformVertex>(
      recorder->CallsOf(D3D9CallKind::DrawIndexedPrimitiveUP).at(0));
  EXPECT_EQ(v[0].color, 0x80FFFFFFu);
  // The draw with the new alpha must leave positions and source rectangles as they were.
  EXPECT_EQ(DrawQuads(frame), first);

  frame.SetPosition(10, 10);
  frame.SetScale(2.0f, 0.5f);
  frame.SetOffset(1.7f, -0.2f);  // floored: (1, -1)
  recorder->ClearCalls();
  ASSERT_EQ(frame.Draw(&g_Graphics, nullptr), S_OK);
  v = DrawnVertices<CTransformVertex>(
      recorder->CallsOf(D3D9CallKind::DrawIndexedPrimitiveUP).at(0));
  // Vertex 3 is the bottom-right of the top-left corner, 10 pixels in on both axes. The offset is
  // subtracted before scaling: x is 10 + 9 * 2 - 0.5 = 27.5, and y is 10 + 11 * 0.5 - 0.5 = 15.
  EXPECT_FLOAT_EQ(v[3].x, 10.0f + (10.0f - 1.0f) * 2.0f - 0.5f);
  EXPECT_FLOAT_EQ(v[3].y, 10.0f + (10.0f + 1.0f) * 0.5f - 0.5f);
  EXPECT_EQ(frame.SetScale(nullptr), E_INVALIDARG);
  EXPECT_EQ(frame.SetOffset(nullptr), E_INVALIDARG);
}

TEST_F(PolyWindowTest, DrawSetsItsStatesAppliesTheClipAndUnsetsTheTexture) {
  CPolyWindow frame;
  SPolyWindowLayout l = Layout(texture);
  ASSERT_EQ(frame.SetLayout(&l), S_OK);
  frame.SetSize(40, 40);
  const RECT clip{10, 20, 110, 70};
  recorder->ClearCalls();
  ASSERT_EQ(frame.Draw(&g_Graphics, &clip), S_OK);
  std::vector<std::string> calls;
  for (const auto& c : recorder->Calls()) calls.push_back(sprite_test::Describe(c));
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "VS null");
  EXPECT_EQ(calls[1], "FVF 0x144");
  EXPECT_EQ(calls[2], "TEX 0 set");
  // The clip rectangle becomes a viewport of origin and size: 110 - 10 = 100 wide and 70 - 20 = 50
  // high. It is searched for instead of indexed, so its place among the other state calls may
  // change.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "VP 10 20 100 50"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "RS 128=0"), calls.end());  // WRAP0
  EXPECT_EQ(calls[calls.size() - 2], "IDRAW 4 18");
  // The texture is unset after the draw, so the device does not keep it bound once the frame is
  // done.
  EXPECT_EQ(calls.back(), "TEX 0 null");
}

TEST_F(PolyWindowTest, ANarrowSizeThatNeedsMoreQuadsThanTheMaximumGrowsTheBuffers) {
  // A wide right corner: below left + right the tiled left corner gets half
  // the width, more than its own extent, and needs more tiles than at the
  // maximum size.
  CPolyWindow frame;
  SPolyWindowLayout l = Layout(texture);
  l.left = 2;
  l.right = 100;
  // 2 + 1 + 100 is the natural width, so at the maximum size the left corner is 2 wide and needs a
  // single tile.
  l.centerWidth = 1;
  l.minWidth = 0;
  l.maxWidth = 103;
  l.parts[RCINFO_PART_TOP_LEFT].flags = RCINFO_SIZE_TILE;
  ASSERT_EQ(frame.SetLayout(&l), S_OK);
  // 100 is less than 2 + 100, so the corners share it equally and the left one becomes 50 wide,
  // far more than its extent of 2.
  frame.SetSize(100, 40);
  const std::vector<Quad> quads = DrawQuads(frame);
  // 50 / 2 tiles, and the five parts outside the vanished centre column.
  EXPECT_EQ(quads.size(), 25u + 5u);
  EXPECT_EQ(quads[24], (Quad{48, 0, 50, 10, 0, 0, 2, 10}));
}

}  // namespace
