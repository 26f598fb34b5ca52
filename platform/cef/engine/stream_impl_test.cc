// Stream readers and writers: memory, files and program handlers, including
// short reads and handlers that misreport.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cef_stream.h"

namespace {

// Read returns whole items, not bytes, and every seek that fails must leave the position where it
// was.
TEST(StreamReaderTest, DataReaderShortReadsSeekAndEof) {
  char data[] = "0123456789";
  CefRefPtr<CefStreamReader> reader = CefStreamReader::CreateForData(data, 10);
  ASSERT_TRUE(reader);
  data[0] = 'X';  // The reader copied the bytes.
  char buffer[16] = {};
  // Four 1-byte items from offset 0 fill the first four bytes of the buffer.
  EXPECT_EQ(4u, reader->Read(buffer, 1, 4));
  EXPECT_EQ("0123", std::string(buffer, 4));
  // Items of 4 bytes: only one whole item is left after 8 of 10 bytes.
  EXPECT_EQ(1u, reader->Read(buffer, 4, 3));
  EXPECT_EQ("4567", std::string(buffer, 4));
  EXPECT_EQ(8, reader->Tell());
  EXPECT_FALSE(reader->Eof());
  // Only 2 bytes remain at offset 8, so asking for 16 items yields 2, and the reader then reports
  // Eof.
  EXPECT_EQ(2u, reader->Read(buffer, 1, 16));
  EXPECT_TRUE(reader->Eof());
  EXPECT_EQ(0u, reader->Read(buffer, 1, 16));

  // On 10 bytes, -3 from the end lands on 7, and -2 from there on 5.
  EXPECT_EQ(0, reader->Seek(-3, SEEK_END));
  EXPECT_EQ(7, reader->Tell());
  EXPECT_EQ(0, reader->Seek(-2, SEEK_CUR));
  EXPECT_EQ(5, reader->Tell());
  // A negative target, a target past the end and an unknown origin (42) are all refused; the Tell
  // below checks that the position stayed at 5.
  EXPECT_NE(0, reader->Seek(-1, SEEK_SET));
  EXPECT_NE(0, reader->Seek(11, SEEK_SET));
  EXPECT_NE(0, reader->Seek(0, 42));
  EXPECT_EQ(5, reader->Tell());
  // A null buffer or a zero item size reads nothing and does not move the position.
  EXPECT_EQ(0u, reader->Read(nullptr, 1, 4));
  EXPECT_EQ(0u, reader->Read(buffer, 0, 4));
  EXPECT_FALSE(reader->MayBlock());

  // Null data is refused when a size is given, but a null, empty range gives a reader that is
  // already at its end.
  EXPECT_FALSE(CefStreamReader::CreateForData(nullptr, 5));
  CefRefPtr<CefStreamReader> empty = CefStreamReader::CreateForData(nullptr, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Eof());
}

TEST(StreamReaderTest, FileWriterThenReader) {
  // mkstemp replaces the X's with a unique name and creates the file; the descriptor is closed at
  // once so that the writer can reopen the file by path.
  char path[] = "/tmp/quillon_stream_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    CefRefPtr<CefStreamWriter> writer = CefStreamWriter::CreateForFile(path);
    ASSERT_TRUE(writer);
    // Three 2-byte items are written: the count returned is 3 items, while Tell counts 6 bytes.
    EXPECT_EQ(3u, writer->Write("abcdef", 2, 3));
    EXPECT_EQ(0, writer->Flush());
    EXPECT_EQ(6, writer->Tell());
  }
  CefRefPtr<CefStreamReader> reader = CefStreamReader::CreateForFile(path);
  ASSERT_TRUE(reader);
  char buffer[8] = {};
  EXPECT_EQ(6u, reader->Read(buffer, 1, sizeof(buffer)));
  EXPECT_EQ("abcdef", std::string(buffer, 6));
  EXPECT_TRUE(reader->Eof());
  unlink(path);
  // A missing directory and an empty path both fail to open, for reading as well as for writing.
  EXPECT_FALSE(CefStreamReader::CreateForFile("/nonexistent/dir/file"));
  EXPECT_FALSE(CefStreamReader::CreateForFile(""));
  EXPECT_FALSE(CefStreamWriter::CreateForFile("/nonexistent/dir/file"));
}

// Hands out at most 3 bytes per call and claims twice what it gave when
// |lie| is set.
class TrickleHandler : public CefReadHandler {
 public:
  explicit TrickleHandler(bool lie) : lie_(lie) {}
  // Gives min(n, 3) items whatever is asked, filling items * size bytes with 'a'.
  size_t Read(void* ptr, size_t size, size_t n) override {
    size_t items = std::min<size_t>(n, 3);
    memset(ptr, 'a', items * size);
    return lie_ ? items * 2 : items;
  }
  int Seek(int64_t, int) override { return -1; }
  int64_t Tell() override { return 0; }
  int Eof() override { return 0; }
  bool MayBlock() override { return true; }

 private:
  bool lie_;
  IMPLEMENT_REFCOUNTING(TrickleHandler);
};

TEST(StreamReaderTest, HandlerReaderForwardsAndClamps) {
  EXPECT_FALSE(CefStreamReader::CreateForHandler(nullptr));
  EXPECT_FALSE(CefStreamWriter::CreateForHandler(nullptr));
  char buffer[4];
  CefRefPtr<CefStreamReader> honest =
      CefStreamReader::CreateForHandler(new TrickleHandler(false));
  // Four items are asked for, but the handler gives only 3, and that short count is passed through
  // unchanged.
  EXPECT_EQ(3u, honest->Read(buffer, 1, 4));
  EXPECT_TRUE(honest->MayBlock());
  // Seek is forwarded to the handler, so its -1 comes back as it is.
  EXPECT_EQ(-1, honest->Seek(0, SEEK_SET));
  CefRefPtr<CefStreamReader> liar =
      CefStreamReader::CreateForHandler(new TrickleHandler(true));
  // The handler claims 4 items for a request of 2; the reader reports 2, so a claimed count is
  // never taken above what was requested.
  EXPECT_EQ(2u, liar->Read(buffer, 1, 2));
}

}  // namespace
