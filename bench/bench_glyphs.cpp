// Glyph images: CTextCharaImage::Render of 2000 kana and kanji in IPA Gothic
// at 24 pixels, quality 3 (direct) and 6 (twice the size, filtered), as a
// ratio to bare FreeType doing the least the same glyphs need (FT_Load_Char
// and FT_Render_Glyph with the same load flags, at 24 and at 48 pixels),
// measured in the same run: ratio_vs_freetype = FreeType time / Render time.
// Both sides are timed in CPU time of this thread, so that a busy machine
// slows neither more than the other.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Common/TextControl/TextCharaImage.h"
#include "bench/BenchSupport.h"
#include "gdi/Gdi.h"
#include "win32/Win32Text.h"

namespace {

using kpbench::ThreadCpuSeconds;  // the glyphs are timed in the thread's CPU time

constexpr int kGlyphs = 2000;

struct Text {
  std::vector<UINT> codes;        // CP932
  std::vector<DWORD> codePoints;  // the same characters
};

DWORD CodePointOf(UINT code) {
  const std::string bytes{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  std::string utf8;
  if (!kp::text::ConvertCp932ToUtf8(bytes, utf8, true) || utf8.size() != 3) return 0;
  const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
  return (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
}

// Hiragana, katakana, then the first kanji, 2000 in all.
const Text& KanaAndKanji() {
  static const Text text = [] {
    Text t;
    auto add = [&](UINT first, UINT last) {
      for (UINT code = first; code <= last && t.codes.size() < kGlyphs; ++code) {
        const UINT trail = code & 0xFF;
        if (trail < 0x40 || trail == 0x7F || trail > 0xFC) continue;
        const DWORD cp = CodePointOf(code);
        if (cp == 0) continue;
        t.codes.push_back(code);
        t.codePoints.push_back(cp);
      }
    };
    add(0x829F, 0x82F1);
    add(0x8340, 0x8396);
    add(0x889F, 0x9FFC);
    return t;
  }();
  return text;
}

std::string IpaGothicFile() {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string file;
  FcChar8* value = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch)
    file = reinterpret_cast<const char*>(value);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return file;
}

// Seconds for one pass of bare FreeType over the text: the best of a few.
double FreeTypeSeconds(int pixels) {
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0) return 0;
  if (FT_New_Face(library, IpaGothicFile().c_str(), 0, &face) != 0) {
    FT_Done_FreeType(library);
    return 0;
  }
  FT_Set_Pixel_Sizes(face, 0, pixels);
  double best = 1e9;
  for (int batch = 0; batch < 5; ++batch) {
    const double t0 = ThreadCpuSeconds();
    for (DWORD cp : KanaAndKanji().codePoints) {
      FT_Load_Char(face, cp, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    best = std::min(best, ThreadCpuSeconds() - t0);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return best;
}

void BM_GlyphImageRender(benchmark::State& state) {
  const BYTE quality = static_cast<BYTE>(state.range(0));
  const Text& text = KanaAndKanji();
  HFONT font = CreateFontA(24, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, "ＭＳ ゴシック");
  HDC dc = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  if (!font || text.codes.size() != kGlyphs) {
    state.SkipWithError("IPA Gothic is not installed");
    return;
  }
  STextCharStyle style{};
  style.quality = quality;
  std::vector<std::unique_ptr<CTextCharaImage>> images;
  for (int i = 0; i < kGlyphs; ++i) images.push_back(std::make_unique<CTextCharaImage>());

  const double reference = FreeTypeSeconds(quality >= 4 ? 48 : 24);
  const double t0 = ThreadCpuSeconds();
  for (auto _ : state)
    for (int i = 0; i < kGlyphs; ++i) {
      if (!images[i]->Render(text.codes[i], font, &tm, style)) state.SkipWithError("no glyph");
    }
  const double seconds = (ThreadCpuSeconds() - t0) / static_cast<double>(state.iterations());
  DeleteObject(font);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kGlyphs);
  state.counters["ratio_vs_freetype"] = reference / seconds;
  state.counters["freetype_ms"] = reference * 1e3;
}
BENCHMARK(BM_GlyphImageRender)
    ->ArgName("quality")
    ->Arg(3)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
