/*
 * Writes and reads what a message carries to another process, and sorts messages by how their
 * parameters can cross. Numbers go little-endian byte by byte, so the layout does not depend on
 * the host's byte order; text goes as 4 bytes per character. EncodeRequest pairs with
 * DecodeRequest and EncodeTextAnswer with DecodeTextAnswer; the decoders check length and magic
 * before reading and take only the bytes that arrived.
 */
#include "cross_process_payload.h"

#include <cstring>

namespace win32 {
namespace {

constexpr char kRequestMagic[4] = {'Q', 'X', 'S', '1'};
constexpr char kAnswerMagic[4] = {'Q', 'X', 'A', '1'};
// Four bytes of magic, then the 4-byte serial.
constexpr size_t kAnswerHeaderBytes = 8;

void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutU64(std::string* out, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads back what PutU32 wrote, lowest byte first: bytes 01 02 00 00 give 0x0201.
uint32_t GetU32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

uint64_t GetU64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

std::wstring DecodeTextBytes(const char* bytes, size_t size) {
  std::wstring text;
  // i + 4 <= size drops a trailing partial character; a zero unit ends the text as a terminator
  // would.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const uint32_t unit = GetU32(bytes + i);
    if (unit == 0)
      break;
    text.push_back(static_cast<wchar_t>(unit));
  }
  return text;
}

}  // namespace

CrossProcessKind CrossProcessKindOf(UINT message,
                                    WPARAM wparam,
                                    LPARAM lparam) {
  switch (message) {
    case WM_COPYDATA:
      return CrossProcessKind::kCopyData;
    case WM_SETTEXT:
      return CrossProcessKind::kTextIn;
    case WM_GETTEXT:
      return CrossProcessKind::kTextOut;
    // Structures of the sender's memory.
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_GETMINMAXINFO:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_NOTIFY:
    case WM_NCCALCSIZE:
    case WM_GETDLGCODE:
    case WM_INITDIALOG:
    case WM_MOVING:
    case WM_DPICHANGED:
    case WM_IME_CONTROL:
    case WM_IME_REQUEST:
    // Handles that only mean something in the sender's process.
    case WM_ERASEBKGND:
    case WM_SETFONT:
    case WM_NCPAINT:
    case WM_INITMENU:
    case WM_INITMENUPOPUP:
    case WM_MENUSELECT:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      return CrossProcessKind::kPointers;
    // With a zero lParam, WM_TIMER carries only its timer id and crosses as values.
    case WM_TIMER:
      // lParam is the sender's timer procedure, which dispatching would call.
      return lparam ? CrossProcessKind::kPointers : CrossProcessKind::kValues;
    // Everything unlisted, WM_USER and up included, is taken as values.
    default:
      return CrossProcessKind::kValues;
  }
}

std::string EncodeRequest(const CrossProcessRequest& request) {
  std::string out(kRequestMagic, sizeof(kRequestMagic));
  // Header offsets: magic 0 to 3, message 4 to 7, wParam 8 to 15, lParam 16 to 23, dwData 24 to
  // 31, data size 32 to 39, data from 40.
  out.reserve(kRequestHeaderBytes + request.data.size());
  PutU32(&out, request.message);
  PutU64(&out, request.wparam);
  PutU64(&out, request.lparam);
  PutU64(&out, request.copy_data_code);
  PutU64(&out, request.data.size());
  out += request.data;
  return out;
}

bool DecodeRequest(const char* bytes, size_t size, CrossProcessRequest* out) {
  // Nothing is written to out unless these checks pass.
  if (!bytes || size < kRequestHeaderBytes ||
      memcmp(bytes, kRequestMagic, sizeof(kRequestMagic)) != 0)
    return false;
  out->message = GetU32(bytes + 4);
  out->wparam = GetU64(bytes + 8);
  out->lparam = GetU64(bytes + 16);
  out->copy_data_code = GetU64(bytes + 24);
  const uint64_t announced = GetU64(bytes + 32);
  const size_t available = size - kRequestHeaderBytes;
  // The smaller of announced and arrived: a size of eight 0xFF bytes with 8 bytes after the header
  // gives 8 bytes of data. Bytes beyond a smaller announced size are ignored.
  const size_t length =
      announced < available ? static_cast<size_t>(announced) : available;
  out->data.assign(bytes + kRequestHeaderBytes, length);
  return true;
}

std::string EncodeTextAnswer(uint32_t serial, const std::wstring& text) {
  std::string out(kAnswerMagic, sizeof(kAnswerMagic));
  PutU32(&out, serial);
  out += EncodeText(text.c_str());
  return out;
}

bool DecodeTextAnswer(const char* bytes,
                      size_t size,
                      uint32_t* serial,
                      std::wstring* text) {
  // serial and text are left untouched when this fails; an answer of the header alone gives an
  // empty text.
  if (!bytes || size < kAnswerHeaderBytes ||
      memcmp(bytes, kAnswerMagic, sizeof(kAnswerMagic)) != 0)
    return false;
  *serial = GetU32(bytes + 4);
  *text =
      DecodeTextBytes(bytes + kAnswerHeaderBytes, size - kAnswerHeaderBytes);
  return true;
}

std::string EncodeText(const wchar_t* text) {
  std::string out;
  // A null text encodes as no bytes, the same as an empty one.
  if (!text)
    return out;
  for (const wchar_t* p = text; *p; ++p)
    PutU32(&out, static_cast<uint32_t>(*p));
  return out;
}

std::wstring DecodeText(const std::string& bytes) {
  return DecodeTextBytes(bytes.data(), bytes.size());
}

}  // namespace win32
