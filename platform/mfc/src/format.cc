/*
 * Implements a printf-style formatter that appends to a wide or narrow std::basic_string,
 * following the Windows conventions described in format.h. AppendFormatted walks the format once,
 * copying plain text, and for each conversion fills a Spec with flags, width, precision and size
 * prefix. Numbers are rendered by rebuilding an equivalent C conversion, widened to long long or
 * double, and running snprintf on it. Strings and characters are converted to the output's width
 * and padded here. Arguments are read from a copy of the caller's va_list.
 */
#include "format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "utf8.h"

namespace afx_internal {
namespace {

// Size prefixes decide how an argument is fetched; kLong, kInt32, kWide and kLongDouble fall to
// the default case in the integer fetchers, so %ld reads a 32-bit int.
enum class Size {
  kDefault,
  kChar,        // hh
  kShort,       // h
  kLong,        // l: 32 bits, as on Windows
  kLongLong,    // ll, I64, q
  kInt32,       // I32
  kPointer,     // I, z, t, j
  kLongDouble,  // L
  kWide,        // w
};

struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  // A value of -1 in width or precision means that it was not given.
  int width = -1;
  int precision = -1;
  Size size = Size::kDefault;
};

// Output of one conversion in the format's own character type.
template <typename T>
void AppendAscii(std::basic_string<T>* out, const char* text, size_t length) {
  // Each byte becomes one unit of T, so only ASCII text, which is what snprintf produces here,
  // comes out unchanged.
  for (size_t i = 0; i < length; ++i)
    out->push_back(static_cast<T>(static_cast<unsigned char>(text[i])));
}

template <typename T>
void Pad(std::basic_string<T>* out, int count) {
  if (count > 0)
    out->append(static_cast<size_t>(count), static_cast<T>(' '));
}

// Appends already converted text with the width applied (strings and
// characters pad with blanks only).
template <typename T>
void AppendPadded(std::basic_string<T>* out,
                  const std::basic_string<T>& text,
                  const Spec& spec) {
  // A negative fill, when the text is already wider than the width, pads nothing; the width counts
  // units of the output type.
  int fill = spec.width - static_cast<int>(text.size());
  if (!spec.left)
    Pad(out, fill);
  out->append(text);
  if (spec.left)
    Pad(out, fill);
}

// Builds a C printf conversion with the parsed flags, width and precision
// and runs it with `value`; the result is ASCII.
template <typename V>
std::string CFormat(const Spec& spec,
                    const char* size_and_conversion,
                    V value) {
  std::string conversion = "%";
  if (spec.left)
    conversion += '-';
  if (spec.plus)
    conversion += '+';
  if (spec.space)
    conversion += ' ';
  if (spec.alternate)
    conversion += '#';
  if (spec.zero)
    conversion += '0';
  if (spec.width >= 0)
    conversion += std::to_string(spec.width);
  if (spec.precision >= 0)
    conversion += "." + std::to_string(spec.precision);
  conversion += size_and_conversion;
  // The first call measures and the second writes into a buffer one unit larger for snprintf's
  // NUL, which is then cut off; left, width 8, precision 3 and "llx" build "%-8.3llx".
  int length = std::snprintf(nullptr, 0, conversion.c_str(), value);
  if (length <= 0)
    return std::string();
  std::string result(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(&result[0], result.size(), conversion.c_str(), value);
  result.resize(static_cast<size_t>(length));
  return result;
}

// Narrow text in a wide result is UTF-8; wide text in a narrow one becomes
// UTF-8 too.
void AppendText(std::wstring* out, const char* text, size_t length) {
  out->append(Utf8ToWide(text, length));
}
void AppendText(std::wstring* out, const wchar_t* text, size_t length) {
  out->append(text, length);
}
void AppendText(std::string* out, const char* text, size_t length) {
  out->append(text, length);
}
void AppendText(std::string* out, const wchar_t* text, size_t length) {
  out->append(WideToUtf8(text, length));
}

// Length of `text` bounded by `precision` (a negative precision means no
// bound); never reads past the bound, so unterminated buffers are fine.
template <typename C>
size_t BoundedLength(const C* text, int precision) {
  size_t n = 0;
  while ((precision < 0 || n < static_cast<size_t>(precision)) && text[n])
    ++n;
  return n;
}

template <typename T, typename C>
void AppendString(std::basic_string<T>* out, const C* text, const Spec& spec) {
  static const char kNull[] = "(null)";
  std::basic_string<T> converted;
  if (!text) {
    size_t n = sizeof(kNull) - 1;
    // A null string prints "(null)", cut to the precision like any other text, so %.3s gives
    // "(nu".
    if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < n)
      n = static_cast<size_t>(spec.precision);
    AppendAscii(&converted, kNull, n);
  } else {
    // The precision bounds units of the argument's own type before conversion, not characters of
    // the result.
    AppendText(&converted, text, BoundedLength(text, spec.precision));
  }
  AppendPadded(out, converted, spec);
}

template <typename T>
void AppendCharacter(std::basic_string<T>* out,
                     bool wide,
                     int value,
                     const Spec& spec) {
  std::basic_string<T> converted;
  if (wide) {
    wchar_t ch = static_cast<wchar_t>(value);
    AppendText(&converted, &ch, 1);
  } else {
    // A lone byte cannot be decoded as UTF-8; it stands for itself (Latin-1).
    converted.push_back(static_cast<T>(static_cast<unsigned char>(value)));
  }
  AppendPadded(out, converted, spec);
}

// Whether %s / %c takes a wide argument: the format's own width unless the
// size prefix or the upper-case conversion says otherwise.
template <typename T>
bool TakesWide(const Spec& spec, bool upper_case) {
  // For a narrow format, %s and %hs read char* while %S, %ls and %ws read wchar_t*; for a wide
  // format, %s reads wchar_t* and %S reads char*.
  if (spec.size == Size::kShort)
    return false;
  if (spec.size == Size::kLong || spec.size == Size::kWide)
    return true;
  bool own_is_wide = sizeof(T) != 1;
  return upper_case ? !own_is_wide : own_is_wide;
}

long long FetchSigned(const Spec& spec, va_list* ap) {
  switch (spec.size) {
    case Size::kChar:
      // Arguments smaller than int arrive promoted to int, so they are read as int and truncated
      // to the requested width; %hhd of 300 prints 44.
      return static_cast<signed char>(va_arg(*ap, int));
    case Size::kShort:
      return static_cast<short>(va_arg(*ap, int));
    case Size::kLongLong:
      return va_arg(*ap, long long);
    case Size::kPointer:
      return static_cast<long long>(va_arg(*ap, intptr_t));
    default:
      return va_arg(*ap, int);
  }
}

unsigned long long FetchUnsigned(const Spec& spec, va_list* ap) {
  switch (spec.size) {
    case Size::kChar:
      // Unsigned values are truncated and zero-extended, so %hhu of -1 prints 255.
      return static_cast<unsigned char>(va_arg(*ap, unsigned int));
    case Size::kShort:
      return static_cast<unsigned short>(va_arg(*ap, unsigned int));
    case Size::kLongLong:
      return va_arg(*ap, unsigned long long);
    case Size::kPointer:
      return static_cast<unsigned long long>(va_arg(*ap, uintptr_t));
    default:
      return va_arg(*ap, unsigned int);
  }
}

template <typename T>
bool IsDigit(T c) {
  return c >= '0' && c <= '9';
}

// Parses a run of digits; large values saturate rather than overflow.
template <typename T>
int ParseNumber(const T** p) {
  long long value = 0;
  while (IsDigit(**p)) {
    // Once the value reaches the bound, later digits are still consumed but no longer added, which
    // keeps the result within int.
    if (value < 0x7FFFFFF)
      value = value * 10 + (**p - '0');
    ++*p;
  }
  return static_cast<int>(value);
}

template <typename T>
void ParseSize(const T** p, Spec* spec) {
  const T* s = *p;
  switch (*s) {
    case 'h':
      if (s[1] == 'h') {
        spec->size = Size::kChar;
        s += 2;
      } else {
        spec->size = Size::kShort;
        ++s;
      }
      break;
    case 'l':
      if (s[1] == 'l') {
        spec->size = Size::kLongLong;
        s += 2;
      } else {
        spec->size = Size::kLong;
        ++s;
      }
      break;
    case 'q':
      spec->size = Size::kLongLong;
      ++s;
      break;
    case 'L':
      spec->size = Size::kLongDouble;
      ++s;
      break;
    case 'w':
      spec->size = Size::kWide;
      ++s;
      break;
    case 'z':
    case 't':
    case 'j':
      spec->size = Size::kPointer;
      ++s;
      break;
    case 'I':
      if (s[1] == '6' && s[2] == '4') {
        spec->size = Size::kLongLong;
        s += 3;
      } else if (s[1] == '3' && s[2] == '2') {
        spec->size = Size::kInt32;
        s += 3;
      } else {
        spec->size = Size::kPointer;
        ++s;
      }
      break;
    default:
      break;
  }
  *p = s;
}

}  // namespace

template <typename T>
void AppendFormatted(std::basic_string<T>* out, const T* format, va_list args) {
  if (!format)
    return;
  va_list ap;
  // Arguments are fetched through a copy, so the caller's va_list is not advanced.
  va_copy(ap, args);
  const T* p = format;
  while (*p) {
    if (*p != '%') {
      out->push_back(*p++);
      continue;
    }
    const T* start = p++;
    // %% prints one percent sign and takes no argument.
    if (*p == '%') {
      out->push_back(*p++);
      continue;
    }
    Spec spec;
    // Flags may repeat and come in any order; a leading 0 is taken as a flag here, so "%05d"
    // yields the zero flag with width 5.
    for (bool more = true; more;) {
      switch (*p) {
        case '-':
          spec.left = true;
          break;
        case '+':
          spec.plus = true;
          break;
        case ' ':
          spec.space = true;
          break;
        case '#':
          spec.alternate = true;
          break;
        case '0':
          spec.zero = true;
          break;
        default:
          more = false;
          continue;
      }
      ++p;
    }
    if (*p == '*') {
      ++p;
      spec.width = va_arg(ap, int);
      // A negative * width means left-justified with its magnitude, as in C; INT32_MIN cannot be
      // negated and becomes width 0.
      if (spec.width < 0) {
        spec.left = true;
        spec.width = spec.width == INT32_MIN ? 0 : -spec.width;
      }
    } else if (IsDigit(*p)) {
      spec.width = ParseNumber(&p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        spec.precision = va_arg(ap, int);
        // A negative * precision counts as none, while a "." with no digits parses to 0, so %.f
        // prints no fraction digits.
        if (spec.precision < 0)
          spec.precision = -1;
      } else {
        spec.precision = ParseNumber(&p);
      }
    }
    ParseSize(&p, &spec);
    T conversion = *p;
    if (!conversion) {
      // A format that ends inside a conversion prints what is left as is.
      out->append(start, p);
      break;
    }
    ++p;
    std::string text;
    switch (conversion) {
      case 'd':
      case 'i':
        // Every signed conversion goes through %lld on a long long, so the size prefix only
        // affects fetching; flags, width and precision pass through unchanged.
        text = CFormat(spec, "lld", FetchSigned(spec, &ap));
        AppendAscii(out, text.data(), text.size());
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        // The conversion letter is kept after ll, so %X becomes %llX.
        const char ull[] = {'l', 'l', static_cast<char>(conversion), '\0'};
        text = CFormat(spec, ull, FetchUnsigned(spec, &ap));
        AppendAscii(out, text.data(), text.size());
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // Only L reads a long double; every other floating conversion reads a double, which is
        // what float arguments are promoted to.
        if (spec.size == Size::kLongDouble) {
          const char conv[] = {'L', static_cast<char>(conversion), '\0'};
          text = CFormat(spec, conv, va_arg(ap, long double));
        } else {
          const char conv[] = {static_cast<char>(conversion), '\0'};
          text = CFormat(spec, conv, va_arg(ap, double));
        }
        AppendAscii(out, text.data(), text.size());
        break;
      case 'c':
      case 'C':
        // %c reads an int because characters are promoted; TakesWide decides whether it is treated
        // as a wide or a narrow character.
        AppendCharacter(out, TakesWide<T>(spec, conversion == 'C'),
                        va_arg(ap, int), spec);
        break;
      case 's':
      case 'S':
        if (TakesWide<T>(spec, conversion == 'S'))
          AppendString(out, va_arg(ap, const wchar_t*), spec);
        else
          AppendString(out, va_arg(ap, const char*), spec);
        break;
      case 'p': {
        char digits[2 * sizeof(void*) + 1];
        // Pointers print as upper-case hex zero-padded to two digits per byte of a pointer, 16
        // digits with 8-byte pointers, and are then padded with blanks to the width.
        std::snprintf(digits, sizeof(digits), "%0*llX",
                      static_cast<int>(2 * sizeof(void*)),
                      static_cast<unsigned long long>(
                          reinterpret_cast<uintptr_t>(va_arg(ap, void*))));
        std::basic_string<T> converted;
        AppendAscii(&converted, digits, std::strlen(digits));
        AppendPadded(out, converted, spec);
        break;
      }
      case 'n':
        // Writing through %n is refused, as Windows does by default.
        (void)va_arg(ap, void*);
        break;
      // An unknown letter consumes no argument, so later conversions still take theirs in order;
      // "%5k" prints "%5k".
      default:
        // Unknown conversions are printed as written.
        out->append(start, p);
        break;
    }
  }
  va_end(ap);
}

// These two instantiations match the extern declarations in format.h.
template void AppendFormatted<wchar_t>(std::wstring*, const wchar_t*, va_list);
template void AppendFormatted<char>(std::string*, const char*, va_list);

}  // namespace afx_internal
