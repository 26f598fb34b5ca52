/*
 * Tests the logging engine through its macros: severity mapping, level filtering that skips
 * evaluation of dropped streams, debug-only macros, errno text, nested captures across threads and
 * fatal checks. Most tests install a ScopedLogCapture and compare its formatted text, so nothing
 * reaches stderr. Death tests instead match the stderr output of the aborting child. LoggingTest
 * restores the global minimum level afterwards, because every test changes it.
 */
#include "base/cef_logging.h"

#include <errno.h>

#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

// The Windows layer's gdi.h defines ERROR as 0; programs see LOG(ERROR) so.
#ifndef ERROR
#define ERROR 0
#endif

namespace {

// Restores the engine's minimum level after each test.
class LoggingTest : public testing::Test {
 protected:
  // Remembers the level so that one test cannot leak its severity into the next.
  void SetUp() override { saved_ = cef_logging::GetMinLogLevel(); }
  void TearDown() override { cef_logging::SetMinLogLevel(saved_); }

 private:
  int saved_ = 0;
};

TEST_F(LoggingTest, SeverityMapsToMinLevel) {
  // Table of cef severities and the numeric minimum level each one must yield.
  struct {
    cef_log_severity_t severity;
    int level;
  } cases[] = {
      {LOGSEVERITY_DEFAULT, 0}, {LOGSEVERITY_VERBOSE, -1},
      {LOGSEVERITY_INFO, 0},    {LOGSEVERITY_WARNING, 1},
      {LOGSEVERITY_ERROR, 2},   {LOGSEVERITY_DISABLE, 4},
  };
  for (const auto& c : cases) {
    cef_logging::SetLogSeverity(c.severity);
    EXPECT_EQ(c.level, cef_get_min_log_level()) << c.severity;
  }
}

TEST_F(LoggingTest, RecordsBelowTheLevelAreDroppedUnevaluated) {
  cef_logging::SetLogSeverity(LOGSEVERITY_WARNING);
  int evaluated = 0;
  // Counts how many streamed expressions were actually evaluated.
  auto count = [&evaluated] { return ++evaluated; };
  cef_logging::ScopedLogCapture capture;
  LOG(INFO) << "info " << count();
  LOG(WARNING) << "warning " << count();
  LOG(ERROR) << "error " << count();  // ERROR is the layer's macro here
  VLOG(1) << "verbose " << count();
  LOG_IF(WARNING, false) << "never " << count();
  LOG_IF(WARNING, true) << "conditional";
  // Only the WARNING and ERROR streams ran; the dropped INFO, the VLOG and the false LOG_IF never
  // evaluated count().
  EXPECT_EQ(2, evaluated);
  EXPECT_EQ("[WARNING] warning 1\n[ERROR] error 2\n[WARNING] conditional\n",
            capture.text());

  capture.Clear();
  cef_logging::SetLogSeverity(LOGSEVERITY_VERBOSE);
  LOG(INFO) << "info";
  VLOG(1) << "verbose";
  // Level -1 gives verbosity 1, so VLOG(2) is dropped.
  VLOG(2) << "too verbose";
  ASSERT_EQ(2u, capture.records().size());
  EXPECT_EQ(cef_logging::LOG_INFO, capture.records()[0].severity);
  EXPECT_EQ("verbose", capture.records()[1].text);
  EXPECT_EQ("[INFO] info\n[VERBOSE] verbose\n", capture.text());

  capture.Clear();
  cef_logging::SetLogSeverity(LOGSEVERITY_DISABLE);
  // ERROR is non-fatal, so disabling drops it.
  LOG(ERROR) << "dropped";
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(LoggingTest, DebugOnlyRecordsFollowNdebug) {
  cef_logging::SetLogSeverity(LOGSEVERITY_INFO);
  cef_logging::ScopedLogCapture capture;
  int evaluated = 0;
  auto bump = [&evaluated] { return ++evaluated; };
  DLOG(INFO) << "debug " << bump();
  DCHECK(bump() > 0);
  // In debug builds the three bumps yield 1, 2 and 3, so DCHECK_EQ passes; otherwise none of them
  // runs.
  DCHECK_EQ(bump(), 3);
#if DCHECK_IS_ON()
  EXPECT_EQ(3, evaluated);
  EXPECT_EQ("[INFO] debug 1\n", capture.text());
#else
  EXPECT_EQ(0, evaluated);
  EXPECT_EQ("", capture.text());
#endif
}

TEST_F(LoggingTest, PlogAppendsTheErrorText) {
  cef_logging::SetLogSeverity(LOGSEVERITY_INFO);
  cef_logging::ScopedLogCapture capture;
  // PLOG takes its error text from errno, so setting it just before the statement selects the
  // appended message.
  errno = ENOENT;
  PLOG(WARNING) << "open /nowhere";
  EXPECT_EQ("[WARNING] open /nowhere: No such file or directory\n",
            capture.text());
}

TEST_F(LoggingTest, CapturesNestAndSeeOtherThreads) {
  cef_logging::SetLogSeverity(LOGSEVERITY_INFO);
  cef_logging::ScopedLogCapture outer;
  {
    cef_logging::ScopedLogCapture inner;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([i] {
        for (int j = 0; j < 50; ++j)
          LOG(INFO) << "thread " << i;
      });
    for (std::thread& t : threads)
      t.join();
    // Four threads times 50 records all land in inner and none in outer.
    EXPECT_EQ(200u, inner.records().size());
  }
  // Inner's destructor reinstalled outer as the active capture.
  LOG(INFO) << "after";
  ASSERT_EQ(1u, outer.records().size());
  EXPECT_EQ("after", outer.records()[0].text);
}

TEST(LoggingDeathTest, FailedCheckWritesTheExpressionAndAborts) {
  int x = 2;
  EXPECT_DEATH(CHECK(x == 1) << "extra",
               "\\[FATAL\\] Check failed: x == 1\\. extra");
  EXPECT_DEATH(CHECK_EQ(x, 3), "Check failed: x == 3 \\(2 vs\\. 3\\)\\. ");
  EXPECT_DEATH(CHECK_LT(x, 1) << "why",
               "Check failed: x < 1 \\(2 vs\\. 1\\)\\. why");
  // LOG(FATAL) aborts just like a failed check.
  EXPECT_DEATH(LOG(FATAL) << "gone", "\\[FATAL\\] gone");
  // A fatal record ends the process even with logging disabled, and is
  // still written.
  EXPECT_DEATH(
      {
        cef_logging::SetLogSeverity(LOGSEVERITY_DISABLE);
        CHECK(x < 0);
      },
      "Check failed: x < 0\\. ");
  // A capture does not swallow the fatal record.
  EXPECT_DEATH(
      {
        cef_logging::ScopedLogCapture capture;
        CHECK(false);
      },
      "Check failed: false\\. ");
}

TEST(LoggingDeathTest, PassingChecksDoNothing) {
  int x = 2;
  int evaluated = 0;
  CHECK(x == 2) << ++evaluated;
  CHECK_EQ(x, 2) << ++evaluated;
  CHECK_NE(x, 3);
  CHECK_GE(x, 2);
  CHECK_GT(x, 1);
  CHECK_LE(x, 2);
  // Streams after passing checks are never evaluated.
  EXPECT_EQ(0, evaluated);
}

#if DCHECK_IS_ON()
TEST(LoggingDeathTest, DcheckFailsInDebugBuilds) {
  EXPECT_DEATH(DCHECK(1 + 1 == 3), "Check failed: 1 \\+ 1 == 3\\. ");
  EXPECT_DEATH(NOTREACHED(), "Check failed: false\\. ");
}
#endif

}  // namespace
