#include <algorithm>
#include <string>
#include <vector>

#include "cef_parser.h"
#include "gtest/gtest.h"

namespace {

TEST(MimeTypeTest, KnowsTheCommonWebTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"css", "text/css"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"json", "application/json"},
      {"txt", "text/plain"},
      {"pdf", "application/pdf"},
      {"wasm", "application/wasm"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"ico", "image/x-icon"},
      {"xml", "text/xml"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"webp", "image/webp"},
      {"PNG", "image/png"},
      {".Html", "text/html"},
      {"unknownext", ""},
      {"", ""},
      {"png.gz", ""},
  };
  for (const auto& c : cases) {
    // Tags any failure with the extension being checked.
    SCOPED_TRACE(c.first);
    EXPECT_EQ(c.second, CefGetMimeType(c.first).ToString());
  }
}

TEST(MimeTypeTest, ListsExtensionsOfATypeOnce) {
  // The pre-filled "keep" shows that results are appended after existing entries, not written over
  // them.
  std::vector<CefString> extensions = {"keep"};
  CefGetExtensionsForMimeType("text/html", extensions);
  ASSERT_GE(extensions.size(), 3u);
  EXPECT_EQ("keep", extensions[0]);
  EXPECT_EQ("html", extensions[1]);
  EXPECT_EQ("htm", extensions[2]);

  std::vector<CefString> jpeg;
  CefGetExtensionsForMimeType("IMAGE/JPEG; charset=x", jpeg);
  // "jpg" comes first because it is the first image/jpeg entry in the table.
  EXPECT_EQ("jpg", jpeg.at(0));
  EXPECT_NE(jpeg.end(), std::find(jpeg.begin(), jpeg.end(), CefString("jpeg")));
  for (const CefString& ext : jpeg)
    EXPECT_EQ("image/jpeg", CefGetMimeType(ext).ToString());

  std::vector<CefString> images;
  CefGetExtensionsForMimeType("image/*", images);
  // Every image extension is already present from the wildcard call, so the png count stays at
  // one.
  CefGetExtensionsForMimeType("image/png", images);  // nothing new
  size_t pngs = std::count(images.begin(), images.end(), CefString("png"));
  EXPECT_EQ(1u, pngs);
  EXPECT_NE(images.end(),
            std::find(images.begin(), images.end(), CefString("svg")));
  for (const CefString& ext : images)
    EXPECT_EQ(0u, CefGetMimeType(ext).ToString().find("image/"));

  std::vector<CefString> none;
  CefGetExtensionsForMimeType("application/x-unknown", none);
  // An empty type is not a wildcard, and no entry has an empty type, so nothing is added.
  CefGetExtensionsForMimeType("", none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
