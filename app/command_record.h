// The player's create-command payload: 8224 bytes, little-endian, packed,
// UTF-16 strings NUL-terminated within their 1024-unit fields. A wire format
// shared with the player process; every offset is checked below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace client {

constexpr size_t kRecordStringUnits = 1024;

#pragma pack(push, 1)
struct RecordRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct CommandRecord {
  uint32_t parent_window;  // The player's window (an X window id); 0 for none.
  RecordRect rect;
  char16_t url[kRecordStringUnits];
  char16_t auth_user[kRecordStringUnits];
  char16_t auth_password[kRecordStringUnits];
  char16_t error_text[kRecordStringUnits];
  int32_t scroll_x;
  int32_t scroll_y;
  uint8_t input_enabled;
  uint8_t show_scrollbars;
  uint8_t reserved[2];
};
#pragma pack(pop)

static_assert(sizeof(CommandRecord) == 8224, "the record is 8224 bytes on the wire");
static_assert(offsetof(CommandRecord, parent_window) == 0, "parent_window at 0");
static_assert(offsetof(CommandRecord, rect) == 4, "rect at 4");
static_assert(offsetof(CommandRecord, rect) + offsetof(RecordRect, top) == 8, "rect.top at 8");
static_assert(offsetof(CommandRecord, rect) + offsetof(RecordRect, right) == 12, "rect.right at 12");
static_assert(offsetof(CommandRecord, rect) + offsetof(RecordRect, bottom) == 16,
              "rect.bottom at 16");
static_assert(offsetof(CommandRecord, url) == 20, "url at 20");
static_assert(offsetof(CommandRecord, auth_user) == 2068, "auth_user at 2068");
static_assert(offsetof(CommandRecord, auth_password) == 4116, "auth_password at 4116");
static_assert(offsetof(CommandRecord, error_text) == 6164, "error_text at 6164");
static_assert(offsetof(CommandRecord, scroll_x) == 8212, "scroll_x at 8212");
static_assert(offsetof(CommandRecord, scroll_y) == 8216, "scroll_y at 8216");
static_assert(offsetof(CommandRecord, input_enabled) == 8220, "input_enabled at 8220");
static_assert(offsetof(CommandRecord, show_scrollbars) == 8221, "show_scrollbars at 8221");

// The change-URL command carries the record's first 2068 bytes; only the
// URL field is read from it.
constexpr size_t kChangeUrlPayloadBytes = offsetof(CommandRecord, auth_user);

// The largest browser the command window makes, in pixels a side: what one
// GL texture holds and what an X window can be without its size wrapping.
constexpr int64_t kMaxBrowserExtent = 16384;

// The size a record's rectangle asks for, computed without overflow.
struct RecordRectSize {
  int32_t width = 0;
  int32_t height = 0;
  bool inverted = false;  // right < left or bottom < top: that side is 0.
  bool clamped = false;   // A side beyond kMaxBrowserExtent: cut to it.
  int64_t asked_width = 0;
  int64_t asked_height = 0;
};

inline RecordRectSize SizeOfRecordRect(const RecordRect& rect) {
  RecordRectSize size;
  size.asked_width = static_cast<int64_t>(rect.right) - rect.left;
  size.asked_height = static_cast<int64_t>(rect.bottom) - rect.top;
  auto side = [&size](int64_t asked) {
    if (asked < 0) {
      size.inverted = true;
      return int32_t{0};
    }
    if (asked > kMaxBrowserExtent) {
      size.clamped = true;
      return static_cast<int32_t>(kMaxBrowserExtent);
    }
    return static_cast<int32_t>(asked);
  };
  size.width = side(size.asked_width);
  size.height = side(size.asked_height);
  return size;
}

inline bool IsAllZero(const RecordRect& rect) {
  return rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0;
}

// A string field's text: up to its first NUL, or the whole field when the
// sender left no terminator.
inline std::u16string RecordString(const char16_t (&field)[kRecordStringUnits]) {
  size_t n = 0;
  while (n < kRecordStringUnits && field[n] != 0)
    ++n;
  return std::u16string(field, n);
}

// Writes `text` into a field, cut to 1023 units and NUL-terminated.
inline void SetRecordString(char16_t (&field)[kRecordStringUnits], const std::u16string& text) {
  size_t n = text.size() < kRecordStringUnits - 1 ? text.size() : kRecordStringUnits - 1;
  for (size_t i = 0; i < kRecordStringUnits; ++i)
    field[i] = i < n ? text[i] : 0;
}

}  // namespace client
