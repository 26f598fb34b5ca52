// Private to the platform layer: the composition string of an input context
// as an X input method's pre-edit callbacks build it, and the answers of
// ImmGetCompositionStringW. Plain data: no X connection, any thread.
#pragma once

#include <string>
#include <vector>

#include "imm.h"

namespace win32 {

// One change of an X input method's pre-edit (the draw callback's data, in
// characters). `has_text` false means deletion only; with `has_text` and an
// empty `feedback` the new characters are plain input; with `string_known`
// false only the feedback of `length` characters from `first` changes.
struct PreeditDraw {
  int caret = 0;
  int first = 0;
  int length = 0;
  bool has_text = false;
  bool string_known = true;
  std::wstring text;
  int feedback_length = 0;  // Characters the feedback describes.
  std::vector<unsigned long> feedback;
};

// The Windows attribute of an X pre-edit feedback: reversed or highlighted
// (primary) text is the target clause, secondary and tertiary text is
// converted text, anything else is input.
BYTE AttributeFromFeedback(unsigned long feedback);

class ImeComposition {
 public:
  const std::wstring& text() const { return text_; }
  const std::vector<BYTE>& attributes() const { return attributes_; }
  DWORD cursor() const { return cursor_; }
  bool empty() const { return text_.empty(); }

  void Clear();
  // Applies one pre-edit change. Offsets and lengths from the input method
  // are cut to the composition, so no data of its can reach past it.
  void Apply(const PreeditDraw& draw);
  void SetCaret(int caret);
  // Clause boundaries: 0, every change of attribute, and the length; empty
  // for an empty composition.
  std::vector<DWORD> Clauses() const;

 private:
  std::wstring text_;
  std::vector<BYTE> attributes_;  // One per character.
  DWORD cursor_ = 0;
};

// ImmGetCompositionStringW on a composition and a result string: sizes in
// bytes; with no buffer (or a size of 0) the size needed; otherwise the bytes
// copied, cut to whole units that fit. IMM_ERROR_GENERAL for other indexes.
LONG CopyCompositionData(const ImeComposition& composition,
                         const std::wstring& result,
                         DWORD index,
                         void* buffer,
                         DWORD buffer_bytes);

}  // namespace win32
