/*
 * CefString always keeps its text as UTF-16 in str_. Constructors and the From methods convert
 * from UTF-8 (char) or wide strings, which are treated as UTF-32. ToString and ToWString convert
 * back through the same cef_internal helpers, and streaming writes UTF-8. A null pointer gives an
 * empty string rather than an error.
 */
#include "internal/cef_string.h"

#include <cwchar>
#include <ostream>

#include "string_conversions.h"

CefString::CefString(const char* src) {
  if (src)
    cef_internal::Utf8ToUtf16(src, std::char_traits<char>::length(src), &str_);
}

CefString::CefString(const std::string& src) {
  cef_internal::Utf8ToUtf16(src.data(), src.size(), &str_);
}

CefString::CefString(const wchar_t* src) {
  if (src)
    cef_internal::Utf32ToUtf16(src, std::wcslen(src), &str_);
}

CefString::CefString(const std::wstring& src) {
  cef_internal::Utf32ToUtf16(src.data(), src.size(), &str_);
}

// UTF-16 input is stored unchanged. Lone surrogates stay in str_ and are only replaced when
// ToString or ToWString converts them.
CefString::CefString(const char16_t* src) {
  if (src)
    str_.assign(src);
}

CefString::CefString(const std::u16string& src) : str_(src) {}

CefString::CefString(std::u16string&& src) noexcept : str_(std::move(src)) {}

// Copies exactly length units, so embedded NULs are kept.
CefString::CefString(const char16_t* src, size_t length) {
  if (src)
    str_.assign(src, length);
}

std::string CefString::ToString() const {
  std::string out;
  cef_internal::Utf16ToUtf8(str_.data(), str_.size(), &out);
  return out;
}

std::wstring CefString::ToWString() const {
  std::wstring out;
  cef_internal::Utf16ToUtf32(str_.data(), str_.size(), &out);
  return out;
}

// Returns the converter's result. The tests show it is false for ill-formed UTF-8 while str_ still
// receives the text with replacement characters.
bool CefString::FromString(const std::string& src) {
  return cef_internal::Utf8ToUtf16(src.data(), src.size(), &str_);
}

bool CefString::FromWString(const std::wstring& src) {
  return cef_internal::Utf32ToUtf16(src.data(), src.size(), &str_);
}

bool CefString::FromString16(const std::u16string& src) {
  str_ = src;
  return true;
}

// Clears first, so both a null pointer (which returns true) and a rejected string leave the text
// empty. Any byte at or above 0x80 fails the whole call, not just that byte.
bool CefString::FromASCII(const char* src) {
  str_.clear();
  if (!src)
    return true;
  for (const char* p = src; *p; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) {
      str_.clear();
      return false;
    }
    str_.push_back(static_cast<char16_t>(*p));
  }
  return true;
}

std::ostream& operator<<(std::ostream& out, const CefString& str) {
  return out << str.ToString();
}
