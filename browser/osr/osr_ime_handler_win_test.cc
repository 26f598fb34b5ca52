/*
 * Tests the IME helpers. The pure functions are covered first: CompositionUnderlines turns
 * attribute bytes and clause offsets into underline spans, and ToUtf16Offset maps character
 * indexes to UTF-16 offsets. Then OsrImeHandlerWin runs against a real focused popup window, and
 * the candidate form is read back from the window's input context. Each table case runs under
 * SCOPED_TRACE, so a failure names its case.
 */
#include "browser/osr/osr_ime_handler_win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "win32/pump_until.h"

namespace client {
namespace {

// A reduced view of an underline: the range and whether it is thick, so that table rows stay
// short.
struct Span {
  int from;
  int to;
  bool thick;
  bool operator==(const Span& o) const {
    return from == o.from && to == o.to && thick == o.thick;
  }
};

std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << "(" << s.from << ", " << s.to
            << (s.thick ? ", thick)" : ", thin)");
}

// Turns underlines into Spans, and checks on the way that each underline has colour 0xFF000000 and
// background 0.
std::vector<Span> Spans(
    const std::vector<CefCompositionUnderline>& underlines) {
  std::vector<Span> out;
  for (const auto& u : underlines) {
    EXPECT_EQ(u.color, 0xFF000000u);
    EXPECT_EQ(u.background_color, 0u);
    out.push_back({u.range.from, u.range.to, u.thick != 0});
  }
  return out;
}

// In each row, attribute bytes in the target states (tc or tn) make thick spans and the others
// make thin ones. Clause offsets split the text into consecutive pairs. The bad-data rows show
// that ends are cut to the length: (2, 9) becomes (2, 3). A reversed pair such as (3, 1) is
// dropped, and a negative start becomes 0.
TEST(OsrImeHandlerTest, UnderlinesFromAttributesAndClauses) {
  const BYTE in = ATTR_INPUT, tc = ATTR_TARGET_CONVERTED,
             tn = ATTR_TARGET_NOTCONVERTED, cv = ATTR_CONVERTED;
  const struct {
    const char* name;
    int length;
    std::vector<BYTE> attributes;
    std::vector<int> clauses;
    std::vector<Span> expected;
  } cases[] = {
      {"no attributes, no clauses: one thin line", 3, {}, {}, {{0, 3, false}}},
      {"target in the middle: thin, thick, thin",
       5,
       {in, tc, tc, in, in},
       {},
       {{0, 1, false}, {1, 3, true}, {3, 5, false}}},
      {"target at the start",
       3,
       {tn, tn, cv},
       {},
       {{0, 2, true}, {2, 3, false}}},
      {"all target", 2, {tc, tc}, {}, {{0, 2, true}}},
      {"no target", 2, {cv, cv}, {}, {{0, 2, false}}},
      {"clauses 0, 2, 4 with target (2, 4)",
       4,
       {in, in, tc, tc},
       {0, 2, 4},
       {{0, 2, false}, {2, 4, true}}},
      {"clauses without attributes are thin",
       4,
       {},
       {0, 1, 4},
       {{0, 1, false}, {1, 4, false}}},
      // Bad data from the input method.
      {"clauses past the end are cut",
       3,
       {in, in, in},
       {0, 2, 9, 12},
       {{0, 2, false}, {2, 3, false}}},
      {"backwards and negative clauses are dropped",
       4,
       {in, in, in, in},
       {-5, 3, 1, 4},
       {{0, 3, false}, {1, 4, false}}},
      {"one clause offset only: attributes decide",
       3,
       {in, tc, in},
       {2},
       {{0, 1, false}, {1, 2, true}, {2, 3, false}}},
      {"more attributes than characters",
       2,
       {in, in, tc, tc},
       {},
       {{0, 2, false}}},
      {"empty composition", 0, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Spans(CompositionUnderlines(c.length, c.attributes, c.clauses)),
              c.expected);
  }
}

TEST(OsrImeHandlerTest, CharacterOffsetsBecomeUtf16Offsets) {
  // Two supplementary-plane characters, each two UTF-16 units: "a" ends at 1, the first pair at 3,
  // "b" at 4 and the second pair at 6.
  const std::wstring text = L"a\U0001D400b\U0001F600";
  const struct {
    int index;
    int offset;
  } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 6}, {9, 6}, {-2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(ToUtf16Offset(text, c.index), c.offset);
  }
  EXPECT_EQ(ToUtf16Offset(L"", 3), 0);
}

// With a real window that has the focus, the candidate form reaches the
// window's input context.
class OsrImeHandlerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"OsrImeHandlerTestClass";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, L"OsrImeHandlerTestClass", L"",
                            WS_POPUP | WS_VISIBLE, 10, 10, 300, 100, nullptr,
                            nullptr, nullptr, nullptr);
    // The window is needed to get an input context; without it every test in this fixture fails
    // here.
    ASSERT_TRUE(hwnd_) << "these tests need an X display";
    // Messages are pumped briefly before focus is requested, and the focus is then asserted,
    // because placement needs the focus.
    win32::testing::PumpFor(std::chrono::milliseconds(30));
    SetFocus(hwnd_);
    ASSERT_EQ(GetFocus(), hwnd_);
  }
  void TearDown() override { DestroyWindow(hwnd_); }

  // The excluded area of the candidate form last set; empty when none was.
  RECT CandidateArea() {
    // Reads candidate form 0 back from the window's context.
    HIMC himc = ImmGetContext(hwnd_);
    CANDIDATEFORM form{};
    EXPECT_TRUE(ImmGetCandidateWindow(himc, 0, &form));
    ImmReleaseContext(hwnd_, himc);
    return form.rcArea;
  }
  void ResetCandidate() {
    HIMC himc = ImmGetContext(hwnd_);
    CANDIDATEFORM form{};
    // Writes an all-zero form, so that a case that places nothing leaves area.right at 0.
    ImmSetCandidateWindow(himc, &form);
    ImmReleaseContext(hwnd_, himc);
  }

  HWND hwnd_ = nullptr;
};

TEST_F(OsrImeHandlerWindowTest, CandidateWindowSitsOnTheAnchoredCharacter) {
  const std::vector<CefRect> boxes = {
      {10, 20, 8, 16}, {18, 20, 9, 16}, {27, 20, 7, 16}};
  const struct {
    const char* name;
    CefRange page_range;
    int anchor;
    bool placed;
    LONG left;
  } cases[] = {
      {"caret 0: the first character", {0, 3}, -1, true, 10},
      {"anchor counts from the composition", {0, 3}, 1, true, 18},
      // Text before the composition moves its range in the page, not the
      // anchor inside it.
      {"text before the composition", {5, 8}, 1, true, 18},
      {"text before, caret 0", {5, 8}, -1, true, 10},
      {"anchor past the boxes", {0, 3}, 3, false, 0},
      {"anchor far before", {5, 8}, -7, true, 10},
  };
  OsrImeHandlerWin handler(hwnd_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset before each case, so no case reads an area left over from the one before.
    ResetCandidate();
    handler.SetCandidateAnchor(c.anchor);
    handler.SetCompositionGeometry(c.page_range, boxes);
    const RECT area = CandidateArea();
    if (!c.placed) {
      EXPECT_EQ(area.right, 0);
      continue;
    }
    EXPECT_EQ(area.left, c.left);
    EXPECT_EQ(area.top, 20);
    EXPECT_EQ(area.bottom, 36);
  }
}

TEST_F(OsrImeHandlerWindowTest, NothingIsPlacedWithoutFocusOrBoxes) {
  OsrImeHandlerWin handler(hwnd_);
  ResetCandidate();
  handler.SetCompositionGeometry(CefRange(0, 0), {});
  EXPECT_EQ(CandidateArea().right, 0);
  // Removing the focus alone is enough to stop placement, even with one box and a nonempty range.
  SetFocus(nullptr);
  handler.SetCompositionGeometry(CefRange(0, 1), {{1, 2, 3, 4}});
  EXPECT_EQ(CandidateArea().right, 0);
}

TEST_F(OsrImeHandlerWindowTest, NoContextNoText) {
  OsrImeHandlerWin handler(hwnd_);
  // With the context detached, both Take calls report no text.
  handler.DetachContext();
  std::wstring text;
  std::vector<CefCompositionUnderline> underlines;
  int cursor = 0;
  EXPECT_FALSE(handler.TakeResultText(GCS_RESULTSTR, &text));
  EXPECT_FALSE(
      handler.TakeCompositionText(GCS_COMPSTR, &text, &underlines, &cursor));
  // Reattaching gives back a context, but with no composition under way it still yields no text.
  handler.AttachDefaultContext();
  // A context with no composition under way has no text either.
  EXPECT_FALSE(
      handler.TakeCompositionText(GCS_COMPSTR, &text, &underlines, &cursor));
  EXPECT_FALSE(handler.composing());
}

}  // namespace
}  // namespace client
