// Reads the composition of the input method from the window's input context
// (IMM32) and keeps the candidate window next to the character being
// composed, using the character boxes the engine reports. One per native
// window of OsrWindowWin.
//
// Units: the input context counts characters (WCHAR holds a code point
// here), the engine counts UTF-16 units. Every offset that goes to the
// engine, or that is matched with the engine's boxes, is converted once, in
// TakeCompositionText, with ToUtf16Offset.
//
// Threads: the engine UI thread, inside the window procedure.
#pragma once

#include <string>
#include <vector>

#include "cef_render_handler.h"
#include "imm.h"
#include "windows.h"

namespace client {

class OsrImeHandlerWin {
 public:
  explicit OsrImeHandlerWin(HWND hwnd);
  virtual ~OsrImeHandlerWin();

  // The window gets its thread's default input context back.
  virtual void AttachDefaultContext();
  // A running composition is completed, then the window has no context.
  virtual void DetachContext();
  // A running composition is dropped.
  virtual void AbortComposition();

  void ClearCompositionState();
  // A running composition is completed: the input method sends its text as
  // the result before this returns.
  void FinishComposition();
  // False unless there is a context and `lparam` has GCS_RESULTSTR.
  bool TakeResultText(LPARAM lparam, std::wstring* text);
  // False unless there is a context and `lparam` has GCS_COMPSTR. Underline
  // ranges and `cursor_pos` are in UTF-16 units.
  bool TakeCompositionText(LPARAM lparam,
                           std::wstring* text,
                           std::vector<CefCompositionUnderline>* underlines,
                           int* cursor_pos);
  // `index` counts UTF-16 units from the start of the composition; -1 is the
  // start.
  void SetCandidateAnchor(int index);
  // `range` in the page's UTF-16 units, `boxes` (one per unit of the
  // composition) in device pixels.
  void SetCompositionGeometry(const CefRange& range,
                              const std::vector<CefRect>& boxes);
  void PlaceCandidateWindow();

  bool composing() const { return composing_; }

 private:
  bool ReadString(HIMC himc, DWORD kind, std::wstring* text);
  void BuildUnderlines(HIMC himc,
                       LPARAM lparam,
                       const std::wstring& text,
                       std::vector<CefCompositionUnderline>* underlines,
                       int* cursor_pos);

  bool composing_;
  std::vector<CefRect> char_boxes_;
  int anchor_index_;
  CefRange page_range_;
  HWND hwnd_;

  OsrImeHandlerWin(const OsrImeHandlerWin&) = delete;
  OsrImeHandlerWin& operator=(const OsrImeHandlerWin&) = delete;
};

// The UTF-16 offset of character `index` of `text` (code points); indexes
// outside the text are cut to it.
int ToUtf16Offset(const std::wstring& text, int index);

// The composition underlines of a string of `length` characters from its
// attribute bytes and clause offsets (both may be empty, and may be the
// input method's bad data: clauses are cut to the composition), in
// characters.
std::vector<CefCompositionUnderline> CompositionUnderlines(
    int length,
    const std::vector<BYTE>& attributes,
    const std::vector<int>& clauses);

}  // namespace client
