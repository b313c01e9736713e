// Local/UTC and calendar conversions of file times (100-nanosecond intervals
// since 1601-01-01 00:00 UTC). Local file times use the time-zone bias in
// force now, not the one in force at the date converted, so the two
// directions are exact inverses.
#pragma once

#include <cstdint>

namespace zub {

// A calendar date and time with milliseconds, as the system breaks file
// times down.
struct CalendarTime {
  uint16_t year;
  uint16_t month;      // 1..12
  uint16_t dayOfWeek;  // 0 = Sunday
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

bool PlatformFileTimeToLocal(uint64_t utc, uint64_t* local);
bool PlatformLocalToFileTime(uint64_t local, uint64_t* utc);
// Fails for file times of 2^63 and above.
bool PlatformFileTimeToCalendar(uint64_t fileTime, CalendarTime* out);
// Fails when the fields do not form a valid date and time (years 1601..30827).
// dayOfWeek is ignored.
bool PlatformCalendarToFileTime(const CalendarTime& in, uint64_t* fileTime);

}  // namespace zub
