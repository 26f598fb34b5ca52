/*
 * Tests CefString's conversions between UTF-8, UTF-16 and wide strings, including surrogate pairs
 * and how ill-formed input is replaced with U+FFFD. It also covers comparison and ordering, use as
 * a key in ordered, hashed and multi maps, streaming, implicit conversion back to the standard
 * strings, embedded NULs and the ASCII-only setter.
 */
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>

#include "cef_base.h"
#include "gtest/gtest.h"

namespace {

// One text in three encodings. Every row must describe the same characters so each encoding can be
// checked against the other two.
struct ConversionCase {
  const char* utf8;
  const char16_t* utf16;
  const wchar_t* utf32;
};

// ASCII, Latin-1, BMP (CJK, the euro sign) and astral characters (emoji,
// a historic script), which need surrogate pairs in UTF-16.
const ConversionCase kConversions[] = {
    {"", u"", L""},
    {"plain ascii", u"plain ascii", L"plain ascii"},
    {"caf\xC3\xA9", u"caf\u00E9", L"caf\u00E9"},
    {"\xE2\x82\xAC 5", u"\u20AC 5", L"\u20AC 5"},
    {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587", L"\u4E2D\u6587"},
    {"\xF0\x9F\x98\x80!", u"\U0001F600!", L"\U0001F600!"},
    {"a\xF0\x90\x8C\x80z", u"a\U00010300z", L"a\U00010300z"},
    {"\xEF\xBF\xBF", u"\uFFFF", L"\uFFFF"},
};

// For each row, every constructor and setter must yield the same UTF-16, and converting back must
// give the row's own UTF-8 and wide forms.
TEST(CefStringTest, ConvertsBetweenEncodings) {
  for (const auto& c : kConversions) {
    SCOPED_TRACE(c.utf8);
    CefString from8(c.utf8);
    CefString from16(c.utf16);
    CefString from32(c.utf32);
    EXPECT_EQ(std::u16string(c.utf16), from8.ToString16());
    EXPECT_EQ(std::u16string(c.utf16), from32.ToString16());
    EXPECT_EQ(std::string(c.utf8), from16.ToString());
    EXPECT_EQ(std::wstring(c.utf32), from16.ToWString());
    // length() counts UTF-16 units, so an astral character counts as two.
    EXPECT_EQ(std::u16string(c.utf16).size(), from8.length());

    CefString via_std(std::string(c.utf8));
    EXPECT_EQ(from16, via_std);
    CefString via_wide(std::wstring(c.utf32));
    EXPECT_EQ(from16, via_wide);
    EXPECT_EQ(from16, CefString(std::u16string(c.utf16)));

    CefString assigned;
    EXPECT_TRUE(assigned.FromString(c.utf8));
    EXPECT_EQ(from16, assigned);
    EXPECT_TRUE(assigned.FromWString(c.utf32));
    EXPECT_EQ(from16, assigned);
  }
}

// U+1F600 splits into the units D83D and DE00. c_str() is NUL-terminated after them. ToWString
// joins them back into a single wide character.
TEST(CefStringTest, AstralCharacterIsASurrogatePair) {
  CefString emoji("\xF0\x9F\x98\x80");
  ASSERT_EQ(2u, emoji.length());
  EXPECT_EQ(0xD83D, emoji.c_str()[0]);
  EXPECT_EQ(0xDE00, emoji.c_str()[1]);
  EXPECT_EQ(0, emoji.c_str()[2]);
  EXPECT_EQ(1u, emoji.ToWString().size());
}

struct IllFormedCase {
  std::string utf8;
  std::u16string expected;
};

// FromString reports failure yet still stores the text with U+FFFD in place of bad bytes, and the
// constructor gives the same text. The number of replacements follows the expected values: the
// value past U+10FFFF becomes four, while the truncated sequence at the end becomes one.
TEST(CefStringTest, IllFormedUtf8BecomesReplacementCharacters) {
  const IllFormedCase cases[] = {
      {"a\x80z", u"a\uFFFDz"},                  // stray continuation byte
      {"a\xC3", u"a\uFFFD"},                    // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE2\x82x", u"\uFFFDx"},                          // cut short by ASCII
      {"\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    CefString text;
    EXPECT_FALSE(text.FromString(c.utf8));
    EXPECT_EQ(c.expected, text.ToString16());
    EXPECT_EQ(c.expected, CefString(c.utf8).ToString16());
  }
}

// Unpaired or reversed surrogates come out as U+FFFD in both UTF-8 and wide output. FromWString
// returns false for a surrogate or for a value above U+10FFFF, storing one U+FFFD.
TEST(CefStringTest, LoneSurrogatesBecomeReplacementCharacters) {
  const char16_t high_alone[] = {u'a', 0xD800, u'b', 0};
  const char16_t low_alone[] = {0xDC00, 0};
  const char16_t reversed[] = {0xDC00, 0xD800, 0};
  EXPECT_EQ(
      "a\xEF\xBF\xBD"
      "b",
      CefString(high_alone).ToString());
  EXPECT_EQ("\xEF\xBF\xBD", CefString(low_alone).ToString());
  EXPECT_EQ("\xEF\xBF\xBD\xEF\xBF\xBD", CefString(reversed).ToString());
  EXPECT_EQ(std::wstring(L"\uFFFD\uFFFD"), CefString(reversed).ToWString());

  CefString text;
  EXPECT_FALSE(text.FromWString(std::wstring(1, static_cast<wchar_t>(0xD800))));
  EXPECT_EQ(u"\uFFFD", text.ToString16());
  EXPECT_FALSE(
      text.FromWString(std::wstring(1, static_cast<wchar_t>(0x110000))));
  EXPECT_EQ(u"\uFFFD", text.ToString16());
}

TEST(CefStringTest, ComparesWithStringsAndLiterals) {
  CefString hello("hello");
  EXPECT_TRUE(hello == "hello");
  EXPECT_TRUE("hello" == hello);
  EXPECT_TRUE(hello == L"hello");
  EXPECT_TRUE(hello == u"hello");
  EXPECT_TRUE(hello == std::string("hello"));
  EXPECT_TRUE(hello != "Hello");
  // Ordering compares UTF-16 units, so "apple" sorts before "banana" and the prefix "a" sorts
  // before "ab".
  EXPECT_TRUE(CefString("apple") < CefString("banana"));
  EXPECT_TRUE(CefString("a") < "b");
  EXPECT_FALSE(CefString("b") < "a");
  EXPECT_TRUE(CefString("ab") > "a");
  EXPECT_EQ(0, hello.compare("hello"));
  // EXPECT_GT(0, x) passes when x is negative, that is, when "hello" sorts before "world".
  EXPECT_GT(0, hello.compare("world"));
  // Order is by UTF-16 unit: an astral character (D83D...) sorts before
  // U+FFFD.
  EXPECT_TRUE(CefString(u"\U0001F600") < CefString(u"\uFFFD"));
}

TEST(CefStringTest, BehavesAsAValueInContainersAndStreams) {
  CefStringMap map;
  map["b"] = "2";
  map[L"a"] = u"1";
  ASSERT_EQ(2u, map.size());
  // The map is ordered by key, so "a" comes first although it was inserted second. Keys built from
  // wide and narrow literals compare as equal strings.
  EXPECT_EQ("a", map.begin()->first.ToString());

  CefStringMultimap multimap;
  multimap.insert({"k", "1"});
  multimap.insert({"k", "2"});
  EXPECT_EQ(2u, multimap.count("k"));

  std::unordered_map<CefString, int> hashed;
  hashed["x"] = 1;
  // A hash lookup with a key built from a wide string finds the entry stored under a narrow one.
  EXPECT_EQ(1, hashed[CefString(L"x")]);

  std::ostringstream out;
  out << CefString(u"caf\u00E9 \U0001F600");
  EXPECT_EQ("caf\xC3\xA9 \xF0\x9F\x98\x80", out.str());

  // Implicit conversions back to the standard strings.
  std::string narrow = CefString(u"\u00E9");
  std::wstring wide = CefString("\xC3\xA9");
  std::u16string utf16 = CefString(L"\u00E9");
  EXPECT_EQ("\xC3\xA9", narrow);
  EXPECT_EQ(L"\u00E9", wide);
  EXPECT_EQ(u"\u00E9", utf16);

  CefString copy = CefString("text");
  CefString moved = std::move(copy);
  EXPECT_EQ("text", moved);
  moved.clear();
  EXPECT_TRUE(moved.empty());
  // A null char pointer must give an empty string rather than a crash.
  EXPECT_TRUE(CefString(static_cast<const char*>(nullptr)).empty());
}

TEST(CefStringTest, KeepsEmbeddedNulsAndChecksAscii) {
  const char16_t data[] = {u'a', 0, u'b'};
  CefString with_nul(data, 3);
  EXPECT_EQ(3u, with_nul.length());
  // The NUL unit survives conversion to UTF-8, so the std::string holds three bytes.
  EXPECT_EQ(std::string("a\0b", 3), with_nul.ToString());

  CefString ascii;
  EXPECT_TRUE(ascii.FromASCII("plain"));
  EXPECT_EQ("plain", ascii);
  EXPECT_FALSE(ascii.FromASCII("caf\xC3\xA9"));
  // The failed call cleared the "plain" left by the previous call.
  EXPECT_TRUE(ascii.empty());
}

}  // namespace
