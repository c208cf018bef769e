// Draws picgen's pictures: the commands of each picture in order onto a canvas.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Description.h"

namespace picgen {

class Fonts;

class Renderer {
 public:
  Renderer();
  ~Renderer();

  // Draws every picture in order (a picture may place earlier ones); false
  // with "LINE: message" in error.
  bool Render(const std::vector<Picture>& pictures, std::string* error);
  // A drawn picture, or null.
  const Canvas* Find(const std::string& name) const;

 private:
  bool Run(Canvas& canvas, const Command& c, double dx, double dy, std::string* error);

  std::unique_ptr<Fonts> m_fonts;
  std::map<std::string, Canvas> m_done;
};

}  // namespace picgen
