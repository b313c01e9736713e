/*
 * Checks conversions between packed DOS date-times, 64-bit file times and TimeFields. It also
 * checks the leap-year rule and the comparisons between TimeFields. File-time conversions pass
 * through local time, so outside Windows a fixture sets TZ for each test and restores it
 * afterwards. The comparison tests show that weekday and yearDay play no part in ordering or
 * equality.
 */
#include "common/times.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace zub {
namespace {

// File time of a UTC moment given as seconds since 1970 plus 100 ns ticks.
constexpr FileTime FromUnix(int64_t seconds, uint32_t ticks = 0) {
  // Moves the 1970 epoch to the 1601 file-time epoch, then scales to 100 ns ticks. FromUnix(0, 1)
  // is 116444736000000001.
  return static_cast<FileTime>((seconds + 11644473600LL) * 10000000LL + ticks);
}

uint32_t Dos(uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s) {
  // Bits 25-31 hold the year minus 1980, 21-24 the month, 16-20 the day, 11-15 the hour and 5-10
  // the minute. Bits 0-4 hold seconds divided by two, so an odd second is lost.
  return (y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s / 2;
}

TEST(DosTime, FieldsComeFromTheirBits) {
  TimeFields t;
  t.weekday = 5;
  t.yearDay = 77;
  t.fraction = 123;
  // Day 1 of month 1 with every other field zero is 1980-01-01 00:00:00. The fraction is cleared
  // because a DOS time has none.
  TimeFromDos(t, 1u << 16 | 1u << 21);
  EXPECT_EQ(t.year, 1980u);
  EXPECT_EQ(t.month, 1u);
  EXPECT_EQ(t.day, 1u);
  EXPECT_EQ(t.hour, 0u);
  EXPECT_EQ(t.minute, 0u);
  EXPECT_EQ(t.second, 0u);
  EXPECT_EQ(t.fraction, 0u);
  EXPECT_EQ(t.weekday, 5u);  // left as it was
  EXPECT_EQ(t.yearDay, 77u);

  // 2107 is the largest year the 7-bit field holds, 1980 + 127.
  TimeFromDos(t, Dos(2107, 12, 31, 23, 59, 58));
  EXPECT_EQ(t.year, 2107u);
  EXPECT_EQ(t.month, 12u);
  EXPECT_EQ(t.day, 31u);
  EXPECT_EQ(t.hour, 23u);
  EXPECT_EQ(t.minute, 59u);
  EXPECT_EQ(t.second, 58u);
}

TEST(DosTime, RoundTripsEveryValidValue) {
  // Every sample has even seconds, because only those survive the two-second step of the DOS
  // format.
  const uint32_t samples[] = {Dos(1980, 1, 1, 0, 0, 0), Dos(2004, 2, 29, 12, 30, 14),
                              Dos(2038, 1, 19, 3, 14, 8), Dos(2107, 12, 31, 23, 59, 58),
                              Dos(1999, 7, 4, 17, 1, 2)};
  for (uint32_t dos : samples) {
    TimeFields t;
    TimeFromDos(t, dos);
    EXPECT_EQ(TimeToDos(t), dos);
  }
}

TEST(Calendar, LeapYears) {
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2004));
  EXPECT_FALSE(IsLeapYear(2001));
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_TRUE(IsLeapYear(2400));
}

#ifndef _WIN32
// Local time follows the TZ rules of the C library; each test fixes a zone.
class LocalTimeTest : public ::testing::Test {
 protected:
  // tzset makes the C library read TZ again; without it, local-time calls could keep using the
  // previous zone.
  void SetZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  // Saves whether TZ was set, and its value, so TearDown can restore or unset it and later tests
  // see the environment unchanged.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadZone_ = old != nullptr;
    if (hadZone_) oldZone_ = old;
  }
  void TearDown() override {
    if (hadZone_)
      setenv("TZ", oldZone_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadZone_ = false;
  std::string oldZone_;
};

TEST_F(LocalTimeTest, FileTimeToFieldsWithFractionAndDayOfYear) {
  SetZone("UTC0");
  struct Case {
    FileTime fileTime;
    uint32_t year, month, day, hour, minute, second, fraction, weekday, yearDay;
  };
  // yearDay counts from 0, so March 1 is 31 + 28 = 59 in 2001 and 60 in leap 2000. Weekday 0 is
  // Sunday, as on 2000-12-31. Each case must convert back to the exact file time, fraction
  // included.
  const Case cases[] = {
      // 2001-03-01 00:00:01.234 (a Thursday); not a leap year
      {FromUnix(983404801, 2340000), 2001, 3, 1, 0, 0, 1, 2340000, 4, 59},
      // 2000-03-01 00:00:00 (a Wednesday); leap year
      {FromUnix(951868800), 2000, 3, 1, 0, 0, 0, 0, 3, 60},
      // 1970-01-01 00:00:00.0000001 (a Thursday)
      {FromUnix(0, 1), 1970, 1, 1, 0, 0, 0, 1, 4, 0},
      // 1601-01-01, the first file time (a Monday)
      {0, 1601, 1, 1, 0, 0, 0, 0, 1, 0},
      // 2000-12-31 23:59:59.9999999, the last day of a leap year
      {FromUnix(978307199, 9999999), 2000, 12, 31, 23, 59, 59, 9999999, 0, 365},
  };
  for (const Case& c : cases) {
    TimeFields t;
    ASSERT_TRUE(TimeFromFileTime(t, c.fileTime));
    EXPECT_EQ(t.year, c.year);
    EXPECT_EQ(t.month, c.month);
    EXPECT_EQ(t.day, c.day);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.second, c.second);
    EXPECT_EQ(t.fraction, c.fraction);
    EXPECT_EQ(t.weekday, c.weekday);
    EXPECT_EQ(t.yearDay, c.yearDay);
    FileTime back;
    ASSERT_TRUE(TimeToFileTime(t, &back));
    EXPECT_EQ(back, c.fileTime);
  }
}

TEST_F(LocalTimeTest, LocalFieldsCarryTheZoneBias) {
  SetZone("XYZ-2");  // two hours east of UTC, no daylight saving
  TimeFields t;
  ASSERT_TRUE(TimeFromFileTime(t, FromUnix(983404801, 2340000)));  // 2001-03-01 00:00:01 UTC
  EXPECT_EQ(t.hour, 2u);
  EXPECT_EQ(t.second, 1u);
  EXPECT_EQ(t.fraction, 2340000u);

  TimeFields local;
  // In a zone two hours east, local 02:00:00 on 2001-03-01 is 00:00:00 UTC, which is 983404800.
  TimeFromDos(local, Dos(2001, 3, 1, 2, 0, 0));
  EXPECT_EQ(TimeToFileTimeValue(local), FromUnix(983404800));

  // Across midnight into the previous day and year.
  SetZone("XYZ+5");
  // Five hours west, 00:00 UTC on New Year's Day is 19:00 on 2000-12-31. That is yearDay 365
  // because 2000 is a leap year.
  ASSERT_TRUE(TimeFromFileTime(t, FromUnix(978307200)));  // 2001-01-01 00:00 UTC
  EXPECT_EQ(t.year, 2000u);
  EXPECT_EQ(t.day, 31u);
  EXPECT_EQ(t.hour, 19u);
  EXPECT_EQ(t.yearDay, 365u);
}

TEST_F(LocalTimeTest, InvalidDatesGiveNoFileTime) {
  SetZone("UTC0");
  // Each value breaks one field: month 0, day 0, February 29 in a non-leap year, month 13, April
  // 31, hour 24 or minute 60.
  const uint32_t invalid[] = {Dos(2001, 0, 1, 0, 0, 0),  Dos(2001, 1, 0, 0, 0, 0),
                              Dos(2001, 2, 29, 0, 0, 0), Dos(2001, 13, 1, 0, 0, 0),
                              Dos(2001, 4, 31, 0, 0, 0), Dos(2001, 1, 1, 24, 0, 0),
                              Dos(2001, 1, 1, 0, 60, 0)};
  for (uint32_t dos : invalid) {
    TimeFields t;
    TimeFromDos(t, dos);
    FileTime value = 12345;
    EXPECT_FALSE(TimeToFileTime(t, &value)) << dos;
    // On failure the output is set to 0 rather than left at its earlier 12345.
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(TimeToFileTimeValue(t), 0u);
  }
  TimeFields leap;
  TimeFromDos(leap, Dos(2004, 2, 29, 0, 0, 0));
  EXPECT_NE(TimeToFileTimeValue(leap), 0u);

  TimeFields out;
  // A file time with the top bit set does not convert, and the fields read year 0 afterwards.
  EXPECT_FALSE(TimeFromFileTime(out, 0x8000000000000000ull));
  EXPECT_EQ(out.year, 0u);
}

TEST_F(LocalTimeTest, Comparisons) {
  SetZone("UTC0");
  TimeFields unset1, unset2, early, late;
  TimeFromDos(early, Dos(2004, 6, 1, 12, 0, 0));
  TimeFromDos(late, Dos(2004, 6, 1, 12, 0, 2));
  // Cleared times count as earlier than any set time, and neither of two cleared times is later
  // than the other.
  TimeClear(unset1);
  TimeClear(unset2);

  EXPECT_TRUE(TimeIsLater(late, early));
  EXPECT_FALSE(TimeIsLater(early, late));
  EXPECT_TRUE(TimeIsLater(early, unset1));
  EXPECT_FALSE(TimeIsLater(unset1, early));
  EXPECT_FALSE(TimeIsLater(unset1, unset2));
  EXPECT_FALSE(TimeIsLater(unset2, unset1));

  // A fraction alone makes a time later.
  TimeFields refined = early;
  refined.fraction = 1;
  EXPECT_TRUE(TimeIsLater(refined, early));
  EXPECT_FALSE(TimeEquals(refined, early));

  // weekday and yearDay take no part.
  TimeFields same = early;
  same.weekday = 6;
  same.yearDay = 300;
  EXPECT_TRUE(TimeEquals(same, early));
  EXPECT_TRUE(TimeIsNotEarlier(same, early));
  EXPECT_TRUE(TimeIsNotEarlier(early, same));
  EXPECT_FALSE(TimeIsNotEarlier(early, late));
  EXPECT_TRUE(TimeIsNotEarlier(late, early));
}
#endif

}  // namespace
}  // namespace zub
