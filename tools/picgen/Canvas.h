// picgen's drawing surface: premultiplied RGBA in floats, shapes given by an
// inside test and sampled 4 x 4 times per pixel, paints (colours and
// gradients) evaluated at pixel centres over a bounding box.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace picgen {

struct Colour {
  float r = 0, g = 0, b = 0, a = 0;  // straight (not premultiplied), 0..1
};

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Paint {
  enum Kind { kSolid, kVertical, kHorizontal, kRadial } kind = kSolid;
  Colour from, to;
  // The straight colour at (x, y) for a shape whose bounding box is box.
  Colour At(const Box& box, double x, double y) const;
};

class Canvas {
 public:
  Canvas(int width, int height, Colour start);

  int width() const { return m_width; }
  int height() const { return m_height; }
  // Premultiplied samples, 4 per pixel, rows top to bottom.
  const std::vector<float>& pixels() const { return m_pixels; }

  // Covers the pixels of bounds where inside(x, y) holds (sampled 4 x 4 per
  // pixel) with the paint over paintBox: drawn over what is there, or with
  // replace, the paint taking the covered part's place.
  void Cover(const Box& bounds, const Box& paintBox, const Paint& paint, bool replace,
             const std::function<bool(double, double)>& inside);
  // The same with a coverage (0..1) per pixel already known.
  void CoverPixel(int x, int y, float coverage, const Box& paintBox, const Paint& paint,
                  bool replace);
  // Draws another canvas with its top-left corner at (x, y), over what is there.
  void Place(const Canvas& other, int x, int y);

 private:
  int m_width;
  int m_height;
  std::vector<float> m_pixels;
};

}  // namespace picgen
