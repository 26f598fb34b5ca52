/*
 * Keeps a process-wide map of crash keys behind one mutex. CefSetCrashKeyValue adds or replaces an
 * entry, or erases it when the value is empty. GetCrashKeys returns a copy taken under the lock.
 * CefCrashReportingEnabled reads an environment variable once.
 */
#include "cef_crash_util.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "crash_keys.h"

namespace cef_internal {

namespace {

std::mutex& KeysMutex() {
  // Never deleted, so it outlives static destructors run at exit.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::map<std::string, std::string>& Keys() {
  static auto* keys = new std::map<std::string, std::string>;
  return *keys;
}

}  // namespace

std::map<std::string, std::string> GetCrashKeys() {
  std::lock_guard<std::mutex> lock(KeysMutex());
  return Keys();
}

}  // namespace cef_internal

bool CefCrashReportingEnabled() {
  // Computed on the first call; later changes to the variable are not seen.
  static const bool enabled = [] {
    const char* value = getenv("QUILLON_CRASH_REPORTING");
    return value && (strcmp(value, "1") == 0 || strcmp(value, "true") == 0);
  }();
  return enabled;
}

void CefSetCrashKeyValue(const CefString& key, const CefString& value) {
  std::string name = key.ToString();
  if (name.empty())
    return;
  std::lock_guard<std::mutex> lock(cef_internal::KeysMutex());
  if (value.empty())
    cef_internal::Keys().erase(name);
  else
    cef_internal::Keys()[name] = value.ToString();
}
