// The engine headers are complete on their own: a file that includes only
// one of them can use every type that header hands to the program (see
// uses.h; a missing include is a compile error of this test).

#include <gtest/gtest.h>

#include "uses.h"

namespace {

TEST(IncludeCheckTest, EachHeaderBringsTheTypesItNames) {
  struct Case {
    const char* header;
    std::string (*use)();
    const char* expected;
  };
  const Case cases[] = {
      {"cef_browser.h", include_check::UseBrowserHeader, "/tmp/out.pdf ok 0"},
      {"cef_frame.h", include_check::UseFrameHeader,
       "page text http://a.test/"},
      {"cef_context_menu_handler.h",
       include_check::UseContextMenuHandlerHeader, "3 Reload"},
      {"cef_download_handler.h", include_check::UseDownloadHandlerHeader,
       "/tmp/file.bin no item"},
      {"cef_geolocation_handler.h",
       include_check::UseGeolocationHandlerHeader, "allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(c.expected, c.use());
  }
}

}  // namespace
