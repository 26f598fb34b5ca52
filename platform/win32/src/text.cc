/*
 * Converts text between UTF-8, UTF-16 and the platform's wide strings, one code point at a time. A
 * reader (NextUtf8, NextUtf16 or FromWide) decodes one code point and advances a shared position.
 * A writer (AppendUtf8, AppendUtf16 or a plain push_back into a wide string) then encodes that
 * code point into the output. Ill-formed input becomes U+FFFD and sets a bad flag, which the
 * pointer-and-length converters return as false; the output still holds the whole repaired text.
 * The string overloads wrap those converters and discard the flag.
 */
#include "win32/text.h"

#include <cstdint>

namespace win32 {

namespace {

// U+FFFD is the Unicode replacement character, written for anything that cannot be decoded.
constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) {
  // This is the UTF-16 surrogate range; a value in it is never a code point on its own.
  return c >= 0xD800 && c <= 0xDFFF;
}

// Reads one code point at |*pos|; for bad input returns kReplacement, sets
// |*bad| and advances past the maximal ill-formed subsequence only, so the
// next character is read as it stands.
char32_t NextUtf8(const unsigned char* s,
                  size_t length,
                  size_t* pos,
                  bool* bad) {
  // Callers only call this with *pos < length, so the lead byte is in bounds. It is consumed even
  // when it is bad, so one bad lead byte yields exactly one replacement.
  unsigned char lead = s[*pos];
  ++*pos;
  if (lead < 0x80)
    return lead;
  int needed;
  char32_t c;
  // The bounds of the second byte rule out overlong forms, surrogates and
  // code points past U+10FFFF (Unicode table 3-7).
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 are left out because they can only start overlong two-byte forms, so "\xC0\xAF"
  // gives two replacements, one per byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    c = lead & 0x0F;
    // E0 needs a second byte of at least A0 so the value reaches U+0800. ED caps the second byte
    // at 9F so the value stays below the surrogates at U+D800.
    if (lead == 0xE0)
      low = 0xA0;
    else if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    c = lead & 0x07;
    // F0 needs at least 90 to reach U+10000, and F4 caps at 8F to stay at or below U+10FFFF.
    if (lead == 0xF0)
      low = 0x90;
    else if (lead == 0xF4)
      high = 0x8F;
  } else {
    *bad = true;
    return kReplacement;
  }
  // A missing or out-of-range continuation byte is left unread at *pos, so it starts the next
  // character: E2 82 'x' gives one U+FFFD, then 'x'.
  for (int i = 0; i < needed; ++i) {
    if (*pos >= length) {
      *bad = true;
      return kReplacement;
    }
    unsigned char b = s[*pos];
    if (b < low || b > high) {
      *bad = true;
      return kReplacement;
    }
    // Only the first continuation byte has the narrowed range; later ones use the full 80..BF.
    low = 0x80;
    high = 0xBF;
    // Each continuation byte adds six bits, so C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    c = (c << 6) | (b & 0x3F);
    ++*pos;
  }
  return c;
}

// Reads one code point from UTF-16; a lone surrogate gives kReplacement.
char32_t NextUtf16(const char16_t* s, size_t length, size_t* pos, bool* bad) {
  // A unit outside the surrogate range is its own code point.
  char32_t c = s[*pos];
  ++*pos;
  if (!IsSurrogate(c))
    return c;
  // Only a high surrogate followed by a low one forms a pair. A lone low surrogate, or a high
  // surrogate at the end or before anything else, is replaced with only that one unit consumed.
  if (c <= 0xDBFF && *pos < length && s[*pos] >= 0xDC00 && s[*pos] <= 0xDFFF) {
    char32_t low = s[*pos];
    ++*pos;
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
  }
  *bad = true;
  return kReplacement;
}

// A wide character as a code point; one outside Unicode (wchar_t may be
// signed, so negatives too) gives kReplacement.
char32_t FromWide(wchar_t w, bool* bad) {
  // Going through uint32_t turns a negative wchar_t into a huge value, so it fails the range test.
  char32_t c = static_cast<uint32_t>(w);
  if (c > 0x10FFFF || IsSurrogate(c)) {
    *bad = true;
    return kReplacement;
  }
  return c;
}

// c is always at most 0x10FFFF and never a surrogate, because every reader here returns U+FFFD for
// such values.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// For U+1F600, subtracting 0x10000 leaves 0xF600, which splits into 0xD800 + 0x3D and 0xDC00 +
// 0x200.
void AppendUtf16(char32_t c, std::u16string* out) {
  if (c < 0x10000) {
    out->push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace

bool Utf8ToUtf16(const char* src, size_t length, std::u16string* out) {
  out->clear();
  // Each UTF-8 byte yields at most one UTF-16 unit, since four bytes become two units, so this
  // reserve is enough.
  out->reserve(length);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  bool bad = false;
  size_t pos = 0;
  while (pos < length)
    AppendUtf16(NextUtf8(s, length, &pos, &bad), out);
  return !bad;
}

bool Utf16ToUtf8(const char16_t* src, size_t length, std::string* out) {
  out->clear();
  out->reserve(length);
  bool bad = false;
  size_t pos = 0;
  while (pos < length)
    AppendUtf8(NextUtf16(src, length, &pos, &bad), out);
  return !bad;
}

bool WideToUtf16(const wchar_t* src, size_t length, std::u16string* out) {
  out->clear();
  out->reserve(length);
  bool bad = false;
  for (size_t i = 0; i < length; ++i)
    AppendUtf16(FromWide(src[i], &bad), out);
  return !bad;
}

bool Utf16ToWide(const char16_t* src, size_t length, std::wstring* out) {
  out->clear();
  out->reserve(length);
  bool bad = false;
  size_t pos = 0;
  while (pos < length)
    out->push_back(static_cast<wchar_t>(NextUtf16(src, length, &pos, &bad)));
  return !bad;
}

bool Utf8ToWide(const char* src, size_t length, std::wstring* out) {
  out->clear();
  out->reserve(length);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  bool bad = false;
  size_t pos = 0;
  while (pos < length)
    out->push_back(static_cast<wchar_t>(NextUtf8(s, length, &pos, &bad)));
  return !bad;
}

bool WideToUtf8(const wchar_t* src, size_t length, std::string* out) {
  out->clear();
  out->reserve(length);
  bool bad = false;
  for (size_t i = 0; i < length; ++i)
    AppendUtf8(FromWide(src[i], &bad), out);
  return !bad;
}

bool IsUtf8(const char* src, size_t length) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  bool bad = false;
  size_t pos = 0;
  // Stops at the first bad sequence, since the answer is already known.
  while (pos < length && !bad)
    NextUtf8(s, length, &pos, &bad);
  return !bad;
}

// The success flag is dropped here; the result still holds one U+FFFD for each ill-formed
// sequence.
std::string WideToUtf8(const std::wstring& wide) {
  std::string out;
  WideToUtf8(wide.data(), wide.size(), &out);
  return out;
}

std::wstring Utf8ToWide(const std::string& utf8) {
  std::wstring out;
  Utf8ToWide(utf8.data(), utf8.size(), &out);
  return out;
}

std::u16string WideToUtf16(const std::wstring& wide) {
  std::u16string out;
  WideToUtf16(wide.data(), wide.size(), &out);
  return out;
}

std::wstring Utf16ToWide(const std::u16string& utf16) {
  std::wstring out;
  Utf16ToWide(utf16.data(), utf16.size(), &out);
  return out;
}

std::u16string Utf8ToUtf16(const std::string& utf8) {
  std::u16string out;
  Utf8ToUtf16(utf8.data(), utf8.size(), &out);
  return out;
}

std::string Utf16ToUtf8(const std::u16string& utf16) {
  std::string out;
  Utf16ToUtf8(utf16.data(), utf16.size(), &out);
  return out;
}

}  // namespace win32
