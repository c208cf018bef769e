/*
 * Steps through the source by whole characters to find how many bytes may be taken, then checks
 * the room left and copies.
 */
#include "Lib/app/MbcsText.h"

#include <cerrno>
#include <cstring>

#include "win32/Win32Text.h"

int AppendMbcs(char* destination, size_t size, const char* source, size_t n) {
  if (destination == nullptr || size == 0 || source == nullptr) return EINVAL;
  const void* end = std::memchr(destination, '\0', size);
  if (end == nullptr) return EINVAL;
  const size_t used = static_cast<size_t>(static_cast<const char*>(end) - destination);

  size_t take = 0;
  while (take < n && source[take] != '\0') {
    if (IsDBCSLeadByte(static_cast<unsigned char>(source[take]))) {
      if (take + 2 > n || source[take + 1] == '\0') break;
      take += 2;
    } else {
      take += 1;
    }
  }
  // The terminator needs a byte as well: with size 8 and 5 bytes used, 3 are left and take may be
  // at most 2.
  if (take >= size - used) return ERANGE;
  std::memcpy(destination + used, source, take);
  destination[used + take] = '\0';
  return 0;
}
