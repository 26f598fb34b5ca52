/*
 * Tests the JSON parser and writer only through the public CefParseJSON,
 * CefParseJSONAndReturnError and CefWriteJSON calls. Table-driven cases cover round trips, the
 * int/double split, trailing-comma handling, error codes with their line and column, the 200-level
 * nesting limit, and writer options. Most checks parse text, write it back compactly or
 * pretty-printed, and parse again to compare with IsEqual. Failing calls must return null or an
 * empty string and leave an error code and message that point at the offending character.
 */
#include <cmath>
#include <limits>
#include <string>

#include "cef_parser.h"
#include "gtest/gtest.h"

namespace {

// The options are taken as int so flags can be combined with | and cast to the enum once.
std::string Write(CefRefPtr<CefValue> value,
                  int options = JSON_WRITER_DEFAULT) {
  return CefWriteJSON(value, static_cast<cef_json_writer_options_t>(options))
      .ToString();
}

CefRefPtr<CefValue> Parse(const std::string& json,
                          int options = JSON_PARSER_RFC) {
  return CefParseJSON(json, static_cast<cef_json_parser_options_t>(options));
}

struct RoundTrip {
  const char* input;
  const char* written;  // compact writer output
};

// Each input parses, is written as |written|, and that parses to an equal
// value again.
const RoundTrip kRoundTrips[] = {
    {"null", "null"},
    {"true", "true"},
    {" \n\t false \r\n", "false"},
    {"0", "0"},
    {"-0", "0"},
    {"2147483647", "2147483647"},
    {"-2147483648", "-2147483648"},
    {"2147483648", "2147483648.0"},  // past 32 bits: a double
    {"-2147483649", "-2147483649.0"},
    {"18446744073709551615", "1.8446744073709552e+19"},
    {"123456789012345678901234567890", "1.2345678901234568e+29"},
    {"1.0", "1.0"},
    {"1.5e3", "1500.0"},
    {"-0.25", "-0.25"},
    {"0.1", "0.1"},
    {"1e-7", "1e-07"},
    {"\"\"", "\"\""},
    {"\"tab\\tquote\\\"back\\\\slash\\/\"",
     "\"tab\\tquote\\\"back\\\\slash/\""},
    {"\"\\u0001\\u001f\"", "\"\\u0001\\u001f\""},
    {"\"\\u00e9\\u4e2d\"", "\"\xC3\xA9\xE4\xB8\xAD\""},
    {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},  // surrogate pair escape
    {"\"\xF0\x9F\x98\x80 raw\"", "\"\xF0\x9F\x98\x80 raw\""},
    {"[]", "[]"},
    {"{}", "{}"},
    {"[1, \"two\", [3, [4.5]], {\"k\": null}]",
     "[1,\"two\",[3,[4.5]],{\"k\":null}]"},
    // Keys come out sorted; a repeated key keeps its last value.
    {"{\"b\": 1, \"a\": {\"z\": [], \"y\": true}, \"b\": 2}",
     "{\"a\":{\"y\":true,\"z\":[]},\"b\":2}"},
    {"{\"\": \"empty key\", \"\\u00e9\": 1}",
     "{\"\":\"empty key\",\"\xC3\xA9\":1}"},
};

// Each value must come back unowned and writable, write as the expected compact text, and reparse
// to an equal value.
TEST(JsonTest, RoundTripsAwkwardInputs) {
  for (const auto& c : kRoundTrips) {
    SCOPED_TRACE(c.input);
    CefRefPtr<CefValue> value = Parse(c.input);
    ASSERT_NE(nullptr, value);
    EXPECT_FALSE(value->IsOwned());
    EXPECT_FALSE(value->IsReadOnly());
    std::string written = Write(value);
    EXPECT_EQ(c.written, written);
    CefRefPtr<CefValue> again = Parse(written);
    ASSERT_NE(nullptr, again);
    EXPECT_TRUE(value->IsEqual(again));
  }
}

TEST(JsonTest, NumbersGetTheirTypes) {
  struct {
    const char* input;
    cef_value_type_t type;
    double value;
  } cases[] = {
      {"42", VTYPE_INT, 42},
      {"-7", VTYPE_INT, -7},
      {"2147483647", VTYPE_INT, 2147483647.0},
      {"2147483648", VTYPE_DOUBLE, 2147483648.0},
      {"-2147483649", VTYPE_DOUBLE, -2147483649.0},
      {"9007199254740993", VTYPE_DOUBLE, 9007199254740992.0},
      {"1.0", VTYPE_DOUBLE, 1},
      {"1e2", VTYPE_DOUBLE, 100},
      {"-0.0", VTYPE_DOUBLE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    CefRefPtr<CefValue> value = Parse(c.input);
    ASSERT_NE(nullptr, value);
    EXPECT_EQ(c.type, value->GetType());
    // GetDouble is also used on the int cases, so an int reads back as its double value.
    // 9007199254740993 is 2^53 + 1, which has no exact double and reads back as 2^53.
    EXPECT_EQ(c.value, value->GetDouble());
  }
  // The two escapes of a surrogate pair become one code point in the stored string.
  EXPECT_EQ(
      u"\U0001F600",
      Parse("[\"\\uD83D\\uDE00\"]")->GetList()->GetString(0).ToString16());
}

TEST(JsonTest, TrailingCommasNeedTheOption) {
  struct {
    const char* input;
    bool allowed_with_option;
  } cases[] = {
      {"[1,]", true},        {"[1, 2 ,\n ]", true},
      {"{\"a\": 1,}", true}, {"{\"a\": [true,],}", true},
      {"[\",]\",]", true},  // the comma inside the string is not trailing
      {"[,]", false},        {"[1,,]", false},
      {"{,}", false},        {"{\"a\":,}", false},
      {"[1,],", false},
  };
  // Every case fails in RFC mode; with the option only the cases marked true parse. In "[1,],",
  // the last comma is followed by no bracket, so it is never blanked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    cef_json_parser_error_t code = JSON_NO_ERROR;
    CefString message;
    EXPECT_EQ(nullptr, CefParseJSONAndReturnError(c.input, JSON_PARSER_RFC,
                                                  code, message));
    EXPECT_NE(JSON_NO_ERROR, code);
    CefRefPtr<CefValue> value =
        Parse(c.input, JSON_PARSER_ALLOW_TRAILING_COMMAS);
    EXPECT_EQ(c.allowed_with_option, value != nullptr);
  }
  CefRefPtr<CefValue> value =
      Parse("{\"a\": [true,],}", JSON_PARSER_ALLOW_TRAILING_COMMAS);
  EXPECT_EQ("{\"a\":[true]}", Write(value));
  // The ",]" inside the string is left alone by the comma scan and kept word for word.
  EXPECT_EQ("\",]\"",
            Write(Parse("[\",]\",]", JSON_PARSER_ALLOW_TRAILING_COMMAS)
                      ->GetList()
                      ->GetValue(0)));
}

TEST(JsonTest, InvalidInputGivesNullAnErrorCodeAndAMessage) {
  struct {
    const char* input;
    cef_json_parser_error_t code;
    const char* position;  // expected in the message
  } cases[] = {
      {"", JSON_SYNTAX_ERROR, "line 1, column 1"},
      {"tru", JSON_SYNTAX_ERROR, "line 1"},
      {"[1 2]", JSON_UNEXPECTED_TOKEN, "line 1, column 4"},
      {"[1,]", JSON_TRAILING_COMMA, "line 1, column 4"},
      {"{\n  \"a\": 1,\n}", JSON_TRAILING_COMMA, "line 3, column 1"},
      {"{a: 1}", JSON_UNQUOTED_DICTIONARY_KEY, "line 1"},
      {"{1: 1}", JSON_UNQUOTED_DICTIONARY_KEY, "line 1"},
      {"[1] [2]", JSON_UNEXPECTED_DATA_AFTER_ROOT, "line 1"},
      {"\"\\x\"", JSON_INVALID_ESCAPE, "line 1"},
      {"\"\\u12\"", JSON_INVALID_ESCAPE, "line 1"},
      {"\"\\ud800\"", JSON_INVALID_ESCAPE, "line 1"},  // lone surrogate
      {"\"\\udc00\\ud800\"", JSON_INVALID_ESCAPE, "line 1"},
      {"\"a\nb\"", JSON_SYNTAX_ERROR, "line 1"},  // raw control char
      {"[1, 2", JSON_SYNTAX_ERROR, "line 1"},
      {"{\"a\" 1}", JSON_UNEXPECTED_TOKEN, "line 1"},
      {"'single'", JSON_SYNTAX_ERROR, "line 1"},
      {"[01]", JSON_UNEXPECTED_TOKEN, "line 1"},
      {"NaN", JSON_SYNTAX_ERROR, "line 1"},
      {"// comment\n1", JSON_SYNTAX_ERROR, "line 1"},
  };
  // The message starts as "stale" so the test can tell that a failure overwrote it. For "[1 2]"
  // the '2' at offset 3 gives column 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    cef_json_parser_error_t code = JSON_NO_ERROR;
    CefString message = "stale";
    CefRefPtr<CefValue> value =
        CefParseJSONAndReturnError(c.input, JSON_PARSER_RFC, code, message);
    EXPECT_EQ(nullptr, value);
    EXPECT_EQ(c.code, code) << message.ToString();
    EXPECT_NE(std::string::npos, message.ToString().find(c.position))
        << message.ToString();
    // The plain overload must fail on the same input.
    EXPECT_EQ(nullptr, Parse(c.input));
  }

  // Success clears what an earlier failure left.
  cef_json_parser_error_t code = JSON_SYNTAX_ERROR;
  CefString message = "stale";
  EXPECT_NE(nullptr,
            CefParseJSONAndReturnError("[1]", JSON_PARSER_RFC, code, message));
  EXPECT_EQ(JSON_NO_ERROR, code);
  EXPECT_TRUE(message.empty());
}

TEST(JsonTest, IllFormedUtf8BytesAreAnEncodingError) {
  const char bytes[] = "[\"a\xFF\"]";
  // sizeof - 1 leaves out the terminating NUL. The byte 0xFF never occurs in UTF-8, so the string
  // is ill-formed and the parse fails.
  EXPECT_EQ(nullptr, CefParseJSON(bytes, sizeof(bytes) - 1, JSON_PARSER_RFC));
  const char good[] = "[\"\xC3\xA9\"]";
  CefRefPtr<CefValue> value =
      CefParseJSON(good, sizeof(good) - 1, JSON_PARSER_RFC);
  ASSERT_NE(nullptr, value);
  EXPECT_EQ(u"\u00E9", value->GetList()->GetString(0).ToString16());
}

// Wraps 1 in depth lists, or in depth objects each holding it under "k", with no white space, so
// the compact writer gives back the same text.
std::string Nested(int depth, bool objects) {
  std::string text;
  for (int i = 0; i < depth; ++i)
    text += objects ? "{\"k\":" : "[";
  text += "1";
  for (int i = 0; i < depth; ++i)
    text += objects ? "}" : "]";
  return text;
}

TEST(JsonTest, NestingIsLimitedTo200Levels) {
  for (bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "lists");
    CefRefPtr<CefValue> deepest = Parse(Nested(200, objects));
    ASSERT_NE(nullptr, deepest);
    EXPECT_EQ(Nested(200, objects), Write(deepest));

    cef_json_parser_error_t code = JSON_NO_ERROR;
    CefString message;
    EXPECT_EQ(nullptr,
              CefParseJSONAndReturnError(Nested(201, objects), JSON_PARSER_RFC,
                                         code, message));
    EXPECT_EQ(JSON_TOO_MUCH_NESTING, code);
    // Each object opener {"k": is 5 bytes, so the 201st '{' sits at offset 1000, column 1001 = 201
    // * 5 - 4; for lists it is column 201.
    size_t column = objects ? 201 * 5 - 4 : 201;
    EXPECT_NE(std::string::npos,
              message.ToString().find("column " + std::to_string(column)))
        << message.ToString();
  }
  // Far too deep must fail without exhausting the stack.
  EXPECT_EQ(nullptr, Parse(std::string(1000000, '[')));
}

TEST(JsonTest, WriterKeepsDoublesApartFromInts) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetDouble(0, 1.0);
  list->SetDouble(1, -3.0);
  list->SetDouble(2, 0.5);
  list->SetInt(3, 1);
  list->SetDouble(4, 1e300);
  list->SetDouble(5, 4294967296.0);
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(list);

  // Integral doubles keep ".0" so they reparse as doubles, and the int stays bare.
  EXPECT_EQ("[1.0,-3.0,0.5,1,1e+300,4294967296.0]", Write(value));
  EXPECT_TRUE(Parse(Write(value))->IsEqual(value));
  EXPECT_EQ("[1,-3,0.5,1,1e+300,4294967296]",
            Write(value, JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION));
  // Without the ".0", a rewritten 1.0 parses back as an int.
  EXPECT_EQ(VTYPE_INT,
            Parse(Write(value, JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION))
                ->GetList()
                ->GetType(0));

  for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    CefRefPtr<CefValue> not_json = CefValue::Create();
    not_json->SetDouble(bad);
    EXPECT_EQ("", Write(not_json));
  }
}

TEST(JsonTest, BinaryValuesFailTheWriteUnlessOmitted) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetInt("a", 1);
  dict->SetBinary("blob", CefBinaryValue::Create("x", 1));
  dict->SetList("list", CefListValue::Create());
  dict->GetList("list")->SetBinary(0, CefBinaryValue::Create("y", 1));
  dict->GetList("list")->SetString(1, "kept");
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dict);

  // A binary value anywhere in the tree, here both at the top and inside the list, fails the whole
  // write.
  EXPECT_EQ("", Write(value));
  // Omitting binaries drops "blob" entirely and removes the list's first item, so "kept" is the
  // only list entry written.
  EXPECT_EQ("{\"a\":1,\"list\":[\"kept\"]}",
            Write(value, JSON_WRITER_OMIT_BINARY_VALUES));

  CefRefPtr<CefValue> binary = CefValue::Create();
  binary->SetBinary(CefBinaryValue::Create("z", 1));
  EXPECT_EQ("", Write(binary));
  EXPECT_EQ("", Write(nullptr));
}

TEST(JsonTest, PrettyPrintIndentsByThreeSpaces) {
  CefRefPtr<CefValue> value =
      Parse("{\"b\":[1,{\"c\":\"d\"},[]],\"a\":{},\"e\":\"\xC3\xA9\"}");
  ASSERT_NE(nullptr, value);
  // Keys come out as a, b, e; each level is indented three more spaces; the empty {} and [] stay
  // on one line; and the output ends with a newline.
  EXPECT_EQ(
      "{\n"
      "   \"a\": {},\n"
      "   \"b\": [\n"
      "      1,\n"
      "      {\n"
      "         \"c\": \"d\"\n"
      "      },\n"
      "      []\n"
      "   ],\n"
      "   \"e\": \"\xC3\xA9\"\n"
      "}\n",
      Write(value, JSON_WRITER_PRETTY_PRINT));
  EXPECT_TRUE(Parse(Write(value, JSON_WRITER_PRETTY_PRINT))->IsEqual(value));
}

TEST(JsonTest, StringsWithLoneSurrogatesAreWrittenAsReplacements) {
  CefRefPtr<CefValue> value = CefValue::Create();
  // 0xD800 is a lone high surrogate with no partner, so it has no UTF-8 form.
  const char16_t text[] = {u'a', 0xD800, u'"', 0};
  value->SetString(text);
  // The lone surrogate is written as the replacement character, and the quote after it is still
  // escaped.
  EXPECT_EQ("\"a\xEF\xBF\xBD\\\"\"", Write(value));
}

}  // namespace
