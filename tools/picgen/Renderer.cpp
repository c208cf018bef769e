/*
 * Turns parsed drawing commands into pixels. Each shape becomes an inside test for a point that is
 * handed to Canvas::Cover, while text becomes FreeType glyph bitmaps laid down through CoverPixel.
 * Render takes the pictures in order, gives each a new canvas and passes its commands to Run,
 * which calls itself for repeats with a growing offset. Finished canvases are kept by name, so a
 * later image command can place an earlier picture and Find can return it. Font faces are opened
 * on first use and stay open as long as the renderer lives.
 */
#include "Renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gdi/FontSystem.h"

namespace picgen {

namespace {

Paint Solid(const Colour& c) {
  Paint p;
  p.from = c;
  return p;
}

// Smallest box around x, y pairs, widened by grow on all four sides. The first pair seeds the box,
// so points must hold at least one. The points (10, 20) and (4, 30) with grow 1 give 3, 19 to 11,
// 31.
Box Bounds(const std::vector<double>& points, double grow) {
  Box b{points[0], points[1], points[0], points[1]};
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    b.x0 = std::min(b.x0, points[i]);
    b.x1 = std::max(b.x1, points[i]);
    b.y0 = std::min(b.y0, points[i + 1]);
    b.y1 = std::max(b.y1, points[i + 1]);
  }
  return Box{b.x0 - grow, b.y0 - grow, b.x1 + grow, b.y1 + grow};
}

// Moves the point to the nearest place inside the rectangle formed by the four corner centres and
// compares the distance with r. Along the straight sides and in the middle this gives the plain
// rectangle; only near the corners does the circle cut in.
bool InRoundedRect(double px, double py, double x, double y, double w, double h, double r) {
  // The right and bottom edges are excluded, so two rectangles that touch do not both claim a
  // point on the shared edge.
  if (w <= 0 || h <= 0 || px < x || py < y || px >= x + w || py >= y + h) return false;
  // A radius above half the shorter side would turn the clamp ranges below around. A 10 by 4
  // rectangle with r 8 is tested with r 2.
  r = std::min(r, std::min(w, h) / 2);
  const double cx = std::clamp(px, x + r, x + w - r), cy = std::clamp(py, y + r, y + h - r);
  const double dx = px - cx, dy = py - cy;
  return dx * dx + dy * dy <= r * r;
}

// Scales the point so that the ellipse becomes a unit circle. The check for zero or negative radii
// avoids the division and also makes the inner ellipse of a very thick stroke count as empty.
bool InEllipse(double px, double py, double cx, double cy, double rx, double ry) {
  if (rx <= 0 || ry <= 0) return false;
  const double dx = (px - cx) / rx, dy = (py - cy) / ry;
  return dx * dx + dy * dy <= 1;
}

// With a stroke the outline lies inside the given rectangle: a point counts when it is in the
// outer shape but not in one inset by stroke. For 10 by 6 and stroke 2 the hole is 6 by 2; with
// stroke 3 its height is 0, the inner test fails everywhere and the shape is filled.
void DrawRect(Canvas& canvas, double x, double y, double w, double h, const Paint& paint,
              double radius, double stroke, bool replace) {
  const Box box{x, y, x + w, y + h};
  canvas.Cover(box, box, paint, replace, [&](double px, double py) {
    if (!InRoundedRect(px, py, x, y, w, h, radius)) return false;
    return stroke <= 0 || !InRoundedRect(px, py, x + stroke, y + stroke, w - 2 * stroke,
                                         h - 2 * stroke, std::max(0.0, radius - stroke));
  });
}

void DrawEllipse(Canvas& canvas, double cx, double cy, double rx, double ry, const Paint& paint,
                 double stroke, bool replace) {
  const Box box{cx - rx, cy - ry, cx + rx, cy + ry};
  canvas.Cover(box, box, paint, replace, [&](double px, double py) {
    if (!InEllipse(px, py, cx, cy, rx, ry)) return false;
    return stroke <= 0 || !InEllipse(px, py, cx, cy, rx - stroke, ry - stroke);
  });
}

// Covers the points within half the width of the segment, which gives round ends. For (0, 0) to
// (10, 0) and width 4, the point (12, 1) has t 1.2, clamped to 1; its squared distance to (10, 0)
// is 5, above 4, so it is outside. A segment of no length becomes a dot.
void DrawLine(Canvas& canvas, double x1, double y1, double x2, double y2, double width,
              const Paint& paint, bool replace) {
  const double half = width / 2;
  const Box box = Bounds({x1, y1, x2, y2}, half);
  const double vx = x2 - x1, vy = y2 - y1, length2 = vx * vx + vy * vy;
  canvas.Cover(box, box, paint, replace, [&](double px, double py) {
    const double t =
        length2 > 0 ? std::clamp(((px - x1) * vx + (py - y1) * vy) / length2, 0.0, 1.0) : 0.0;
    const double dx = px - (x1 + t * vx), dy = py - (y1 + t * vy);
    return dx * dx + dy * dy <= half * half;
  });
}

// Fills by the nonzero winding rule, so parts that a self-crossing outline goes round twice in the
// same direction stay filled. The modulo closes the outline from the last point to the first.
void DrawPolygon(Canvas& canvas, const std::vector<double>& points, const Paint& paint,
                 bool replace) {
  const Box box = Bounds(points, 0);
  const size_t n = points.size() / 2;
  canvas.Cover(box, box, paint, replace, [&](double px, double py) {
    int winding = 0;
    for (size_t i = 0; i < n; ++i) {
      const double ax = points[2 * i], ay = points[2 * i + 1];
      const double bx = points[2 * ((i + 1) % n)], by = points[2 * ((i + 1) % n) + 1];
      const double side = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
      // Counts edges crossed by a ray towards larger x. One end of the y range is included and the
      // other not, so a corner shared by two edges counts once and horizontal edges do not count.
      if (ay <= py && by > py && side > 0) ++winding;
      if (ay > py && by <= py && side < 0) --winding;
    }
    return winding != 0;
  });
}

// A standing character built from shapes, in units of a hundredth of its height.
void DrawFigure(Canvas& canvas, double x, double bottom, double height, const Colour& clothes,
                const Colour& hair, const Colour& skin, int pose, bool replace) {
  const double u = height / 100;
  auto X = [&](double v) { return x + v * u; };
  // Heights are given upwards from the feet while canvas y grows downwards. With height 200 and
  // bottom 300, Y(97) is 300 - 194 = 106.
  auto Y = [&](double v) { return bottom - v * u; };
  const Paint cloth = Solid(clothes), hairs = Solid(hair), body = Solid(skin);
  const Paint shoes = Solid(Colour{0.19f, 0.13f, 0.13f, 1});
  const Paint eyes = Solid(Colour{0.19f, 0.13f, 0.19f, 1});
  const Paint mouth = Solid(Colour{0.69f, 0.25f, 0.31f, 1});

  // The parts are painted from back to front, so the order of the calls below decides what covers
  // what.
  DrawRect(canvas, X(-10.5), Y(97), 21 * u, 26 * u, hairs, 8 * u, 0, replace);  // long hair
  for (double side : {-1.0, 1.0}) {
    // DrawRect takes the left edge, so the two legs need different starts to mirror each other: -5
    // to -1.5 and 1.5 to 5.
    DrawRect(canvas, X(side < 0 ? -5 : 1.5), Y(34), 3.5 * u, 32 * u, body, 0, 0, replace);
    DrawEllipse(canvas, X(side * 3.5), Y(1.8), 3 * u, 1.8 * u, shoes, 0, replace);
  }
  DrawRect(canvas, X(-2), Y(80), 4 * u, 6 * u, body, 0, 0, replace);  // neck
  DrawRect(canvas, X(-8.5), Y(77), 17 * u, 12 * u, cloth, 4 * u, 0, replace);
  DrawPolygon(canvas, {X(-8.5), Y(70), X(8.5), Y(70), X(15), Y(32), X(-15), Y(32)}, cloth, replace);
  DrawRect(canvas, X(-7.5), Y(58), 15 * u, 2 * u, hairs, 0, 0, replace);  // belt
  for (double side : {-1.0, 1.0}) {
    // Shoulder, elbow and hand of each arm, by pose.
    double elbowX = side * 10.5, elbowY = 62, handX = side * 12.5, handY = 50;
    // Pose 1 raises the arm on the larger-x side; pose 2 brings both hands to the middle. Other
    // values leave the arms hanging.
    if (pose == 1 && side > 0) elbowX = 12, elbowY = 84, handX = 15, handY = 93;
    if (pose == 2) elbowX = side * 10, elbowY = 60, handX = side * 2.5, handY = 62;
    DrawLine(canvas, X(side * 8), Y(74), X(elbowX), Y(elbowY), 4 * u, cloth, replace);
    DrawLine(canvas, X(elbowX), Y(elbowY), X(handX), Y(handY), 3.5 * u, cloth, replace);
    DrawEllipse(canvas, X(handX), Y(handY), 2 * u, 2 * u, body, 0, replace);
  }
  DrawEllipse(canvas, X(0), Y(88), 8 * u, 9 * u, body, 0, replace);     // head
  // The fringe ends at 94.5 - 5 = 89.5, just above the eyes, which reach up to 87.5 + 1.5 = 89.
  DrawEllipse(canvas, X(0), Y(94.5), 9 * u, 5 * u, hairs, 0, replace);  // fringe
  for (double side : {-1.0, 1.0}) {
    DrawRect(canvas, X(side < 0 ? -9.5 : 6.5), Y(94), 3 * u, 14 * u, hairs, 1.5 * u, 0, replace);
    DrawEllipse(canvas, X(side * 3), Y(87.5), 1 * u, 1.5 * u, eyes, 0, replace);
  }
  DrawLine(canvas, X(-1.2), Y(82.5), X(1.2), Y(82.5), 0.6 * u, mouth, replace);
}

// Tells a font file from a family name in Fonts::Get, ignoring case.
bool EndsWithFontExtension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".ttf" || tail == ".otf" || tail == ".ttc";
}

// The next code point of UTF-8 text; false on a malformed sequence.
bool NextCodePoint(const std::string& text, size_t* at, uint32_t* cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(*at);
  int extra = lead < 0x80         ? 0
              : (lead >> 5) == 6  ? 1
              : (lead >> 4) == 14 ? 2
              : (lead >> 3) == 30 ? 3
                                  : -1;
  // Refuses stray continuation bytes and sequences cut off by the end of the text before the bytes
  // after the lead are read.
  if (extra < 0 || *at + extra >= text.size()) return false;
  // Keeps the payload bits of the lead byte. For E3 81 82, extra is 2, the lead gives 3, and the
  // two following bytes give 1 and 2, making U+3042.
  uint32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if ((byte(*at + k) & 0xC0) != 0x80) return false;
    value = value << 6 | (byte(*at + k) & 0x3F);
  }
  // Smallest value that needs each length; a lower one is an overlong form, such as C0 80 for 0.
  // Surrogates and values above U+10FFFF are refused too, and at moves on only after success.
  static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000))
    return false;
  *at += extra + 1;
  *cp = value;
  return true;
}

}  // namespace

// FreeType faces by family or file, found through the gdi layer's fontconfig
// set-up (with the engine's face-name aliases).
class Fonts {
 public:
  // A failed start is remembered here and reported by Get, as a constructor has no error text to
  // fill.
  Fonts() { m_ready = FT_Init_FreeType(&m_library) == 0; }
  ~Fonts() {
    // Faces belong to the library and have to be released before it.
    for (auto& [name, face] : m_faces) FT_Done_Face(face);
    if (m_ready) FT_Done_FreeType(m_library);
  }

  // Returns an open face that stays owned by this object, or null with error set. Faces are cached
  // under the requested name and shared between commands, so a user has to set the pixel size
  // before each use.
  FT_Face Get(const std::string& family, std::string* error) {
    auto it = m_faces.find(family);
    if (it != m_faces.end()) return it->second;
    if (!m_ready) {
      *error = "FreeType did not start";
      return nullptr;
    }
    std::string file = family;
    int index = 0;
    if (!EndsWithFontExtension(family)) {
      auto resolution = kp::gdi::FontSystem::Get().Resolve(family, 400, true);
      if (!resolution) {
        *error = "no font for \"" + family + "\"";
        return nullptr;
      }
      file = resolution->face.first;
      index = resolution->face.second;
      // A substitute font is accepted with a note. The cache keeps the note from being repeated
      // for the same family.
      if (std::find(resolution->families.begin(), resolution->families.end(), family) ==
          resolution->families.end())
        std::fprintf(stderr, "picgen: note: font \"%s\" is drawn with \"%s\"\n", family.c_str(),
                     resolution->families.front().c_str());
    }
    FT_Face face = nullptr;
    // Fonts that hold just fixed bitmaps are refused, since text may ask for any size.
    if (FT_New_Face(m_library, file.c_str(), index, &face) != 0 || !FT_IS_SCALABLE(face)) {
      if (face) FT_Done_Face(face);
      *error = "cannot open the font file \"" + file + "\"";
      return nullptr;
    }
    m_faces.emplace(family, face);
    return face;
  }

 private:
  bool m_ready = false;
  FT_Library m_library = nullptr;
  std::map<std::string, FT_Face> m_faces;
};

namespace {

struct Glyph {
  FT_UInt index;
  double advance;  // pixels
};

// Works in two passes: the first checks the characters and adds up the advances, so alignment is
// known and a missing character fails before anything is painted. The second renders. y is the top
// of the text, not its baseline.
bool DrawText(Canvas& canvas, FT_Face face, const Command& c, double x, double y,
              std::string* error) {
  const double size = c.numbers[2];
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(size))) != 0) {
    *error = "the font has no size " + std::to_string(size);
    return false;
  }
  std::vector<Glyph> glyphs;
  double width = 0;
  for (size_t at = 0; at < c.text.size();) {
    uint32_t cp;
    if (!NextCodePoint(c.text, &at, &cp)) {
      *error = "the text is not UTF-8";
      return false;
    }
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", cp);
    // Index 0 is FreeType's answer for a character the font lacks.
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0) {
      *error = std::string("character ") + hex + " is not in the font";
      return false;
    }
    // FreeType gives advances in 1/64 pixel: 640 means 10.
    glyphs.push_back(Glyph{index, face->glyph->advance.x / 64.0});
    width += glyphs.back().advance;
  }
  const double ascender = face->size->metrics.ascender / 64.0;
  // The descender is negative below the baseline, so subtracting it adds its depth.
  const double lineHeight = ascender - face->size->metrics.descender / 64.0;
  Box box;
  if (c.vertical) {
    // Vertical text uses one cell of the font size per character, centred on x; align plays no
    // part.
    box = Box{x - size / 2, y, x + size / 2, y + size * glyphs.size()};
  } else {
    // For width 80 and x 100, left alignment starts at 100, centred at 60 and right at 20.
    const double left = x - (c.align < 0 ? 0 : c.align == 0 ? width / 2 : width);
    box = Box{left, y, left + width, y + lineHeight};
  }
  double penX = box.x0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // A face holds one glyph at a time, so the load of the first pass has been overwritten and is
    // repeated.
    if (FT_Load_Glyph(face, glyphs[i].index, FT_LOAD_NO_BITMAP) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      *error = "a glyph of the text does not render";
      return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    const double originX = c.vertical ? x - glyphs[i].advance / 2 : penX;
    const double baseline = (c.vertical ? y + size * i : y) + ascender;
    const int left = static_cast<int>(std::lround(originX)) + slot->bitmap_left;
    // bitmap_top counts upwards from the baseline, hence the minus.
    const int top = static_cast<int>(std::lround(baseline)) - slot->bitmap_top;
    const FT_Bitmap& bitmap = slot->bitmap;
    for (unsigned row = 0; row < bitmap.rows; ++row)
      for (unsigned col = 0; col < bitmap.width; ++col) {
        const unsigned char v = bitmap.buffer[row * bitmap.pitch + col];
        const float coverage =
            bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                ? ((bitmap.buffer[row * bitmap.pitch + col / 8] >> (7 - col % 8)) & 1)
                : v / 255.0f;
        canvas.CoverPixel(left + static_cast<int>(col), top + static_cast<int>(row), coverage, box,
                          c.paint, c.replace);
      }
    penX += glyphs[i].advance;
  }
  return true;
}

}  // namespace

// Both are defined here because unique_ptr needs the complete Fonts type to delete it.
Renderer::Renderer() : m_fonts(std::make_unique<Fonts>()) {}
Renderer::~Renderer() = default;

// The pointer refers to the map's own canvas and stays valid as long as the renderer lives.
const Canvas* Renderer::Find(const std::string& name) const {
  auto it = m_done.find(name);
  return it == m_done.end() ? nullptr : &it->second;
}

// Draws one command moved by dx, dy, the sum of the steps of the enclosing repeats. The numbers
// are read by position without a count check, so the command must already hold as many as its kind
// uses.
bool Renderer::Run(Canvas& canvas, const Command& c, double dx, double dy, std::string* error) {
  const std::vector<double>& n = c.numbers;
  switch (c.kind) {
    case Command::kFill: {
      const Box box{0, 0, static_cast<double>(canvas.width()),
                    static_cast<double>(canvas.height())};
      canvas.Cover(box, box, c.paint, c.replace, [](double, double) { return true; });
      return true;
    }
    case Command::kRect:
      DrawRect(canvas, n[0] + dx, n[1] + dy, n[2], n[3], c.paint, c.radius, c.stroke, c.replace);
      return true;
    case Command::kEllipse:
      DrawEllipse(canvas, n[0] + dx, n[1] + dy, n[2], n[3], c.paint, c.stroke, c.replace);
      return true;
    case Command::kLine:
      DrawLine(canvas, n[0] + dx, n[1] + dy, n[2] + dx, n[3] + dy, n[4], c.paint, c.replace);
      return true;
    case Command::kPolygon: {
      // Works on a copy, since a repeat runs the same command again with other offsets.
      std::vector<double> points = n;
      for (size_t i = 0; i < points.size(); ++i) points[i] += i % 2 ? dy : dx;
      DrawPolygon(canvas, points, c.paint, c.replace);
      return true;
    }
    case Command::kText: {
      FT_Face face = m_fonts->Get(c.font, error);
      // Adds the line number to the plain message of Get or DrawText; repeats pass the finished
      // message on.
      if (face && DrawText(canvas, face, c, n[0] + dx, n[1] + dy, error)) return true;
      *error = std::to_string(c.line) + ": " + *error;
      return false;
    }
    case Command::kFigure:
      DrawFigure(canvas, n[0] + dx, n[1] + dy, n[2], c.colours[0], c.colours[1], c.colours[2],
                 c.pose, c.replace);
      return true;
    case Command::kImage:
      // The named picture has to be finished already, as at throws for an unknown name.
      canvas.Place(m_done.at(c.text), static_cast<int>(std::lround(n[0] + dx)),
                   static_cast<int>(std::lround(n[1] + dy)));
      return true;
    case Command::kRepeat:
      // Three copies with step 20 inside an offset of 5 land at 5, 25 and 45. A count below 1
      // draws nothing.
      for (int i = 0; i < static_cast<int>(n[0]); ++i)
        for (const Command& inner : c.body)
          if (!Run(canvas, inner, dx + i * n[1], dy + i * n[2], error)) return false;
      return true;
  }
  return true;
}

bool Renderer::Render(const std::vector<Picture>& pictures, std::string* error) {
  for (const Picture& p : pictures) {
    // Formats without alpha start as solid black, the others fully transparent.
    const bool opaque = p.format == Format::kRgb || p.format == Format::kGray;
    Canvas canvas(p.width, p.height, Colour{0, 0, 0, opaque ? 1.0f : 0.0f});
    for (const Command& c : p.commands)
      if (!Run(canvas, c, 0, 0, error)) return false;
    // Stored after its last command, so a picture cannot place itself.
    m_done.emplace(p.name, std::move(canvas));
  }
  return true;
}

}  // namespace picgen
