/*
 * Tests the wide and narrow string classes' formatting, construction, editing and comparison,
 * along with the string-resource table and the message-box and trace helpers. The resource macros
 * register texts during static initialisation. Later tests read them by id through LoadStringW,
 * CString::LoadString and the id overload of Format. Most formatting cases go through FormatWide,
 * a variadic wrapper over FormatV, and follow the Windows printf rules: %s is wide in a wide
 * format and %S is narrow. Message boxes and traces are checked by capturing the debug output they
 * write.
 */
#include <climits>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "afxwin.h"
#include "win32/testing.h"

namespace {

// kDuplicateId gets a second registration attempt in FirstDefinitionWins. kMissingId is never
// registered, so it drives the not-found paths.
constexpr UINT kOleFailedId = 100;
constexpr UINT kFormatId = 101;
constexpr UINT kDuplicateId = 102;
constexpr UINT kMissingId = 4242;

QUILLON_STRING_RESOURCE(
    kOleFailedId,
    L"OLE initialization failed.  Make sure that the OLE libraries are the "
    L"correct version.");
QUILLON_STRING_RESOURCE(kFormatId, L"%s=%d");
QUILLON_STRING_RESOURCE(kDuplicateId, L"first");

// Kept equal to the kOleFailedId resource so tests can compare both the loaded text and its length
// against it.
const wchar_t kOleFailedText[] =
    L"OLE initialization failed.  Make sure that the OLE libraries are the "
    L"correct version.";

// Formats through CString::FormatV, the path every wide format takes.
CString FormatWide(const wchar_t* format, ...) {
  CString s;
  va_list args;
  va_start(args, format);
  // The va_list is used up inside FormatV, so va_end must follow that call and come before the
  // return.
  s.FormatV(format, args);
  va_end(args);
  return s;
}

// The name labels a failure, actual is formatted while the table is built, and expected is the
// exact wide text it must equal.
struct WideCase {
  const char* name;
  CString actual;
  const wchar_t* expected;
};

TEST(CStringFormatTest, WindowsConversionRules) {
  const long long kBig = -1234567890123LL;
  // Worked cases: %hd of 65537 (0x10001) keeps the low 16 bits, giving 1. In the star case, widths
  // 4 and 3 pad 7 to "   7" and "7  ", precision 2 cuts "xyz" to "xy", and a width of -3
  // left-justifies 1 into "1  ". %p prints 16 upper-case hex digits, zero-padded.
  const WideCase cases[] = {
      {"two wide strings",
       FormatWide(L"%s_%s", L"Vistrel Player I - Quillon", L"1234"),
       L"Vistrel Player I - Quillon_1234"},
      {"wide %s with empty identifier", FormatWide(L"%s_%s", L"Title", L""),
       L"Title_"},
      {"narrow %S", FormatWide(L"[%S]", "narrow"), L"[narrow]"},
      {"narrow %S is UTF-8", FormatWide(L"%S", "\xC3\xA9\xE2\x82\xAC"),
       L"\u00E9\u20AC"},
      {"size prefixes on strings", FormatWide(L"%hs|%ls|%ws", "a", L"b", L"c"),
       L"a|b|c"},
      {"percent", FormatWide(L"%d%% of 100%%", 50), L"50% of 100%"},
      {"integer widths and flags",
       FormatWide(L"[%5d|%-5d|%05d|%+d|% d]", 42, 42, 42, 5, 5),
       L"[   42|42   |00042|+5| 5]"},
      {"unsigned and hex",
       FormatWide(L"%u %x %X %o %#x", 4294967295u, 255, 255, 8, 255),
       L"4294967295 ff FF 10 0xff"},
      {"%ld is 32 bits",
       FormatWide(L"%ld %lu", static_cast<LONG>(-5), static_cast<DWORD>(7)),
       L"-5 7"},
      {"64-bit sizes", FormatWide(L"%lld %I64d %I64u", kBig, kBig, ULLONG_MAX),
       L"-1234567890123 -1234567890123 18446744073709551615"},
      {"pointer-sized %Iu and %zu",
       FormatWide(L"%Iu %zu", static_cast<size_t>(1) << 40,
                  static_cast<size_t>(3)),
       L"1099511627776 3"},
      {"%hd truncates", FormatWide(L"%hd", 65537), L"1"},
      {"%c is wide, %C narrow", FormatWide(L"%c%C%5c", L'\u00E9', 'x', L'y'),
       L"\u00E9x    y"},
      {"floating point",
       FormatWide(L"%.2f|%8.3f|%-8.1f|%e|%g", 3.14159, 2.5, 2.26, 12345.678,
                  0.0001),
       L"3.14|   2.500|2.3     |1.234568e+04|0.0001"},
      {"string width and precision",
       FormatWide(L"%10s|%-10s|%.3s", L"abc", L"abc", L"abcdef"),
       L"       abc|abc       |abc"},
      {"star width and precision",
       FormatWide(L"%*d|%-*d|%.*s|%*d", 4, 7, 3, 7, 2, L"xyz", -3, 1),
       L"   7|7  |xy|1  "},
      {"null strings",
       FormatWide(L"%s %S", static_cast<const wchar_t*>(nullptr),
                  static_cast<const char*>(nullptr)),
       L"(null) (null)"},
      {"pointer", FormatWide(L"%p", reinterpret_cast<void*>(0x1234AB)),
       L"00000000001234AB"},
      {"unknown conversion and trailing percent", FormatWide(L"%y 100%"),
       L"%y 100%"},
      {"URL line",
       FormatWide(L"########## URL : %s ##########\n",
                  L"http://example.test/a?b=c%20d"),
       L"########## URL : http://example.test/a?b=c%20d ##########\n"},
  };
  // Each check carries the case name, so a failing row is identified in the output.
  for (const WideCase& c : cases)
    EXPECT_STREQ(c.expected, c.actual.GetString()) << c.name;
}

TEST(CStringFormatTest, StringObjectsStandForTheirText) {
  CString title(L"Vistrel Player I - Quillon");
  CString id(L"1234");
  CString s;
  // The objects themselves are passed through the variadic call and print as their text; a
  // CStringA fills the narrow %S.
  s.Format(L"%s_%s|%S", title, id, CStringA("narrow"));
  EXPECT_STREQ(L"Vistrel Player I - Quillon_1234|narrow", s.GetString());
  s.AppendFormat(L"+%s", id);
  EXPECT_STREQ(L"Vistrel Player I - Quillon_1234|narrow+1234", s.GetString());
  // Arrays decay to their address, as with any variadic call.
  wchar_t buffer[8] = L"buf";
  s.Format(L"%s", buffer);
  EXPECT_STREQ(L"buf", s.GetString());
}

TEST(CStringFormatTest, NarrowFormatUsesNarrowStrings) {
  CStringA s;
  // In a narrow format the roles swap: %S and %C take wide arguments, and their text comes out
  // UTF-8 encoded, one wide character giving two bytes here.
  s.Format("%s %S %c %C %d", "n", L"w\u00E9", 'c', L'\u00E9', 3);
  EXPECT_STREQ("n w\xC3\xA9 c \xC3\xA9 3", s.GetString());
}

TEST(CStringFormatTest, LongOutput) {
  std::wstring long_text(3000, L'x');
  long_text[1500] = L'y';
  CString s;
  s.Format(L"<%s|%d>", long_text.c_str(), 123456);
  // The 3000 characters plus '<', '|', '>' and the six digits of 123456 make 3009. The 'y' at
  // index 1500 moves to 1501 behind the '<'.
  ASSERT_EQ(3000 + 9, s.GetLength());
  EXPECT_EQ(L'y', s[1501]);
  EXPECT_STREQ(L"|123456>", s.Right(8).GetString());

  // The width pads with spaces to exactly 2000 characters, and the digit lands last.
  s.Format(L"%2000d", 5);
  ASSERT_EQ(2000, s.GetLength());
  EXPECT_EQ(L'5', s[1999]);
  EXPECT_EQ(L' ', s[0]);

  // A format string longer than any fixed buffer, with conversions at both
  // ends.
  std::wstring format = L"%d" + std::wstring(1500, L'-') + L"%s";
  s.Format(format.c_str(), 1, L"end");
  // Expected length: "1", then 1500 dashes, then "end".
  EXPECT_EQ(1 + 1500 + 3, s.GetLength());
  EXPECT_STREQ(L"-end", s.Right(4).GetString());
}

TEST(CStringFormatTest, AppendFormatAndSelfReference) {
  CString s(L"a");
  s.AppendFormat(L"%d-%s", 1, L"b");
  EXPECT_STREQ(L"a1-b", s.GetString());
  // The old text may be an argument of the new one.
  s.Format(L"(%s)", s.GetString());
  EXPECT_STREQ(L"(a1-b)", s.GetString());
  // Appending the string's own text doubles it.
  s.AppendFormat(L"%s", s.GetString());
  EXPECT_STREQ(L"(a1-b)(a1-b)", s.GetString());
}

TEST(CStringTest, ConstructionAndConversion) {
  // The narrow constructor decodes UTF-8, so five bytes make four characters, and converting back
  // to CStringA restores the same bytes.
  CString from_narrow("caf\xC3\xA9");
  EXPECT_EQ(4, from_narrow.GetLength());
  EXPECT_STREQ(L"caf\u00E9", from_narrow.GetString());
  CStringA back(from_narrow);
  EXPECT_STREQ("caf\xC3\xA9", back.GetString());
  CString repeated(L'-', 3);
  EXPECT_STREQ(L"---", static_cast<LPCTSTR>(repeated));
  // A null pointer gives an empty string.
  CString null_text(static_cast<const wchar_t*>(nullptr));
  EXPECT_TRUE(null_text.IsEmpty());
  // The count form copies only the first 3 characters.
  CString part(L"abcdef", 3);
  EXPECT_STREQ(L"abc", part.GetString());
}

TEST(CStringTest, ConcatenationAndComparison) {
  CString s = L"Vistrel";
  s += L' ';
  s += L"Player";
  s += CString(L" I");
  EXPECT_STREQ(L"Vistrel Player I", s.GetString());
  CString joined = s + L" - " + CString(L"Quillon") + L'!';
  EXPECT_STREQ(L"Vistrel Player I - Quillon!", joined.GetString());
  EXPECT_STREQ(L">x", (L">" + CString(L"x")).GetString());
  EXPECT_TRUE(s == L"Vistrel Player I");
  EXPECT_TRUE(L"Vistrel Player I" == s);
  EXPECT_FALSE(s != CString(L"Vistrel Player I"));
  EXPECT_TRUE(s != L"Vistrel");
  // CompareNoCase ignores case. Compare is negative because the strings first differ at index 8,
  // 'P' against 'Q'.
  EXPECT_EQ(0, s.CompareNoCase(L"VISTREL player i"));
  EXPECT_LT(s.Compare(L"Vistrel Q"), 0);
  s.Empty();
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(0, s.GetLength());
  EXPECT_TRUE(s == L"");
}

TEST(CStringTest, EditingHelpers) {
  CString s(L"  one two one  ");
  s.Trim();
  EXPECT_STREQ(L"one two one", s.GetString());
  EXPECT_EQ(4, s.Find(L"two"));
  // The search starts at index 5, past the 'o' of "one", and finds the 'o' of "two" at 6.
  EXPECT_EQ(6, s.Find(L'o', 5));
  EXPECT_EQ(-1, s.Find(L"three"));
  EXPECT_EQ(10, s.ReverseFind(L'e'));
  EXPECT_STREQ(L"one", s.Left(3).GetString());
  EXPECT_STREQ(L"two", s.Mid(4, 3).GetString());
  EXPECT_STREQ(L"one", s.Right(3).GetString());
  // A count past the end returns the whole string.
  EXPECT_STREQ(L"one two one", s.Left(100).GetString());
  // Replace returns how many occurrences it changed: 2 here.
  EXPECT_EQ(2, s.Replace(L"one", L"1"));
  EXPECT_STREQ(L"1 two 1", s.GetString());
  s.MakeUpper();
  EXPECT_STREQ(L"1 TWO 1", s.GetString());

  wchar_t* buffer = s.GetBuffer(16);
  wcscpy(buffer, L"written");
  // Without a length, ReleaseBuffer measures up to the terminator, which gives 7.
  s.ReleaseBuffer();
  EXPECT_STREQ(L"written", s.GetString());
  EXPECT_EQ(7, s.GetLength());
  buffer = s.GetBuffer(3);
  // With an explicit length the text is cut to 3 characters, whatever the buffer holds.
  s.ReleaseBuffer(3);
  EXPECT_STREQ(L"wri", s.GetString());
}

TEST(StringResourceTest, LoadStringW) {
  wchar_t buffer[128];
  int length = LoadStringW(nullptr, kOleFailedId, buffer, 128);
  EXPECT_EQ(static_cast<int>(wcslen(kOleFailedText)), length);
  EXPECT_STREQ(kOleFailedText, buffer);

  // Truncated to the buffer, always terminated.
  EXPECT_EQ(3, LoadStringW(nullptr, kOleFailedId, buffer, 4));
  EXPECT_STREQ(L"OLE", buffer);

  // A zero-sized buffer receives a pointer to the text itself.
  const wchar_t* resident = nullptr;
  length = LoadStringW(nullptr, kOleFailedId,
                       reinterpret_cast<LPWSTR>(&resident), 0);
  ASSERT_NE(nullptr, resident);
  EXPECT_EQ(std::wstring(kOleFailedText), std::wstring(resident, length));

  // The buffer is preset to 'x' so the check proves failure writes an empty string.
  // SetLastError(0) makes sure the error code comes from this call.
  buffer[0] = L'x';
  SetLastError(0);
  EXPECT_EQ(0, LoadStringW(nullptr, kMissingId, buffer, 128));
  EXPECT_EQ(L'\0', buffer[0]);
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
}

TEST(StringResourceTest, FirstDefinitionWins) {
  // Registering an id that the macro already used returns false and leaves the first text in
  // place.
  EXPECT_FALSE(win32::RegisterStringResource(kDuplicateId, L"second"));
  CString s;
  ASSERT_TRUE(s.LoadString(kDuplicateId));
  EXPECT_STREQ(L"first", s.GetString());
}

TEST(StringResourceTest, CStringLoadsAndFormatsResources) {
  CString s(L"unchanged");
  // A failed load leaves the previous contents untouched.
  EXPECT_FALSE(s.LoadString(kMissingId));
  EXPECT_STREQ(L"unchanged", s.GetString());
  ASSERT_TRUE(s.LoadString(kOleFailedId));
  EXPECT_STREQ(kOleFailedText, s.GetString());

  // The id overload loads "%s=%d" and uses it as the format.
  s.Format(kFormatId, L"answer", 42);
  EXPECT_STREQ(L"answer=42", s.GetString());

  CStringA narrow;
  // The same resource is read into a narrow string without formatting.
  ASSERT_TRUE(narrow.LoadString(kFormatId));
  EXPECT_STREQ("%s=%d", narrow.GetString());
}

TEST(AfxMessageBoxTest, WritesTextAndAnswersDefaultButton) {
  win32::testing::ScopedDebugOutputCapture capture;
  // No one is asked: MB_OK answers IDOK and MB_YESNO answers IDYES. The id overload shows the
  // resource text.
  EXPECT_EQ(IDOK, AfxMessageBox(L"plain text"));
  EXPECT_EQ(IDOK, AfxMessageBox(kOleFailedId, MB_OK));
  EXPECT_EQ(IDYES, AfxMessageBox(L"question", MB_YESNO));
  // The capture returns the debug output as narrow text, so each message is searched for as a
  // narrow string.
  std::string text = capture.text();
  EXPECT_NE(std::string::npos, text.find("plain text")) << text;
  EXPECT_NE(std::string::npos, text.find("OLE initialization failed.  Make "
                                         "sure that the OLE libraries are the "
                                         "correct version."))
      << text;
  EXPECT_NE(std::string::npos, text.find("question")) << text;
}

}  // namespace

namespace {

TEST(AfxDebugTest, TraceFormatsToTheDebugOutput) {
  win32::testing::ScopedDebugOutputCapture capture;
  AfxTrace(L"%s=%d\n", L"ticks", 3);
  // The trace text passes through formatting and reaches the debug output unchanged, newline
  // included.
  EXPECT_EQ("ticks=3\n", capture.text());
}

TEST(AfxDebugTest, FailedAssertionAborts) {
  // The death message is matched as a regular expression, so its parentheses are escaped.
  EXPECT_DEATH(AfxAssertFailed("file.cc", 12, "hwnd != nullptr"),
               "assertion failed: hwnd != nullptr \\(file.cc:12\\)");
}

}  // namespace
