/*
 * Tests Base64 round trips over every byte value, acceptance of unpadded input and rejection of
 * malformed input. It also tests URI encoding of query values, decoding under each unescape rule
 * in UTF-8 and UTF-16 modes, and encode-then-decode round trips.
 */
#include <string>
#include <vector>

#include "cef_parser.h"
#include "gtest/gtest.h"

namespace {

// Copies the whole binary value into a string so EXPECT_EQ can compare it.
std::string Bytes(CefRefPtr<CefBinaryValue> binary) {
  std::string out(binary->GetSize(), '\0');
  binary->GetData(&out[0], out.size(), 0);
  return out;
}

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xFF\xFE\x3E\x3F", 5), "AP/+Pj8="},
      {"<html>\xC3\xA9</html>", "PGh0bWw+w6k8L2h0bWw+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    // Each case runs both ways: the encoding must match, and decoding must restore the bytes.
    EXPECT_EQ(c.second,
              CefBase64Encode(c.first.data(), c.first.size()).ToString());
    // The empty case must also decode to a non-null, empty value.
    CefRefPtr<CefBinaryValue> decoded = CefBase64Decode(c.second);
    ASSERT_NE(nullptr, decoded);
    EXPECT_EQ(c.first, Bytes(decoded));
  }
  // Every byte value survives a round trip.
  std::string all;
  for (int i = 0; i < 256; ++i)
    all.push_back(static_cast<char>(i));
  // 256 bytes leave one byte in the last group, so this encoding ends in "==".
  EXPECT_EQ(all, Bytes(CefBase64Decode(CefBase64Encode(all.data(), 256))));
}

TEST(Base64Test, AcceptsMissingPaddingButRejectsAnythingElse) {
  // Unpadded input decodes: two characters give one byte, three give two.
  EXPECT_EQ("f", Bytes(CefBase64Decode("Zg")));
  EXPECT_EQ("fo", Bytes(CefBase64Decode("Zm8")));
  const char* invalid[] = {
      "Z",      // a lone character cannot hold a byte
      "Zm9vY",  // nor can five
      "Zg=",    // half the padding
      "Z===",   // too much padding
      "====",
      "Zg==Zg==",  // padding in the middle
      "Zm 9v",     // white space
      "Zm9v\n",
      "Zm9v!",  // outside the alphabet
      "Zm-_",   // the URL-safe alphabet is another encoding
  };
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    EXPECT_EQ(nullptr, CefBase64Decode(text));
  }
}

TEST(UriTest, EncodesForQueryValues) {
  const struct {
    const char* text;
    bool use_plus;
    const char* expected;
  } cases[] = {
      {"abcXYZ019-_.!~*'()", false, "abcXYZ019-_.!~*'()"},
      {"a b", false, "a%20b"},
      {"a b", true, "a+b"},
      {"Zm9v+/=", false, "Zm9v%2B%2F%3D"},  // Base64 inside a data URL
      {"?&=#%/:;@,$\"<>", false, "%3F%26%3D%23%25%2F%3A%3B%40%2C%24%22%3C%3E"},
      {"caf\xC3\xA9", false, "caf%C3%A9"},
      {"\xF0\x9F\x98\x80", true, "%F0%9F%98%80"},
      {"\n\x7F", false, "%0A%7F"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, CefURIEncode(c.text, c.use_plus).ToString());
  }
}

TEST(UriTest, DecodesAsTheRulesAllow) {
  const int kSpecial = UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS;
  const struct {
    const char* text;
    int rule;
    const char* expected;
  } cases[] = {
      {"a%41b", UU_NONE, "a%41b"},
      {"a%41b%7e", UU_NORMAL, "aAb~"},
      {"a%20b", UU_NORMAL, "a%20b"},
      {"a%20b", UU_SPACES, "a b"},
      {"%2F%5c", UU_NORMAL, "%2F%5c"},
      {"%2F%5c", UU_PATH_SEPARATORS, "/\\"},
      {"%3F%23%26%3D%25%2B", UU_NORMAL, "%3F%23%26%3D%25%2B"},
      {"%3F%23%26%3D%25%2B", kSpecial, "?#&=%+"},
      {"%2F%3F", kSpecial, "%2F?"},
      {"%00%0A%7F", UU_SPACES | UU_PATH_SEPARATORS | kSpecial, "%00%0A%7F"},
      {"a+b%2B", UU_REPLACE_PLUS_WITH_SPACE, "a b+"},
      {"a+b", UU_NORMAL, "a+b"},
      {"%zz%4", UU_NORMAL, "%zz%4"},  // not escapes
      {"%", UU_NORMAL, "%"},
      {"caf%C3%A9", UU_NORMAL, "caf\xC3\xA9"},
      {"%F0%9F%98%80 \xC3\xA9", UU_NORMAL, "\xF0\x9F\x98\x80 \xC3\xA9"},
      {"%C3(", UU_NORMAL, "\xEF\xBF\xBD("},  // ill-formed UTF-8
  };
  // Decoding with convert_to_utf8 lets byte escapes recombine into UTF-8. A lone C3 is ill-formed
  // and comes back as the replacement character EF BF BD.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(
        c.expected,
        CefURIDecode(c.text, true, static_cast<cef_uri_unescape_rule_t>(c.rule))
            .ToString());
  }
}

// Without UTF-8 conversion each escaped byte becomes one UTF-16 unit, so %C3%A9 gives two
// characters and %E9 alone gives é.
TEST(UriTest, DecodesBytesAsCharactersWithoutUtf8) {
  CefString decoded = CefURIDecode(u"caf%C3%A9 \u20AC", false, UU_NORMAL);
  EXPECT_EQ(u"caf\u00C3\u00A9 \u20AC", decoded.ToString16());
  EXPECT_EQ(u"%E9", CefURIDecode(u"%E9", false, UU_NONE).ToString16());
  EXPECT_EQ(u"\u00E9", CefURIDecode(u"%E9", false, UU_NORMAL).ToString16());
}

// Encoding escapes spaces, separators and special characters, so decoding must allow all of them.
// With use_plus a space becomes '+', which only UU_REPLACE_PLUS_WITH_SPACE turns back. The literal
// '+' of "+plus+" was escaped to %2B and decodes back to '+'.
TEST(UriTest, EncodeThenDecodeGivesTheText) {
  const char* texts[] = {"a b&c=d/e?f#g", "caf\xC3\xA9 \xF0\x9F\x98\x80",
                         "100% sure", "+plus+"};
  const auto all = static_cast<cef_uri_unescape_rule_t>(
      UU_SPACES | UU_PATH_SEPARATORS |
      UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS);
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(text,
              CefURIDecode(CefURIEncode(text, false), true, all).ToString());
    EXPECT_EQ(text, CefURIDecode(CefURIEncode(text, true), true,
                                 static_cast<cef_uri_unescape_rule_t>(
                                     all | UU_REPLACE_PLUS_WITH_SPACE))
                        .ToString());
  }
}

}  // namespace
