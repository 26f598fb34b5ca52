// String resources registered by the program (QUILLON_STRING_RESOURCE).

#include <cstdio>
#include <cwchar>
#include <mutex>
#include <unordered_map>

#include "windows.h"

namespace win32 {
namespace {

// The map stores the caller's pointers, not copies, so each registered text must stay alive for as
// long as lookups can happen.
struct StringTable {
  std::mutex mutex;
  std::unordered_map<UINT, LPCWSTR> strings;
};

// Built on first use: registrations run during static initialisation, in
// whatever order the linker gives the files.
StringTable& Strings() {
  static StringTable* table = new StringTable;
  return *table;
}

LPCWSTR FindString(UINT id) {
  StringTable& table = Strings();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.strings.find(id);
  return it == table.strings.end() ? nullptr : it->second;
}

}  // namespace

bool RegisterStringResource(UINT id, LPCWSTR text) {
  if (!text)
    return false;
  StringTable& table = Strings();
  std::lock_guard<std::mutex> lock(table.mutex);
  // emplace leaves an existing entry untouched, so a repeated id returns false and the first text
  // stays.
  if (!table.strings.emplace(id, text).second) {
    std::fprintf(stderr, "resources: string %u is defined twice; the first text is kept\n", id);
    return false;
  }
  return true;
}

}  // namespace win32

int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max) {
  if (!buffer || max < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LPCWSTR text = win32::FindString(id);
  if (!text) {
    if (max > 0)
      buffer[0] = L'\0';
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  size_t length = std::wcslen(text);
  // With max 0 the buffer receives a pointer to the registered text itself rather than a copy, and
  // the full length is returned.
  if (max == 0) {
    *reinterpret_cast<LPCWSTR*>(buffer) = text;
    return static_cast<int>(length);
  }
  // Example: a 10-character text with max 4 copies 3 characters plus the terminator and returns 3;
  // a 3-character text with max 4 copies all of it.
  size_t copied = length < static_cast<size_t>(max) ? length : static_cast<size_t>(max) - 1;
  std::wmemcpy(buffer, text, copied);
  buffer[copied] = L'\0';
  return static_cast<int>(copied);
}
