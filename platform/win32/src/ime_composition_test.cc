// The composition string an X input method's pre-edit changes build, and
// what ImmGetCompositionStringW answers about it.
#include "ime_composition.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace win32 {
namespace {

// Insert builds a change that replaces `length` characters at `first` with `text` and gives it
// `feedback`. feedback_length is always the text's length, even when fewer feedback values are
// passed, so a short list leaves the remaining characters without feedback.
PreeditDraw Insert(int first,
                   int length,
                   const std::wstring& text,
                   std::vector<unsigned long> feedback,
                   int caret) {
  PreeditDraw d;
  d.caret = caret;
  d.first = first;
  d.length = length;
  d.has_text = true;
  d.text = text;
  d.feedback_length = static_cast<int>(text.size());
  d.feedback = feedback;
  return d;
}

// Delete sets only the range and the caret, so the change removes `length` characters at `first`
// and adds nothing.
PreeditDraw Delete(int first, int length, int caret) {
  PreeditDraw d;
  d.caret = caret;
  d.first = first;
  d.length = length;
  return d;
}

// Restyle marks the string as unknown, so only the feedback of `count` characters from `first`
// changes and the text stays. In "restyle past the end", the change covers positions 1 to 9 of
// "ab", so only 'b' becomes target.
PreeditDraw Restyle(int first,
                    int count,
                    std::vector<unsigned long> feedback,
                    int caret) {
  PreeditDraw d;
  d.caret = caret;
  d.first = first;
  d.has_text = true;
  d.string_known = false;
  d.feedback_length = count;
  d.feedback = feedback;
  return d;
}

// Each case lists the draws, applied in order, and the text, attributes, clause offsets and cursor
// expected afterwards.
struct DrawCase {
  const char* name;
  std::vector<PreeditDraw> draws;
  std::wstring text;
  std::vector<BYTE> attributes;
  std::vector<DWORD> clauses;
  DWORD cursor;
};

// Clause offsets start at 0, add one at each change of attribute and end at the length. For
// example, {U,U,R,R} gives in,in,target,target, so the offsets are {0,2,4}. An empty composition
// has no offsets at all.
TEST(ImeCompositionTest, PreeditChangesBuildTheComposition) {
  const unsigned long R = XIMReverse, U = XIMUnderline, H = XIMHighlight,
                      S = XIMSecondary;
  const BYTE in = ATTR_INPUT, target = ATTR_TARGET_CONVERTED,
             conv = ATTR_CONVERTED;
  // In "negative first", `first` of -3 becomes 0, so "z" replaces 'a' and gives "zb". In "change
  // past the end appends", 7 and 3 are cut to 2 and 0, and the caret 9 is cut to 3.
  const DrawCase cases[] = {
      {"first character",
       {Insert(0, 0, L"\u314e", {R}, 1)},
       L"\u314e",
       {target},
       {0, 1},
       1},
      {"a syllable replaces its jamo",
       {Insert(0, 0, L"\u314e", {R}, 1), Insert(0, 1, L"\ud558", {R}, 1)},
       L"\ud558",
       {target},
       {0, 1},
       1},
      {"clauses follow the feedback runs",
       {Insert(0, 0, L"abcd", {U, U, R, R}, 4)},
       L"abcd",
       {in, in, target, target},
       {0, 2, 4},
       4},
      {"three runs",
       {Insert(0, 0, L"xyz", {S, H, U}, 1)},
       L"xyz",
       {conv, target, in},
       {0, 1, 2, 3},
       1},
      {"insertion in the middle",
       {Insert(0, 0, L"ad", {U, U}, 2), Insert(1, 0, L"bc", {R, R}, 3)},
       L"abcd",
       {in, target, target, in},
       {0, 1, 3, 4},
       3},
      {"deletion to empty",
       {Insert(0, 0, L"ab", {U, U}, 2), Delete(0, 2, 0)},
       L"",
       {},
       {},
       0},
      {"only the feedback changes",
       {Insert(0, 0, L"abc", {U, U, U}, 3), Restyle(1, 2, {R, R}, 1)},
       L"abc",
       {in, target, target},
       {0, 1, 3},
       1},
      {"characters outside the BMP count one each",
       {Insert(0, 0, L"\U0001D400b", {R, U}, 2)},
       L"\U0001D400b",
       {target, in},
       {0, 1, 2},
       2},
      // Bad data from the input method: offsets past the end are cut to it,
      // a negative caret is 0, missing feedback is plain input.
      {"change past the end appends",
       {Insert(0, 0, L"ab", {U, U}, 2), Insert(7, 3, L"c", {U}, 9)},
       L"abc",
       {in, in, in},
       {0, 3},
       3},
      {"deletion longer than the text",
       {Insert(0, 0, L"ab", {U, U}, 2), Delete(1, 50, -4)},
       L"a",
       {in},
       {0, 1},
       0},
      {"negative first",
       {Insert(0, 0, L"ab", {U, U}, 1), Insert(-3, 1, L"z", {R}, 1)},
       L"zb",
       {target, in},
       {0, 1, 2},
       1},
      {"feedback shorter than the text",
       {Insert(0, 0, L"abc", {R}, 0)},
       L"abc",
       {target, in, in},
       {0, 1, 3},
       0},
      {"restyle past the end",
       {Insert(0, 0, L"ab", {U, U}, 0), Restyle(1, 9, {R, R, R, R}, 0)},
       L"ab",
       {in, target},
       {0, 1, 2},
       0},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new composition, so no state carries over between cases.
    ImeComposition comp;
    for (const PreeditDraw& d : c.draws)
      comp.Apply(d);
    EXPECT_EQ(comp.text(), c.text);
    EXPECT_EQ(comp.attributes(), c.attributes);
    EXPECT_EQ(comp.Clauses(), c.clauses);
    EXPECT_EQ(comp.cursor(), c.cursor);
    // Every offset the composition hands out lies inside it.
    EXPECT_LE(comp.cursor(), comp.text().size());
    EXPECT_EQ(comp.attributes().size(), comp.text().size());
  }
}

// Reverse, highlight and primary give the target clause, and reverse wins over underline when both
// are set. Secondary and tertiary give converted text, while zero or underline alone give plain
// input.
TEST(ImeCompositionTest, AttributesOfFeedback) {
  const struct {
    unsigned long feedback;
    BYTE attribute;
  } cases[] = {
      {0, ATTR_INPUT},
      {XIMUnderline, ATTR_INPUT},
      {XIMReverse, ATTR_TARGET_CONVERTED},
      {XIMHighlight, ATTR_TARGET_CONVERTED},
      {XIMPrimary, ATTR_TARGET_CONVERTED},
      {XIMReverse | XIMUnderline, ATTR_TARGET_CONVERTED},
      {XIMSecondary, ATTR_CONVERTED},
      {XIMTertiary, ATTR_CONVERTED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feedback);
    EXPECT_EQ(AttributeFromFeedback(c.feedback), c.attribute);
  }
}

// The composition is "a", then a character outside the BMP, then "b", with the caret at 2. The
// test expects that character to take one WCHAR.
TEST(ImeCompositionTest, CompositionStringSizesAreBytes) {
  ImeComposition comp;
  comp.Apply(Insert(0, 0, L"a\U0001F600b",
                    {XIMUnderline, XIMReverse, XIMUnderline}, 2));
  const std::wstring result = L"\u4e2d\u6587";

  // With no buffer, each index answers its size in bytes. GCS_CURSORPOS answers the caret itself,
  // GCS_DELTASTART and GCS_COMPREADSTR answer 0, and an unknown index answers IMM_ERROR_GENERAL.
  // Three one-character runs give four clause offsets.
  const struct {
    DWORD index;
    LONG size;
  } sizes[] = {
      {GCS_COMPSTR, 3 * sizeof(WCHAR)},
      {GCS_COMPATTR, 3},
      {GCS_COMPCLAUSE, 4 * sizeof(DWORD)},
      {GCS_CURSORPOS, 2},
      {GCS_DELTASTART, 0},
      {GCS_RESULTSTR, 2 * sizeof(WCHAR)},
      {GCS_RESULTCLAUSE, 2 * sizeof(DWORD)},
      {GCS_COMPREADSTR, 0},
      {0x8000, IMM_ERROR_GENERAL},
  };
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.index);
    EXPECT_EQ(CopyCompositionData(comp, result, s.index, nullptr, 0), s.size);
  }

  // The buffer starts zeroed because only the three units are written; the zeros after them end
  // the string that the next check reads.
  WCHAR text[8] = {};
  EXPECT_EQ(CopyCompositionData(comp, result, GCS_COMPSTR, text, sizeof(text)),
            static_cast<LONG>(3 * sizeof(WCHAR)));
  EXPECT_EQ(std::wstring(text), L"a\U0001F600b");
  BYTE attributes[3] = {};
  CopyCompositionData(comp, result, GCS_COMPATTR, attributes,
                      sizeof(attributes));
  EXPECT_EQ(attributes[1], ATTR_TARGET_CONVERTED);
  DWORD clauses[4] = {};
  CopyCompositionData(comp, result, GCS_COMPCLAUSE, clauses, sizeof(clauses));
  EXPECT_EQ(std::vector<DWORD>(clauses, clauses + 4),
            (std::vector<DWORD>{0, 1, 2, 3}));
  // There is room for the two result units plus a zero that ends the string.
  WCHAR result_text[3] = {};
  CopyCompositionData(comp, result, GCS_RESULTSTR, result_text,
                      sizeof(result_text));
  EXPECT_EQ(std::wstring(result_text), result);
}

TEST(ImeCompositionTest, ShortBuffersTakeWholeUnitsOnly) {
  ImeComposition comp;
  comp.Apply(Insert(0, 0, L"abc", {0, 0, 0}, 3));
  // The 'x' fill shows which units the copy leaves alone.
  WCHAR text[4] = {L'x', L'x', L'x', L'x'};
  // Room for one character and a half: one is copied, the rest untouched.
  EXPECT_EQ(
      CopyCompositionData(comp, L"", GCS_COMPSTR, text, sizeof(WCHAR) + 2),
      static_cast<LONG>(sizeof(WCHAR)));
  EXPECT_EQ(text[0], L'a');
  EXPECT_EQ(text[1], L'x');
  // A 7-byte buffer has room for one whole 4-byte DWORD, so only the first offset is written and 4
  // is returned. The 9 in the second slot must survive.
  DWORD clauses[2] = {9, 9};
  EXPECT_EQ(CopyCompositionData(comp, L"", GCS_COMPCLAUSE, clauses, 7), 4);
  EXPECT_EQ(clauses[0], 0u);
  EXPECT_EQ(clauses[1], 9u);
  // An empty composition has no clauses and an empty string.
  ImeComposition empty;
  EXPECT_EQ(CopyCompositionData(empty, L"", GCS_COMPSTR, nullptr, 0), 0);
  EXPECT_EQ(CopyCompositionData(empty, L"", GCS_COMPCLAUSE, nullptr, 0), 0);
  EXPECT_EQ(CopyCompositionData(empty, L"", GCS_RESULTCLAUSE, nullptr, 0), 0);
}

}  // namespace
}  // namespace win32
