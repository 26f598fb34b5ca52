/*
 * Lower-cases only ASCII A to Z in a copy of UTF-16 text; every other code unit is kept.
 */
#include "string_conversions.h"

namespace cef_internal {

std::u16string AsciiLower(const std::u16string& text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

}  // namespace cef_internal
