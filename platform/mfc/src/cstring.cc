/*
 * Implements CStringT, a string class over one std::basic_string<T> member data_, built for
 * wchar_t and for char, whose text is UTF-8. Text of the other width is converted on the way in
 * through the UTF-8 helpers. Positions and counts are ints that the methods clamp into range
 * instead of rejecting. Formatting hands the format and arguments to afx_internal::AppendFormatted
 * and then swaps the result in. The definitions live here, so the two instantiations at the end
 * are the only ones other files can use.
 */
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "afxwin.h"
#include "format.h"
#include "utf8.h"

namespace {

// The unused pointer argument only selects the overload by target type: callers pass a null T*, so
// CStringT<wchar_t> decodes UTF-8 and CStringT<char> encodes it.
std::wstring ToOwnWidth(const char* text, size_t length, wchar_t*) {
  return afx_internal::Utf8ToWide(text, length);
}
std::string ToOwnWidth(const wchar_t* text, size_t length, char*) {
  return afx_internal::WideToUtf8(text, length);
}

template <typename C>
size_t Length(const C* text) {
  return std::char_traits<C>::length(text);
}

// Case folding for CompareNoCase and MakeLower/Upper: wide strings fold
// every character towctype knows; narrow (UTF-8) strings fold ASCII only.
wchar_t Lower(wchar_t c) {
  return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}
wchar_t Upper(wchar_t c) {
  return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

template <typename T>
bool IsBlank(T c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

}  // namespace

template <typename T>
CStringT<T>::CStringT(const YCHAR* text, int length) {
  // A null text or a length of zero or less leaves the string empty; otherwise exactly length
  // units are converted, so the text need not be NUL-terminated.
  if (text && length > 0)
    data_ =
        ToOwnWidth(text, static_cast<size_t>(length), static_cast<T*>(nullptr));
}

template <typename T>
void CStringT<T>::AssignConverted(const YCHAR* text) {
  if (text)
    data_ = ToOwnWidth(text, Length(text), static_cast<T*>(nullptr));
  else
    data_.clear();
}

template <typename T>
T* CStringT<T>::GetBuffer(int min_length) {
  // Only grows: a larger request pads data_ with NULs up to min_length and a smaller one keeps the
  // length, so the caller must call ReleaseBuffer to set the real length.
  if (min_length > GetLength())
    data_.resize(static_cast<size_t>(min_length));
  return &data_[0];
}

template <typename T>
T* CStringT<T>::GetBufferSetLength(int length) {
  data_.resize(static_cast<size_t>(std::max(length, 0)));
  return &data_[0];
}

template <typename T>
void CStringT<T>::ReleaseBuffer(int new_length) {
  if (new_length < 0) {
    // The writer ended the text with a NUL somewhere in the buffer (or at
    // its end, where std::basic_string keeps one).
    new_length = static_cast<int>(Length(data_.c_str()));
  }
  // The new length is capped at the current size, so ReleaseBuffer never grows the string; for
  // example GetBuffer(10), writing "abc" and ReleaseBuffer(-1) leaves length 3.
  data_.resize(std::min(static_cast<size_t>(new_length), data_.size()));
}

template <typename T>
int CStringT<T>::Compare(const T* text) const {
  static const T kEmpty[] = {0};
  // A null argument compares as the empty string, and the result is folded to -1, 0 or 1.
  int r = data_.compare(text ? text : kEmpty);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

template <typename T>
int CStringT<T>::CompareNoCase(const T* text) const {
  static const T kEmpty[] = {0};
  const T* a = data_.c_str();
  const T* b = text ? text : kEmpty;
  // Walks both strings to their terminating NUL, folding each unit, so an embedded NUL in data_
  // ends the comparison; "abc" against "ABD" folds to c against d and returns -1.
  for (;; ++a, ++b) {
    T la = Lower(*a);
    T lb = Lower(*b);
    if (la != lb)
      return la < lb ? -1 : 1;
    if (!la)
      return 0;
  }
}

template <typename T>
CStringT<T> CStringT<T>::Left(int count) const {
  // Counts outside 0..length are clamped: Left(-2) is empty and Left(99) on "hello" is the whole
  // string.
  count = std::max(0, std::min(count, GetLength()));
  return CStringT(data_.substr(0, static_cast<size_t>(count)));
}

template <typename T>
CStringT<T> CStringT<T>::Right(int count) const {
  count = std::max(0, std::min(count, GetLength()));
  return CStringT(data_.substr(data_.size() - static_cast<size_t>(count)));
}

template <typename T>
CStringT<T> CStringT<T>::Mid(int first) const {
  return Mid(first, GetLength());
}

template <typename T>
CStringT<T> CStringT<T>::Mid(int first, int count) const {
  first = std::max(0, std::min(first, GetLength()));
  // first is clamped before count, so count can never run past the end; Mid(2, 100) on "hello"
  // gives "llo" and Mid(9) gives an empty string.
  count = std::max(0, std::min(count, GetLength() - first));
  return CStringT(
      data_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

template <typename T>
int CStringT<T>::Find(T ch, int start) const {
  // start may equal the length, which finds nothing, but a negative or larger start returns -1 at
  // once.
  if (start < 0 || start > GetLength())
    return -1;
  size_t pos = data_.find(ch, static_cast<size_t>(start));
  return pos == std::basic_string<T>::npos ? -1 : static_cast<int>(pos);
}

template <typename T>
int CStringT<T>::Find(const T* text, int start) const {
  if (!text || start < 0 || start > GetLength())
    return -1;
  size_t pos = data_.find(text, static_cast<size_t>(start));
  return pos == std::basic_string<T>::npos ? -1 : static_cast<int>(pos);
}

template <typename T>
int CStringT<T>::ReverseFind(T ch) const {
  size_t pos = data_.rfind(ch);
  return pos == std::basic_string<T>::npos ? -1 : static_cast<int>(pos);
}

template <typename T>
int CStringT<T>::Replace(const T* old_text, const T* new_text) {
  // An empty pattern would match at every position without end, so it replaces nothing.
  if (!old_text || !*old_text)
    return 0;
  static const T kEmpty[] = {0};
  std::basic_string<T> from(old_text);
  std::basic_string<T> to(new_text ? new_text : kEmpty);
  int count = 0;
  size_t pos = 0;
  while ((pos = data_.find(from, pos)) != std::basic_string<T>::npos) {
    data_.replace(pos, from.size(), to);
    // Searching resumes after the inserted text, so a replacement that contains the pattern is not
    // matched again: "aaa" with "a" replaced by "aa" gives "aaaaaa" and returns 3.
    pos += to.size();
    ++count;
  }
  return count;
}

template <typename T>
int CStringT<T>::Replace(T old_ch, T new_ch) {
  int count = 0;
  for (T& c : data_) {
    if (c == old_ch) {
      c = new_ch;
      ++count;
    }
  }
  return count;
}

template <typename T>
CStringT<T>& CStringT<T>::MakeLower() {
  for (T& c : data_)
    c = Lower(c);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::MakeUpper() {
  for (T& c : data_)
    c = Upper(c);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimLeft() {
  size_t n = 0;
  while (n < data_.size() && IsBlank(data_[n]))
    ++n;
  data_.erase(0, n);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimRight() {
  size_t n = data_.size();
  while (n > 0 && IsBlank(data_[n - 1]))
    --n;
  data_.resize(n);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::Trim() {
  return TrimRight().TrimLeft();
}

template <typename T>
void CStringT<T>::FormatUnchecked(const T* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

template <typename T>
void CStringT<T>::FormatV(const T* format, va_list args) {
  // Format into a fresh string: an argument may be this string's own text.
  std::basic_string<T> result;
  afx_internal::AppendFormatted(&result, format, args);
  data_.swap(result);
}

template <typename T>
void CStringT<T>::AppendFormatUnchecked(const T* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

template <typename T>
void CStringT<T>::AppendFormatV(const T* format, va_list args) {
  // Starts from a copy of the current text instead of appending to data_ directly, because an
  // argument may point into data_.
  std::basic_string<T> result(data_);
  afx_internal::AppendFormatted(&result, format, args);
  data_.swap(result);
}

template <typename T>
BOOL CStringT<T>::LoadString(UINT id) {
  // A zero-sized buffer asks for a pointer to the resource text itself.
  const wchar_t* text = nullptr;
  int length = ::LoadStringW(AfxGetResourceHandle(), id,
                             reinterpret_cast<LPWSTR>(&text), 0);
  // The resource text is read through the returned pointer by the returned length, so it is copied
  // by that length before conversion.
  if (length <= 0 || !text)
    return FALSE;
  *this = CStringT(std::wstring(text, static_cast<size_t>(length)).c_str());
  return TRUE;
}

template class CStringT<wchar_t>;
template class CStringT<char>;
