/*
 * Turns characters drawn as rows of pixels into a complete TrueType font in memory.
 * BuildTrueTypeFont checks the grid, sorts the glyphs by code point and has MakeOutline turn their
 * pixels into rectangles; it then writes the tables through the big-endian Bytes writer and joins
 * them behind a directory. The tables agree through the glyph order alone: index 0 is the blank
 * .notdef and index i + 1 the i-th sorted glyph, so glyf, loca, hmtx and cmap must all keep to it.
 * On failure *error holds the reason and *out is left untouched.
 */
#include "GridFont.h"

#include <algorithm>
#include <map>

namespace eudc {

namespace {

// Font units along one pixel's side, so a 16-pixel grid gives an em of 1024. TrueType allows an em
// of at most 16384, which limits the grid size to 256.
constexpr int kUnitsPerPixel = 64;

// Big-endian byte writer.
class Bytes {
 public:
  // Keeps the low 8 bits, and U16 the low 16. Negative numbers thus come out in two's complement,
  // but too large ones lose their high bits silently, so callers check ranges first.
  void U8(uint32_t v) { m_data.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v);
  }
  void Zeros(size_t n) { m_data.insert(m_data.end(), n, 0); }
  void Append(const std::vector<uint8_t>& b) { m_data.insert(m_data.end(), b.begin(), b.end()); }
  void Align4() {
    while (m_data.size() % 4) U8(0);
  }
  // Overwrites bytes already written; at + 4 must not pass Size(), which is not tested here.
  void PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) m_data[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  size_t Size() const { return m_data.size(); }
  const std::vector<uint8_t>& Data() const { return m_data; }

 private:
  std::vector<uint8_t> m_data;
};

// Adds the data as big-endian 32-bit words, modulo 2^32, and counts missing tail bytes as zero, so
// a table sums the same with or without its padding. Bytes 01 02 03 04 05 give 0x01020304 +
// 0x05000000 = 0x06020304.
uint32_t Checksum(const std::vector<uint8_t>& data) {
  uint32_t sum = 0;
  for (size_t i = 0; i < data.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < data.size() ? data[i + k] : 0);
    sum += word;
  }
  return sum;
}

// The flag lets the first point set all four sides; starting from zeros would wrongly pull the
// origin into the box.
struct Box {
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  bool empty = true;
  void Add(int x, int y) {
    if (empty) {
      xMin = xMax = x;
      yMin = yMax = y;
      empty = false;
    }
    xMin = std::min(xMin, x);
    xMax = std::max(xMax, x);
    yMin = std::min(yMin, y);
    yMax = std::max(yMax, y);
  }
};

struct Outline {
  std::vector<uint8_t> bytes;  // the 'glyf' entry; empty for a blank glyph
  Box box;
  int points = 0;
  int contours = 0;
};

// One clockwise rectangle per run of lit pixels.
bool MakeOutline(const GridGlyph& glyph, int ascent, Outline* out, std::string* error) {
  // xs and ys run in parallel, one entry per point; ends holds the index of the last point of each
  // contour.
  std::vector<int> xs, ys, ends;
  for (size_t r = 0; r < glyph.rows.size(); ++r) {
    const std::string& row = glyph.rows[r];
    // Row 0 is the top one and y grows upwards from the baseline. With ascent 14, row 0 spans 896
    // down to 832 and row 14, the first below the baseline, 0 down to -64.
    const int top = (ascent - static_cast<int>(r)) * kUnitsPerPixel;
    const int bottom = top - kUnitsPerPixel;
    // Rows are indexed without a length test, so each must hold at least glyph.width characters.
    for (int c = 0; c < glyph.width;) {
      if (row[c] != 'X') {
        ++c;
        continue;
      }
      int end = c;
      while (end < glyph.width && row[end] == 'X') ++end;
      const int left = c * kUnitsPerPixel, right = end * kUnitsPerPixel;
      const int corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
      for (const auto& p : corners) {
        xs.push_back(p[0]);
        ys.push_back(p[1]);
        out->box.Add(p[0], p[1]);
      }
      ends.push_back(static_cast<int>(xs.size()) - 1);
      c = end;
    }
  }
  out->points = static_cast<int>(xs.size());
  out->contours = static_cast<int>(ends.size());
  // A blank glyph keeps empty bytes. Its two neighbouring loca offsets are then equal, which is
  // how TrueType marks a glyph without an outline.
  if (xs.empty()) return true;
  // Point indices are 16-bit, and the contour count is signed, a negative one meaning a composite
  // glyph. At four points a run the point limit comes first, after 16383 runs.
  if (xs.size() > 0xFFFF || ends.size() > 0x7FFF) {
    *error = "a glyph has too many separate runs of pixels";
    return false;
  }
  Bytes b;
  b.U16(ends.size());
  b.U16(static_cast<uint16_t>(out->box.xMin));
  b.U16(static_cast<uint16_t>(out->box.yMin));
  b.U16(static_cast<uint16_t>(out->box.xMax));
  b.U16(static_cast<uint16_t>(out->box.yMax));
  for (int e : ends) b.U16(e);
  b.U16(0);                                           // no instructions
  for (size_t i = 0; i < xs.size(); ++i) b.U8(0x01);  // on the curve, 16-bit deltas
  // Coordinates are stored as steps from the point before, starting at 0 for x and again for y. A
  // rectangle from x 64 to 192 gives 64, 128, 0, -128.
  int previous = 0;
  for (int x : xs) {
    b.U16(static_cast<uint16_t>(x - previous));
    previous = x;
  }
  previous = 0;
  for (int y : ys) {
    b.U16(static_cast<uint16_t>(y - previous));
    previous = y;
  }
  // Keeps the next glyph's offset in glyf a multiple of four.
  b.Align4();
  out->bytes = b.Data();
  return true;
}

// Expects valid UTF-8 and does not check it; a sequence cut off at the end of the string just ends
// the loop. E3 81 82 becomes U+3042, written as 30 42.
std::vector<uint8_t> Utf16BigEndian(const std::string& utf8) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    uint32_t cp;
    int n;
    if (c < 0x80)
      cp = c, n = 1;
    else if ((c & 0xE0) == 0xC0)
      cp = c & 0x1F, n = 2;
    else if ((c & 0xF0) == 0xE0)
      cp = c & 0x0F, n = 3;
    else
      cp = c & 0x07, n = 4;
    for (int k = 1; k < n && i + k < utf8.size(); ++k)
      cp = cp << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    i += n;
    // Characters beyond 16 bits become a surrogate pair: U+20000 leaves 0x10000, giving D840 and
    // DC00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      const uint32_t high = 0xD800 + (cp >> 10), low = 0xDC00 + (cp & 0x3FF);
      out.insert(out.end(), {static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high),
                             static_cast<uint8_t>(low >> 8), static_cast<uint8_t>(low)});
    } else {
      out.push_back(static_cast<uint8_t>(cp >> 8));
      out.push_back(static_cast<uint8_t>(cp));
    }
  }
  return out;
}

// The PostScript name may not hold spaces or non-ASCII characters, so these are dropped, and a
// family written wholly in Japanese needs the fallback name.
std::vector<uint8_t> NameTable(const std::string& family) {
  std::string postscript;
  for (char c : family)
    if (c > ' ' && c < 0x7F && c != '(' && c != ')' && c != '/' && c != '%') postscript += c;
  if (postscript.empty()) postscript = "GridFont";
  // Name ids stay in ascending order, as the table's records must be sorted.
  const std::pair<int, std::string> names[] = {
      {1, family}, {2, "Regular"}, {3, family + " Regular"}, {4, family}, {6, postscript}};
  std::vector<std::vector<uint8_t>> strings;
  for (const auto& n : names) strings.push_back(Utf16BigEndian(n.second));
  Bytes b;
  const size_t count = std::size(names);
  b.U16(0);
  b.U16(count);
  // Where the strings start: 6 header bytes plus 12 per record, 66 for five names. The record
  // offsets count from there.
  b.U16(6 + 12 * count);
  size_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    b.U16(3);       // Windows
    b.U16(1);       // Unicode BMP
    b.U16(0x0409);  // English
    b.U16(names[i].first);
    b.U16(strings[i].size());
    b.U16(offset);
    offset += strings[i].size();
  }
  for (const auto& s : strings) b.Append(s);
  return b.Data();
}

// Format 4, one segment per glyph (glyphs sorted by code point, from 1).
std::vector<uint8_t> CmapTable(const std::vector<uint32_t>& codePoints) {
  // One more than the glyphs, for the closing 0xFFFF segment that format 4 demands.
  const size_t segments = codePoints.size() + 1;
  // The largest power of two not above the segment count, for the binary search fields. Five
  // segments give power 4 and log 2, so the fields are 8, 2 and 2.
  size_t power = 1, log = 0;
  while (power * 2 <= segments) power *= 2, ++log;
  Bytes b;
  b.U16(0);
  b.U16(1);
  b.U16(3);
  b.U16(1);
  b.U32(12);
  b.U16(4);
  b.U16(16 + 8 * segments);
  b.U16(0);
  b.U16(segments * 2);
  b.U16(power * 2);
  b.U16(log);
  b.U16(segments * 2 - power * 2);
  for (uint32_t cp : codePoints) b.U16(cp);
  b.U16(0xFFFF);
  b.U16(0);
  for (uint32_t cp : codePoints) b.U16(cp);
  b.U16(0xFFFF);
  // The delta is added to the code modulo 65536 to get the glyph. For 0x41 as first glyph it is
  // 0xFFC0, and 0x41 + 0xFFC0 wraps to 1.
  for (size_t i = 0; i < codePoints.size(); ++i) b.U16((i + 1 - codePoints[i]) & 0xFFFF);
  // Sends 0xFFFF to glyph 0 by the same wrap. The zero range offsets that follow mean that the
  // deltas alone decide.
  b.U16(1);
  for (size_t i = 0; i < segments; ++i) b.U16(0);
  return b.Data();
}

}  // namespace

bool BuildTrueTypeFont(const GridFont& font, std::vector<uint8_t>* out, std::string* error) {
  if (font.size < 1 || font.size > kMaxGridSize || font.descent < 0 || font.descent >= font.size) {
    *error = "the size must be 1.." + std::to_string(kMaxGridSize) + " and the descent below it";
    return false;
  }
  std::vector<GridGlyph> glyphs = font.glyphs;
  // Sorting brings duplicates side by side for the test below and gives cmap the ascending codes
  // its search needs.
  std::sort(glyphs.begin(), glyphs.end(),
            [](const GridGlyph& a, const GridGlyph& b) { return a.codePoint < b.codePoint; });
  for (size_t i = 1; i < glyphs.size(); ++i)
    if (glyphs[i].codePoint == glyphs[i - 1].codePoint) {
      *error = "two glyphs stand for one character";
      return false;
    }
  if (glyphs.size() + 1 > 0xFFFE) {
    *error = "too many glyphs";
    return false;
  }
  const int em = font.size * kUnitsPerPixel;
  const int ascent = font.size - font.descent;

  // Glyph 0 (.notdef) is blank, half an em wide.
  std::vector<Outline> outlines(glyphs.size() + 1);
  std::vector<int> advances(glyphs.size() + 1, em / 2);
  std::vector<uint32_t> codePoints;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // 0xFFFF is refused as well, since the closing cmap segment uses it.
    if (glyphs[i].codePoint == 0 || glyphs[i].codePoint > 0xFFFE) {
      *error = "a character outside the basic plane";
      return false;
    }
    if (!MakeOutline(glyphs[i], ascent, &outlines[i + 1], error)) return false;
    // Comes from the grid width, not the ink, so a blank character such as a space still moves the
    // pen.
    advances[i + 1] = glyphs[i].width * kUnitsPerPixel;
    codePoints.push_back(glyphs[i].codePoint);
  }
  Box all;
  int maxPoints = 0, maxContours = 0, maxAdvance = 0, minRight = 0x7FFF;
  Bytes glyf, loca, hmtx;
  for (size_t i = 0; i < outlines.size(); ++i) {
    const Outline& o = outlines[i];
    // Taken before the glyph is appended, so it is the glyph's start. The extra entry after the
    // loop marks the end of the last one.
    loca.U32(glyf.Size());
    glyf.Append(o.bytes);
    hmtx.U16(advances[i]);
    hmtx.U16(o.box.empty ? 0 : o.box.xMin);
    maxAdvance = std::max(maxAdvance, advances[i]);
    if (!o.box.empty) {
      all.Add(o.box.xMin, o.box.yMin);
      all.Add(o.box.xMax, o.box.yMax);
      minRight = std::min(minRight, advances[i] - o.box.xMax);
    }
    maxPoints = std::max(maxPoints, o.points);
    maxContours = std::max(maxContours, o.contours);
  }
  loca.U32(glyf.Size());
  // 0x7FFF is still there when no glyph has ink; 0 is written instead.
  if (minRight == 0x7FFF) minRight = 0;

  Bytes head;
  head.U32(0x00010000);
  head.U32(0x00010000);
  head.U32(0);  // checksum adjustment, patched below
  head.U32(0x5F0F3CF5);
  head.U16(0x000B);
  head.U16(em);
  head.Zeros(16);  // created, modified: none, so that equal grids give equal files
  head.U16(static_cast<uint16_t>(all.xMin));
  head.U16(static_cast<uint16_t>(all.yMin));
  head.U16(static_cast<uint16_t>(all.xMax));
  head.U16(static_cast<uint16_t>(all.yMax));
  head.U16(0);
  head.U16(8);
  head.U16(2);
  head.U16(1);  // long 'loca' offsets
  head.U16(0);

  Bytes hhea;
  hhea.U32(0x00010000);
  hhea.U16(ascent * kUnitsPerPixel);
  // Negative, as it lies below the baseline. Size 16 with descent 2 gives 896 and -128, which
  // together span the em of 1024.
  hhea.U16(static_cast<uint16_t>(-font.descent * kUnitsPerPixel));
  hhea.U16(0);
  hhea.U16(maxAdvance);
  hhea.U16(static_cast<uint16_t>(all.xMin));
  hhea.U16(static_cast<uint16_t>(minRight));
  hhea.U16(static_cast<uint16_t>(all.xMax));
  hhea.U16(1);
  hhea.U16(0);
  hhea.U16(0);
  hhea.Zeros(8);
  hhea.U16(0);
  // Equal to the glyph count, because hmtx holds a full advance and bearing pair for every glyph.
  hhea.U16(outlines.size());

  Bytes maxp;
  maxp.U32(0x00010000);
  maxp.U16(outlines.size());
  maxp.U16(maxPoints);
  maxp.U16(maxContours);
  maxp.U16(0);
  maxp.U16(0);
  maxp.U16(2);
  maxp.Zeros(16);

  Bytes os2;
  os2.U16(4);
  os2.U16(em / 2);  // average width
  os2.U16(400);
  os2.U16(5);
  os2.U16(0);
  os2.Zeros(20);  // sub- and superscripts, strike-out
  os2.U16(0);
  os2.Zeros(10);        // panose
  os2.Zeros(16);        // Unicode ranges
  os2.U32(0x4B505146);  // vendor "KPQF"
  os2.U16(0x40);        // regular
  // The codes were collected in sorted order, so front and back are the lowest and highest.
  os2.U16(codePoints.empty() ? 0 : codePoints.front());
  os2.U16(codePoints.empty() ? 0 : codePoints.back());
  os2.U16(ascent * kUnitsPerPixel);
  os2.U16(static_cast<uint16_t>(-font.descent * kUnitsPerPixel));
  os2.U16(0);
  os2.U16(ascent * kUnitsPerPixel);
  // Positive, unlike the descent above and in hhea, because this field measures the distance
  // downwards.
  os2.U16(font.descent * kUnitsPerPixel);
  os2.U32(1u << 17);  // code page 932
  os2.U32(0);
  os2.U16(0);
  os2.U16(0);
  os2.U16(0);
  os2.U16(0x20);
  os2.U16(1);

  Bytes post;
  // Version 3 carries no glyph names, so the table ends after its fixed fields.
  post.U32(0x00030000);
  post.U32(0);
  post.U16(static_cast<uint16_t>(-font.descent * kUnitsPerPixel / 2));
  post.U16(kUnitsPerPixel);
  post.Zeros(20);

  // The map's order is needed: the directory must be sorted by tag, with capitals before small
  // letters, and both loops below must walk the tables alike.
  const std::map<std::string, std::vector<uint8_t>> tables = {
      {"OS/2", os2.Data()},  {"cmap", CmapTable(codePoints)}, {"glyf", glyf.Data()},
      {"head", head.Data()}, {"hhea", hhea.Data()},           {"hmtx", hmtx.Data()},
      {"loca", loca.Data()}, {"maxp", maxp.Data()},           {"name", NameTable(font.family)},
      {"post", post.Data()}};
  Bytes file;
  const size_t count = tables.size();
  size_t power = 1, log = 0;
  while (power * 2 <= count) power *= 2, ++log;
  file.U32(0x00010000);
  file.U16(count);
  // Search fields again, in 16-byte entries: ten tables give power 8 and log 3, so 128, 3 and 32.
  file.U16(power * 16);
  file.U16(log);
  file.U16(count * 16 - power * 16);
  size_t offset = 12 + 16 * count;
  size_t headOffset = 0;
  for (const auto& [tag, data] : tables) {
    for (char c : tag) file.U8(static_cast<uint8_t>(c));
    file.U32(Checksum(data));
    file.U32(offset);
    file.U32(data.size());
    if (tag == "head") headOffset = offset;
    // The directory records the true length while the offset moves on by the padded one, matching
    // Align4 in the next loop. The 54 bytes of head take up 56.
    offset += (data.size() + 3) & ~size_t{3};
  }
  for (const auto& [tag, data] : tables) {
    file.Append(data);
    file.Align4();
  }
  // The field sits 8 bytes into head and must still be zero while the whole file is summed.
  // Afterwards the file's sum comes to 0xB1B0AFBA, as TrueType requires, so nothing may be changed
  // after this step.
  file.PatchU32(headOffset + 8, 0xB1B0AFBAu - Checksum(file.Data()));
  *out = file.Data();
  return true;
}

}  // namespace eudc
