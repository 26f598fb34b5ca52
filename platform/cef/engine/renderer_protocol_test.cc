#include "renderer_protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "cef_parser.h"
#include "gtest/gtest.h"

namespace cef_internal {
namespace {

TEST(RendererProtocolTest, FramesSurviveAnySplitOfTheStream) {
  std::string bytes;
  AppendFrame(kControlFrame, "{\"type\":\"a\"}", &bytes);
  AppendFrame(kPageFrame, "", &bytes);
  AppendFrame(kPageFrame, std::string(70000, 'x'), &bytes);

  // Feeding the stream in pieces of every small size gives the same frames.
  for (size_t piece : {1u, 2u, 3u, 5u, 4096u, 100000u}) {
    FrameParser parser;
    std::vector<Frame> frames;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      parser.Append(bytes.data() + at, std::min(piece, bytes.size() - at));
      Frame frame;
      while (parser.Next(&frame))
        frames.push_back(frame);
    }
    ASSERT_EQ(3u, frames.size()) << "piece " << piece;
    EXPECT_EQ(kControlFrame, frames[0].kind);
    EXPECT_EQ("{\"type\":\"a\"}", frames[0].payload);
    EXPECT_EQ(kPageFrame, frames[1].kind);
    EXPECT_EQ("", frames[1].payload);
    EXPECT_EQ(std::string(70000, 'x'), frames[2].payload);
    EXPECT_FALSE(parser.failed());
  }
}

TEST(RendererProtocolTest, BrokenStreamsAreRefused) {
  // An unknown kind, and a length over the limit.
  const unsigned char bad_kind[] = {1, 0, 0, 0, 9, 'x'};
  const unsigned char too_long[] = {0xFF, 0xFF, 0xFF, 0x7F, 1};
  for (auto* bytes : {&bad_kind[0], &too_long[0]}) {
    FrameParser parser;
    parser.Append(reinterpret_cast<const char*>(bytes),
                  bytes == bad_kind ? sizeof(bad_kind) : sizeof(too_long));
    Frame frame;
    EXPECT_FALSE(parser.Next(&frame));
    EXPECT_TRUE(parser.failed());
  }
}

TEST(RendererProtocolTest, FramesCrossASocketAndEndOfStreamIsSeen) {
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  ASSERT_TRUE(WriteFrame(fds[0], kPageFrame, "one"));
  ASSERT_TRUE(WriteFrame(fds[0], kControlFrame, "two"));
  close(fds[0]);
  FrameParser parser;
  Frame frame;
  ASSERT_TRUE(ReadFrame(fds[1], &parser, &frame));
  EXPECT_EQ("one", frame.payload);
  ASSERT_TRUE(ReadFrame(fds[1], &parser, &frame));
  EXPECT_EQ("two", frame.payload);
  EXPECT_FALSE(ReadFrame(fds[1], &parser, &frame));
  close(fds[1]);
  // Writing to a closed peer fails rather than raising SIGPIPE.
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  close(fds[1]);
  EXPECT_FALSE(WriteFrame(fds[0], kPageFrame, "x"));
  close(fds[0]);
}

CefRefPtr<CefValue> SampleValue() {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetNull(0);
  list->SetBool(1, true);
  list->SetInt(2, -7);
  list->SetDouble(3, 2.0);  // must stay a double
  list->SetDouble(4, 0.25);
  list->SetString(5, "caf\xC3\xA9 \"quoted\" {\"d\":1}");
  const unsigned char bytes[] = {0, 1, 2, 255};
  list->SetBinary(6, CefBinaryValue::Create(bytes, sizeof(bytes)));
  list->SetBinary(7, CefBinaryValue::Create(nullptr, 0));
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  // Keys that look like the encoding's own tags must not confuse it.
  dict->SetString("d", "not a dictionary tag");
  dict->SetInt("b", 1);
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetDictionary(0, CefDictionaryValue::Create());
  dict->SetList("inner", inner);
  list->SetDictionary(8, dict);
  list->SetDouble(9, HUGE_VAL);
  list->SetDouble(10, -HUGE_VAL);
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(list);
  return value;
}

TEST(RendererProtocolTest, ProcessMessageValuesRoundTripThroughJson) {
  CefRefPtr<CefValue> original = SampleValue();
  CefRefPtr<CefValue> encoded = EncodeValue(original);
  ASSERT_TRUE(encoded);
  // The encoded form is plain JSON.
  CefString json = CefWriteJSON(encoded, JSON_WRITER_DEFAULT);
  ASSERT_FALSE(json.empty());
  CefRefPtr<CefValue> parsed = CefParseJSON(json, JSON_PARSER_RFC);
  ASSERT_TRUE(parsed);
  CefRefPtr<CefValue> decoded = DecodeValue(parsed);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->IsEqual(original)) << json;
  EXPECT_EQ(VTYPE_DOUBLE, decoded->GetList()->GetType(3));

  // NaN is not equal to itself; check it apart.
  CefRefPtr<CefValue> nan = CefValue::Create();
  nan->SetDouble(std::nan(""));
  CefRefPtr<CefValue> back = DecodeValue(CefParseJSON(
      CefWriteJSON(EncodeValue(nan), JSON_WRITER_DEFAULT), JSON_PARSER_RFC));
  ASSERT_TRUE(back);
  EXPECT_EQ(VTYPE_DOUBLE, back->GetType());
  EXPECT_TRUE(std::isnan(back->GetDouble()));
}

TEST(RendererProtocolTest, MalformedEncodedValuesAreRefused) {
  for (const char* json :
       {"{}", "{\"d\":1}", "{\"b\":\"***\"}", "{\"n\":\"Lots\"}",
        "{\"d\":{},\"b\":\"\"}", "[1,{\"x\":2}]"}) {
    CefRefPtr<CefValue> parsed = CefParseJSON(json, JSON_PARSER_RFC);
    ASSERT_TRUE(parsed) << json;
    EXPECT_FALSE(DecodeValue(parsed)) << json;
  }
}

TEST(RendererProtocolTest, MessagesNeedAnObjectWithAType) {
  CefRefPtr<CefDictionaryValue> message = NewMessage("hello");
  message->SetInt("n", 3);
  CefRefPtr<CefDictionaryValue> back = ReadMessage(WriteMessage(message));
  ASSERT_TRUE(back);
  EXPECT_EQ("hello", back->GetString("type").ToString());
  EXPECT_EQ(3, back->GetInt("n"));
  for (const char* json : {"[]", "{\"n\":1}", "{\"type\":5}", "nonsense", ""})
    EXPECT_FALSE(ReadMessage(json)) << json;
}

}  // namespace
}  // namespace cef_internal
