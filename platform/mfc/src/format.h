// printf-style formatting with the Windows rules (see CStringT in afxwin.h):
// %s, %c take the format's own width, %S, %C the other one, %hs/%hc narrow,
// %ls/%lc/%ws/%wc wide; %l is 32 bits, %ll and %I64 64 bits, %I, %z, %t
// pointer size; %p is zero-padded upper-case hex; %n writes nothing.
#pragma once

#include <cstdarg>
#include <string>

namespace afx_internal {

template <typename T>
void AppendFormatted(std::basic_string<T>* out, const T* format, va_list args);

extern template void AppendFormatted<wchar_t>(std::wstring*,
                                              const wchar_t*,
                                              va_list);
extern template void AppendFormatted<char>(std::string*, const char*, va_list);

}  // namespace afx_internal
