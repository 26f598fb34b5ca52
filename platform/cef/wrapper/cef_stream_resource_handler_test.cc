// CefStreamResourceHandler and CefByteReadHandler, including streams that
// hand out fewer bytes than asked.

#include "wrapper/cef_stream_resource_handler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "wrapper/cef_byte_read_handler.h"

namespace {

// Counts calls to Continue and Cancel so a test can check that ProcessRequest continued exactly
// once and never cancelled.
class CountingCallback : public CefCallback {
 public:
  void Continue() override { ++continues; }
  void Cancel() override { ++cancels; }
  int continues = 0;
  int cancels = 0;
  IMPLEMENT_REFCOUNTING(CountingCallback);
};

// A source object whose lifetime the byte handler must extend.
class Source : public CefBaseRefCounted {
 public:
  // Sets the flag on construction and clears it in the destructor, so the test can see when the
  // last reference is dropped.
  explicit Source(bool* alive) : alive_(alive) { *alive_ = true; }
  ~Source() override { *alive_ = false; }
  bool* alive_;
  IMPLEMENT_REFCOUNTING(Source);
};

TEST(ByteReadHandlerTest, ReadsSeeksAndKeepsSourceAlive) {
  static const unsigned char kBytes[] = "abcdefghij";
  bool alive = false;
  CefRefPtr<CefByteReadHandler> handler;
  {
    CefRefPtr<Source> source = new Source(&alive);
    handler = new CefByteReadHandler(kBytes, 10, source.get());
  }
  // Still alive although the local reference went out of scope at the closing brace: the handler
  // keeps its own reference.
  EXPECT_TRUE(alive);
  char buffer[16];
  EXPECT_EQ(3u, handler->Read(buffer, 1, 3));
  EXPECT_EQ(2u, handler->Read(buffer, 3, 5));  // 7 bytes left: 2 whole items
  EXPECT_EQ("defghi", std::string(buffer, 6));
  EXPECT_FALSE(handler->Eof());
  // Only 'j' is left, so asking for 8 bytes yields 1, and the handler then reports end of stream.
  EXPECT_EQ(1u, handler->Read(buffer, 1, 8));
  EXPECT_TRUE(handler->Eof());
  EXPECT_EQ(0, handler->Seek(2, SEEK_SET));
  EXPECT_EQ(2, handler->Tell());
  // Both this target and the next one fall outside the 10 bytes and are refused.
  EXPECT_NE(0, handler->Seek(20, SEEK_SET));
  EXPECT_NE(0, handler->Seek(-3, SEEK_CUR));
  // One byte back from the end is offset 9, the 'j' checked below.
  EXPECT_EQ(0, handler->Seek(-1, SEEK_END));
  EXPECT_EQ(1u, handler->Read(buffer, 1, 8));
  EXPECT_EQ('j', buffer[0]);
  EXPECT_EQ(0u, handler->Read(nullptr, 1, 8));
  // Dropping the handler releases the last reference to the source, whose destructor clears the
  // flag.
  handler = nullptr;
  EXPECT_FALSE(alive);

  // A null buffer with a size of 100 acts as empty: end of stream at once and no bytes read.
  CefRefPtr<CefByteReadHandler> empty =
      new CefByteReadHandler(nullptr, 100, nullptr);
  EXPECT_TRUE(empty->Eof());
  EXPECT_EQ(0u, empty->Read(buffer, 1, 8));
}

// A reader that gives at most 2 bytes per call, as a slow source would.
class TrickleReader : public CefStreamReader {
 public:
  explicit TrickleReader(std::string data) : data_(std::move(data)) {}
  size_t Read(void* ptr, size_t size, size_t n) override {
    // Hands out at most 2 bytes, and never more than was asked or is left; it returns whole items,
    // e.g. size 1 and n 7 with 19 left gives 2.
    size_t count = std::min<size_t>({n * size, 2, data_.size() - offset_});
    memcpy(ptr, data_.data() + offset_, count);
    offset_ += count;
    return count / size;
  }
  int Seek(int64_t, int) override { return -1; }
  int64_t Tell() override { return static_cast<int64_t>(offset_); }
  int Eof() override { return offset_ >= data_.size(); }
  bool MayBlock() override { return false; }

 private:
  std::string data_;
  size_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(TrickleReader);
};

TEST(StreamResourceHandlerTest, ServesStreamWithStatusAndHeaders) {
  CefResponse::HeaderMap headers;
  headers.emplace("Cache-Control", "no-store");
  CefRefPtr<CefStreamResourceHandler> handler = new CefStreamResourceHandler(
      201, "Created", "text/plain", headers,
      new TrickleReader("a slow body of text"));
  CefRefPtr<CountingCallback> callback = new CountingCallback();
  EXPECT_TRUE(handler->ProcessRequest(CefRequest::Create(), callback));
  EXPECT_EQ(1, callback->continues);

  CefRefPtr<CefResponse> response = CefResponse::Create();
  int64_t length = 0;
  CefString redirect;
  handler->GetResponseHeaders(response, length, redirect);
  EXPECT_EQ(201, response->GetStatus());
  EXPECT_EQ("Created", response->GetStatusText().ToString());
  EXPECT_EQ("text/plain", response->GetMimeType().ToString());
  EXPECT_EQ("no-store", response->GetHeader("cache-control").ToString());
  // The stream is non-null, so its length is reported as unknown.
  EXPECT_EQ(-1, length);
  EXPECT_TRUE(redirect.empty());

  // Reads fill the buffer although the stream trickles.
  std::string body;
  char buffer[7];
  int read = 0;
  // For the 19-byte body and a 7-byte buffer, ReadResponse gathers 2-byte trickles into chunks of
  // 7, 7 and 5; the fourth call gets nothing and returns false.
  while (handler->ReadResponse(buffer, sizeof(buffer), read, callback)) {
    EXPECT_TRUE(read == 7 || body.size() + read == 19) << read;
    body.append(buffer, read);
  }
  // The final, failing call resets the count to 0.
  EXPECT_EQ(0, read);
  EXPECT_EQ("a slow body of text", body);
}

TEST(StreamResourceHandlerTest, NullStreamAndBadBuffers) {
  CefRefPtr<CefStreamResourceHandler> handler =
      new CefStreamResourceHandler("text/html", nullptr);
  CefRefPtr<CefResponse> response = CefResponse::Create();
  // Preset to a nonsense value so the test shows GetResponseHeaders overwrites it; read below is
  // preset for the same reason.
  int64_t length = -5;
  CefString redirect;
  handler->GetResponseHeaders(response, length, redirect);
  EXPECT_EQ(200, response->GetStatus());
  EXPECT_EQ(0, length);
  char buffer[4];
  int read = 99;
  EXPECT_FALSE(handler->ReadResponse(buffer, 4, read, nullptr));
  EXPECT_EQ(0, read);

  char data[] = "xyz";
  CefRefPtr<CefStreamResourceHandler> with_data =
      new CefStreamResourceHandler("text/plain",
                                   CefStreamReader::CreateForData(data, 3));
  // A null buffer, a size of zero and a negative size are all refused before the stream is
  // touched.
  EXPECT_FALSE(with_data->ReadResponse(nullptr, 4, read, nullptr));
  EXPECT_FALSE(with_data->ReadResponse(buffer, 0, read, nullptr));
  EXPECT_FALSE(with_data->ReadResponse(buffer, -1, read, nullptr));
  // Only 3 bytes exist, fewer than the 4 asked; the read loop stops when the reader returns 0 and
  // still reports success.
  EXPECT_TRUE(with_data->ReadResponse(buffer, 4, read, nullptr));
  EXPECT_EQ(3, read);
}

}  // namespace
