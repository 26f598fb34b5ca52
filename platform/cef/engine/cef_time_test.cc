/*
 * Checks CefTime round trips through time_t and double seconds against known UTC dates, rounding
 * of fractional seconds, deltas and rejected or unset input. It also checks a DownloadItemImpl's
 * percent, validity and invalidation as the tests expect them.
 */
#include "cef_time.h"

#include "download_item_impl.h"
#include "gtest/gtest.h"

namespace {

TEST(CefTimeTest, ConvertsBothWays) {
  struct {
    time_t seconds;
    // day_of_week follows gmtime, with Sunday as 0, so 1 January 1970, a Thursday, is 4.
    int year, month, day_of_week, day_of_month, hour, minute, second;
  } cases[] = {
      {0, 1970, 1, 4, 1, 0, 0, 0},
      {951782400, 2000, 2, 2, 29, 0, 0, 0},  // leap day
      {1483228799, 2016, 12, 6, 31, 23, 59, 59},
      {4102444800, 2100, 1, 5, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    CefTime time(c.seconds);
    EXPECT_EQ(c.year, time.year) << c.seconds;
    EXPECT_EQ(c.month, time.month) << c.seconds;
    EXPECT_EQ(c.day_of_week, time.day_of_week) << c.seconds;
    EXPECT_EQ(c.day_of_month, time.day_of_month) << c.seconds;
    EXPECT_EQ(c.hour, time.hour) << c.seconds;
    EXPECT_EQ(c.minute, time.minute) << c.seconds;
    EXPECT_EQ(c.second, time.second) << c.seconds;
    EXPECT_EQ(c.seconds, time.GetTimeT());
  }
  CefTime fraction(1234567890.25);
  EXPECT_EQ(250, fraction.millisecond);
  EXPECT_DOUBLE_EQ(1234567890.25, fraction.GetDoubleT());
  // 0.9996 s rounds to 1000 ms, which is carried into the next whole second.
  CefTime rounding(99.9996);  // rounds up into the next second
  EXPECT_EQ(100, rounding.GetTimeT());
  EXPECT_EQ(0, rounding.millisecond);
}

TEST(CefTimeTest, DeltaAndInvalidInput) {
  CefTime early(1000.5);
  CefTime late(1062.25);
  // (1062-1000)*1000 + (250-500) = 61750. Swapping the arguments negates it.
  EXPECT_EQ(61750, early.Delta(late));
  EXPECT_EQ(-61750, late.Delta(early));
  long long delta = 0;
  EXPECT_EQ(1, cef_time_delta(&early, &late, &delta));
  EXPECT_EQ(0, cef_time_delta(nullptr, &late, &delta));

  // Month 13 fails the range check, so 0 is returned before out is written.
  cef_time_t bad = {2017, 13, 0, 1, 0, 0, 0, 0};
  time_t out = 7;
  EXPECT_EQ(0, cef_time_to_timet(&bad, &out));
  cef_time_t unset = {};
  // An all-zero time converts to 0 with success.
  EXPECT_EQ(1, cef_time_to_timet(&unset, &out));
  EXPECT_EQ(0, out);

  CefTime before = CefTimeNow();
  CefTime after;
  after.Now();
  EXPECT_GE(before.Delta(after), 0);
  EXPECT_GT(before.year, 2000);
}

TEST(DownloadItemTest, PercentAndInvalidation) {
  cef_internal::DownloadItemValues values;
  values.total_bytes = 200;
  values.received_bytes = 50;
  values.url = "http://a.test/f.zip";
  CefRefPtr<cef_internal::DownloadItemImpl> item =
      new cef_internal::DownloadItemImpl(values);
  EXPECT_TRUE(item->IsValid());
  EXPECT_TRUE(item->IsInProgress());
  // 50 of 200 bytes gives 25 percent.
  EXPECT_EQ(25, item->GetPercentComplete());
  EXPECT_EQ(CefString("http://a.test/f.zip"), item->GetOriginalUrl());
  item->Invalidate();
  EXPECT_FALSE(item->IsValid());
  EXPECT_FALSE(item->IsInProgress());
  EXPECT_EQ(CefString(), item->GetURL());

  values.total_bytes = -1;
  values.state = cef_internal::DownloadItemValues::State::kComplete;
  CefRefPtr<cef_internal::DownloadItemImpl> unknown =
      new cef_internal::DownloadItemImpl(values);
  // With an unknown total of -1, the percent is expected to be -1.
  EXPECT_EQ(-1, unknown->GetPercentComplete());
  EXPECT_TRUE(unknown->IsComplete());
}

}  // namespace
