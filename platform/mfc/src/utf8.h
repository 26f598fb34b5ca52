// UTF-8 conversions for the framework's narrow strings. Malformed input
// becomes U+FFFD; nothing depends on the process locale.
#pragma once

#include <cstddef>
#include <string>

namespace afx_internal {

std::wstring Utf8ToWide(const char* text, size_t length);
std::string WideToUtf8(const wchar_t* text, size_t length);
// Appends one code point as UTF-8 (U+FFFD for invalid ones).
void AppendUtf8(std::string* out, char32_t code_point);

}  // namespace afx_internal
