// The wire format between the browser process and the renderer host.
//
// A frame is a 4-byte little-endian payload length, a 1-byte kind and the
// payload: UTF-8 JSON text of one object with a "type" member. Control frames
// are read by the browser process and the renderer host; page frames pass
// through the browser process unread, between the renderer host and the
// page's bootstrap script.
//
// Control messages (both directions unless marked):
//   init              -> renderer  {extra_info: <list>}
//   browser_created   -> renderer  {browser, popup, frames: [<frame>]}
//   frames_updated    -> renderer  {browser, frames: [<frame>]}
//   browser_destroyed -> renderer  {browser}
//   loading_state     -> renderer  {browser, loading, can_go_back,
//                                   can_go_forward}
//   process_message   both         {browser, frame, name, args: <list>}
//   frame_command     -> browser   {browser, frame, command, argument}
// where <frame> is {id, parent, main, name, url} and <list> is a process
// message argument list in the value encoding below (EncodeValue).
//
// Page messages. From the page to the renderer host:
//   context_created    {context, browser, frame}   answered by context_ready
//   context_released   {context}
//   native_call        {call, context, function: <v8>, this: <v8>,
//                       args: [<v8>], stack: [<stack frame>]}
//                      answered by native_result
//   call_result        {call, result: <v8>} or {call, exception: <exc>}
//                      (answer to call_function and eval)
//   focused_node_changed {browser, frame, node: <node> or null}
//   uncaught_exception {browser, frame, context, exception: <exc>,
//                       stack: [<stack frame>]}
//   before_navigation  {call, browser, frame, url, method, navigation_type,
//                       is_redirect}  answered by navigation_decision
// From the renderer host to the page:
//   context_ready      {context, globals: [{name, value: <v8>, attributes}],
//                       extensions: [{name, code, natives: [{name, id}]}]}
//   native_result      {call, result: <v8>} or {call, exception: <exc>}
//   navigation_decision {call, cancel}
//   call_function      {call, context, function: <v8>, this: <v8>,
//                       args: [<v8>]}  answered by call_result
//   eval               {call, context, code, script_url, line}
//                      answered by call_result
//   set_global         {context, name, value: <v8>, attributes}
//   delete_global      {context, name}
//   dom_snapshot       {call, context, offset}  answered by call_result
//                      whose result is {text, next, done}: the piece of the
//                      <document>'s JSON text that starts at |offset| (in
//                      UTF-16 units; 0 takes a new snapshot), where the next
//                      piece starts, and whether this was the last one.
//                      Pieces keep each message small and never split a
//                      character.
// While the page waits for a native_result it must still serve call_function
// and eval requests (and may make nested native_calls): a native function
// may call back into the page before it returns.
//
// <v8> values: null, booleans, numbers and strings as themselves (a whole
// number as a JSON integer, any other number with a fraction or exponent);
// other values as objects with a "t" member:
//   {t: "undefined"}, {t: "global"} (the context's global object),
//   {t: "number", v: "NaN" | "Infinity" | "-Infinity"},
//   {t: "date", v: <ms since 1970>},
//   {t: "array", v: [<v8>], id | h}, {t: "object", v: {key: <v8>}, id | h},
//   {t: "function", name, id | h}
// "id" names an object of the renderer host (a function the page may call
// with native_call; an object it may hand back), "h" an object of the page
// (a handle the page keeps until the context is released). Objects made in
// the renderer host reach the page by value with their id; page objects reach
// the renderer host with their handle and a copy of their own properties.
// <exc> is {message, source_line, script, line, start_position, end_position,
// start_column, end_column}; <stack frame> is {script, function, line, column,
// eval, constructor}. <node> is {type, name, value, tag, editable,
// form_control_type, attributes: {name: value}, inner_text, markup}.
// <document> is {doc_type, title, base_url, head, body, focused, truncated,
// selection: {start, end, text, markup} or null, nodes: [<node> + {parent}]}:
// the nodes in tree order, the document first (parent -1), every other node
// naming an earlier node as its parent; head, body and focused are indexes
// into nodes (-1 for none). Markup and inner text may be empty past a size
// budget; truncated tells that nodes past a count limit were left out.

#ifndef QUILLON_CEF_ENGINE_RENDERER_PROTOCOL_H_
#define QUILLON_CEF_ENGINE_RENDERER_PROTOCOL_H_

#include <cstdint>
#include <string>

#include "cef_values.h"

namespace cef_internal {

enum FrameKind : uint8_t {
  kControlFrame = 1,
  kPageFrame = 2,
};

// Frames larger than this are refused (a broken peer, not a message).
constexpr uint32_t kMaxFramePayload = 64u * 1024u * 1024u;

struct Frame {
  FrameKind kind = kControlFrame;
  std::string payload;
};

// Appends the bytes of one frame to |out|.
void AppendFrame(FrameKind kind, const std::string& payload, std::string* out);

// Takes complete frames off the front of a byte stream.
class FrameParser {
 public:
  // Adds received bytes.
  void Append(const char* data, size_t size);
  // Takes the next complete frame; false when none is complete yet.
  bool Next(Frame* frame);
  // True once the stream is known to be broken (oversized frame, unknown
  // kind); no frames come out afterwards.
  bool failed() const { return failed_; }

 private:
  std::string buffer_;
  size_t offset_ = 0;
  bool failed_ = false;
};

// Blocking frame I/O on a stream socket. WriteFrame writes the whole frame
// (retrying short writes and EINTR); false when the peer is gone. ReadFrame
// waits for one frame; false at end of stream or on a broken stream.
bool WriteFrame(int fd, FrameKind kind, const std::string& payload);
bool ReadFrame(int fd, FrameParser* parser, Frame* frame);

// Process-message values as JSON-able values: lists become JSON arrays,
// dictionaries {"d": {...}}, binaries {"b": "<base64>"}, numbers that are not
// finite {"n": "NaN" | "Infinity" | "-Infinity"}; null, bools, ints, doubles
// and strings stay themselves. Decode(Encode(x)) equals x, types included.
CefRefPtr<CefValue> EncodeValue(CefRefPtr<CefValue> value);
// Null when |encoded| is not in that form.
CefRefPtr<CefValue> DecodeValue(CefRefPtr<CefValue> encoded);

// A message object as JSON text, and back (null when the text is not a JSON
// object with a string "type").
std::string WriteMessage(CefRefPtr<CefDictionaryValue> message);
CefRefPtr<CefDictionaryValue> ReadMessage(const std::string& json);
// A new message object with its "type".
CefRefPtr<CefDictionaryValue> NewMessage(const char* type);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_RENDERER_PROTOCOL_H_
