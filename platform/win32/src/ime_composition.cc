/*
 * Keeps an input context's composition string, with one Windows attribute per character and a
 * caret, as X input method pre-edit changes arrive, and answers composition string queries from
 * it. Apply and SetCaret change the text, attributes and caret together, and every offset they
 * take is clamped to the current text. Clauses derives clause boundaries from runs of equal
 * attributes. CopyCompositionData reads the composition and a separate result string through
 * CopyUnits.
 */
#include "ime_composition.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>

namespace win32 {
namespace {

// If high is below low the result is low; Apply never passes a negative high because first is at
// most size.
int Clamp(int value, int low, int high) {
  return std::max(low, std::min(value, high));
}

// Copies `count` units of `unit_size` bytes, or tells the size they need.
LONG CopyUnits(const void* data,
               size_t count,
               size_t unit_size,
               void* buffer,
               DWORD buffer_bytes) {
  // Only whole units are copied: five WCHARs need 10 bytes, and a 7-byte buffer gets 6 bytes
  // copied, returned as 6.
  const size_t needed = count * unit_size;
  if (!buffer || buffer_bytes == 0)
    return static_cast<LONG>(needed);
  const size_t fit =
      std::min<size_t>(needed, buffer_bytes) / unit_size * unit_size;
  if (fit)
    memcpy(buffer, data, fit);
  return static_cast<LONG>(fit);
}

}  // namespace

// Target bits are tested first, so feedback with both XIMReverse and XIMSecondary yields
// ATTR_TARGET_CONVERTED.
BYTE AttributeFromFeedback(unsigned long feedback) {
  if (feedback & (XIMReverse | XIMHighlight | XIMPrimary))
    return ATTR_TARGET_CONVERTED;
  if (feedback & (XIMSecondary | XIMTertiary))
    return ATTR_CONVERTED;
  return ATTR_INPUT;
}

void ImeComposition::Clear() {
  text_.clear();
  attributes_.clear();
  cursor_ = 0;
}

void ImeComposition::Apply(const PreeditDraw& draw) {
  const int size = static_cast<int>(text_.size());
  const int first = Clamp(draw.first, 0, size);
  const int length = Clamp(draw.length, 0, size - first);
  // This branch counts by feedback_length, not length; count is at most size - first, so writes
  // stay inside attributes_ as long as it holds one entry per character.
  if (draw.has_text && !draw.string_known) {
    // Only the look of characters already there changes.
    const int count = Clamp(draw.feedback_length, 0, size - first);
    for (int i = 0; i < count && i < static_cast<int>(draw.feedback.size());
         ++i)
      attributes_[first + i] = AttributeFromFeedback(draw.feedback[i]);
    SetCaret(draw.caret);
    return;
  }
  std::vector<BYTE> inserted_attributes;
  // Without has_text nothing is inserted and the call only deletes the clamped range.
  const std::wstring inserted = draw.has_text ? draw.text : std::wstring();
  for (size_t i = 0; i < inserted.size(); ++i) {
    // Feedback for fewer characters than arrived leaves the rest plain.
    inserted_attributes.push_back(i < draw.feedback.size()
                                      ? AttributeFromFeedback(draw.feedback[i])
                                      : static_cast<BYTE>(ATTR_INPUT));
  }
  // With text "abcd", first 1, length 2 and text "X", the text becomes "aXd"; two attributes are
  // erased and one is inserted, keeping one per character.
  text_.replace(first, length, inserted);
  attributes_.erase(attributes_.begin() + first,
                    attributes_.begin() + first + length);
  attributes_.insert(attributes_.begin() + first, inserted_attributes.begin(),
                     inserted_attributes.end());
  SetCaret(draw.caret);
}

void ImeComposition::SetCaret(int caret) {
  cursor_ = static_cast<DWORD>(Clamp(caret, 0, static_cast<int>(text_.size())));
}

// Attributes INPUT, INPUT, TARGET, TARGET, INPUT give boundaries 0, 2, 4, 5.
std::vector<DWORD> ImeComposition::Clauses() const {
  std::vector<DWORD> clauses;
  if (text_.empty())
    return clauses;
  clauses.push_back(0);
  for (size_t i = 1; i < attributes_.size(); ++i) {
    if (attributes_[i] != attributes_[i - 1])
      clauses.push_back(static_cast<DWORD>(i));
  }
  clauses.push_back(static_cast<DWORD>(text_.size()));
  return clauses;
}

LONG CopyCompositionData(const ImeComposition& composition,
                         const std::wstring& result,
                         DWORD index,
                         void* buffer,
                         DWORD buffer_bytes) {
  switch (index) {
    case GCS_COMPSTR:
      return CopyUnits(composition.text().data(), composition.text().size(),
                       sizeof(WCHAR), buffer, buffer_bytes);
    case GCS_COMPATTR:
      return CopyUnits(composition.attributes().data(),
                       composition.attributes().size(), 1, buffer,
                       buffer_bytes);
    case GCS_COMPCLAUSE: {
      const std::vector<DWORD> clauses = composition.Clauses();
      return CopyUnits(clauses.data(), clauses.size(), sizeof(DWORD), buffer,
                       buffer_bytes);
    }
    // The caret is returned as a character offset rather than bytes, and the buffer is ignored.
    case GCS_CURSORPOS:
      return static_cast<LONG>(composition.cursor());
    case GCS_DELTASTART:
      return 0;
    case GCS_RESULTSTR:
      return CopyUnits(result.data(), result.size(), sizeof(WCHAR), buffer,
                       buffer_bytes);
    case GCS_RESULTCLAUSE: {
      // An empty result gives no clauses, so the size reported is 0.
      std::vector<DWORD> clauses;
      if (!result.empty())
        clauses = {0, static_cast<DWORD>(result.size())};
      return CopyUnits(clauses.data(), clauses.size(), sizeof(DWORD), buffer,
                       buffer_bytes);
    }
    case GCS_COMPREADSTR:
    case GCS_COMPREADATTR:
    case GCS_COMPREADCLAUSE:
    case GCS_RESULTREADSTR:
    case GCS_RESULTREADCLAUSE:
      // X input methods tell no reading.
      return 0;
    default:
      return IMM_ERROR_GENERAL;
  }
}

}  // namespace win32
