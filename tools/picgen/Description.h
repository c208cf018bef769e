// picgen's text form (tools/README.md, "picgen"): named pictures, each a
// size, a format and a list of drawing commands.
#pragma once

#include <string>
#include <vector>

#include "Canvas.h"

namespace picgen {

enum class Format { kRgb, kRgba, kGray, kRgbAlpha };

const char* FormatName(Format format);

struct Command {
  enum Kind { kFill, kRect, kEllipse, kLine, kPolygon, kText, kFigure, kImage, kRepeat };
  Kind kind = kFill;
  int line = 0;
  std::vector<double> numbers;  // the positional numbers, in the order written
  Paint paint;
  std::vector<Colour> colours;  // figure: clothes, hair, skin
  std::string text;             // text: the label (UTF-8); image: the picture's name
  std::string font = "IPAGothic";
  double radius = 0;
  double stroke = 0;  // 0: filled
  int align = 0;      // -1 left, 0 centre, 1 right (text; left by default)
  bool vertical = false;
  int pose = 0;
  bool replace = false;
  std::vector<Command> body;  // repeat
};

struct Picture {
  std::string name;
  int width = 0;
  int height = 0;
  Format format = Format::kRgb;
  int line = 0;
  std::vector<Command> commands;
};

// Reads a whole description; false with "LINE: message" in error.
bool ParseDescription(const std::string& text, std::vector<Picture>* pictures, std::string* error);

}  // namespace picgen
