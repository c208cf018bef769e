// Bounded appending of CP932 (Shift_JIS) text.
#pragma once

#include <cstddef>

// Appends at most n bytes of source to the terminated text in destination
// (size bytes in all), never splitting a double-byte character (one that
// would be cut by n, or whose trail byte is missing, is left out) and never
// writing past size. Returns 0 on success; EINVAL for a null argument or a
// destination that is not terminated within size; ERANGE, with the
// destination unchanged, when the result would not fit.
int AppendMbcs(char* destination, size_t size, const char* source, size_t n);
