/*
 * Converts between calendar fields and 64-bit tick counts by splitting a time into whole days and
 * the milliseconds within the day. Both directions share one civil-date arithmetic, in which a
 * year starts in March so that the leap day comes last and month lengths follow a single formula.
 * Nothing is kept between calls; a refused input only sets the last error and leaves the output
 * untouched.
 */
#include "win32/Win32FileTime.h"

#include "win32/Win32Error.h"

namespace {

constexpr ULONGLONG kTicksPerMillisecond = 10000;
constexpr ULONGLONG kMillisecondsPerDay = 86400000;

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1601-01-01 to the civil date (proleptic Gregorian), and back.
LONGLONG DaysSince1601(LONGLONG year, unsigned month, unsigned day) {
  // January and February belong to the year before: 1601-01-01 is computed in year 1600.
  year -= month <= 2;
  const LONGLONG era = (year >= 0 ? year : year - 399) / 400;
  const LONGLONG yearOfEra = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: April gives 155
  // / 5 = 31.
  const LONGLONG dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const LONGLONG dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 1601-01-01 has era 4 and dayOfEra 306: 584388 + 306 - 719468 + 134774 = 0.
  return era * 146097 + dayOfEra - 719468 + 134774;  // 1970-01-01 is day 134774
}

void CivilFromDays(LONGLONG days, LONGLONG* year, unsigned* month, unsigned* day) {
  const LONGLONG z = days - 134774 + 719468;
  const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
  const LONGLONG dayOfEra = z - era * 146097;
  // The corrections remove leap days before dividing by 365. The last one matters on day 146096
  // alone: 145999 / 365 stays 399, where 146000 would give year 400.
  const LONGLONG yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const LONGLONG dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const LONGLONG mp = (5 * dayOfYear + 2) / 153;
  *day = static_cast<unsigned>(dayOfYear - (153 * mp + 2) / 5 + 1);
  *month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  *year = yearOfEra + era * 400 + (*month <= 2);
}

BOOL Refuse() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

BOOL SystemTimeToFileTime(const SYSTEMTIME* in, FILETIME* out) {
  if (in == nullptr || out == nullptr) return Refuse();
  // The month is tested before the day because DaysInMonth indexes its table with it.
  if (in->wYear < 1601 || in->wYear > 30827 || in->wMonth < 1 || in->wMonth > 12 || in->wDay < 1 ||
      in->wDay > DaysInMonth(in->wYear, in->wMonth) || in->wHour > 23 || in->wMinute > 59 ||
      in->wSecond > 59 || in->wMilliseconds > 999) {
    return Refuse();
  }
  const LONGLONG days = DaysSince1601(in->wYear, in->wMonth, in->wDay);
  const ULONGLONG ms = static_cast<ULONGLONG>(days) * kMillisecondsPerDay + in->wHour * 3600000ull +
                       in->wMinute * 60000ull + in->wSecond * 1000ull + in->wMilliseconds;
  const ULONGLONG ticks = ms * kTicksPerMillisecond;
  out->dwLowDateTime = static_cast<DWORD>(ticks);
  out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* in, SYSTEMTIME* out) {
  if (in == nullptr || out == nullptr) return Refuse();
  const ULONGLONG ticks = static_cast<ULONGLONG>(in->dwHighDateTime) << 32 | in->dwLowDateTime;
  if (ticks >= 0x8000000000000000ull) return Refuse();
  // Ticks below a millisecond are dropped: 19999 ticks become 1 ms.
  const ULONGLONG ms = ticks / kTicksPerMillisecond;
  const LONGLONG days = static_cast<LONGLONG>(ms / kMillisecondsPerDay);
  ULONGLONG rest = ms % kMillisecondsPerDay;
  LONGLONG year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, &year, &month, &day);
  out->wYear = static_cast<WORD>(year);
  out->wMonth = static_cast<WORD>(month);
  out->wDay = static_cast<WORD>(day);
  out->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  out->wHour = static_cast<WORD>(rest / 3600000);
  rest %= 3600000;
  out->wMinute = static_cast<WORD>(rest / 60000);
  rest %= 60000;
  out->wSecond = static_cast<WORD>(rest / 1000);
  out->wMilliseconds = static_cast<WORD>(rest % 1000);
  return TRUE;
}
