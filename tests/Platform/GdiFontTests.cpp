// Fonts of the gdi layer: the system-face aliases, metrics, glyph bitmaps in
// every format, vertical faces, fallbacks, fonts added for the process, and
// rendering from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Common/TextControl/TextTestSupport.h"
#include "gdi/Gdi.h"
#include "win32/Win32Error.h"

namespace {

using kptest::FontContext;
using kptest::MakeFont;

// Exercises the font calls of the gdi layer against real faces, mostly at a height of 24 pixels so
// that expected sizes can be worked out by hand. A FontContext supplies a device context with a
// font made by MakeFont, and Fetch draws one character through it into a Glyph, whose box, advance
// and bytes the tests then compare. Codes passed to the narrow calls are Shift-JIS, and the wide
// call takes UTF-16. Object lifetime and fonts added from a file are tested with direct calls,
// where the order of the calls is what matters.
constexpr UINT kTa = 0x9363;  // 田
// Each entry is a fixed-point number written as fraction, then whole part, so {0, 1} is 1.0.
constexpr MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

struct Glyph {
  // Stays GDI_ERROR when the size query fails, which keeps a failure apart from an empty glyph,
  // whose result is 0.
  DWORD result = GDI_ERROR;
  GLYPHMETRICS metrics{};
  std::vector<BYTE> bits;
};

// Asks for the size with a null buffer first, then draws into a buffer of that size. The checks
// here are EXPECT because ASSERT cannot be used in a function that returns a value.
Glyph Fetch(HDC dc, UINT code, UINT format, bool wide = false, const MAT2& matrix = kIdentity) {
  Glyph g;
  auto call = wide ? GetGlyphOutlineW : GetGlyphOutlineA;
  const DWORD size = call(dc, code, format, &g.metrics, 0, nullptr, &matrix);
  if (size == GDI_ERROR) return g;
  // The spare 16 bytes keep data() non-null when the size is 0, as for a space. A byte left
  // unwritten stays 0xCD, or 205, which is above the top gray level of 64 and so shows up in the
  // maximum checks.
  g.bits.assign(size + 16, 0xCD);
  g.result = call(dc, code, format, &g.metrics, size, g.bits.data(), &matrix);
  EXPECT_EQ(g.result, size);
  g.bits.resize(size);
  return g;
}

TEST(GdiFont, SystemFacesAreTheIpaFontsWithTheCellSplitByAscenderAndDescender) {
  const struct {
    const char* face;
    // The same font may report its English or its Japanese name, so either one is accepted.
    std::set<std::string> used;
  } kCases[] = {
      {"ＭＳ ゴシック", {"IPAGothic", "IPAゴシック"}},
      {"ＭＳ Ｐゴシック", {"IPAPGothic", "IPA Pゴシック"}},
      {"ＭＳ 明朝", {"IPAMincho", "IPA明朝"}},
      {"ＭＳ Ｐ明朝", {"IPAPMincho", "IPA P明朝"}},
  };
  for (const auto& c : kCases) {
    FontContext f(MakeFont(c.face, 24));
    EXPECT_EQ(c.used.count(f.Face()), 1u) << f.Face();
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(f.dc(), &tm));
    // IPA: ascender 1802 and descender 246 of 2048 units: the em fills the cell.
    EXPECT_EQ(tm.tmHeight, 24);
    // 1802 * 24 / 2048 is 21.1 and 246 * 24 / 2048 is 2.9, which round to 21 and 3 and still add
    // up to 24.
    EXPECT_EQ(tm.tmAscent, 21);
    EXPECT_EQ(tm.tmDescent, 3);
    EXPECT_EQ(tm.tmInternalLeading, 0);
    EXPECT_EQ(tm.tmWeight, FW_NORMAL);
  }
  FontContext vertical(MakeFont("@ＭＳ 明朝", 24));
  EXPECT_TRUE(vertical.Face() == "@IPAMincho" || vertical.Face() == "@IPA明朝") << vertical.Face();
}

TEST(GdiFont, EveryFormatHasAlignedRowsAndItsOwnLevels) {
  FontContext f(MakeFont("ＭＳ ゴシック", 24));
  const struct {
    UINT format;
    BYTE top;
  } kFormats[] = {{GGO_GRAY2_BITMAP, 4}, {GGO_GRAY4_BITMAP, 16}, {GGO_GRAY8_BITMAP, 64}};
  for (const auto& c : kFormats) {
    const Glyph g = Fetch(f.dc(), kTa, c.format);
    ASSERT_NE(g.result, GDI_ERROR);
    // Gray formats use one byte per pixel, with rows padded to four bytes: a box 22 wide has a
    // pitch of 24.
    const UINT pitch = (g.metrics.gmBlackBoxX + 3) & ~3u;
    EXPECT_EQ(g.result, pitch * g.metrics.gmBlackBoxY);
    // Equality needs at least one fully covered pixel, and also proves that no byte goes beyond
    // the format's range.
    EXPECT_EQ(*std::max_element(g.bits.begin(), g.bits.end()), c.top) << c.format;
  }
  const Glyph mono = Fetch(f.dc(), kTa, GGO_BITMAP);
  ASSERT_NE(mono.result, GDI_ERROR);
  // One bit per pixel, with rows padded to 32 bits: a box 22 wide takes (22 + 31) / 32 * 4 = 4
  // bytes per row.
  EXPECT_EQ(mono.result, (mono.metrics.gmBlackBoxX + 31) / 32 * 4 * mono.metrics.gmBlackBoxY);
  // "田" fills most of its em: its box starts near the cell's top and left.
  EXPECT_GE(mono.metrics.gmBlackBoxX, 16u);
  EXPECT_GT(mono.metrics.gmptGlyphOrigin.y, 12);
  EXPECT_EQ(mono.metrics.gmCellIncX, 24);
  EXPECT_EQ(mono.metrics.gmCellIncY, 0);

  const Glyph space = Fetch(f.dc(), ' ', GGO_GRAY8_BITMAP);
  // A blank glyph succeeds with zero bytes and still advances by half the em.
  EXPECT_EQ(space.result, 0u);
  EXPECT_EQ(space.metrics.gmBlackBoxX, 0u);
  EXPECT_EQ(space.metrics.gmCellIncX, 12);
}

TEST(GdiFont, RefusesWhatItCannotAnswer) {
  FontContext f(MakeFont("ＭＳ ゴシック", 24));
  GLYPHMETRICS gm;
  EXPECT_EQ(GetGlyphOutlineA(f.dc(), kTa, GGO_GRAY8_BITMAP, &gm, 0, nullptr, nullptr), GDI_ERROR);
  EXPECT_EQ(GetGlyphOutlineA(f.dc(), kTa, 2 /* outline */, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
  const DWORD size = GetGlyphOutlineA(f.dc(), kTa, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity);
  // One byte too few must fail outright rather than give a partial bitmap.
  std::vector<BYTE> small(size - 1);
  EXPECT_EQ(
      GetGlyphOutlineA(f.dc(), kTa, GGO_GRAY8_BITMAP, &gm, size - 1, small.data(), &kIdentity),
      GDI_ERROR);

  // A black box over 2048 pixels is refused, at that size or through the matrix.
  FontContext huge(MakeFont("ＭＳ ゴシック", 3000));
  EXPECT_EQ(GetGlyphOutlineA(huge.dc(), kTa, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity),
            GDI_ERROR);
  // The box of this glyph is at least 16 pixels wide at height 24, so 200 times that is 3200 or
  // more, over the limit.
  const MAT2 times200{{0, 200}, {0, 0}, {0, 0}, {0, 200}};
  EXPECT_EQ(GetGlyphOutlineA(f.dc(), kTa, GGO_BITMAP, &gm, 0, nullptr, &times200), GDI_ERROR);

  // The third argument is the weight, and 1001 is just past the top of the 0 to 1000 scale.
  EXPECT_EQ(MakeFont("ＭＳ ゴシック", 24, 1001), nullptr);
  // The TRUE is the italic flag. The error code is read straight after this call, before another
  // one can replace it.
  EXPECT_EQ(CreateFontA(24, 0, 0, 0, FW_NORMAL, TRUE, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0,
                        "ＭＳ ゴシック"),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(GdiFont, MissingCharactersComeFromTheFirstFallbackThatHasThem) {
  FontContext f(MakeFont("ＭＳ ゴシック", 24));
  // The IPA fonts have no U+2764 (heavy black heart).
  const Glyph heart = Fetch(f.dc(), 0x2764, GGO_GRAY8_BITMAP, true);
  ASSERT_NE(heart.result, GDI_ERROR);
  EXPECT_GT(heart.metrics.gmBlackBoxX, 8u);
  // Requires a pixel more than half covered, so a blank box would not pass as a fallback glyph.
  EXPECT_GT(*std::max_element(heart.bits.begin(), heart.bits.end()), 32);
}

TEST(GdiFont, VerticalFacesTurnDoubleByteCharactersAndMeasureThemAlongTheColumn) {
  FontContext rows(MakeFont("ＭＳ ゴシック", 24));
  FontContext columns(MakeFont("@ＭＳ ゴシック", 24));
  ABC ta{}, a{}, taTurned{}, aTurned{};
  ASSERT_TRUE(GetCharABCWidthsA(rows.dc(), kTa, kTa, &ta));
  ASSERT_TRUE(GetCharABCWidthsA(rows.dc(), 'A', 'A', &a));
  ASSERT_TRUE(GetCharABCWidthsA(columns.dc(), kTa, kTa, &taTurned));
  ASSERT_TRUE(GetCharABCWidthsA(columns.dc(), 'A', 'A', &aTurned));
  // The three widths add up to the advance, here one full em. abcB is unsigned, so the cast keeps
  // the sum signed when abcA or abcC is negative.
  EXPECT_EQ(taTurned.abcA + static_cast<int>(taTurned.abcB) + taTurned.abcC, 24);
  EXPECT_EQ(aTurned.abcA, a.abcA);
  EXPECT_EQ(aTurned.abcB, a.abcB);
  EXPECT_EQ(aTurned.abcC, a.abcC);

  // Turned a quarter counter-clockwise: "ー" (a horizontal bar) stands upright
  // in its vertical form and lies flat again after the turn.
  const Glyph bar = Fetch(rows.dc(), 0x815B, GGO_GRAY8_BITMAP);
  const Glyph turnedBar = Fetch(columns.dc(), 0x815B, GGO_GRAY8_BITMAP);
  // The same 3 to 1 ratio is asked of both bars. A turn without the vertical form would leave the
  // second one upright and fail.
  EXPECT_GT(bar.metrics.gmBlackBoxX, 3 * bar.metrics.gmBlackBoxY);
  EXPECT_GT(turnedBar.metrics.gmBlackBoxX, 3 * turnedBar.metrics.gmBlackBoxY);
  // "田" has no vertical form: turned, its box swaps sides.
  const Glyph field = Fetch(rows.dc(), kTa, GGO_BITMAP);
  const Glyph turnedField = Fetch(columns.dc(), kTa, GGO_BITMAP);
  EXPECT_EQ(turnedField.metrics.gmBlackBoxX, field.metrics.gmBlackBoxY);
  EXPECT_EQ(turnedField.metrics.gmBlackBoxY, field.metrics.gmBlackBoxX);
  // Half-width katakana and ASCII are single-byte: never turned.
  const Glyph kana = Fetch(rows.dc(), 0xB1, GGO_BITMAP);
  const Glyph sameKana = Fetch(columns.dc(), 0xB1, GGO_BITMAP);
  EXPECT_EQ(kana.bits, sameKana.bits);
}

TEST(GdiFont, HeavyWeightsAreEmboldenedWithoutABoldFace) {
  FontContext normal(MakeFont("ＭＳ ゴシック", 24, FW_NORMAL));
  FontContext bold(MakeFont("ＭＳ ゴシック", 24, FW_BOLD));
  const Glyph n = Fetch(normal.dc(), kTa, GGO_GRAY8_BITMAP);
  const Glyph b = Fetch(bold.dc(), kTa, GGO_GRAY8_BITMAP);
  // Adds up the coverage of all pixels, a measure of stroke thickness that does not depend on the
  // box size.
  auto ink = [](const Glyph& g) {
    unsigned sum = 0;
    for (BYTE v : g.bits) sum += v;
    return sum;
  };
  // Bold must carry over a quarter more ink: 4000 for normal calls for more than 5000.
  EXPECT_GT(ink(b), ink(n) * 5 / 4);
  EXPECT_GT(b.metrics.gmCellIncX, n.metrics.gmCellIncX);
}

TEST(GdiFont, FontsAreSelectedIntoContextsAndFreedOnlyWhenNoneHoldsThem) {
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  HFONT font = MakeFont("ＭＳ ゴシック", 12);
  HGDIOBJ stock = SelectObject(dc, font);
  ASSERT_NE(stock, nullptr);
  // The font is still selected, so deletion is refused and the handle stays usable. Selecting the
  // old font back releases it, and only then does the delete succeed.
  EXPECT_FALSE(DeleteObject(font));
  EXPECT_EQ(SelectObject(dc, stock), font);
  EXPECT_TRUE(DeleteObject(font));
  // The font a new context starts with is a stock object and cannot be deleted, even when no
  // longer selected by the caller.
  EXPECT_FALSE(DeleteObject(stock));
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
  // A context can be released once; the second attempt reports 0.
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x5678)), nullptr);
}

TEST(GdiFont, FontsOfAFileAreAddedForTheProcessUntilTheLastRemove) {
  kptest::TempDir dir;
  const std::string path = kptest::WriteGridFont(
      dir, "grid.bin", kptest::GridText(8, 1, {{0x41, std::vector<std::string>(8, "XX..")}}),
      "Grid Test Face");
  ASSERT_FALSE(path.empty());
  // Makes a new font on every call, so each check repeats the face lookup against the fonts
  // registered at that moment.
  auto selected = [] {
    FontContext f(MakeFont("Grid Test Face", 8, FW_NORMAL, DEFAULT_CHARSET));
    return f.Face();
  };
  EXPECT_NE(selected(), "Grid Test Face");
  // Adding the same path twice counts twice, even though one call is private and the other is not.
  // The face therefore survives the first remove, goes with the second, and a third has nothing
  // left to remove.
  EXPECT_EQ(AddFontResourceExA(path.c_str(), FR_PRIVATE, nullptr), 1);
  EXPECT_EQ(AddFontResourceA(path.c_str()), 1);
  EXPECT_EQ(selected(), "Grid Test Face");
  char family[LF_FACESIZE];
  ASSERT_TRUE(kp::platform::GetFontFileFaceName(path.c_str(), family, sizeof family));
  EXPECT_STREQ(family, "Grid Test Face");
  EXPECT_TRUE(RemoveFontResourceA(path.c_str()));
  EXPECT_EQ(selected(), "Grid Test Face");
  EXPECT_TRUE(RemoveFontResourceA(path.c_str()));
  EXPECT_NE(selected(), "Grid Test Face");
  EXPECT_FALSE(RemoveFontResourceA(path.c_str()));

  dir.write("text.bin", "not a font");
  // An unreadable font and a missing file both add 0 fonts; the error code is checked for the
  // missing file, the last call made.
  EXPECT_EQ(AddFontResourceExA((dir.enginePath() + "text.bin").c_str(), FR_PRIVATE, nullptr), 0);
  EXPECT_EQ(AddFontResourceExA((dir.enginePath() + "none.bin").c_str(), FR_PRIVATE, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(GdiFont, ThreadsRenderTheSameGlyphsAsOneThreadDoes) {
  const UINT kCodes[] = {kTa, 0x82A0, 0x8141, 'A', 'g', 0x815B, 0x88A2, 0x96BE};
  // Builds its own context and font inside the call, so threads share no handles, only whatever
  // the layer keeps underneath. Twenty rounds of eight codes give 160 bitmaps per face, in a fixed
  // order that can be compared directly.
  auto renderAll = [&](const char* face) {
    FontContext f(MakeFont(face, 20));
    std::vector<std::vector<BYTE>> out;
    for (int round = 0; round < 20; ++round)
      for (UINT code : kCodes) out.push_back(Fetch(f.dc(), code, GGO_GRAY8_BITMAP).bits);
    return out;
  };
  const char* kFaces[] = {"ＭＳ ゴシック", "@ＭＳ 明朝", "ＭＳ Ｐゴシック", "@ＭＳ ゴシック"};
  // together gets its four slots up front, one per face, so each thread assigns to its own element
  // and the outer vector never reallocates while they run.
  std::vector<std::vector<std::vector<BYTE>>> alone, together(4);
  for (const char* face : kFaces) alone.push_back(renderAll(face));
  std::vector<std::thread> threads;
  // i is captured by value because the loop changes it while earlier threads may still be reading
  // it.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { together[i] = renderAll(kFaces[i]); });
  // All threads must finish before the results are read, and destroying a thread that is still
  // joinable would end the program.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(together, alone);
}

}  // namespace
