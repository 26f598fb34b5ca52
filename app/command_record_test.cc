// The rectangle of a create record as another process may send it: sizes
// computed without overflow, inverted sides empty, enormous ones cut.
#include "app/command_record.h"

#include <gtest/gtest.h>

#include <climits>

namespace client {
namespace {

TEST(CommandRecordTest, SizeOfRectangle) {
  const int32_t kMax = static_cast<int32_t>(kMaxBrowserExtent);
  struct Case {
    const char* name;
    RecordRect rect;
    int32_t width;
    int32_t height;
    bool inverted;
    bool clamped;
  } cases[] = {
      {"ordinary", {100, 50, 900, 650}, 800, 600, false, false},
      {"all zero", {0, 0, 0, 0}, 0, 0, false, false},
      {"at the limit", {0, 0, kMax, kMax}, kMax, kMax, false, false},
      {"one past the limit", {0, 0, kMax + 1, 10}, kMax, 10, false, true},
      {"beyond 16 bits", {0, 0, 70000, 65536}, kMax, kMax, false, true},
      {"whole int range",
       {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
       kMax,
       kMax,
       false,
       true},
      {"right below left", {900, 50, 100, 650}, 0, 600, true, false},
      {"bottom below top", {0, 650, 800, 50}, 800, 0, true, false},
      {"most inverted",
       {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
       0,
       0,
       true,
       false},
      {"negative origin", {-200, -100, 600, 500}, 800, 600, false, false},
      {"inverted and enormous", {INT_MIN, 10, INT_MAX, 0}, kMax, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordRectSize size = SizeOfRecordRect(c.rect);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
    EXPECT_EQ(size.inverted, c.inverted);
    EXPECT_EQ(size.clamped, c.clamped);
    EXPECT_EQ(size.asked_width,
              static_cast<int64_t>(c.rect.right) - c.rect.left);
  }
  EXPECT_TRUE(IsAllZero(RecordRect{0, 0, 0, 0}));
  EXPECT_FALSE(IsAllZero(RecordRect{0, 0, 0, 1}));
  EXPECT_FALSE(IsAllZero(RecordRect{5, 5, 5, 5}));
}

}  // namespace
}  // namespace client
