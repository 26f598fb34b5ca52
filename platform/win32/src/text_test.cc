// The shared Unicode conversions: awkward input in every direction, with
// the replacement characters and the "something was replaced" answer.

#include "win32/text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Each row gives UTF-8 input, the exact UTF-16 and wide output expected, and whether the input is
// well-formed. The ill-formed rows pin down how many U+FFFD each bad sequence yields.
TEST(TextTest, Utf8InputTable) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
    std::wstring wide;
    bool well_formed;
  };
  // The s suffix makes each literal a std::string, so embedded NULs count in the length instead of
  // ending the text.
  const Case cases[] = {
      {"empty", ""s, u""s, L""s, true},
      {"two-byte", "caf\xC3\xA9"s, u"caf\u00E9"s, L"caf\u00E9"s, true},
      {"four-byte emoji", "\xF0\x9F\x98\x80!"s, u"\U0001F600!"s,
       L"\U0001F600!"s, true},
      {"highest code point", "\xF4\x8F\xBF\xBF"s, u"\U0010FFFF"s,
       L"\U0010FFFF"s, true},
      {"embedded NULs", "a\0b\0"s, u"a\0b\0"s, L"a\0b\0"s, true},
      {"NUL then four-byte", "\0\xF0\x90\x8C\x80"s, u"\0\U00010300"s,
       L"\0\U00010300"s, true},
      {"stray continuation byte", "a\x80z"s, u"a\uFFFDz"s, L"a\uFFFDz"s,
       false},
      {"truncated at the end", "a\xE2\x82"s, u"a\uFFFD"s, L"a\uFFFD"s, false},
      {"cut short by ASCII", "\xE2\x82x"s, u"\uFFFDx"s, L"\uFFFDx"s, false},
      {"cut short by NUL", "\xF0\x9F\x98\0"s, u"\uFFFD\0"s, L"\uFFFD\0"s,
       false},
      {"overlong slash", "\xC0\xAF"s, u"\uFFFD\uFFFD"s, L"\uFFFD\uFFFD"s,
       false},
      {"overlong NUL", "\xC0\x80"s, u"\uFFFD\uFFFD"s, L"\uFFFD\uFFFD"s, false},
      {"overlong three-byte", "\xE0\x80\xAF"s, u"\uFFFD\uFFFD\uFFFD"s,
       L"\uFFFD\uFFFD\uFFFD"s, false},
      {"overlong four-byte", "\xF0\x80\x80\xAF"s, u"\uFFFD\uFFFD\uFFFD\uFFFD"s,
       L"\uFFFD\uFFFD\uFFFD\uFFFD"s, false},
      {"encoded surrogate", "\xED\xA0\x80"s, u"\uFFFD\uFFFD\uFFFD"s,
       L"\uFFFD\uFFFD\uFFFD"s, false},
      {"past U+10FFFF", "\xF4\x90\x80\x80"s, u"\uFFFD\uFFFD\uFFFD\uFFFD"s,
       L"\uFFFD\uFFFD\uFFFD\uFFFD"s, false},
      {"bytes never used", "\xFE\xFF"s, u"\uFFFD\uFFFD"s, L"\uFFFD\uFFFD"s,
       false},
  };
  for (const Case& c : cases) {
    // Names the row in any failure message from the checks below.
    SCOPED_TRACE(c.what);
    std::u16string utf16;
    EXPECT_EQ(c.well_formed,
              win32::Utf8ToUtf16(c.utf8.data(), c.utf8.size(), &utf16));
    EXPECT_EQ(c.utf16, utf16);
    std::wstring wide;
    EXPECT_EQ(c.well_formed,
              win32::Utf8ToWide(c.utf8.data(), c.utf8.size(), &wide));
    EXPECT_EQ(c.wide, wide);
    // IsUtf8 must agree with the converters' success flag on every row.
    EXPECT_EQ(c.well_formed, win32::IsUtf8(c.utf8.data(), c.utf8.size()));
    EXPECT_EQ(c.utf16, win32::Utf8ToUtf16(c.utf8));
    EXPECT_EQ(c.wide, win32::Utf8ToWide(c.utf8));
    // What came out is well-formed and goes back to UTF-8 unchanged.
    std::string again;
    // Converted output never holds a lone surrogate, so converting it back reports success even
    // for ill-formed rows. Only well-formed rows must reproduce the input exactly, since bad bytes
    // come back as EF BF BD.
    EXPECT_TRUE(win32::Utf16ToUtf8(utf16.data(), utf16.size(), &again));
    if (c.well_formed) {
      EXPECT_EQ(c.utf8, again);
    }
    // The wide and UTF-16 paths must agree on the repaired text in each direction.
    EXPECT_EQ(again, win32::WideToUtf8(wide));
    EXPECT_EQ(utf16, win32::WideToUtf16(wide));
    EXPECT_EQ(wide, win32::Utf16ToWide(utf16));
  }
}

// Each row covers one way a surrogate can be unpaired; the expected UTF-8 spells U+FFFD as EF BF
// BD.
TEST(TextTest, Utf16AndWideInputTable) {
  struct Case {
    const char* what;
    std::u16string utf16;
    std::string utf8;
    bool well_formed;
  };
  const Case cases[] = {
      {"pair", u"\U0001F600"s, "\xF0\x9F\x98\x80"s, true},
      {"embedded NUL", u"x\0y"s, "x\0y"s, true},
      {"lone high surrogate", u"a\xD83D"s, "a\xEF\xBF\xBD"s, false},
      {"lone low surrogate", u"\xDE00z"s, "\xEF\xBF\xBDz"s, false},
      {"reversed pair", u"\xDE00\xD83D"s, "\xEF\xBF\xBD\xEF\xBF\xBD"s, false},
      {"high surrogate then NUL", u"\xD83D\0"s, "\xEF\xBF\xBD\0"s, false},
      {"two highs then a low", u"\xD83D\xD83D\xDE00"s,
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string utf8;
    EXPECT_EQ(c.well_formed,
              win32::Utf16ToUtf8(c.utf16.data(), c.utf16.size(), &utf8));
    EXPECT_EQ(c.utf8, utf8);
    EXPECT_EQ(c.utf8, win32::Utf16ToUtf8(c.utf16));
    std::wstring wide;
    EXPECT_EQ(c.well_formed,
              win32::Utf16ToWide(c.utf16.data(), c.utf16.size(), &wide));
    // The wide result is checked against the expected UTF-8 converted to wide, so no separate wide
    // column is needed.
    EXPECT_EQ(win32::Utf8ToWide(c.utf8), wide);
  }

  // Wide characters outside Unicode (surrogate values, past U+10FFFF, and
  // negative where wchar_t is signed) each become one replacement.
  const std::wstring bad_wide = {L'a', static_cast<wchar_t>(0xD800),
                                 static_cast<wchar_t>(0x110000),
                                 static_cast<wchar_t>(-1), L'\0', L'z'};
  std::u16string utf16;
  // Each of the three values outside Unicode becomes one U+FFFD, while the NUL and 'z' pass
  // through unchanged.
  EXPECT_FALSE(win32::WideToUtf16(bad_wide.data(), bad_wide.size(), &utf16));
  EXPECT_EQ(u"a\uFFFD\uFFFD\uFFFD\0z"s, utf16);
  std::string utf8;
  EXPECT_FALSE(win32::WideToUtf8(bad_wide.data(), bad_wide.size(), &utf8));
  EXPECT_EQ("a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\0z"s, utf8);
}

}  // namespace
