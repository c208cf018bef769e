// Sprite definitions for tests, written in the cd3 text form and compiled
// with the cd3 writer, and their loose files in a data folder.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "support/AdventureFixture.h"

namespace spritetest {

// A part: image, width, height, source left, source top, x and y offset.
using Part = std::array<int, 7>;

struct Definition {
  std::vector<std::string> images = {"img"};
  std::vector<std::vector<Part>> cells = {{{1, 8, 8, 0, 0, 0, 0}}};
  std::vector<std::pair<int, int>> timeline = {{100, 1}};  // duration, cell
  int loop = 0;                                            // entry from 1; 0 none

  std::string Text() const {
    std::ostringstream t;
    t << "rec 101 0 @images\n";
    for (size_t c = 0; c < cells.size(); ++c) t << "rec 102 0 @cell" << c << "\n";
    t << "rec 201 0 @timeline\n";
    if (loop != 0) t << "rec 203 0 @loop\n";
    t << "rec 202 0 @end\ndata {\n  @images:";
    for (const std::string& image : images) t << " lstrpad 65 \"" << image << "\"";
    for (size_t c = 0; c < cells.size(); ++c) {
      t << "\n  @cell" << c << ":";
      for (const Part& p : cells[c]) {
        t << " u16";
        for (int v : p) t << ' ' << v;
      }
    }
    t << "\n  @timeline:";
    for (size_t e = 0; e < timeline.size(); ++e) {
      if (static_cast<int>(e) + 1 == loop) t << " @loop:";
      t << " u16 " << timeline[e].first << ' ' << timeline[e].second;
    }
    t << "\n  @end:\n}\n";
    return t.str();
  }
};

// A table image from its text form.
inline std::string Table(const std::string& text) { return advtest::Cd3(text); }

// The loose file of definition name in a data folder.
inline std::string DefinitionPath(const std::string& name) {
  return "kp7364/" + name + ".SpritePuy.cd3";
}

}  // namespace spritetest
