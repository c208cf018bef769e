// A TrueType font made of pixel grids: every lit pixel of a glyph's grid is a
// square of the outline (runs of lit pixels in a row merge into one
// rectangle), so that at the grid's size the font renders exactly its grid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eudc {

constexpr int kMaxGridSize = 128;

struct GridGlyph {
  uint32_t codePoint;             // in the character map
  int width;                      // pixels; the advance
  std::vector<std::string> rows;  // size rows of width pixels, 'X' lit
};

struct GridFont {
  std::string family;  // UTF-8
  int size;            // pixels per em: the rows of every glyph
  int descent;         // rows below the baseline
  std::vector<GridGlyph> glyphs;
};

// The font file's bytes; false with a message when the font cannot be made.
bool BuildTrueTypeFont(const GridFont& font, std::vector<uint8_t>* out, std::string* error);

}  // namespace eudc
