// Crash reporting: whether it is on, and the keys attached to crash reports.
// Any thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_CRASH_UTIL_H_
#define QUILLON_CEF_INCLUDE_CEF_CRASH_UTIL_H_

#include "cef_base.h"

// True only when crash reporting is configured. There is no crash reporter
// in this engine, so that takes the environment setting
// QUILLON_CRASH_REPORTING=1 (read once).
bool CefCrashReportingEnabled();

// Sets the value of crash key |key| for this process; an empty value removes
// it. Keys are kept in the process (cef_internal::GetCrashKeys()).
void CefSetCrashKeyValue(const CefString& key, const CefString& value);

#endif  // QUILLON_CEF_INCLUDE_CEF_CRASH_UTIL_H_
