// The one time representation between the archive's MS-DOS local times and
// the file system's UTC file times: a broken-down local time with a fraction
// of a second in 100-nanosecond units. A year of 0 means the time is unset.
#pragma once

#include <cstdint>

namespace zub {

struct TimeFields {
  uint32_t year = 0;   // full year; 0 = unset
  uint32_t month = 0;  // 1..12
  uint32_t day = 0;    // 1..31
  uint32_t hour = 0;
  uint32_t minute = 0;
  uint32_t second = 0;
  uint32_t fraction = 0;  // 100 ns units, 0..9,999,999
  uint32_t weekday = 0;   // 0 = Sunday; only set by TimeFromFileTime
  uint32_t yearDay = 0;   // from 0; only set by TimeFromFileTime
};

// File times count 100-nanosecond intervals since 1601-01-01 00:00 UTC.
using FileTime = uint64_t;

// Marks the time unset; the other fields are left as they are.
void TimeClear(TimeFields& t);
// UTC file time to local fields, all nine set. Returns false (and leaves the
// time unset) for a file time the calendar cannot express.
bool TimeFromFileTime(TimeFields& t, FileTime fileTime);
// Local fields to a UTC file time. Returns false, with *out set to 0, when the
// fields do not form a valid calendar date (an unset time included).
bool TimeToFileTime(const TimeFields& t, FileTime* out);
// The UTC file time, or 0 when the time is unset or not a valid date.
FileTime TimeToFileTimeValue(const TimeFields& t);

// Year, month, day, hour, minute, second and fraction all equal.
bool TimeEquals(const TimeFields& a, const TimeFields& b);
// a's file time is later than b's (unset and invalid times count as 0).
bool TimeIsLater(const TimeFields& a, const TimeFields& b);
bool TimeIsNotEarlier(const TimeFields& a, const TimeFields& b);

// MS-DOS date and time: bits 0..4 second / 2, 5..10 minute, 11..15 hour,
// 16..20 day, 21..24 month, 25..31 year - 1980. Fields are not checked.
uint32_t TimeToDos(const TimeFields& t);
// Sets the date, the time and a zero fraction; weekday and yearDay are kept.
void TimeFromDos(TimeFields& t, uint32_t dos);

bool IsLeapYear(uint32_t year);

}  // namespace zub
