// Private font files through the GDI font calls: the input is a font file. It
// is added for the process, and its first face, upright and "@", normal and
// bold, is measured (metrics, face name, widths) and rendered in every format
// upright, turned and at twice the size; then the file is removed again. The
// last four bytes of the input pick two more codes to draw.
#include <cstdint>
#include <vector>

#include "gdi/Gdi.h"
#include "support/ScratchFile.h"

namespace {

FIXED Fixed(int value) { return FIXED{0, static_cast<SHORT>(value)}; }

void DrawAll(HDC dc, const std::vector<UINT>& codes) {
  // Every format upright; turned, doubled and both in the formats the glyph
  // qualities use them with.
  static const struct {
    MAT2 matrix;
    UINT format;
  } kCalls[] = {
      {{Fixed(1), Fixed(0), Fixed(0), Fixed(1)}, GGO_METRICS},
      {{Fixed(1), Fixed(0), Fixed(0), Fixed(1)}, GGO_BITMAP},
      {{Fixed(1), Fixed(0), Fixed(0), Fixed(1)}, GGO_GRAY2_BITMAP},
      {{Fixed(1), Fixed(0), Fixed(0), Fixed(1)}, GGO_GRAY4_BITMAP},
      {{Fixed(1), Fixed(0), Fixed(0), Fixed(1)}, GGO_GRAY8_BITMAP},
      {{Fixed(0), Fixed(-1), Fixed(1), Fixed(0)}, GGO_BITMAP},
      {{Fixed(0), Fixed(-1), Fixed(1), Fixed(0)}, GGO_GRAY8_BITMAP},
      {{Fixed(2), Fixed(0), Fixed(0), Fixed(2)}, GGO_GRAY4_BITMAP},
      {{Fixed(0), Fixed(-2), Fixed(2), Fixed(0)}, GGO_GRAY8_BITMAP},
  };
  std::vector<BYTE> buffer;
  for (size_t i = 0; i < codes.size(); ++i) {
    const bool wide = i + 2 >= codes.size();  // the last two are UTF-16 code units
    auto outline = wide ? GetGlyphOutlineW : GetGlyphOutlineA;
    for (const auto& call : kCalls) {
      GLYPHMETRICS gm;
      const DWORD size = outline(dc, codes[i], call.format, &gm, 0, nullptr, &call.matrix);
      if (size == GDI_ERROR || size == 0) continue;
      buffer.assign(size, 0);
      outline(dc, codes[i], call.format, &gm, size, buffer.data(), &call.matrix);
    }
    ABC abc;
    GetCharABCWidthsA(dc, codes[i], codes[i], &abc);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kpfuzz::ScratchFile scratch("font.bin");
  if (!scratch.Write(data, size)) return 0;
  if (AddFontResourceExA(scratch.EnginePath(), FR_PRIVATE, nullptr) < 1) return 0;

  std::vector<UINT> codes = {0x20, 0x41, 0x67, 0xB1, 0x8140, 0x82A0, 0x889F, 0xF040};
  if (size >= 4) {
    codes.push_back(data[size - 4] << 8 | data[size - 3]);
    codes.push_back(data[size - 2] << 8 | data[size - 1]);
  }
  codes.push_back(0x2764);
  codes.push_back(0xE000);
  char face[LF_FACESIZE + 1] = "@";
  if (kp::platform::GetFontFileFaceName(scratch.EnginePath(), face + 1, LF_FACESIZE)) {
    HDC dc = GetDC(nullptr);
    for (int variant = 0; variant < 4; ++variant) {
      const bool vertical = variant & 1;
      HFONT font = CreateFontA(variant < 2 ? 16 : -13, 0, 0, 0, variant < 2 ? FW_NORMAL : FW_BOLD,
                               0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                               DEFAULT_QUALITY, DEFAULT_PITCH, face + (vertical ? 0 : 1));
      if (!font) continue;
      HGDIOBJ previous = SelectObject(dc, font);
      TEXTMETRICA tm;
      GetTextMetricsA(dc, &tm);
      char used[LF_FACESIZE + 2];
      GetTextFaceA(dc, sizeof used, used);
      ABC widths[16];
      GetCharABCWidthsA(dc, 0x30, 0x3F, widths);
      DrawAll(dc, codes);
      SelectObject(dc, previous);
      DeleteObject(font);
    }
    ReleaseDC(nullptr, dc);
  }
  RemoveFontResourceA(scratch.EnginePath());
  return 0;
}
