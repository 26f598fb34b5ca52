// Unicode conversions between UTF-8, UTF-16 and UTF-32 for the engine: the
// Windows layer's (win32/text.h) under the engine's names. Ill-formed input
// becomes U+FFFD (one per maximal ill-formed subsequence for UTF-8, one per
// lone surrogate for UTF-16); each function returns false when that happened.

#ifndef QUILLON_CEF_ENGINE_STRING_CONVERSIONS_H_
#define QUILLON_CEF_ENGINE_STRING_CONVERSIONS_H_

#include <cstddef>
#include <string>

#include "win32/text.h"

namespace cef_internal {

inline bool Utf8ToUtf16(const char* src, size_t length, std::u16string* out) {
  return win32::Utf8ToUtf16(src, length, out);
}
inline bool Utf16ToUtf8(const char16_t* src, size_t length, std::string* out) {
  return win32::Utf16ToUtf8(src, length, out);
}
inline bool Utf32ToUtf16(const wchar_t* src,
                         size_t length,
                         std::u16string* out) {
  return win32::WideToUtf16(src, length, out);
}
inline bool Utf16ToUtf32(const char16_t* src,
                         size_t length,
                         std::wstring* out) {
  return win32::Utf16ToWide(src, length, out);
}

// True when |src| is well-formed UTF-8.
inline bool IsUtf8(const char* src, size_t length) {
  return win32::IsUtf8(src, length);
}

// ASCII-only lower-casing; other characters are left as they are.
std::u16string AsciiLower(const std::u16string& text);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_STRING_CONVERSIONS_H_
