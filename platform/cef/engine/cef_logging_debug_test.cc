// The debug-build side of the logging macros, whatever the build type: this
// file is compiled as a debug build would compile it.
#undef NDEBUG

#include "base/cef_logging.h"

#include "gtest/gtest.h"

namespace {

static_assert(DCHECK_IS_ON(), "this file must see debug-build macros");

TEST(LoggingDebugDeathTest, DchecksAndNotreachedAbort) {
  int x = 4;
  EXPECT_DEATH(DCHECK(x == 5), "\\[FATAL\\] Check failed: x == 5\\. ");
  EXPECT_DEATH(DCHECK_NE(x, 4) << "same",
               "Check failed: x != 4 \\(4 vs\\. 4\\)\\. same");
  EXPECT_DEATH(NOTREACHED(), "Check failed: false\\. ");
}

TEST(LoggingDebugTest, DlogAndPassingDchecksRun) {
  int saved = cef_logging::SetMinLogLevel(cef_logging::LOG_INFO);
  cef_logging::ScopedLogCapture capture;
  int evaluated = 0;
  DCHECK(++evaluated == 1);
  DLOG(WARNING) << "debug " << ++evaluated;
  DLOG_IF(INFO, false) << "never " << ++evaluated;
  EXPECT_EQ(2, evaluated);
  EXPECT_EQ("[WARNING] debug 2\n", capture.text());
  cef_logging::SetMinLogLevel(saved);
}

}  // namespace
