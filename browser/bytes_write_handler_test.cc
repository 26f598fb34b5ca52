// The in-memory write handler: growth, contents, seeking and its bounds.
#include "browser/bytes_write_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace client {
namespace {

std::string Contents(CefRefPtr<BytesWriteHandler> w) {
  return std::string(static_cast<const char*>(w->WrittenData()),
                     static_cast<size_t>(w->WrittenLength()));
}

// Seeks to the end so that the allocated size shows as the position.
int64_t AllocatedSize(CefRefPtr<BytesWriteHandler> w) {
  int64_t saved = w->Tell();
  EXPECT_EQ(0, w->Seek(0, SEEK_END));
  int64_t size = w->Tell();
  EXPECT_EQ(0, w->Seek(saved, SEEK_SET));
  return size;
}

TEST(BytesWriteHandlerTest, GrowsWhenAWriteWouldReachTheEnd) {
  struct Step {
    size_t bytes;
    int64_t size_after;  // allocated size after the write
  };
  struct Case {
    size_t initial;
    std::vector<Step> writes;
  } cases[] = {
      // Filling the buffer exactly grows it first (0 + 10 is not below 10);
      // 5 more fit into the 20 bytes.
      {10, {{10, 20}, {5, 20}}},
      // Less than the initial size: no growth.
      {10, {{9, 10}}},
      // A write larger than the step grows by exactly the write; reaching
      // the new end exactly grows again by the step.
      {4, {{3, 4}, {25, 29}, {1, 33}}},
      // Growing by the step several times.
      {8, {{8, 16}, {8, 24}, {8, 32}}},
  };
  for (const Case& c : cases) {
    CefRefPtr<BytesWriteHandler> w = new BytesWriteHandler(c.initial);
    std::string expected;
    char fill = 'a';
    for (const Step& step : c.writes) {
      std::string chunk(step.bytes, fill++);
      EXPECT_EQ(1u, w->Write(chunk.data(), chunk.size(), 1));
      expected += chunk;
      EXPECT_EQ(step.size_after, AllocatedSize(w)) << "initial " << c.initial;
    }
    EXPECT_EQ(static_cast<int64_t>(expected.size()), w->WrittenLength());
    EXPECT_EQ(expected, Contents(w));
  }
}

TEST(BytesWriteHandlerTest, WriteCountsElementsAndOverwritesAfterSeek) {
  CefRefPtr<BytesWriteHandler> w = new BytesWriteHandler(4);
  const uint16_t words[3] = {0x4241, 0x4443, 0x4645};  // "ABCDEF" little-endian
  EXPECT_EQ(3u, w->Write(words, sizeof(uint16_t), 3));
  EXPECT_EQ("ABCDEF", Contents(w));
  EXPECT_EQ(0, w->Seek(2, SEEK_SET));
  EXPECT_EQ(2u, w->Write("xy", 1, 2));
  EXPECT_EQ(4, w->Tell());
  EXPECT_EQ(0, w->Seek(2, SEEK_CUR));
  EXPECT_EQ("ABxyEF",
            std::string(static_cast<const char*>(w->WrittenData()), 6));
  // Nothing to write: nothing changes.
  EXPECT_EQ(0u, w->Write("z", 1, 0));
  EXPECT_EQ(6, w->Tell());
  EXPECT_EQ(0, w->Flush());
  EXPECT_FALSE(w->MayBlock());
}

TEST(BytesWriteHandlerTest, SeekStaysInsideTheBuffer) {
  struct Case {
    int64_t start;
    int64_t offset;
    int whence;
    int result;
    int64_t position;
  } cases[] = {
      // On a 20-byte buffer.
      {5, 0, SEEK_SET, 0, 0},
      {5, 20, SEEK_SET, 0, 20},
      {5, 21, SEEK_SET, -1, 5},
      {5, -1, SEEK_SET, -1, 5},
      {5, 3, SEEK_CUR, 0, 8},
      {5, -5, SEEK_CUR, 0, 0},
      {5, -6, SEEK_CUR, -1, 5},
      {5, 15, SEEK_CUR, 0, 20},
      {5, 16, SEEK_CUR, -1, 5},
      {5, INT64_MAX, SEEK_CUR, -1, 5},
      {5, INT64_MIN, SEEK_CUR, -1, 5},
      // From the end the sign is ignored.
      {5, -4, SEEK_END, 0, 16},
      {5, 4, SEEK_END, 0, 16},
      {5, 0, SEEK_END, 0, 20},
      {5, 20, SEEK_END, 0, 0},
      {5, -21, SEEK_END, -1, 5},
      {5, INT64_MIN, SEEK_END, -1, 5},
      {5, 0, 3, -1, 5},
  };
  for (const Case& c : cases) {
    CefRefPtr<BytesWriteHandler> w = new BytesWriteHandler(10);
    char bytes[10] = {};
    ASSERT_EQ(1u, w->Write(bytes, 10, 1));  // grows to 20
    ASSERT_EQ(0, w->Seek(c.start, SEEK_SET));
    EXPECT_EQ(c.result, w->Seek(c.offset, c.whence))
        << c.offset << " whence " << c.whence;
    EXPECT_EQ(c.position, w->Tell()) << c.offset << " whence " << c.whence;
  }
}

TEST(BytesWriteHandlerTest, AWriteTooLargeToCountWritesNothing) {
  CefRefPtr<BytesWriteHandler> w = new BytesWriteHandler(8);
  ASSERT_EQ(1u, w->Write("abc", 3, 1));
  // size * n does not fit into 32 bits: refused, not cut short.
  EXPECT_EQ(0u, w->Write("abc", 0x10000, 0x10001));
  EXPECT_EQ(3, w->WrittenLength());
  EXPECT_EQ("abc", Contents(w));
}

TEST(BytesWriteHandlerTest, WritersOnSeveralThreadsLoseNothing) {
  CefRefPtr<BytesWriteHandler> w = new BytesWriteHandler(16);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([w, t] {
      const char c = static_cast<char>('a' + t);
      for (int i = 0; i < 500; ++i)
        w->Write(&c, 1, 1);
    });
  }
  for (std::thread& t : threads)
    t.join();
  std::string all = Contents(w);
  ASSERT_EQ(2000u, all.size());
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(500,
              std::count(all.begin(), all.end(), static_cast<char>('a' + t)));
}

}  // namespace
}  // namespace client
