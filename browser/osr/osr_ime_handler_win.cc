/*
 * Turns IMM32 composition data into the engine's form and places the candidate window over the
 * character boxes the engine reports. TakeCompositionText reads the string, then BuildUnderlines
 * reads attributes, cursor and clauses, lets CompositionUnderlines choose ranges in characters,
 * and converts them to UTF-16 units with ToUtf16Offset. composing_ is set when a composition
 * string is read and cleared by FinishComposition, AbortComposition or ClearCompositionState.
 * SetCandidateAnchor and SetCompositionGeometry store what PlaceCandidateWindow uses.
 */
#include "browser/osr/osr_ime_handler_win.h"

#include <algorithm>
#include <cstdint>

namespace client {
namespace {

// Every underline made here is opaque black on no background.
const cef_color_t kUnderlineColor = 0xFF000000;

CefCompositionUnderline Underline(int from, int to, bool thick) {
  CefCompositionUnderline underline;
  underline.range = CefRange(from, to);
  underline.color = kUnderlineColor;
  underline.background_color = 0;
  underline.thick = thick ? 1 : 0;
  return underline;
}

bool IsTarget(BYTE attribute) {
  return attribute == ATTR_TARGET_CONVERTED ||
         attribute == ATTR_TARGET_NOTCONVERTED;
}

}  // namespace

// The index is cut to 0..size first; each character above 0xFFFF adds two units and any other adds
// one. For "a", one character above 0xFFFF, then "b", index 3 gives 1 + 2 + 1 = 4.
int ToUtf16Offset(const std::wstring& text, int index) {
  const int count = std::max(0, std::min(index, static_cast<int>(text.size())));
  int offset = 0;
  for (int i = 0; i < count; ++i)
    offset += static_cast<uint32_t>(text[i]) > 0xFFFF ? 2 : 1;
  return offset;
}

std::vector<CefCompositionUnderline> CompositionUnderlines(
    int length,
    const std::vector<BYTE>& attributes,
    const std::vector<int>& clauses) {
  std::vector<CefCompositionUnderline> underlines;
  length = std::max(length, 0);
  // The target clause: the first run of target characters.
  int target_start = length;
  int target_end = length;
  // Only the first min(size, length) attribute bytes count. A text with no target character ends
  // with target_start == target_end == length, the same as having no attributes.
  if (!attributes.empty()) {
    const int count = std::min(static_cast<int>(attributes.size()), length);
    target_start = count;
    for (int i = 0; i < count; ++i) {
      if (IsTarget(attributes[i])) {
        target_start = i;
        break;
      }
    }
    target_end = target_start;
    while (target_end < count && IsTarget(attributes[target_end]))
      ++target_end;
    if (target_start == count)
      target_start = target_end = length;
  }
  // A clause is thick only when it lies wholly inside the target run. With length 5 and target
  // 1..3, clauses {0, 1, 3, 5} give [0,1) thin, [1,3) thick and [3,5) thin. Clauses {0, 2, 5} give
  // two thin underlines, since neither fits inside 1..3.
  if (clauses.size() >= 2) {
    for (size_t i = 0; i + 1 < clauses.size(); ++i) {
      // The input method's offsets are cut to the composition; a clause
      // that is empty or backwards then is none.
      const int from = std::max(0, std::min(clauses[i], length));
      const int to = std::max(0, std::min(clauses[i + 1], length));
      if (to <= from)
        continue;
      underlines.push_back(
          Underline(from, to, from >= target_start && to <= target_end));
    }
  }
  // Without usable clauses the text is split around the target run. With no target this is one
  // thin underline over the whole text; an empty text gives none.
  if (underlines.empty()) {
    if (target_start > 0)
      underlines.push_back(Underline(0, target_start, false));
    if (target_end > target_start)
      underlines.push_back(Underline(target_start, target_end, true));
    if (target_end < length)
      underlines.push_back(Underline(target_end, length, false));
  }
  return underlines;
}

OsrImeHandlerWin::OsrImeHandlerWin(HWND hwnd)
    : composing_(false), anchor_index_(-1), page_range_(0, 0), hwnd_(hwnd) {}

OsrImeHandlerWin::~OsrImeHandlerWin() {}

void OsrImeHandlerWin::AttachDefaultContext() {
  ImmAssociateContextEx(hwnd_, nullptr, IACE_DEFAULT);
}

// The composition is completed before the context is detached, so its text arrives as a result
// rather than being lost with the context.
void OsrImeHandlerWin::DetachContext() {
  FinishComposition();
  ImmAssociateContextEx(hwnd_, nullptr, 0);
}

void OsrImeHandlerWin::AbortComposition() {
  if (composing_) {
    HIMC himc = ImmGetContext(hwnd_);
    if (himc) {
      ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
      ImmReleaseContext(hwnd_, himc);
    }
  }
  ClearCompositionState();
}

void OsrImeHandlerWin::ClearCompositionState() {
  composing_ = false;
  anchor_index_ = -1;
}

void OsrImeHandlerWin::FinishComposition() {
  if (composing_) {
    HIMC himc = ImmGetContext(hwnd_);
    if (himc) {
      ImmNotifyIME(himc, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
      ImmReleaseContext(hwnd_, himc);
    }
  }
  ClearCompositionState();
}

// The first call returns the size in bytes, not characters. An error or a zero size returns false
// and leaves text unchanged.
bool OsrImeHandlerWin::ReadString(HIMC himc, DWORD kind, std::wstring* text) {
  const LONG bytes = ImmGetCompositionStringW(himc, kind, nullptr, 0);
  if (bytes < 1)
    return false;
  // Zero-filled, one character longer than the string.
  std::vector<WCHAR> buffer(static_cast<size_t>(bytes) / sizeof(WCHAR) + 1, 0);
  // The buffer's extra zeroed element ends the copied string, and the wstring is built from it up
  // to the first zero.
  ImmGetCompositionStringW(himc, kind, buffer.data(),
                           static_cast<DWORD>(bytes));
  *text = std::wstring(buffer.data());
  return true;
}

bool OsrImeHandlerWin::TakeResultText(LPARAM lparam, std::wstring* text) {
  HIMC himc = ImmGetContext(hwnd_);
  if (!himc)
    return false;
  bool ok = false;
  if (lparam & GCS_RESULTSTR)
    ok = ReadString(himc, GCS_RESULTSTR, text);
  ImmReleaseContext(hwnd_, himc);
  return ok;
}

bool OsrImeHandlerWin::TakeCompositionText(
    LPARAM lparam,
    std::wstring* text,
    std::vector<CefCompositionUnderline>* underlines,
    int* cursor_pos) {
  HIMC himc = ImmGetContext(hwnd_);
  if (!himc)
    return false;
  bool ok = false;
  // composing_ becomes true only when a non-empty string was read. Without GCS_COMPSTR, or with an
  // empty string, text, underlines and cursor_pos stay as they were.
  if ((lparam & GCS_COMPSTR) && ReadString(himc, GCS_COMPSTR, text)) {
    BuildUnderlines(himc, lparam, *text, underlines, cursor_pos);
    composing_ = true;
    ok = true;
  }
  ImmReleaseContext(hwnd_, himc);
  return ok;
}

void OsrImeHandlerWin::BuildUnderlines(
    HIMC himc,
    LPARAM lparam,
    const std::wstring& text,
    std::vector<CefCompositionUnderline>* underlines,
    int* cursor_pos) {
  const int length = static_cast<int>(text.size());
  std::vector<BYTE> attributes;
  if (lparam & GCS_COMPATTR) {
    const LONG size = ImmGetCompositionStringW(himc, GCS_COMPATTR, nullptr, 0);
    if (size > 0) {
      attributes.resize(static_cast<size_t>(size));
      ImmGetCompositionStringW(himc, GCS_COMPATTR, attributes.data(),
                               static_cast<DWORD>(size));
    }
  }
  int cursor = 0;
  // For GCS_CURSORPOS the call returns the cursor position in characters rather than a size; with
  // CS_NOMOVECARET the cursor stays at 0.
  if ((lparam & GCS_CURSORPOS) && !(lparam & CS_NOMOVECARET))
    cursor = ImmGetCompositionStringW(himc, GCS_CURSORPOS, nullptr, 0);
  // The input method's cursor lies inside the composition.
  cursor = std::max(0, std::min(cursor, length));
  std::vector<int> clauses;
  if (lparam & GCS_COMPCLAUSE) {
    const LONG size =
        ImmGetCompositionStringW(himc, GCS_COMPCLAUSE, nullptr, 0);
    // The clause list is DWORD character offsets, and a size under one DWORD counts as no list.
    // Each offset is capped at INT32_MAX so that the cast to int cannot turn it negative.
    if (size >= static_cast<LONG>(sizeof(DWORD))) {
      std::vector<DWORD> raw(static_cast<size_t>(size) / sizeof(DWORD));
      ImmGetCompositionStringW(himc, GCS_COMPCLAUSE, raw.data(),
                               static_cast<DWORD>(raw.size() * sizeof(DWORD)));
      for (DWORD offset : raw)
        clauses.push_back(static_cast<int>(std::min<DWORD>(offset, INT32_MAX)));
    }
  }
  // The one place where characters become the engine's UTF-16 units.
  underlines->clear();
  for (CefCompositionUnderline underline :
       CompositionUnderlines(length, attributes, clauses)) {
    underline.range = CefRange(ToUtf16Offset(text, underline.range.from),
                               ToUtf16Offset(text, underline.range.to));
    underlines->push_back(underline);
  }
  *cursor_pos = ToUtf16Offset(text, cursor);
}

void OsrImeHandlerWin::SetCandidateAnchor(int index) {
  anchor_index_ = index;
}

void OsrImeHandlerWin::SetCompositionGeometry(
    const CefRange& range,
    const std::vector<CefRect>& boxes) {
  page_range_ = range;
  char_boxes_ = boxes;
  PlaceCandidateWindow();
}

void OsrImeHandlerWin::PlaceCandidateWindow() {
  // Only the focused window moves the candidate window. An anchor with no matching box, or an
  // empty box list, leaves it where it is.
  if (GetFocus() != hwnd_)
    return;
  // The anchor already counts from the composition's start, as the boxes
  // do; -1 (or a caret before the first character) is the first box.
  const int index = std::max(anchor_index_, 0);
  if (index >= static_cast<int>(char_boxes_.size()))
    return;
  const CefRect& rc = char_boxes_[static_cast<size_t>(index)];
  HIMC himc = ImmGetContext(hwnd_);
  if (!himc)
    return;
  CANDIDATEFORM form;
  form.dwIndex = 0;
  // CFS_EXCLUDE asks the input method to keep the candidate window outside rcArea, which is the
  // anchored character's box, so the window does not cover that character.
  form.dwStyle = CFS_EXCLUDE;
  form.ptCurrentPos.x = rc.x;
  form.ptCurrentPos.y = rc.y;
  form.rcArea.left = rc.x;
  form.rcArea.top = rc.y;
  form.rcArea.right = rc.x + rc.width;
  form.rcArea.bottom = rc.y + rc.height;
  ImmSetCandidateWindow(himc, &form);
  ImmReleaseContext(hwnd_, himc);
}

}  // namespace client
