/*
 * Checks MakeDataUri against fixed outputs and by decoding a page back to its bytes. Also checks
 * that ErrorCodeName names listed codes and gives "UNKNOWN" for unlisted ones.
 */
#include "builtin_pages/test_runner.h"

#include <gtest/gtest.h>

#include "cef_parser.h"

namespace client {
namespace test_runner {
namespace {

TEST(TestRunnerTest, DataUriEscapesTheBase64AsAQueryValue) {
  // "<b>?" encodes to "PGI+Pw==": the +, / and = characters are escaped.
  EXPECT_EQ(MakeDataUri("<b>?", "text/html;charset=UTF-8"),
            "data:text/html;charset=UTF-8;base64,PGI%2BPw%3D%3D");
  EXPECT_EQ(MakeDataUri("\xff\xfe\xfd", "text/plain"), "data:text/plain;base64,%2F%2F79");
  EXPECT_EQ(MakeDataUri("", "text/html"), "data:text/html;base64,");
  // The escaped Base64 decodes back to the bytes.
  std::string page = "<html><body>\xc3\xa9t\xc3\xa9 \xe2\x80\x94 100%</body></html>";
  std::string uri = MakeDataUri(page, "text/html;charset=UTF-8");
  // The + 8 skips the eight characters of ";base64,", which leaves only the escaped Base64.
  std::string encoded = uri.substr(uri.find(";base64,") + 8);
  // UU_PATH_SEPARATORS is added to the rules so that %2F is unescaped along with %2B and %3D
  // before Base64 decoding.
  CefRefPtr<CefBinaryValue> decoded =
      CefBase64Decode(CefURIDecode(encoded, false,
                                   static_cast<cef_uri_unescape_rule_t>(
                                       UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS |
                                       UU_PATH_SEPARATORS)));
  ASSERT_TRUE(decoded);
  std::string bytes(decoded->GetSize(), '\0');
  decoded->GetData(&bytes[0], bytes.size(), 0);
  EXPECT_EQ(bytes, page);
}

TEST(TestRunnerTest, ErrorCodeNames) {
  EXPECT_EQ(ErrorCodeName(0), "ERR_NONE");
  EXPECT_EQ(ErrorCodeName(-105), "ERR_NAME_NOT_RESOLVED");
  EXPECT_EQ(ErrorCodeName(-102), "ERR_CONNECTION_REFUSED");
  EXPECT_EQ(ErrorCodeName(-213), "ERR_CERT_END");
  EXPECT_EQ(ErrorCodeName(-501), "ERR_INSECURE_RESPONSE");
  // -1 lies between the named codes 0 and -2 but has no case of its own.
  EXPECT_EQ(ErrorCodeName(-1), "UNKNOWN");
  EXPECT_EQ(ErrorCodeName(-118), "UNKNOWN");
  EXPECT_EQ(ErrorCodeName(1), "UNKNOWN");
}

}  // namespace
}  // namespace test_runner
}  // namespace client
