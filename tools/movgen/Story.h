// A story movie of pictures: shots that pan and zoom over pictures one after
// another, cross-fading into the next, with pictures laid over them that
// move and fade in and out (tools/README.md, "movgen").
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace movgen {

// An 8-bit RGBA picture, rows top-down.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

struct Rect {
  double x, y, w, h;
};

// A picture shown for `frames` frames, its source rectangle moving from
// `from` to `to`, scaled to the canvas.
struct Shot {
  int picture;
  int frames;
  Rect from, to;
};

// A picture laid over frames first .. first + frames - 1 at the canvas's
// scale, its top-left corner moving from (x0, y0) to (x1, y1).
struct Overlay {
  int picture;
  int first, frames;
  double x0, y0, x1, y1;
};

struct Story {
  int canvasWidth = 1024;
  int canvasHeight = 576;
  int fade = 15;  // frames of a cross-fade, and of an overlay's fade in and out
  std::vector<Picture> pictures;
  std::vector<Shot> shots;
  std::vector<Overlay> overlays;

  int FrameCount() const;
  // Draws frame `index` at width x height as RGB24 rows, top-down.
  void DrawFrame(int index, int width, int height, std::vector<uint8_t>* rgb) const;
};

// Reads a story text; picture files are found in `pictures`. False with a
// message naming the line on any error.
bool ReadStory(const std::filesystem::path& file, const std::filesystem::path& pictures,
               Story* story, std::string* error);

}  // namespace movgen
