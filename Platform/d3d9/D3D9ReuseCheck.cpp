/*
 * Opens an append-only log, counts each comparison by kind and logs every pair of pictures that
 * differs. FromEnvironment yields null unless a log can be opened, so callers must treat null as
 * checking being off. Compare adds to the counters and sends a line through Write only on a
 * difference; the destructor reports the totals and then closes the descriptor.
 */
#include "d3d9/D3D9ReuseCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d3d9/D3D9Internal.h"

namespace kpd3d {

std::unique_ptr<ReuseCheck> ReuseCheck::FromEnvironment() {
  const char* path = std::getenv("KP_D3D9_CHECK_REUSE");
  if (!path || !*path) return nullptr;
  // O_APPEND keeps the lines of earlier runs, and O_CLOEXEC keeps the descriptor out of programs
  // started by exec. A file that cannot be opened gives the same null as an unset variable.
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::make_unique<ReuseCheck>(fd);
}

ReuseCheck::~ReuseCheck() {
  char line[200];
  const int length =
      std::snprintf(line, sizeof line,
                    "checked: %" PRIu64 " left out, %" PRIu64 " drawn in part, %" PRIu64
                    " presents left out, %" PRIu64 " presents in part; %" PRIu64 " differ\n",
                    checked_[kLeftOut], checked_[kDrawnInPart], checked_[kPresentLeftOut],
                    checked_[kPresentInPart], differ_);
  Write(line, length);
  close(fd_);
}

void ReuseCheck::Write(const char* line, int length) {
  // One write per line keeps lines whole even when the program is killed.
  if (length > 0 && write(fd_, line, size_t(length)) != length) {
    // Nothing more can be told: the next lines are tried all the same.
  }
}

bool ReuseCheck::Compare(Kind kind, uint64_t image, UINT level, D3DFORMAT format, UINT width,
                         UINT height, UINT pitch, const BYTE* expected, const BYTE* seen,
                         const RECT* except) {
  ++checked_[kind];
  const UINT bytes = GetFormatInfo(format).bytes;
  const bool unusedByte = format == D3DFMT_X8R8G8B8;
  uint64_t count = 0;
  UINT firstX = 0, firstY = 0;
  for (UINT y = 0; y < height; ++y) {
    const BYTE* a = expected + size_t(y) * pitch;
    const BYTE* b = seen + size_t(y) * pitch;
    // A row equal byte for byte needs no pixel loop. An unequal row may still hold no counted
    // difference, for instance when only the unused bytes differ.
    if (!except && std::memcmp(a, b, size_t(width) * bytes) == 0) continue;
    for (UINT x = 0; x < width; ++x) {
      // Right and bottom are exclusive: left 2 and right 5 skip columns 2, 3 and 4.
      if (except && LONG(x) >= except->left && LONG(x) < except->right && LONG(y) >= except->top &&
          LONG(y) < except->bottom)
        continue;
      const size_t at = size_t(x) * bytes;
      const size_t compared = unusedByte ? 3 : bytes;
      if (std::memcmp(a + at, b + at, compared) == 0) continue;
      if (count++ == 0) {
        firstX = x;
        firstY = y;
      }
    }
  }
  if (count == 0) return true;
  ++differ_;
  // Indexed by Kind, so the order must follow the enum.
  static const char* const kWhat[kKinds] = {"left out", "drawn in part", "present left out",
                                            "present in part"};
  char line[200];
  const int length = std::snprintf(line, sizeof line,
                                   "differs: %s of image %" PRIu64 " level %u (%ux%u): %" PRIu64
                                   " pixels, the first at (%u, %u)\n",
                                   kWhat[kind], image, level, width, height, count, firstX, firstY);
  Write(line, length);
  return false;
}

}  // namespace kpd3d
