// A check of frame reuse for plays and tests: when the environment variable
// KP_D3D9_CHECK_REUSE names a file, a device draws again in full every sequence
// of ops it left out or drew only in part, right after, and compares the
// pixels; it also compares the back buffer of every present it left out, or
// showed only in part, with what the window was last given. Pictures stay
// those of the full draw. Each difference appends a line to the file:
//   differs: <what> of image <id> level <n> (<w>x<h>): <count> pixels, the first at (<x>, <y>)
// and the device's end a summary:
//   checked: <a> left out, <b> drawn in part, <c> presents left out, <d> presents in part; <e>
//   differ
// Nothing is checked or written without the variable.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "d3d9/D3D9.h"

namespace kpd3d {

class ReuseCheck {
 public:
  enum Kind { kLeftOut, kDrawnInPart, kPresentLeftOut, kPresentInPart, kKinds };

  // The check the environment asks for, or null.
  static std::unique_ptr<ReuseCheck> FromEnvironment();
  explicit ReuseCheck(int fd) : fd_(fd) {}
  ~ReuseCheck();  // writes the summary
  ReuseCheck(const ReuseCheck&) = delete;
  ReuseCheck& operator=(const ReuseCheck&) = delete;

  // Counts one check of that kind and compares two pictures of one layout
  // (rows of `pitch` bytes), pixel by pixel outside `except` when given; the
  // unused byte of an X8R8G8B8 pixel is not compared. False, with a line
  // written, when they differ.
  bool Compare(Kind kind, uint64_t image, UINT level, D3DFORMAT format, UINT width, UINT height,
               UINT pitch, const BYTE* expected, const BYTE* seen, const RECT* except = nullptr);

  // A target's pixels before and after its full draw, kept from check to check.
  std::vector<BYTE> before, after;
  // The back buffer as a present finds it, and as the window was last given it.
  std::vector<BYTE> backBuffer, presented;

 private:
  void Write(const char* line, int length);

  int fd_;
  uint64_t checked_[kKinds] = {};
  uint64_t differ_ = 0;
};

}  // namespace kpd3d
