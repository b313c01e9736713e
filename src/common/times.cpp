/*
 * Converts between broken-down local times, UTC file times and packed MS-DOS date-times through
 * the platform clock, with year 0 as the unset mark. Comparisons go through file times, so unset
 * or invalid times order as 0.
 */
#include "common/times.h"

#include "platform/local_clock.h"

namespace zub {
namespace {

// Lengths for a non-leap year; TimeFromFileTime adds February 29 itself.
constexpr uint32_t kDaysPerMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

bool IsLeapYear(uint32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

void TimeClear(TimeFields& t) {
  t.year = 0;
}

bool TimeFromFileTime(TimeFields& t, FileTime fileTime) {
  uint64_t local;
  CalendarTime st;
  if (!PlatformFileTimeToLocal(fileTime, &local) || !PlatformFileTimeToCalendar(local, &st)) {
    t.year = 0;
    return false;
  }
  t.year = st.year;
  t.month = st.month;
  t.day = st.day;
  t.hour = st.hour;
  t.minute = st.minute;
  t.second = st.second;
  t.weekday = st.dayOfWeek;
  // Example: 1 March 2024 gives 0 + 31 + 29 = 60, where the 29th February day comes from the leap
  // check below. The m <= 12 bound keeps the table read in range.
  uint32_t yearDay = t.day - 1;
  for (uint32_t m = 1; m < t.month && m <= 12; m++) yearDay += kDaysPerMonth[m - 1];
  if (t.month > 2 && IsLeapYear(t.year)) yearDay++;
  t.yearDay = yearDay;
  // The fraction is what the whole second leaves over: milliseconds and finer ticks.
  st.milliseconds = 0;
  uint64_t whole = 0;
  PlatformCalendarToFileTime(st, &whole);
  // The low 32 bits suffice because the leftover is under one second (below 10,000,000 ticks), and
  // unsigned wrap-around still yields the true difference.
  t.fraction = static_cast<uint32_t>(local) - static_cast<uint32_t>(whole);
  return true;
}

bool TimeToFileTime(const TimeFields& t, FileTime* out) {
  *out = 0;
  // Fields too large for the calendar record are as invalid as a month of 13.
  if (t.year > 0xFFFF || t.month > 0xFFFF || t.day > 0xFFFF || t.hour > 0xFFFF ||
      t.minute > 0xFFFF || t.second > 0xFFFF)
    return false;
  CalendarTime st;
  st.year = static_cast<uint16_t>(t.year);
  st.month = static_cast<uint16_t>(t.month);
  st.dayOfWeek = 0;
  st.day = static_cast<uint16_t>(t.day);
  st.hour = static_cast<uint16_t>(t.hour);
  st.minute = static_cast<uint16_t>(t.minute);
  st.second = static_cast<uint16_t>(t.second);
  st.milliseconds = 0;
  uint64_t local;
  if (!PlatformCalendarToFileTime(st, &local)) return false;
  // The fraction is added in local time, before the zone conversion, matching where
  // TimeFromFileTime measured it.
  local += t.fraction;
  uint64_t utc;
  if (!PlatformLocalToFileTime(local, &utc)) return false;
  *out = utc;
  return true;
}

FileTime TimeToFileTimeValue(const TimeFields& t) {
  // An unset time gives 0 without a platform call. On any other failure, TimeToFileTime has
  // already left value at 0.
  if (t.year == 0) return 0;
  FileTime value;
  TimeToFileTime(t, &value);
  return value;
}

bool TimeEquals(const TimeFields& a, const TimeFields& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.fraction == b.fraction;
}

bool TimeIsLater(const TimeFields& a, const TimeFields& b) {
  return static_cast<int64_t>(TimeToFileTimeValue(a)) >
         static_cast<int64_t>(TimeToFileTimeValue(b));
}

bool TimeIsNotEarlier(const TimeFields& a, const TimeFields& b) {
  return TimeIsLater(a, b) || TimeEquals(a, b);
}

uint32_t TimeToDos(const TimeFields& t) {
  // Example: 2020-06-15 10:30:44 packs second 22, minute 30, hour 10, day 15, month 6 and year 40
  // into their bit fields.
  return t.second / 2 | t.minute << 5 | t.hour << 11 | t.day << 16 | t.month << 21 |
         (t.year - 1980) << 25;
}

void TimeFromDos(TimeFields& t, uint32_t dos) {
  // Seconds have a two-second resolution, so an odd second packed by TimeToDos comes back one
  // lower.
  t.second = (dos & 0x1F) * 2;
  t.minute = (dos >> 5) & 0x3F;
  t.hour = (dos >> 11) & 0x1F;
  t.day = (dos >> 16) & 0x1F;
  t.month = (dos >> 21) & 0x0F;
  t.year = (dos >> 25) + 1980;
  t.fraction = 0;
}

}  // namespace zub
