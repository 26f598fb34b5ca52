// Unicode conversions between UTF-8, UTF-16 and UTF-32. Ill-formed input
// becomes U+FFFD (one per maximal ill-formed subsequence for UTF-8, one per
// lone surrogate for UTF-16); each function returns false when that happened.

#ifndef QUILLON_CEF_ENGINE_STRING_CONVERSIONS_H_
#define QUILLON_CEF_ENGINE_STRING_CONVERSIONS_H_

#include <cstddef>
#include <string>

namespace cef_internal {

bool Utf8ToUtf16(const char* src, size_t length, std::u16string* out);
bool Utf16ToUtf8(const char16_t* src, size_t length, std::string* out);
bool Utf32ToUtf16(const wchar_t* src, size_t length, std::u16string* out);
bool Utf16ToUtf32(const char16_t* src, size_t length, std::wstring* out);

// True when |src| is well-formed UTF-8.
bool IsUtf8(const char* src, size_t length);

// ASCII-only lower-casing; other characters are left as they are.
std::u16string AsciiLower(const std::u16string& text);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_STRING_CONVERSIONS_H_
