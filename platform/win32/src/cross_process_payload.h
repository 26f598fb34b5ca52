// Private to the platform layer: what a message sent to another process
// carries, and how it is written and read. Pure functions, no X: the X side
// (properties and client messages) is in message.cc.
//
// A message crosses as a request payload (a property on the sender's reply
// window) and comes back as a result in a client message, plus an answer
// payload for the messages that fill a buffer of the sender's. Pointers never
// cross: the data they point at does, for the messages whose data the layer
// knows, and every other message with pointer parameters is refused on both
// sides.
//
// Threads: any; nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "windows.h"

namespace win32 {

// How a message's parameters cross a process boundary.
enum class CrossProcessKind {
  // Numbers, flags or window handles (which mean the same in every process).
  kValues,
  // lParam points at a COPYDATASTRUCT: dwData and the bytes cross.
  kCopyData,
  // lParam points at a NUL-terminated string (WM_SETTEXT): the text crosses.
  kTextIn,
  // wParam is a buffer size in characters and lParam the buffer
  // (WM_GETTEXT): the size crosses, the text comes back in the answer.
  kTextOut,
  // A parameter is a pointer, a function or a handle of the sender's
  // process (a device context, a font, a menu ...): nothing of it can be
  // carried, so the message is refused.
  kPointers,
};

// The kind of `message` with these parameters. Messages from WM_USER up are
// the program's own and cross as values, as on Windows; the system messages
// the layer knows are classified one by one.
CrossProcessKind CrossProcessKindOf(UINT message, WPARAM wparam, LPARAM lparam);

// A posted message cannot carry data: only kValues messages may be posted to
// another process.
inline bool CanPostToOtherProcess(UINT message, WPARAM wparam, LPARAM lparam) {
  return CrossProcessKindOf(message, wparam, lparam) ==
         CrossProcessKind::kValues;
}

// The request a sender leaves for the receiver.
struct CrossProcessRequest {
  uint32_t message = 0;
  uint64_t wparam = 0;
  // For kValues the value itself; for kTextIn non-zero when a string was
  // given (a null one clears the text); for kCopyData and kTextOut unused.
  uint64_t lparam = 0;
  uint64_t copy_data_code = 0;  // COPYDATASTRUCT::dwData.
  std::string data;             // The bytes of kCopyData, the text of kTextIn.
};

// The layout, little-endian: "QXS1", message (4), wParam (8), lParam (8),
// dwData (8), data size (8), data.
constexpr size_t kRequestHeaderBytes = 40;

std::string EncodeRequest(const CrossProcessRequest& request);

// Reads a request written by another process, which may be anything. False
// when it is too short or not a request; data announced longer than what
// arrived is cut to what arrived.
bool DecodeRequest(const char* bytes, size_t size, CrossProcessRequest* out);

// The answer to a kTextOut message: the serial of the send it answers and
// the text the receiver's window procedure wrote into its buffer.
// Layout: "QXA1", serial (4), text (4 bytes per character).
std::string EncodeTextAnswer(uint32_t serial, const std::wstring& text);
bool DecodeTextAnswer(const char* bytes,
                      size_t size,
                      uint32_t* serial,
                      std::wstring* text);

// Text as it crosses: 4 bytes per character, no terminator. Decoding stops
// at the first NUL and drops a trailing partial character.
std::string EncodeText(const wchar_t* text);
std::wstring DecodeText(const std::string& bytes);

// The receiver allocates the buffer of a kTextOut message from the size the
// sender names; this bounds it.
constexpr size_t kMaxTextOutChars = 1 << 20;

}  // namespace win32
