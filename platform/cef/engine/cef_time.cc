/*
 * Converts between the cef_time_t calendar fields (read as UTC) and time_t or fractional double
 * seconds, using timegm and gmtime_r. An all-zero struct stands for time 0. The public functions
 * return 1 on success and 0 on a null pointer or a value that cannot be converted.
 */
#include "cef_time.h"

#include <math.h>
#include <sys/time.h>

namespace {

// day_of_week is not checked, so only the date and time fields decide whether a time is unset.
bool IsZero(const cef_time_t& t) {
  return t.year == 0 && t.month == 0 && t.day_of_month == 0 && t.hour == 0 &&
         t.minute == 0 && t.second == 0 && t.millisecond == 0;
}

// Only ranges are checked. For example, day 31 passes for any month, and timegm then normalizes it
// (February 31 rolls into March). Year is unchecked, and second 60 is allowed. Milliseconds are
// left to the callers.
bool ToTm(const cef_time_t& t, struct tm* out) {
  if (t.month < 1 || t.month > 12 || t.day_of_month < 1 ||
      t.day_of_month > 31 || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 60 || t.millisecond < 0 ||
      t.millisecond > 999) {
    return false;
  }
  *out = {};
  out->tm_year = t.year - 1900;
  out->tm_mon = t.month - 1;
  out->tm_mday = t.day_of_month;
  out->tm_hour = t.hour;
  out->tm_min = t.minute;
  out->tm_sec = t.second;
  return true;
}

bool FromSeconds(time_t seconds, int millisecond, cef_time_t* out) {
  struct tm tm;
  // gmtime_r fails when the seconds cannot be represented as a calendar date.
  if (!gmtime_r(&seconds, &tm))
    return false;
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day_of_week = tm.tm_wday;
  out->day_of_month = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
  out->millisecond = millisecond;
  return true;
}

}  // namespace

int cef_time_to_timet(const cef_time_t* cef_time, time_t* time) {
  if (!cef_time || !time)
    return 0;
  // Handled before ToTm, which would reject month 0.
  if (IsZero(*cef_time)) {
    *time = 0;
    return 1;
  }
  struct tm tm;
  if (!ToTm(*cef_time, &tm))
    return 0;
  *time = timegm(&tm);
  return 1;
}

int cef_time_from_timet(time_t time, cef_time_t* cef_time) {
  if (!cef_time)
    return 0;
  return FromSeconds(time, 0, cef_time) ? 1 : 0;
}

int cef_time_to_doublet(const cef_time_t* cef_time, double* time) {
  if (!cef_time || !time)
    return 0;
  time_t seconds = 0;
  if (!cef_time_to_timet(cef_time, &seconds))
    return 0;
  *time = static_cast<double>(seconds) + cef_time->millisecond / 1000.0;
  return 1;
}

int cef_time_from_doublet(double time, cef_time_t* cef_time) {
  if (!cef_time || !isfinite(time))
    return 0;
  // floor moves negative times down: -1.25 gives seconds -2 and a fraction of 0.75, so 750 ms.
  double seconds = floor(time);
  int millisecond = static_cast<int>(llround((time - seconds) * 1000.0));
  // For 99.9996, the fraction times 1000 is 999.6, which rounds to 1000. This becomes second 100
  // with 0 ms.
  if (millisecond == 1000) {
    seconds += 1;
    millisecond = 0;
  }
  return FromSeconds(static_cast<time_t>(seconds), millisecond, cef_time) ? 1
                                                                          : 0;
}

int cef_time_now(cef_time_t* cef_time) {
  if (!cef_time)
    return 0;
  struct timeval now;
  gettimeofday(&now, nullptr);
  // Microseconds are truncated to whole milliseconds.
  return FromSeconds(now.tv_sec, static_cast<int>(now.tv_usec / 1000), cef_time)
             ? 1
             : 0;
}

// The delta is in milliseconds from time1 to time2. For example, 1000.5 to 1062.25 gives
// (1062-1000)*1000 + (250-500) = 61750.
int cef_time_delta(const cef_time_t* cef_time1,
                   const cef_time_t* cef_time2,
                   long long* delta) {
  if (!cef_time1 || !cef_time2 || !delta)
    return 0;
  time_t t1 = 0, t2 = 0;
  if (!cef_time_to_timet(cef_time1, &t1) || !cef_time_to_timet(cef_time2, &t2))
    return 0;
  *delta = (static_cast<long long>(t2) - t1) * 1000 +
           (cef_time2->millisecond - cef_time1->millisecond);
  return 1;
}

CefTime CefTimeNow() {
  CefTime now;
  now.Now();
  return now;
}
