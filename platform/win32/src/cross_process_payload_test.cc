// What crosses to another process: the kind of each message and the request
// and answer formats, read back from whatever another process may write.
#include "cross_process_payload.h"

#include <gtest/gtest.h>

#include <string>

namespace win32 {
namespace {

// Each message is classified with the same wParam; lParam varies only where the kind depends on
// it, as for WM_TIMER. A message may be posted to another process exactly when its kind is
// kValues.
TEST(CrossProcessPayloadTest, KindOfEachMessage) {
  const auto kValues = CrossProcessKind::kValues;
  const auto kPointers = CrossProcessKind::kPointers;
  struct Case {
    UINT message;
    LPARAM lparam;
    CrossProcessKind kind;
  } cases[] = {
      {WM_COPYDATA, 0x1000, CrossProcessKind::kCopyData},
      {WM_SETTEXT, 0x1000, CrossProcessKind::kTextIn},
      {WM_SETTEXT, 0, CrossProcessKind::kTextIn},
      {WM_GETTEXT, 0x1000, CrossProcessKind::kTextOut},
      {WM_GETTEXTLENGTH, 0, kValues},
      {WM_CLOSE, 0, kValues},
      {WM_KEYDOWN, 0x10001, kValues},
      {WM_LBUTTONDOWN, 0x00100020, kValues},
      {WM_SETCURSOR, 0x1000, kValues},  // wParam is a window: global.
      {WM_COMMAND, 0x1000, kValues},
      {WM_TIMER, 0, kValues},
      {WM_TIMER, 0x1000, kPointers},  // A timer procedure of the sender.
      {WM_CREATE, 0x1000, kPointers},
      {WM_NCCREATE, 0x1000, kPointers},
      {WM_GETMINMAXINFO, 0x1000, kPointers},
      {WM_WINDOWPOSCHANGING, 0x1000, kPointers},
      {WM_WINDOWPOSCHANGED, 0x1000, kPointers},
      {WM_NOTIFY, 0x1000, kPointers},
      {WM_NCCALCSIZE, 0x1000, kPointers},
      {WM_GETDLGCODE, 0x1000, kPointers},
      {WM_INITDIALOG, 0x1000, kPointers},
      {WM_MOVING, 0x1000, kPointers},
      {WM_DPICHANGED, 0x1000, kPointers},
      {WM_IME_REQUEST, 0x1000, kPointers},
      {WM_IME_CONTROL, 0x1000, kPointers},
      {WM_ERASEBKGND, 0, kPointers},
      {WM_SETFONT, 0, kPointers},
      {WM_NCPAINT, 0, kPointers},
      {WM_INITMENU, 0, kPointers},
      {WM_INITMENUPOPUP, 0, kPointers},
      {WM_MENUSELECT, 0x1000, kPointers},
      {WM_CTLCOLOREDIT, 0x1000, kPointers},
      {WM_CTLCOLORSTATIC, 0x1000, kPointers},
      // The program's own and registered messages cross as values, as on
      // Windows.
      {WM_USER + 5, 0x1000, kValues},
      {0xC123, 0x1000, kValues},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(CrossProcessKindOf(c.message, 0x2000, c.lparam), c.kind);
    EXPECT_EQ(CanPostToOtherProcess(c.message, 0x2000, c.lparam),
              c.kind == kValues);
  }
}

// Every field uses a full 64-bit pattern with bytes above 0x7F, so truncation or sign extension in
// either direction would show.
TEST(CrossProcessPayloadTest, RequestsRoundTrip) {
  CrossProcessRequest request;
  request.message = WM_COPYDATA;
  request.wparam = 0x1122334455667788u;
  request.lparam = 0x8877665544332211u;
  request.copy_data_code = 0xFFFFFFFFFFFFFFFFu;
  // The data starts with a NUL and holds bytes over 0x7F, so it must cross as raw bytes, not as a
  // C string.
  request.data = std::string("\0a\xff\x80 data", 9);
  const std::string bytes = EncodeRequest(request);
  // The 40-byte header plus the 9 data bytes.
  EXPECT_EQ(bytes.size(), kRequestHeaderBytes + 9);
  CrossProcessRequest back;
  ASSERT_TRUE(DecodeRequest(bytes.data(), bytes.size(), &back));
  EXPECT_EQ(back.message, request.message);
  EXPECT_EQ(back.wparam, request.wparam);
  EXPECT_EQ(back.lparam, request.lparam);
  EXPECT_EQ(back.copy_data_code, request.copy_data_code);
  EXPECT_EQ(back.data, request.data);
}

TEST(CrossProcessPayloadTest, RequestsFromAnyoneAreReadSafely) {
  CrossProcessRequest request;
  request.message = WM_SETTEXT;
  request.data = "12345678";
  // The well-formed request carries 8 bytes of data.
  const std::string good = EncodeRequest(request);
  std::string announces_more = good;
  // Byte 32 is the low byte of the data size: 8 becomes 0x7F, so 127 bytes are claimed while 8 are
  // present.
  announces_more[32] = '\x7f';  // Claims far more data than it carries.
  std::string announces_all = good;
  // All eight size bytes 0xFF claim the largest 64-bit size; decoding must still take only the 8
  // bytes present.
  for (int i = 32; i < 40; ++i)
    announces_all[i] = '\xff';
  // Changing the first byte spoils the magic while the length stays right.
  std::string wrong_magic = good;
  wrong_magic[0] = 'X';
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    size_t data_size;
  } cases[] = {
      {"empty", "", false, 0},
      {"header cut short", good.substr(0, kRequestHeaderBytes - 1), false, 0},
      {"not a request", wrong_magic, false, 0},
      {"the old bare header", std::string(28, '\0'), false, 0},
      {"header alone", good.substr(0, kRequestHeaderBytes), true, 0},
      {"data cut short", good.substr(0, kRequestHeaderBytes + 3), true, 3},
      {"announces more than it has", announces_more, true, 8},
      {"announces the largest size", announces_all, true, 8},
      {"well formed", good, true, 8},
  };
  // For accepted requests only the data size is checked, the part that depends on what arrived.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrossProcessRequest out;
    EXPECT_EQ(DecodeRequest(c.bytes.data(), c.bytes.size(), &out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out.data.size(), c.data_size);
    }
  }
  CrossProcessRequest out;
  // A null buffer is refused whatever size is named.
  EXPECT_FALSE(DecodeRequest(nullptr, 100, &out));
}

// The texts include a character beyond 16 bits and one of 5000 characters, which must cross whole.
TEST(CrossProcessPayloadTest, TextCrossesWholeAndStopsAtItsEnd) {
  struct Case {
    std::wstring text;
  } cases[] = {{L""},
               {L"plain"},
               {L"\u00fcn\u00efc\u00f6d\u00e9 \u2603"},
               {L"\U0001D11E clef"},
               {std::wstring(5000, L'x')}};
  for (const Case& c : cases) {
    // Checked bare and wrapped in an answer with serial 77.
    EXPECT_EQ(DecodeText(EncodeText(c.text.c_str())), c.text);
    uint32_t serial = 0;
    std::wstring back;
    const std::string answer = EncodeTextAnswer(77, c.text);
    ASSERT_TRUE(DecodeTextAnswer(answer.data(), answer.size(), &serial, &back));
    EXPECT_EQ(serial, 77u);
    EXPECT_EQ(back, c.text);
  }
  EXPECT_EQ(EncodeText(nullptr), "");
  // A NUL inside ends the text; a partial character at the end is dropped.
  std::string bytes = EncodeText(L"ab");
  // The zero unit ends the text, so the "cd" after it never appears.
  EXPECT_EQ(DecodeText(bytes + std::string(4, '\0') + EncodeText(L"cd")),
            L"ab");
  // Three stray bytes are less than a character and are dropped.
  EXPECT_EQ(DecodeText(bytes + "xyz"), L"ab");

  uint32_t serial = 0;
  std::wstring text;
  // Four bytes are shorter than the 8-byte answer header.
  EXPECT_FALSE(DecodeTextAnswer("QXA1", 4, &serial, &text));
  // Eight bytes starting with the request magic are not an answer.
  EXPECT_FALSE(DecodeTextAnswer("QXS1\1\0\0\0", 8, &serial, &text));
}

}  // namespace
}  // namespace win32
