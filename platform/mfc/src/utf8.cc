/*
 * Converts between UTF-8 and wchar_t text, one code point per wchar_t unit, replacing anything
 * malformed with U+FFFD instead of failing. The decoder reads a lead byte to learn how many
 * continuation bytes follow and then checks the decoded value. The encoder writes one to four
 * bytes per code point.
 */
#include "utf8.h"

namespace afx_internal {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

void AppendUtf8(std::string* out, char32_t cp) {
  // Surrogate and out-of-range values are replaced before encoding; U+00E9 takes the two-byte
  // path, where 0xC0|3 and 0x80|0x29 give C3 A9.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    cp = kReplacement;
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::wstring Utf8ToWide(const char* text, size_t length) {
  std::wstring out;
  // Each output unit comes from at least one byte, so the byte count bounds the result.
  out.reserve(length);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    }
    size_t extra;
    char32_t cp;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
      min = 0x10000;
    } else {
      // A stray continuation byte, or a lead of F8 or above, yields one U+FFFD per byte.
      out.push_back(static_cast<wchar_t>(kReplacement));
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j <= extra && i + j < length && IsContinuation(s[i + j]); ++j)
      cp = (cp << 6) | (s[i + j] & 0x3F);
    if (j <= extra) {
      // Truncated sequence: replace what was read and go on after it.
      out.push_back(static_cast<wchar_t>(kReplacement));
      i += j;
      continue;
    }
    // Overlong forms such as C0 80, whose value 0 is below the two-byte minimum of 0x80, become
    // U+FFFD while all their bytes are consumed.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      cp = kReplacement;
    out.push_back(static_cast<wchar_t>(cp));
    i += extra + 1;
  }
  return out;
}

std::string WideToUtf8(const wchar_t* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i)
    AppendUtf8(&out, static_cast<char32_t>(text[i]));
  return out;
}

}  // namespace afx_internal
