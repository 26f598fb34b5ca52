// Page icons and image downloads with real servers: the Chromium back end
// reports a page's icon URLs (its icon links, else the site's
// /favicon.ico) and again when they change; CefBrowserHost::DownloadImage
// fetches, decodes and scales images from tests/e2e/test_server.py under
// both back ends, answering once on the UI thread, also when the browser
// closes meanwhile.

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/chromium/chromium_test_support.h"
#include "backend/fake/fake_backend.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_parser.h"
#include "cef_scheme.h"
#include "image_codec.h"
#include "test_server.h"
#include "win32/pump_until.h"

namespace {

using cef_internal::RgbaPixels;
using chromium_test::PageFolder;
using e2e::TestServer;
using win32::testing::PumpUntil;

// Colour channels in 0–255; Near compares them as ints, so subtraction cannot wrap.
struct Rgb {
  uint8_t r, g, b;
};
const Rgb kRed = {255, 0, 0};
const Rgb kGreen = {0, 255, 0};
const Rgb kBlue = {0, 0, 255};
const Rgb kYellow = {255, 255, 0};

// |width| x |height|, the left half |left| and the rest |right|, opaque.
RgbaPixels TwoColours(int width, int height, Rgb left, Rgb right) {
  RgbaPixels pixels;
  pixels.width = width;
  pixels.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = x < width / 2 ? left : right;
      pixels.data.insert(pixels.data.end(), {c.r, c.g, c.b, 255});
    }
  }
  return pixels;
}

std::string Png(const RgbaPixels& pixels) {
  std::vector<uint8_t> png;
  // EXPECT rather than ASSERT, because a helper returning a value cannot use ASSERT; on failure
  // the test is marked failed and an empty or partial string is returned.
  EXPECT_TRUE(cef_internal::EncodePng(pixels, true, &png));
  return std::string(png.begin(), png.end());
}

// Writes the low 16 bits of |v| little-endian, as the BMP and ICO formats store their numbers.
void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Little-endian 32 bits as two Put16 calls, low half first.
void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A square 32-bit icon bitmap of one colour, with its (empty) mask.
std::string Dib(int size, Rgb c) {
  // The 40-byte BITMAPINFOHEADER: its size, width and a height of twice |size|, because an icon's
  // bitmap height counts the colour rows and the mask rows together.
  std::string dib;
  for (uint32_t v :
       {40u, static_cast<uint32_t>(size), static_cast<uint32_t>(size * 2)})
    Put32(&dib, v);
  // One plane, 32 bits per pixel, then six zero fields: no compression, image size, resolutions
  // and palette counts.
  Put16(&dib, 1);
  Put16(&dib, 32);
  for (int i = 0; i < 6; ++i)
    Put32(&dib, 0);
  // Pixels are stored blue, green, red, alpha, each opaque.
  for (int i = 0; i < size * size; ++i)
    dib += {static_cast<char>(c.b), static_cast<char>(c.g),
            static_cast<char>(c.r), static_cast<char>(0xFF)};
  // The 1-bit AND mask, all zero so nothing is masked out; each row is padded to 32 bits, so size
  // 32 gives 4 bytes a row and 128 bytes in all.
  dib += std::string(static_cast<size_t>((size + 31) / 32 * 4 * size), '\0');
  return dib;
}

// An .ico of |entries| (data, size).
std::string Ico(const std::vector<std::pair<std::string, int>>& entries) {
  // ICONDIR header: reserved 0, type 1 for an icon, then the number of entries.
  std::string ico;
  Put16(&ico, 0);
  Put16(&ico, 1);
  Put16(&ico, static_cast<uint32_t>(entries.size()));
  // Image data starts after the 6-byte header and one 16-byte directory entry per image; with
  // three entries the first image sits at byte 54, and each later one follows the previous image's
  // bytes.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
  for (const auto& entry : entries) {
    // Width and height are one byte each, followed by a colour count of 0 and a reserved byte.
    ico += {static_cast<char>(entry.second), static_cast<char>(entry.second), 0,
            0};
    Put16(&ico, 1);
    Put16(&ico, 32);
    Put32(&ico, static_cast<uint32_t>(entry.first.size()));
    Put32(&ico, offset);
    offset += static_cast<uint32_t>(entry.first.size());
  }
  // Images are appended in directory order, so the offsets computed above match where each one
  // lands.
  for (const auto& entry : entries)
    ico += entry.first;
  return ico;
}

// Also hears of the page's icons and when loading stops.
class Client : public chromium_test::RecordingClient, public CefDisplayHandler {
 public:
  // Every browser this client opens is windowless, as Open's comment says.
  Client() : RecordingClient(false, 320, 240) {}

  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }

  // The name goes into |events|, which ImageAnswer also writes to, so a test can check that an
  // image answer came before OnBeforeClose.
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    events.push_back("OnBeforeClose");
    RecordingClient::OnBeforeClose(browser);
  }
  void OnLoadingStateChange(CefRefPtr<CefBrowser>,
                            bool loading,
                            bool,
                            bool) override {
    // Counts each time loading stops; Open waits for the first, and the icon test waits for the
    // second before loading another page.
    if (!loading)
      loads_done++;
  }
  void OnFaviconURLChange(CefRefPtr<CefBrowser>,
                          const std::vector<CefString>& urls) override {
    // Each report is kept whole and in arrival order, so a test can compare the full history,
    // including empty lists.
    std::vector<std::string> list;
    for (const CefString& url : urls)
      list.push_back(url.ToString());
    icons.push_back(list);
    // Sticky: one report off the UI thread is enough to fail the tests that check off_ui.
    if (!CefCurrentlyOn(TID_UI))
      off_ui = true;
  }

  // Finished loads so far, for PumpUntil conditions.
  int loads_done = 0;
  std::vector<std::vector<std::string>> icons;
  bool off_ui = false;
  std::vector<std::string> events;
};

// One DownloadImage answer: how often it came, where, and what it said.
class ImageAnswer : public CefDownloadImageCallback {
 public:
  // |events| may be null; when given, each answer is logged there as "image <status>".
  explicit ImageAnswer(std::vector<std::string>* events = nullptr)
      : events_(events) {}
  void OnDownloadImageFinished(const CefString& url,
                               int status_code,
                               CefRefPtr<CefImage> answer) override {
    // Counted rather than flagged, so a second answer for the same download shows up as calls ==
    // 2.
    calls++;
    on_ui = CefCurrentlyOn(TID_UI);
    image_url = url.ToString();
    status = status_code;
    image = answer;
    if (events_)
      events_->push_back("image " + std::to_string(status_code));
  }

  // The colour at (x, y) of the image's pixels.
  Rgb At(int x, int y) {
    // Requires a non-null |image|; callers ASSERT on it first. The bitmap is taken at scale 1.0 as
    // 4-byte RGBA, and the images are opaque, so premultiplied values equal the plain colour.
    int width = 0, height = 0;
    CefRefPtr<CefBinaryValue> bitmap =
        image->GetAsBitmap(1.0f, CEF_COLOR_TYPE_RGBA_8888,
                           CEF_ALPHA_TYPE_POSTMULTIPLIED, width, height);
    std::vector<uint8_t> px(bitmap->GetSize());
    bitmap->GetData(px.data(), px.size(), 0);
    // Row-major offset: for a 50-pixel-wide image, (0, 12) is byte (12 * 50 + 0) * 4 = 2400.
    const uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
  }

  int calls = 0;
  bool on_ui = false;
  std::string image_url;
  // Starts at -1 so a never-called answer cannot pass for the status 0 of a failed download.
  int status = -1;
  CefRefPtr<CefImage> image;

 private:
  // Not owned; it must outlive the callback, and it does when it points into the test's client.
  std::vector<std::string>* events_;
  IMPLEMENT_REFCOUNTING(ImageAnswer);
};

::testing::AssertionResult Near(Rgb want, Rgb got) {
  // Allows up to 8 per channel for what scaling and JPEG compression do to colours; for example
  // rgb(3,250,0) still counts as green.
  if (std::abs(want.r - got.r) <= 8 && std::abs(want.g - got.g) <= 8 &&
      std::abs(want.b - got.b) <= 8) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "rgb(" << int(got.r) << "," << int(got.g) << "," << int(got.b)
         << ") is not rgb(" << int(want.r) << "," << int(want.g) << ","
         << int(want.b) << ")";
}

// The engine on the Chromium back end (the parameter false) or the fake
// one (true).
class EngineTest
    : public chromium_test::EngineFixture<Client,
                                          ::testing::TestWithParam<bool>> {
 protected:
  void SetUp() override {
    // fake() picks which back end StartEngine runs, so each test of this fixture runs once per
    // value.
    StartEngine({nullptr, cef_internal::RendererLaunch::kNever, fake()});
  }

  bool fake() const { return GetParam(); }

  // Opens a windowless browser on |url| and waits for its first load.
  void Open(const std::string& url) {
    // The fake back end serves only pages set on it, so the URL gets a minimal page before the
    // browser opens it.
    if (fake()) {
      cef_internal::FakePage page;
      page.text = "<title>page</title>";
      cef_internal::FakeBackend::Current()->SetPage(url, page);
    }
    ASSERT_TRUE(OpenUrl(url));
    // Waits for the first stop of loading, not for icon reports, which tests wait for themselves.
    ASSERT_TRUE(PumpUntil([&] { return client_->loads_done > 0; }));
  }

  // The first browser this client opened; these tests open only one.
  CefRefPtr<CefBrowser> browser() { return client_->browsers[0]; }
  CefRefPtr<CefBrowserHost> host() { return browser()->GetHost(); }
};

TEST_P(EngineTest, DownloadImageFetchesDecodesAndScales) {
  // Every file below is served by a real test server under both back ends.
  PageFolder files("favicon");
  files.Add("page.html", "<!doctype html><title>page</title>");
  files.Add("img/wide.png", Png(TwoColours(200, 100, kRed, kBlue)));
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(
      cef_internal::EncodeJpeg(TwoColours(60, 120, kGreen, kGreen), 90, &jpeg));
  files.Add("photo.jpg", std::string(jpeg.begin(), jpeg.end()));
  // Three entries of 16, 32 and 64 pixels, each of its own colour, so the colour of an answer
  // tells which entry was chosen; the middle one is a raw bitmap rather than a PNG.
  files.Add("favicon.ico", Ico({{Png(TwoColours(16, 16, kGreen, kGreen)), 16},
                                {Dib(32, kYellow), 32},
                                {Png(TwoColours(64, 64, kBlue, kBlue)), 64}}));
  // Served with status 200 but not decodable, so the answer has a status but no image.
  files.Add("broken.png", "<html>this is no image</html>");
  ASSERT_TRUE(files.Serve());
  const TestServer& server = files.server();
  Open(server.Url("/page.html"));
  const std::string small_png = Png(TwoColours(8, 4, kYellow, kYellow));
  const std::string data_url =
      "data:image/png;base64," +
      CefBase64Encode(small_png.data(), small_png.size()).ToString();

  // A port that refuses connections, so there is no HTTP status at all and the answer is 0.
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(e2e::RefusedPort()) + "/a.png";
  const struct {
    std::string url;
    bool favicon;
    uint32_t max;
    int status;
    // With a max, the longest side is scaled down to it and the aspect kept: 200x100 at 50 becomes
    // 50x25, and 60x120 at 30 becomes 15x30. A max of 0, or one above the size, leaves the size
    // unchanged.
    int width, height;  // 0: no image
    Rgb left, right;
  } cases[] = {
      {server.Url("/img/wide.png"), false, 50, 200, 50, 25, kRed, kBlue},
      {server.Url("/img/wide.png"), false, 0, 200, 200, 100, kRed, kBlue},
      {server.Url("/img/wide.png"), true, 400, 200, 200, 100, kRed, kBlue},
      {server.Url("/photo.jpg"), false, 30, 200, 15, 30, kGreen, kGreen},
      // The entry nearest the size, then scaled to it.
      {server.Url("/favicon.ico"), true, 32, 200, 32, 32, kYellow, kYellow},
      {server.Url("/favicon.ico"), true, 16, 200, 16, 16, kGreen, kGreen},
      {server.Url("/favicon.ico"), true, 20, 200, 20, 20, kYellow, kYellow},
      {server.Url("/favicon.ico"), true, 0, 200, 64, 64, kBlue, kBlue},
      {data_url, true, 4, 200, 4, 2, kYellow, kYellow},
      {server.Url("/missing.png"), true, 16, 404, 0, 0, {}, {}},
      {server.Url("/status/500"), false, 0, 500, 0, 0, {}, {}},
      {server.Url("/broken.png"), true, 16, 200, 0, 0, {}, {}},
      {refused, true, 16, 0, 0, 0, {}, {}},
  };
  std::vector<CefRefPtr<ImageAnswer>> answers;
  for (const auto& c : cases) {
    // All downloads are started before any is pumped, so they run concurrently and each answer
    // must still match its own URL.
    answers.push_back(new ImageAnswer);
    host()->DownloadImage(c.url, c.favicon, c.max, false, answers.back());
  }
  ASSERT_TRUE(PumpUntil([&] {
    for (const auto& answer : answers) {
      if (answer->calls == 0)
        return false;
    }
    return true;
  }));
  // Anything answered twice has had the time of one more download to show.
  CefRefPtr<ImageAnswer> last = new ImageAnswer;
  // bypass_cache is true, so this request goes back to the server instead of using the copy cached
  // by the first case; at max 10 the image comes back as 10x5.
  host()->DownloadImage(server.Url("/img/wide.png"), true, 10, true, last);
  ASSERT_TRUE(PumpUntil([&] { return last->calls > 0; }));
  EXPECT_EQ(200, last->status);

  for (size_t i = 0; i < answers.size(); ++i) {
    const auto& c = cases[i];
    ImageAnswer* answer = answers[i].get();
    // The URL is cut to 60 characters because the data URL is long.
    SCOPED_TRACE(c.url.substr(0, 60) + " max " + std::to_string(c.max));
    EXPECT_EQ(1, answer->calls);
    EXPECT_TRUE(answer->on_ui);
    EXPECT_EQ(c.url, answer->image_url);
    EXPECT_EQ(c.status, answer->status);
    if (c.width == 0) {
      EXPECT_FALSE(answer->image);
      continue;
    }
    ASSERT_TRUE(answer->image);
    EXPECT_EQ(static_cast<size_t>(c.width), answer->image->GetWidth());
    EXPECT_EQ(static_cast<size_t>(c.height), answer->image->GetHeight());
    // Samples the middle row at the first and last columns, which tells a left-right mirror or a
    // wrong entry from the right image.
    EXPECT_TRUE(Near(c.left, answer->At(0, c.height / 2)));
    EXPECT_TRUE(Near(c.right, answer->At(c.width - 1, c.height / 2)));
  }
}

// A download still under way when the browser closes is answered then,
// before OnBeforeClose, and only then; one asked of a closed browser is
// answered too, though not inside the call.
TEST_P(EngineTest, DownloadImageAnswersWhenTheBrowserCloses) {
  PageFolder files("favicon");
  files.Add("page.html", "<!doctype html><title>page</title>");
  ASSERT_TRUE(files.Serve());
  const TestServer& server = files.server();
  Open(server.Url("/page.html"));
  CefRefPtr<ImageAnswer> slow = new ImageAnswer(&client_->events);
  // Still pending when the browser is force-closed on the next lines, so its answer has to come
  // from the close.
  host()->DownloadImage(server.Url("/slow?ms=20000"), true, 0, false, slow);
  // Keeps the host after the browser is gone, so the second half can call DownloadImage on a
  // closed browser.
  CefRefPtr<CefBrowserHost> closing_host = host();
  closing_host->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return client_->closed; }));
  EXPECT_EQ(1, slow->calls);
  EXPECT_TRUE(slow->on_ui);
  // A download cut short by the close reports status 0 and no image, like a refused connection.
  EXPECT_EQ(0, slow->status);
  EXPECT_FALSE(slow->image);
  const std::vector<std::string> order = {"image 0", "OnBeforeClose"};
  EXPECT_EQ(order, client_->events);

  CefRefPtr<ImageAnswer> late = new ImageAnswer;
  closing_host->DownloadImage(server.Url("/page.html"), false, 0, false, late);
  // Checked right after the call: the answer must not run inside DownloadImage, only later on the
  // UI thread.
  EXPECT_EQ(0, late->calls);
  ASSERT_TRUE(PumpUntil([&] { return late->calls > 0; }));
  EXPECT_TRUE(late->on_ui);
  EXPECT_EQ(0, late->status);
  EXPECT_FALSE(late->image);
  // The earlier download is not answered a second time by anything that follows.
  EXPECT_EQ(1, slow->calls);
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         EngineTest,
                         ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Names the instances by back end instead of by parameter index.
                           return info.param ? "Fake" : "Chromium";
                         });

// Icons the Chromium back end reports for pages, in order.
class ChromiumFaviconTest : public EngineTest {};

TEST_P(ChromiumFaviconTest, ReportsIconLinksElseTheSiteIcon) {
  PageFolder files("favicon");
  // Only rel=icon and shortcut icon count, in any letter case and with extra spaces; the
  // stylesheet, the apple-touch-icon and the link with an empty href are left out, and relative
  // hrefs resolve against the page.
  files.Add("icons.html", R"(<!doctype html>
<html><head><title>icons</title>
<link rel="stylesheet" href="style.css">
<link rel="icon" type="image/png" href="img/red.png">
<link rel="apple-touch-icon" href="touch.png">
<link rel="SHORTCUT  ICON" href="/fav.ico">
<link rel="icon" href="">
</head><body>icons</body></html>)");
  // The same two icons, written with other relative forms, so no new report is expected.
  files.Add("same.html", R"(<!doctype html>
<html><head><title>same icons</title>
<link rel="icon" href="/img/red.png"><link rel="shortcut icon" href="fav.ico">
</head><body>same</body></html>)");
  files.Add("plain.html",
            "<!doctype html><html><head><title>plain</title></head>"
            "<body>plain</body></html>");
  ASSERT_TRUE(files.Serve());
  const TestServer& server = files.server();
  const std::vector<std::string> icons = {server.Url("/img/red.png"),
                                          server.Url("/fav.ico")};
  const std::vector<std::string> site = {server.Url("/favicon.ico")};

  const std::vector<std::string> late = {server.Url("/late.png")};
  const std::vector<std::string> later = {server.Url("/sub/later.png")};
  const std::vector<std::string> none;

  // Each report once the document is parsed, none for a page with the same
  // icons as the one before.
  Open(server.Url("/icons.html"));
  ASSERT_TRUE(PumpUntil([&] { return client_->icons.size() >= 1; }));
  EXPECT_EQ(icons, client_->icons.back());
  CefRefPtr<CefFrame> main = browser()->GetMainFrame();
  main->LoadURL(server.Url("/same.html"));
  // Waits for the load itself, since same.html produces no report; the full comparison at the end
  // proves none came.
  ASSERT_TRUE(PumpUntil([&] { return client_->loads_done >= 2; }));
  main->LoadURL(server.Url("/plain.html"));
  ASSERT_TRUE(PumpUntil([&] { return client_->icons.size() >= 2; }));
  // A page without icon links reports the site's /favicon.ico.
  EXPECT_EQ(site, client_->icons.back());

  // The page adds an icon link, changes it, then removes it.
  main->ExecuteJavaScript(
      "var link = document.createElement('link'); link.rel = 'icon';"
      "link.href = 'late.png'; document.head.appendChild(link);",
      "", 0);
  // The added link alone is reported; the site icon is no longer listed.
  ASSERT_TRUE(PumpUntil([&] { return client_->icons.size() >= 3; }));
  main->ExecuteJavaScript("link.setAttribute('href', 'sub/later.png');", "", 0);
  ASSERT_TRUE(PumpUntil([&] { return client_->icons.size() >= 4; }));
  main->ExecuteJavaScript("link.remove();", "", 0);
  // Removing the only link brings the site icon back.
  ASSERT_TRUE(PumpUntil([&] { return client_->icons.size() >= 5; }));

  // A page that is not http(s) has no site icon.
  main->LoadURL("data:text/html,<title>inline</title><p>inline</p>");
  // The data: page reports an empty list, which still counts as a change.
  ASSERT_TRUE(PumpUntil([&] { return client_->icons.size() >= 6; }));
  const std::vector<std::vector<std::string>> expected = {icons, site, late,
                                                          later, site, none};
  // Compares the whole history, so missing, extra or reordered reports all fail.
  EXPECT_EQ(expected, client_->icons);
  EXPECT_FALSE(client_->off_ui);
}

// Serves a page for every URL of a custom scheme, and an image for its
// icon.
class PageFactory : public CefSchemeHandlerFactory {
 public:
  class Page : public CefResourceHandler {
   public:
    // Defaults to HTML; the image case passes its own MIME type.
    explicit Page(std::string body, std::string mime = "text/html")
        : body_(std::move(body)), mime_(std::move(mime)) {}
    bool ProcessRequest(CefRefPtr<CefRequest>,
                        CefRefPtr<CefCallback> callback) override {
      // All data is already in |body_|, so the request is continued immediately.
      callback->Continue();
      return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response,
                            int64_t& length,
                            CefString&) override {
      response->SetStatus(200);
      response->SetMimeType(mime_);
      // The exact length lets the reader know where the body ends.
      length = static_cast<int64_t>(body_.size());
    }
    bool ReadResponse(void* out,
                      int want,
                      int& read,
                      CefRefPtr<CefCallback>) override {
      // Copies at most |want| bytes from the current offset; once the body is used up, read is 0
      // and the false return ends the response.
      read = static_cast<int>(std::min<size_t>(want, body_.size() - offset_));
      memcpy(out, body_.data() + offset_, read);
      offset_ += read;
      return read > 0;
    }
    void Cancel() override {}

   private:
    std::string body_;
    std::string mime_;
    size_t offset_ = 0;
    IMPLEMENT_REFCOUNTING(Page);
  };

  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>,
                                       CefRefPtr<CefFrame>,
                                       const CefString&,
                                       CefRefPtr<CefRequest> request) override {
    const std::string url = request->GetURL().ToString();
    // Chosen by substring of the full URL, so any path containing logo.png gets the 24x12 red and
    // blue image.
    if (url.find("logo.png") != std::string::npos)
      return new Page(Png(TwoColours(24, 12, kRed, kBlue)), "image/png");
    if (url.find("icons.html") != std::string::npos) {
      return new Page(
          "<html><head><title>scheme icons</title>"
          "<link rel=icon href=\"img/logo.png\"></head><body>x</body></html>");
    }
    return new Page("<html><head><title>scheme plain</title></head></html>");
  }
  IMPLEMENT_REFCOUNTING(PageFactory);
};

// Pages of the program's own schemes name their icons by those schemes
// (Chromium sees them under an internal http origin), and have no site
// icon.
TEST_P(ChromiumFaviconTest, CustomSchemePagesKeepTheirScheme) {
  ASSERT_TRUE(
      CefRegisterSchemeHandlerFactory("client", "tests", new PageFactory));
  Open("client://tests/icons.html");
  ASSERT_TRUE(PumpUntil([&] { return client_->icons.size() >= 1; }));
  browser()->GetMainFrame()->LoadURL("client://tests/plain.html");
  ASSERT_TRUE(PumpUntil([&] { return client_->icons.size() >= 2; }));
  // The scheme page reports its own icon by the client scheme; the plain page reports an empty
  // list, not /favicon.ico.
  const std::vector<std::vector<std::string>> expected = {
      {"client://tests/img/logo.png"}, {}};
  EXPECT_EQ(expected, client_->icons);

  // The icon downloads through the same handler.
  CefRefPtr<ImageAnswer> icon = new ImageAnswer;
  // A max of 0 keeps the original 24x12 size, so the column samples at 0 and 23 on row 6 must be
  // red and blue.
  host()->DownloadImage("client://tests/img/logo.png", true, 0, false, icon);
  ASSERT_TRUE(PumpUntil([&] { return icon->calls > 0; }));
  EXPECT_EQ(200, icon->status);
  ASSERT_TRUE(icon->image);
  EXPECT_EQ(24u, icon->image->GetWidth());
  EXPECT_EQ(12u, icon->image->GetHeight());
  EXPECT_TRUE(Near(kRed, icon->At(0, 6)));
  EXPECT_TRUE(Near(kBlue, icon->At(23, 6)));
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         ChromiumFaviconTest,
                         ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) {
                           return std::string("Chromium");
                         });

// The fake back end's icon reports reach the display handler the same way.
class FakeFaviconTest : public EngineTest {};

TEST_P(FakeFaviconTest, ReportsReachTheDisplayHandler) {
  Open("http://fake.test/page.html");
  const std::vector<std::string> icons = {"http://fake.test/a.png",
                                          "http://fake.test/b.ico"};
  // Raised directly on the fake back end for this browser's identifier; the test checks that it
  // arrives unchanged and on the UI thread.
  cef_internal::FakeBackend::Current()->RaiseFaviconUrls(
      browser()->GetIdentifier(), icons);
  ASSERT_TRUE(PumpUntil([&] { return !client_->icons.empty(); }));
  EXPECT_EQ(icons, client_->icons.back());
  EXPECT_FALSE(client_->off_ui);
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         FakeFaviconTest,
                         ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) {
                           return std::string("Fake");
                         });

}  // namespace
