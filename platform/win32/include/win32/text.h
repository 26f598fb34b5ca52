// Conversions between the program's wide strings (wchar_t, UTF-32 here),
// UTF-16 wire text and UTF-8; the one implementation the layer, its tools
// and the engine share.
//
// Ill-formed input becomes U+FFFD: one per maximal ill-formed subsequence of
// UTF-8 (a lead byte with as many continuation bytes as fit, an overlong
// form, an encoded surrogate or a code point past U+10FFFF), one per lone
// surrogate of UTF-16, one per wide character outside Unicode. Embedded NULs
// are characters like any other. The pointer forms return false when they
// replaced something. Any thread.
#pragma once

#include <cstddef>
#include <string>

namespace win32 {

std::string WideToUtf8(const std::wstring& wide);
std::wstring Utf8ToWide(const std::string& utf8);
std::u16string WideToUtf16(const std::wstring& wide);
std::wstring Utf16ToWide(const std::u16string& utf16);
std::u16string Utf8ToUtf16(const std::string& utf8);
std::string Utf16ToUtf8(const std::u16string& utf16);

// |out| is replaced by the conversion of |length| units at |src|.
bool Utf8ToUtf16(const char* src, size_t length, std::u16string* out);
bool Utf16ToUtf8(const char16_t* src, size_t length, std::string* out);
bool WideToUtf16(const wchar_t* src, size_t length, std::u16string* out);
bool Utf16ToWide(const char16_t* src, size_t length, std::wstring* out);
bool Utf8ToWide(const char* src, size_t length, std::wstring* out);
bool WideToUtf8(const wchar_t* src, size_t length, std::string* out);

// True when |src| is well-formed UTF-8.
bool IsUtf8(const char* src, size_t length);

}  // namespace win32
