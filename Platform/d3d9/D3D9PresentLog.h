// A record of a window's presents for measuring frame pacing: when the
// environment variable KP_PRESENT_LOG names a file, each present of a device
// with a window appends one line to it: its kind ('S' a swap of the whole
// window, 'A' an area copied into the window without a swap, 'R' a repeat left
// out), then the monotonic clock's milliseconds before and after the window
// was handed the frame (both the same for a repeat). Nothing is written
// without the variable.
#pragma once

namespace kpd3d {

class PresentLog {
 public:
  // Opens the file the environment names (appending), if any.
  PresentLog();
  ~PresentLog();
  PresentLog(const PresentLog&) = delete;
  PresentLog& operator=(const PresentLog&) = delete;

  bool Active() const { return fd_ >= 0; }
  // The monotonic clock in milliseconds.
  static double Now();
  void Note(char kind, double before, double after);

 private:
  int fd_ = -1;
};

}  // namespace kpd3d
