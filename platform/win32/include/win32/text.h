// Conversions between the program's wide strings (wchar_t, UTF-32 here),
// UTF-16 wire text and UTF-8; shared with the layer's tools.
#pragma once

#include <string>

namespace win32 {

std::string WideToUtf8(const std::wstring& wide);
std::wstring Utf8ToWide(const std::string& utf8);
std::u16string WideToUtf16(const std::wstring& wide);
std::wstring Utf16ToWide(const std::u16string& utf16);
std::u16string Utf8ToUtf16(const std::string& utf8);
std::string Utf16ToUtf8(const std::u16string& utf16);

}  // namespace win32
