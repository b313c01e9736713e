/*
 * Converts 64-bit file-time values between UTC and local time, and between file times and calendar
 * fields, each through the matching system call. The two helpers split a value into the 32-bit
 * halves of a FILETIME and join them back. Each conversion returns false when its system call
 * fails, and the output is written only on success.
 */
#include <windows.h>

#include "platform/local_clock.h"

namespace zub {
namespace {

FILETIME ToFileTime(uint64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(value);
  ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return ft;
}

uint64_t FromFileTime(const FILETIME& ft) {
  return static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

}  // namespace

bool PlatformFileTimeToLocal(uint64_t utc, uint64_t* local) {
  FILETIME in = ToFileTime(utc), out;
  if (!FileTimeToLocalFileTime(&in, &out)) return false;
  *local = FromFileTime(out);
  return true;
}

bool PlatformLocalToFileTime(uint64_t local, uint64_t* utc) {
  FILETIME in = ToFileTime(local), out;
  if (!LocalFileTimeToFileTime(&in, &out)) return false;
  *utc = FromFileTime(out);
  return true;
}

bool PlatformFileTimeToCalendar(uint64_t fileTime, CalendarTime* out) {
  FILETIME in = ToFileTime(fileTime);
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&in, &st)) return false;
  out->year = st.wYear;
  out->month = st.wMonth;
  out->dayOfWeek = st.wDayOfWeek;
  out->day = st.wDay;
  out->hour = st.wHour;
  out->minute = st.wMinute;
  out->second = st.wSecond;
  out->milliseconds = st.wMilliseconds;
  return true;
}

bool PlatformCalendarToFileTime(const CalendarTime& in, uint64_t* fileTime) {
  SYSTEMTIME st;
  st.wYear = in.year;
  st.wMonth = in.month;
  // The system ignores the weekday here; it is set only so the structure is fully filled. Fields
  // out of range, such as month 13, make SystemTimeToFileTime fail.
  st.wDayOfWeek = 0;
  st.wDay = in.day;
  st.wHour = in.hour;
  st.wMinute = in.minute;
  st.wSecond = in.second;
  st.wMilliseconds = in.milliseconds;
  FILETIME out;
  if (!SystemTimeToFileTime(&st, &out)) return false;
  *fileTime = FromFileTime(out);
  return true;
}

}  // namespace zub
