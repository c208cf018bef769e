/*
 * Paints shapes and other canvases onto float pixels. Cover clips a shape's bounds to the canvas
 * and counts the sample points inside it for each pixel; CoverPixel then asks Paint::At for the
 * colour there and blends it in by that share. Place blends a whole canvas, pixel for pixel.
 * Colour is straight while m_pixels is premultiplied, so each colour is multiplied by its alpha
 * before it is stored.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>

namespace picgen {

namespace {

constexpr int kSamples = 4;  // per pixel and axis

Colour Mix(const Colour& a, const Colour& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  // Interpolated premultiplied, so that a fade to transparent keeps its hue.
  const double aa = a.a * (1 - t), ba = b.a * t, alpha = aa + ba;
  Colour c;
  c.a = static_cast<float>(alpha);
  // With alpha 0 there is nothing to divide by, and the colour stays all zero.
  if (alpha > 0) {
    c.r = static_cast<float>((a.r * aa + b.r * ba) / alpha);
    c.g = static_cast<float>((a.g * aa + b.g * ba) / alpha);
    c.b = static_cast<float>((a.b * aa + b.b * ba) / alpha);
  }
  return c;
}

}  // namespace

Colour Paint::At(const Box& box, double x, double y) const {
  const double w = box.x1 - box.x0, h = box.y1 - box.y0;
  switch (kind) {
    case kSolid: return from;
    // The half pixel lets the end rows hit the exact colours: for a box 10 high from a whole y0,
    // the first centre gives 0 / 9 = 0 and the last 9 / 9 = 1.
    case kVertical: return Mix(from, to, h > 1 ? (y - box.y0 - 0.5) / (h - 1) : 0);
    case kHorizontal: return Mix(from, to, w > 1 ? (x - box.x0 - 0.5) / (w - 1) : 0);
    case kRadial: {
      const double rx = w / 2, ry = h / 2;
      if (rx <= 0 || ry <= 0) return from;
      const double dx = (x - box.x0 - rx) / rx, dy = (y - box.y0 - ry) / ry;
      // The distance is 1 on the ellipse touching the box's sides; Mix clamps the corners beyond
      // it.
      return Mix(from, to, std::sqrt(dx * dx + dy * dy));
    }
  }
  return from;
}

Canvas::Canvas(int width, int height, Colour start)
    : m_width(width), m_height(height), m_pixels(static_cast<size_t>(width) * height * 4) {
  for (size_t i = 0; i < m_pixels.size(); i += 4) {
    m_pixels[i] = start.r * start.a;
    m_pixels[i + 1] = start.g * start.a;
    m_pixels[i + 2] = start.b * start.a;
    m_pixels[i + 3] = start.a;
  }
}

void Canvas::CoverPixel(int x, int y, float coverage, const Box& paintBox, const Paint& paint,
                        bool replace) {
  if (coverage <= 0 || x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  const Colour c = paint.At(paintBox, x + 0.5, y + 0.5);
  float* p = &m_pixels[(static_cast<size_t>(y) * m_width + x) * 4];
  const float src[4] = {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
  // A fully transparent paint erases with replace, but changes nothing when drawn over.
  for (int i = 0; i < 4; ++i) {
    if (replace)
      p[i] = p[i] * (1 - coverage) + src[i] * coverage;
    else
      p[i] = src[i] * coverage + p[i] * (1 - c.a * coverage);
  }
}

void Canvas::Cover(const Box& bounds, const Box& paintBox, const Paint& paint, bool replace,
                   const std::function<bool(double, double)>& inside) {
  const int x0 = std::max(0, static_cast<int>(std::floor(bounds.x0)));
  const int y0 = std::max(0, static_cast<int>(std::floor(bounds.y0)));
  const int x1 = std::min(m_width, static_cast<int>(std::ceil(bounds.x1)));
  const int y1 = std::min(m_height, static_cast<int>(std::ceil(bounds.y1)));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
          hits += inside(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples) ? 1 : 0;
      // For example, 8 hits of 16 give a coverage of 0.5.
      CoverPixel(x, y, static_cast<float>(hits) / (kSamples * kSamples), paintBox, paint, replace);
    }
}

void Canvas::Place(const Canvas& other, int x, int y) {
  for (int sy = 0; sy < other.m_height; ++sy) {
    const int dy = y + sy;
    if (dy < 0 || dy >= m_height) continue;
    for (int sx = 0; sx < other.m_width; ++sx) {
      const int dx = x + sx;
      if (dx < 0 || dx >= m_width) continue;
      const float* s = &other.m_pixels[(static_cast<size_t>(sy) * other.m_width + sx) * 4];
      float* d = &m_pixels[(static_cast<size_t>(dy) * m_width + dx) * 4];
      // s is premultiplied already, so it is added without another factor.
      for (int i = 0; i < 4; ++i) d[i] = s[i] + d[i] * (1 - s[3]);
    }
  }
}

}  // namespace picgen
