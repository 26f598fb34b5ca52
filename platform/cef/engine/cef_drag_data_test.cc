/*
 * Tests that IsLink, IsFragment and IsFile follow the content that has been set. It also tests
 * that Clone copies every field but drops the read-only flag, so later edits to the copy leave the
 * original unchanged. StringWriteHandler captures stream output by appending it to a string.
 */
#include "cef_drag_data.h"

#include <string>
#include <vector>

#include "cef_stream.h"
#include "drag_data_impl.h"
#include "gtest/gtest.h"

namespace {

// Collects what a stream writer receives.
class StringWriteHandler : public CefWriteHandler {
 public:
  size_t Write(const void* ptr, size_t size, size_t n) override {
    data.append(static_cast<const char*>(ptr), size * n);
    // Reporting every item as written makes GetFileContents return the full size.
    return n;
  }
  int Seek(int64_t offset, int whence) override { return -1; }
  int64_t Tell() override { return static_cast<int64_t>(data.size()); }
  int Flush() override { return 0; }
  bool MayBlock() override { return false; }

  std::string data;

  IMPLEMENT_REFCOUNTING(StringWriteHandler);
};

TEST(CefDragDataTest, KindFollowsTheContent) {
  CefRefPtr<CefDragData> data = CefDragData::Create();
  EXPECT_FALSE(data->IsLink());
  EXPECT_FALSE(data->IsFragment());
  EXPECT_FALSE(data->IsFile());
  data->SetFragmentText("some text");
  EXPECT_TRUE(data->IsFragment());
  // A link set on top of fragment text changes the kind to link, since IsFragment needs an empty
  // link URL.
  data->SetLinkURL("http://example.test/");
  EXPECT_TRUE(data->IsLink());
  EXPECT_FALSE(data->IsFragment());
  // The added file outranks the link.
  data->AddFile("/tmp/a.txt", "a.txt");
  EXPECT_TRUE(data->IsFile());
  EXPECT_FALSE(data->IsLink());
  std::vector<CefString> names;
  ASSERT_TRUE(data->GetFileNames(names));
  EXPECT_EQ(std::vector<CefString>{"/tmp/a.txt"}, names);
  names.clear();
  // A fresh object has no files, so GetFileNames reports false.
  EXPECT_FALSE(CefDragData::Create()->GetFileNames(names));
}

TEST(CefDragDataTest, CloneIsADeepWritableCopy) {
  CefRefPtr<cef_internal::DragDataImpl> data = new cef_internal::DragDataImpl();
  data->SetLinkURL("http://example.test/a");
  data->SetLinkTitle("title");
  data->SetLinkMetadata("meta");
  data->SetFragmentText("text");
  data->SetFragmentHtml("<b>text</b>");
  data->SetFragmentBaseURL("http://example.test/");
  data->AddFile("/tmp/f", "f");
  // Nine bytes with an embedded NUL. The explicit length keeps the string from being cut at the
  // zero.
  data->SetFileContents("picture.png", std::string("\x89PNG\0data", 9));
  CefRefPtr<CefImage> image = CefImage::CreateImage();
  data->SetImage(image, CefPoint(3, 4));
  data->SetReadOnly(true);

  // Read only: the program's setters do nothing.
  data->SetLinkURL("http://other.test/");
  data->AddFile("/tmp/g", "g");
  data->ResetFileContents();
  EXPECT_TRUE(data->IsReadOnly());
  EXPECT_EQ(CefString("http://example.test/a"), data->GetLinkURL());
  // A null writer asks only for the size, which the read-only ResetFileContents left at 9.
  EXPECT_EQ(9u, data->GetFileContents(nullptr));

  CefRefPtr<CefDragData> copy = data->Clone();
  // Clone drops the read-only flag, so the setters called on the copy below take effect.
  EXPECT_FALSE(copy->IsReadOnly());
  EXPECT_EQ(CefString("http://example.test/a"), copy->GetLinkURL());
  EXPECT_EQ(CefString("title"), copy->GetLinkTitle());
  EXPECT_EQ(CefString("meta"), copy->GetLinkMetadata());
  EXPECT_EQ(CefString("text"), copy->GetFragmentText());
  EXPECT_EQ(CefString("<b>text</b>"), copy->GetFragmentHtml());
  EXPECT_EQ(CefString("http://example.test/"), copy->GetFragmentBaseURL());
  EXPECT_EQ(CefString("picture.png"), copy->GetFileName());
  EXPECT_TRUE(copy->HasImage());
  EXPECT_TRUE(copy->GetImage()->IsSame(image));
  EXPECT_EQ(CefPoint(3, 4), copy->GetImageHotspot());

  CefRefPtr<StringWriteHandler> handler = new StringWriteHandler();
  EXPECT_EQ(9u, copy->GetFileContents(
                    CefStreamWriter::CreateForHandler(handler.get())));
  EXPECT_EQ(std::string("\x89PNG\0data", 9), handler->data);

  // Changing the copy leaves the original alone.
  copy->SetLinkURL("http://copy.test/");
  copy->ResetFileContents();
  copy->AddFile("/tmp/h", "h");
  EXPECT_EQ(0u, copy->GetFileContents(nullptr));
  EXPECT_EQ(CefString(), copy->GetFileName());
  EXPECT_EQ(CefString("http://example.test/a"), data->GetLinkURL());
  EXPECT_EQ(9u, data->GetFileContents(nullptr));
  // The original keeps its one file; the copy has the cloned /tmp/f plus /tmp/h.
  EXPECT_EQ(1u, data->GetFiles().size());
  EXPECT_EQ(
      2u,
      static_cast<cef_internal::DragDataImpl*>(copy.get())->GetFiles().size());
  EXPECT_FALSE(CefDragData::Create()->HasImage());
}

}  // namespace
