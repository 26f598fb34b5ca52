// Calendar time of the engine API, in UTC.
//
// cef_time_t holds a broken-down UTC time with milliseconds; CefTime adds the
// conversions. Every function here may be called on any thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_TIME_H_
#define QUILLON_CEF_INCLUDE_CEF_TIME_H_

#include <time.h>

typedef struct _cef_time_t {
  int year;          // four digits, e.g. 2017
  int month;         // 1 (January) to 12
  int day_of_week;   // 0 (Sunday) to 6; filled in by conversions, not read
  int day_of_month;  // 1 to 31
  int hour;          // 0 to 23
  int minute;        // 0 to 59
  int second;        // 0 to 60 (leap second)
  int millisecond;   // 0 to 999
} cef_time_t;

// The conversions return 1 on success and 0 when the time is out of range or
// an argument is null. A zero cef_time_t (year 0) converts to time 0, the way
// an unset time is read.
int cef_time_to_timet(const cef_time_t* cef_time, time_t* time);
int cef_time_from_timet(time_t time, cef_time_t* cef_time);
// Seconds since the epoch with the milliseconds as fraction.
int cef_time_to_doublet(const cef_time_t* cef_time, double* time);
int cef_time_from_doublet(double time, cef_time_t* cef_time);
// The current time.
int cef_time_now(cef_time_t* cef_time);
// *delta = cef_time2 - cef_time1 in milliseconds.
int cef_time_delta(const cef_time_t* cef_time1,
                   const cef_time_t* cef_time2,
                   long long* delta);

class CefTime : public cef_time_t {
 public:
  CefTime() : cef_time_t{} {}
  CefTime(const cef_time_t& r) : cef_time_t(r) {}  // NOLINT(runtime/explicit)
  explicit CefTime(time_t r) : cef_time_t{} { SetTimeT(r); }
  explicit CefTime(double r) : cef_time_t{} { SetDoubleT(r); }

  void SetTimeT(time_t r) { cef_time_from_timet(r, this); }
  time_t GetTimeT() const {
    time_t time = 0;
    cef_time_to_timet(this, &time);
    return time;
  }
  void SetDoubleT(double r) { cef_time_from_doublet(r, this); }
  double GetDoubleT() const {
    double time = 0;
    cef_time_to_doublet(this, &time);
    return time;
  }
  // Sets this object to the current time.
  void Now() { cef_time_now(this); }
  // |other| - this, in milliseconds.
  long long Delta(const CefTime& other) const {
    long long delta = 0;
    cef_time_delta(this, &other, &delta);
    return delta;
  }
};

// The current time.
CefTime CefTimeNow();

#endif  // QUILLON_CEF_INCLUDE_CEF_TIME_H_
