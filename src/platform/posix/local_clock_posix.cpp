// Local time from the C library's time-zone rules; the calendar arithmetic of
// file times is done here (proleptic Gregorian calendar, as the file times use).
#include <ctime>

#include "platform/local_clock.h"

namespace zub {
namespace {

// File times count 100-nanosecond ticks, so a second is 10,000,000 ticks and a day
// 864,000,000,000.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

// Days since 1970-01-01 of a civil date (era-based, valid for all years used here).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and February's
  // leap day ends the year. Example: 2000-03-01 gives era 5, yoe 0 and doy 0, so 5 * 146097 -
  // 719468 = 11017 days.
  y -= m <= 2;
  // Rounds negative years down to their 400-year era of 146097 days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  // Inverts DaysFromCivil; adding 719468 makes day 0 the first March of year 0, since
  // DaysFromCivil(1970, 1, 1) works out to 719468 - 719468.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Removes the era's leap days before dividing, so the last day of a leap year still falls in
  // that year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March (0) to February (11).
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(unsigned y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// Local time minus UTC, in ticks, as in force now.
int64_t BiasNow() {
  // tzset loads the current time-zone rules; reading the local clock as if it were UTC and
  // subtracting now gives the offset, e.g. UTC+2 yields 7200 s.
  tzset();
  time_t now = time(nullptr);
  struct tm local;
  // Without a local time, the bias is zero and times pass unchanged.
  if (localtime_r(&now, &local) == nullptr) return 0;
  int64_t localSeconds =
      DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                    static_cast<unsigned>(local.tm_mday)) *
          86400 +
      local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return (localSeconds - static_cast<int64_t>(now)) * kTicksPerSecond;
}

// Adds a signed bias, failing outside the range of file times (0 .. 2^63 - 1).
bool AddBias(uint64_t value, int64_t bias, uint64_t* out) {
  // Values above INT64_MAX are refused before the signed cast.
  if (value > static_cast<uint64_t>(INT64_MAX)) return false;
  int64_t v = static_cast<int64_t>(value);
  // Checks the sum against 0 and INT64_MAX without computing it, so it cannot wrap.
  if (bias < 0 ? v < -bias : v > INT64_MAX - bias) return false;
  *out = static_cast<uint64_t>(v + bias);
  return true;
}

}  // namespace

bool PlatformFileTimeToLocal(uint64_t utc, uint64_t* local) {
  return AddBias(utc, BiasNow(), local);
}

bool PlatformLocalToFileTime(uint64_t local, uint64_t* utc) {
  return AddBias(local, -BiasNow(), utc);
}

bool PlatformFileTimeToCalendar(uint64_t fileTime, CalendarTime* out) {
  if (fileTime > static_cast<uint64_t>(INT64_MAX)) return false;
  // Whole days since 1601-01-01, moved to the 1970 epoch below.
  int64_t days = static_cast<int64_t>(fileTime / kTicksPerDay);
  uint64_t rest = fileTime % kTicksPerDay;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days - kDays1601To1970, &year, &month, &day);
  out->year = static_cast<uint16_t>(year);
  out->month = static_cast<uint16_t>(month);
  out->day = static_cast<uint16_t>(day);
  // Day 0 gives 1, Monday, so Sunday is 0.
  out->dayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  uint64_t seconds = rest / kTicksPerSecond;
  out->hour = static_cast<uint16_t>(seconds / 3600);
  out->minute = static_cast<uint16_t>(seconds / 60 % 60);
  out->second = static_cast<uint16_t>(seconds % 60);
  // A millisecond is 10,000 ticks.
  out->milliseconds = static_cast<uint16_t>(rest % kTicksPerSecond / 10000);
  return true;
}

bool PlatformCalendarToFileTime(const CalendarTime& in, uint64_t* fileTime) {
  static const unsigned kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years before 1601 would give negative file times.
  if (in.year < 1601 || in.year > 30827 || in.month < 1 || in.month > 12 || in.day < 1)
    return false;
  // February gets 29 days in leap years: 2000 yes, 1900 no.
  unsigned monthDays = kMonthDays[in.month - 1] + (in.month == 2 && IsLeap(in.year) ? 1 : 0);
  if (in.day > monthDays || in.hour > 23 || in.minute > 59 || in.second > 59 ||
      in.milliseconds > 999)
    return false;
  int64_t days = DaysFromCivil(in.year, in.month, in.day) + kDays1601To1970;
  int64_t seconds = days * 86400 + in.hour * 3600 + in.minute * 60 + in.second;
  *fileTime = static_cast<uint64_t>(seconds * kTicksPerSecond + in.milliseconds * 10000);
  return true;
}

}  // namespace zub
