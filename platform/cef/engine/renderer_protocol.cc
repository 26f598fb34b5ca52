/*
 * Sends length-prefixed frames over a socket and converts CEF values to and from a form that JSON
 * can carry. Each frame is a five-byte header (a little-endian 32-bit payload length, then one
 * kind byte) followed by the payload. AppendFrame builds a frame, WriteFrame sends it in full, and
 * ReadFrame keeps reading into a FrameParser until Next returns a whole frame. EncodeValue wraps
 * dictionaries, binaries and non-finite doubles in one-key tagged dictionaries ("d", "b", "n"),
 * and DecodeValue undoes that wrapping. WriteMessage and ReadMessage turn message dictionaries
 * into JSON text and back, and a message needs a string "type" field, which NewMessage sets.
 */
#include "renderer_protocol.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "cef_parser.h"

namespace cef_internal {

namespace {

// Four length bytes plus one kind byte.
constexpr size_t kHeaderSize = 5;

CefRefPtr<CefValue> StringValue(const CefString& text) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetString(text);
  return value;
}

// DecodeValue only accepts a dictionary with exactly one key, so the tag must be the only key
// here.
CefRefPtr<CefValue> Tagged(const char* tag, CefRefPtr<CefValue> inner) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetValue(tag, inner);
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dict);
  return value;
}

}  // namespace

void AppendFrame(FrameKind kind, const std::string& payload, std::string* out) {
  uint32_t size = static_cast<uint32_t>(payload.size());
  // The length is written low byte first. For example, a 300-byte payload gives the bytes 0x2C,
  // 0x01, 0x00, 0x00, followed by the kind.
  char header[kHeaderSize] = {
      static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
      static_cast<char>((size >> 16) & 0xFF),
      static_cast<char>((size >> 24) & 0xFF), static_cast<char>(kind)};
  out->append(header, kHeaderSize);
  out->append(payload);
}

void FrameParser::Append(const char* data, size_t size) {
  if (failed_)
    return;
  // Drop consumed bytes now and then so the buffer does not grow forever.
  if (offset_ > 0 && offset_ >= buffer_.size() / 2) {
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  buffer_.append(data, size);
}

bool FrameParser::Next(Frame* frame) {
  // failed_ is sticky, so once it is set the parser never yields another frame.
  if (failed_ || buffer_.size() - offset_ < kHeaderSize)
    return false;
  const unsigned char* header =
      reinterpret_cast<const unsigned char*>(buffer_.data() + offset_);
  uint32_t size = static_cast<uint32_t>(header[0]) |
                  (static_cast<uint32_t>(header[1]) << 8) |
                  (static_cast<uint32_t>(header[2]) << 16) |
                  (static_cast<uint32_t>(header[3]) << 24);
  uint8_t kind = header[4];
  // A bad length or an unknown kind means the stream can't be resynchronized, so parsing stops for
  // good.
  if (size > kMaxFramePayload ||
      (kind != kControlFrame && kind != kPageFrame)) {
    failed_ = true;
    return false;
  }
  // When the header is valid but the payload is incomplete, offset_ is left unchanged so the
  // header is read again once more data arrives.
  if (buffer_.size() - offset_ - kHeaderSize < size)
    return false;
  frame->kind = static_cast<FrameKind>(kind);
  frame->payload.assign(buffer_, offset_ + kHeaderSize, size);
  offset_ += kHeaderSize + size;
  return true;
}

bool WriteFrame(int fd, FrameKind kind, const std::string& payload) {
  std::string bytes;
  AppendFrame(kind, payload, &bytes);
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL: a peer that died must give an error, not SIGPIPE.
    ssize_t n =
        send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    // A return of zero is treated as failure so the loop can't spin without making progress.
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadFrame(int fd, FrameParser* parser, Frame* frame) {
  char buffer[16384];
  // Next is tried before each read, so frames already buffered by an earlier read come back
  // without blocking on the socket.
  while (!parser->Next(frame)) {
    // This separates a corrupt stream from one that only needs more bytes.
    if (parser->failed())
      return false;
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR)
      continue;
    // End of stream or a read error ends the call, and any partial frame stays in the parser.
    if (n <= 0)
      return false;
    parser->Append(buffer, static_cast<size_t>(n));
  }
  return true;
}

CefRefPtr<CefValue> EncodeValue(CefRefPtr<CefValue> value) {
  if (!value || !value->IsValid())
    return nullptr;
  switch (value->GetType()) {
    case VTYPE_NULL:
    case VTYPE_BOOL:
    case VTYPE_INT:
    case VTYPE_STRING:
      // These scalars map directly onto JSON and need no tag.
      return value->Copy();
    case VTYPE_DOUBLE: {
      double d = value->GetDouble();
      if (std::isfinite(d))
        return value->Copy();
      // JSON has no NaN or infinities, so the name is sent instead. For example, negative infinity
      // becomes {"n":"-Infinity"}.
      return Tagged("n", StringValue(std::isnan(d) ? "NaN"
                                     : d > 0       ? "Infinity"
                                                   : "-Infinity"));
    }
    case VTYPE_BINARY: {
      CefRefPtr<CefBinaryValue> binary = value->GetBinary();
      return Tagged("b", StringValue(CefBase64Encode(binary->GetRawData(),
                                                     binary->GetSize())));
    }
    case VTYPE_DICTIONARY: {
      CefRefPtr<CefDictionaryValue> dict = value->GetDictionary();
      CefRefPtr<CefDictionaryValue> out = CefDictionaryValue::Create();
      CefDictionaryValue::KeyList keys;
      dict->GetKeys(keys);
      for (const CefString& key : keys) {
        // A failure in any nested value fails the whole encode.
        CefRefPtr<CefValue> item = EncodeValue(dict->GetValue(key));
        if (!item)
          return nullptr;
        out->SetValue(key, item);
      }
      CefRefPtr<CefValue> inner = CefValue::Create();
      inner->SetDictionary(out);
      // Plain dictionaries are wrapped too, because otherwise a user dictionary such as {"b":"x"}
      // would decode as binary.
      return Tagged("d", inner);
    }
    case VTYPE_LIST: {
      CefRefPtr<CefListValue> list = value->GetList();
      CefRefPtr<CefListValue> out = CefListValue::Create();
      for (size_t i = 0; i < list->GetSize(); ++i) {
        CefRefPtr<CefValue> item = EncodeValue(list->GetValue(i));
        if (!item)
          return nullptr;
        out->SetValue(i, item);
      }
      CefRefPtr<CefValue> result = CefValue::Create();
      result->SetList(out);
      // Lists stay untagged because a JSON array is never mistaken for a tag.
      return result;
    }
    case VTYPE_INVALID:
      break;
  }
  return nullptr;
}

CefRefPtr<CefValue> DecodeValue(CefRefPtr<CefValue> encoded) {
  if (!encoded || !encoded->IsValid())
    return nullptr;
  switch (encoded->GetType()) {
    case VTYPE_NULL:
    case VTYPE_BOOL:
    case VTYPE_INT:
    case VTYPE_DOUBLE:
    case VTYPE_STRING:
      return encoded->Copy();
    case VTYPE_LIST: {
      CefRefPtr<CefListValue> list = encoded->GetList();
      CefRefPtr<CefListValue> out = CefListValue::Create();
      for (size_t i = 0; i < list->GetSize(); ++i) {
        CefRefPtr<CefValue> item = DecodeValue(list->GetValue(i));
        if (!item)
          return nullptr;
        out->SetValue(i, item);
      }
      CefRefPtr<CefValue> result = CefValue::Create();
      result->SetList(out);
      return result;
    }
    case VTYPE_DICTIONARY: {
      CefRefPtr<CefDictionaryValue> tagged = encoded->GetDictionary();
      // Every encoded dictionary must be a one-key tag; anything else is rejected.
      if (tagged->GetSize() != 1)
        return nullptr;
      CefRefPtr<CefValue> result = CefValue::Create();
      if (tagged->GetType("d") == VTYPE_DICTIONARY) {
        CefRefPtr<CefDictionaryValue> dict = tagged->GetDictionary("d");
        CefRefPtr<CefDictionaryValue> out = CefDictionaryValue::Create();
        CefDictionaryValue::KeyList keys;
        dict->GetKeys(keys);
        for (const CefString& key : keys) {
          CefRefPtr<CefValue> item = DecodeValue(dict->GetValue(key));
          if (!item)
            return nullptr;
          out->SetValue(key, item);
        }
        result->SetDictionary(out);
        return result;
      }
      if (tagged->GetType("b") == VTYPE_STRING) {
        CefRefPtr<CefBinaryValue> binary =
            CefBase64Decode(tagged->GetString("b"));
        // A "b" string that isn't valid base64 fails the decode.
        if (!binary)
          return nullptr;
        result->SetBinary(binary);
        return result;
      }
      // Only the three names EncodeValue produces are accepted, and any other name returns null.
      if (tagged->GetType("n") == VTYPE_STRING) {
        std::string name = tagged->GetString("n").ToString();
        if (name == "NaN")
          result->SetDouble(std::nan(""));
        else if (name == "Infinity")
          result->SetDouble(HUGE_VAL);
        else if (name == "-Infinity")
          result->SetDouble(-HUGE_VAL);
        else
          return nullptr;
        return result;
      }
      return nullptr;
    }
    default:
      break;
  }
  return nullptr;
}

std::string WriteMessage(CefRefPtr<CefDictionaryValue> message) {
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(message->Copy(false));
  return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
}

CefRefPtr<CefDictionaryValue> ReadMessage(const std::string& json) {
  CefRefPtr<CefValue> value =
      CefParseJSON(json.data(), json.size(), JSON_PARSER_RFC);
  if (!value || value->GetType() != VTYPE_DICTIONARY)
    return nullptr;
  CefRefPtr<CefDictionaryValue> dict = value->GetDictionary()->Copy(false);
  // A message without a string "type" is rejected, which matches what NewMessage always sets.
  if (dict->GetType("type") != VTYPE_STRING)
    return nullptr;
  return dict;
}

CefRefPtr<CefDictionaryValue> NewMessage(const char* type) {
  CefRefPtr<CefDictionaryValue> message = CefDictionaryValue::Create();
  message->SetString("type", type);
  return message;
}

}  // namespace cef_internal
