// The crash keys set with CefSetCrashKeyValue.

#ifndef QUILLON_CEF_ENGINE_CRASH_KEYS_H_
#define QUILLON_CEF_ENGINE_CRASH_KEYS_H_

#include <map>
#include <string>

namespace cef_internal {

// A copy of the keys and values set so far. Any thread.
std::map<std::string, std::string> GetCrashKeys();

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_CRASH_KEYS_H_
