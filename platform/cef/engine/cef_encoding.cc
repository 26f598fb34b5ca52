// Base64 and URI escaping.

#include <cstdint>
#include <string>

#include "cef_parser.h"
#include "string_conversions.h"

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Inverse of kBase64Alphabet. '=', white space and the URL-safe '-' and '_' give -1, which makes
// CefBase64Decode fail.
int Base64Digit(char16_t c) {
  if (c >= u'A' && c <= u'Z')
    return c - u'A';
  if (c >= u'a' && c <= u'z')
    return c - u'a' + 26;
  if (c >= u'0' && c <= u'9')
    return c - u'0' + 52;
  if (c == u'+')
    return 62;
  if (c == u'/')
    return 63;
  return -1;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9')
    return c - u'0';
  if (c >= u'a' && c <= u'f')
    return c - u'a' + 10;
  if (c >= u'A' && c <= u'F')
    return c - u'A' + 10;
  return -1;
}

// Bytes that CefURIEncode copies as they are. Every other byte, including each byte of a
// multi-byte UTF-8 character, is written as %XX.
bool IsQueryUnreserved(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
      (c >= '0' && c <= '9')) {
    return true;
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
      return true;
    default:
      return false;
  }
}

// Whether the byte that %XX stands for may be unescaped under |rule|.
bool MayUnescape(unsigned char c, int rule) {
  // Control bytes stay escaped under every rule, for example %0A and %7F.
  if (c < 0x20 || c == 0x7F)
    return false;
  // Non-ASCII bytes are always unescaped, so %C3%A9 yields the two UTF-8 bytes of é.
  if (c >= 0x80)
    return true;
  if (c == ' ')
    return (rule & UU_SPACES) != 0;
  if (c == '/' || c == '\\')
    return (rule & UU_PATH_SEPARATORS) != 0;
  // Once literal '+' means a space, "%2B" is the only way to write a plus.
  if (c == '+' && (rule & UU_REPLACE_PLUS_WITH_SPACE))
    return true;
  switch (c) {
    case '"':
    case '#':
    case '%':
    case '&':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '@':
    case '[':
    case ']':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return (rule & UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS) != 0;
    default:
      return true;
  }
}

// Unescapes |text| unit by unit: std::string (UTF-8 bytes) or std::u16string.
template <class String>
String Unescape(const String& text, int rule) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = text[i];
    // An escape needs two characters after the '%'. A trailing "%4" or a lone "%" is copied as is,
    // as is any %XX the rule refuses.
    if (c == '%' && i + 2 < text.size()) {
      int high = HexValue(static_cast<char16_t>(text[i + 1]));
      int low = HexValue(static_cast<char16_t>(text[i + 2]));
      if (high >= 0 && low >= 0) {
        unsigned char byte = static_cast<unsigned char>(high * 16 + low);
        if (MayUnescape(byte, rule)) {
          // In the UTF-16 variant the byte becomes one code unit, so %E9 yields U+00E9.
          out.push_back(static_cast<typename String::value_type>(byte));
          i += 2;
          continue;
        }
      }
    } else if (c == '+' && (rule & UU_REPLACE_PLUS_WITH_SPACE)) {
      out.push_back(' ');
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

// Packs each three bytes into a 24-bit group and emits four 6-bit digits, padding a short last
// group with '='. For example, "f" (0x66) gives group 0x660000 and digits 25 and 32, so the output
// is "Zg==". Null or empty input gives an empty string.
CefString CefBase64Encode(const void* data, size_t data_size) {
  if (!data || !data_size)
    return CefString();
  const auto* in = static_cast<const unsigned char*>(data);
  std::u16string out;
  out.reserve((data_size + 2) / 3 * 4);
  for (size_t i = 0; i < data_size; i += 3) {
    uint32_t group = in[i] << 16;
    if (i + 1 < data_size)
      group |= in[i + 1] << 8;
    if (i + 2 < data_size)
      group |= in[i + 2];
    out.push_back(kBase64Alphabet[(group >> 18) & 63]);
    out.push_back(kBase64Alphabet[(group >> 12) & 63]);
    out.push_back(i + 1 < data_size ? kBase64Alphabet[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < data_size ? kBase64Alphabet[group & 63] : '=');
  }
  return CefString(std::move(out));
}

CefRefPtr<CefBinaryValue> CefBase64Decode(const CefString& data) {
  const std::u16string& text = data.str16();
  size_t length = text.size();
  // Padding, when present, must complete the last group of four.
  if (length % 4 == 0 && length >= 4) {
    if (text[length - 1] == u'=')
      --length;
    if (text[length - 1] == u'=')
      --length;
  }
  // Four characters carry three bytes, so a remainder of one character cannot hold a byte.
  // Remainders of two or three give one or two bytes, which lets unpadded "Zg" decode. A '=' still
  // present fails Base64Digit below, as in "Zg=" or "Z===" (stripped to "Z=").
  if (length % 4 == 1)
    return nullptr;
  std::string bytes;
  bytes.reserve(length / 4 * 3 + 2);
  uint32_t group = 0;
  int bits = 0;
  for (size_t i = 0; i < length; ++i) {
    int digit = Base64Digit(text[i]);
    if (digit < 0)
      return nullptr;
    // Unsigned shifts drop old high bits, and only the low bits+8 are read. Leftover 2 or 4 bits
    // at the end are discarded.
    group = (group << 6) | static_cast<uint32_t>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((group >> bits) & 0xFF));
    }
  }
  return CefBinaryValue::Create(bytes.data(), bytes.size());
}

// Escapes the UTF-8 bytes, not UTF-16 units, with upper-case hex, so é (C3 A9) becomes %C3%A9. A
// literal '+' is always escaped, so a '+' in the output only ever means a space.
CefString CefURIEncode(const CefString& text, bool use_plus) {
  std::string utf8 = text.ToString();
  std::u16string out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    auto c = static_cast<unsigned char>(ch);
    if (IsQueryUnreserved(c)) {
      out.push_back(c);
    } else if (c == ' ' && use_plus) {
      out.push_back(u'+');
    } else {
      out.push_back(u'%');
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 15]);
    }
  }
  return CefString(std::move(out));
}

CefString CefURIDecode(const CefString& text,
                       bool convert_to_utf8,
                       cef_uri_unescape_rule_t unescape_rule) {
  // UU_NONE returns the input unchanged. Otherwise |convert_to_utf8| picks the unit. With UTF-16
  // code units, each escaped byte stays its own character. With UTF-8 bytes, multi-byte escapes
  // recombine into one character.
  if (unescape_rule == UU_NONE)
    return text;
  if (!convert_to_utf8)
    return CefString(Unescape(text.str16(), unescape_rule));
  return CefString(Unescape(text.ToString(), unescape_rule));
}
