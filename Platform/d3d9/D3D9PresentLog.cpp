/*
 * Opens one file in append mode at construction and writes a line of text to it per noted event.
 * An unset, empty or unopenable path leaves fd_ at -1, which makes Note return at once; a failed
 * or short write goes back to that state.
 */
#include "d3d9/D3D9PresentLog.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kpd3d {

PresentLog::PresentLog() {
  const char* path = std::getenv("KP_PRESENT_LOG");
  if (path && *path) fd_ = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

PresentLog::~PresentLog() {
  if (fd_ >= 0) close(fd_);
}

double PresentLog::Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void PresentLog::Note(char kind, double before, double after) {
  if (fd_ < 0) return;
  char line[64];
  const int length = std::snprintf(line, sizeof line, "%c %.3f %.3f\n", kind, before, after);
  // One write per line keeps lines whole even when the program is killed.
  if (length > 0 && write(fd_, line, static_cast<size_t>(length)) != length) {
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace kpd3d
