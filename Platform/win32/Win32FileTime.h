// Conversions between calendar times (SYSTEMTIME) and file times (FILETIME,
// 100-nanosecond ticks since 1601-01-01 00:00). No time zone is applied: a
// local calendar time converts to a local file time.
#pragma once

#include "win32/Win32Types.h"

// Fails (FALSE, ERROR_INVALID_PARAMETER) for a null argument or a field out of
// range: year 1601..30827, month 1..12, a day the month has, hour 0..23,
// minute and second 0..59, milliseconds 0..999. The day of the week is ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// Fails (FALSE, ERROR_INVALID_PARAMETER) for a null argument or a time at or
// above 2^63 ticks. Fills every field, the day of the week included.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
