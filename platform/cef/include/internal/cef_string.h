// CefString: the engine API's string, UTF-16 like the engine's own strings.
//
// Converts from and to UTF-8 (char, std::string), UTF-32 (wchar_t on Linux,
// std::wstring) and UTF-16 (char16_t, std::u16string). Ill-formed input (a
// stray UTF-8 byte, a lone surrogate) becomes U+FFFD on conversion; the From*
// functions report it by returning false.
//
// A CefString is a value: copy it freely; one object must not be written by one
// thread while another reads it.

#ifndef QUILLON_CEF_INCLUDE_INTERNAL_CEF_STRING_H_
#define QUILLON_CEF_INCLUDE_INTERNAL_CEF_STRING_H_

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CefString {
 public:
  typedef char16_t char_type;
  typedef std::u16string::size_type size_type;

  CefString() = default;
  CefString(const CefString& other) = default;
  CefString(CefString&& other) noexcept = default;
  CefString& operator=(const CefString& other) = default;
  CefString& operator=(CefString&& other) noexcept = default;

  // Implicit on purpose: API calls take CefString and are called with any of
  // these. A null pointer gives the empty string.
  CefString(const char* src);            // NOLINT(runtime/explicit): UTF-8.
  CefString(const std::string& src);     // NOLINT(runtime/explicit): UTF-8.
  CefString(const wchar_t* src);         // NOLINT(runtime/explicit): UTF-32.
  CefString(const std::wstring& src);    // NOLINT(runtime/explicit): UTF-32.
  CefString(const char16_t* src);        // NOLINT(runtime/explicit)
  CefString(const std::u16string& src);  // NOLINT(runtime/explicit)
  CefString(std::u16string&& src) noexcept;  // NOLINT(runtime/explicit)
  // |length| UTF-16 units from |src|, which may hold NULs.
  CefString(const char16_t* src, size_t length);

  // UTF-8.
  std::string ToString() const;
  // UTF-32.
  std::wstring ToWString() const;
  std::u16string ToString16() const { return str_; }
  // The stored UTF-16 text, without a copy.
  const std::u16string& str16() const { return str_; }

  operator std::string() const { return ToString(); }
  operator std::wstring() const { return ToWString(); }
  operator std::u16string() const { return str_; }

  // Replace the content; false when the input was ill-formed (the bad parts
  // became U+FFFD).
  bool FromString(const std::string& src);
  bool FromWString(const std::wstring& src);
  bool FromString16(const std::u16string& src);
  // |src| must be 7-bit ASCII; false (and the string left empty) otherwise.
  bool FromASCII(const char* src);

  bool empty() const { return str_.empty(); }
  // Length in UTF-16 units.
  size_t length() const { return str_.length(); }
  size_t size() const { return str_.size(); }
  // NUL-terminated UTF-16; valid until the string is next changed.
  const char16_t* c_str() const { return str_.c_str(); }
  void clear() { str_.clear(); }
  void swap(CefString& other) noexcept { str_.swap(other.str_); }

  // Orders by UTF-16 code unit, like std::u16string.
  int compare(const CefString& other) const { return str_.compare(other.str_); }

  friend bool operator==(const CefString& a, const CefString& b) {
    return a.str_ == b.str_;
  }
  friend bool operator!=(const CefString& a, const CefString& b) {
    return a.str_ != b.str_;
  }
  friend bool operator<(const CefString& a, const CefString& b) {
    return a.str_ < b.str_;
  }
  friend bool operator>(const CefString& a, const CefString& b) {
    return a.str_ > b.str_;
  }
  friend bool operator<=(const CefString& a, const CefString& b) {
    return a.str_ <= b.str_;
  }
  friend bool operator>=(const CefString& a, const CefString& b) {
    return a.str_ >= b.str_;
  }

 private:
  std::u16string str_;
};

// Writes the string as UTF-8.
std::ostream& operator<<(std::ostream& out, const CefString& str);

namespace std {
template <>
struct hash<CefString> {
  size_t operator()(const CefString& s) const {
    return std::hash<std::u16string>()(s.str16());
  }
};
}  // namespace std

typedef std::vector<CefString> CefStringList;
typedef std::map<CefString, CefString> CefStringMap;
typedef std::multimap<CefString, CefString> CefStringMultimap;

#endif  // QUILLON_CEF_INCLUDE_INTERNAL_CEF_STRING_H_
