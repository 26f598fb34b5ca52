// The network side of the Chromium back end: the translations it relies on,
// and, with real headless Chromium and tests/e2e/test_server.py, requests
// decided by the program's request handler (resource handlers, header
// changes, a response filter on a real body, a custom-scheme factory),
// authentication by a server and by a proxy, a self-signed certificate, and
// an external protocol handed to the desktop.

#include "backend/chromium/chromium_fetch.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backend/chromium/chromium_backend.h"
#include "base/cef_logging.h"
#include "cef_app.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_download_handler.h"
#include "cef_download_item.h"
#include "cef_geolocation.h"
#include "cef_geolocation_handler.h"
#include "cef_render_handler.h"
#include "cef_request_handler.h"
#include "cef_scheme.h"
#include "cef_string_visitor.h"
#include "context.h"
#include "test_server.h"
#include "win32/pump_until.h"
#include "wrapper/cef_resource_manager.h"
#include "wrapper/cef_stream_resource_handler.h"

namespace {

using e2e::TestServer;

using namespace cef_internal;

// ---------------------------------------------------------------------------
// Pure translations

TEST(ChromiumFetchTranslationTest, Base64RoundTrips) {
  // The inputs cover every length remainder an encoder must pad: none, one byte, two bytes, a full
  // three-byte group and a group plus one. The last input has five bytes, including a NUL and a
  // 0xff, and is built with an explicit length because a C string would end at the NUL.
  const std::string cases[] = {"",    "a",    "ab",
                               "abc", "abcd", std::string("\0\xff\x10 z", 5)};
  // Each input must survive encoding and then decoding unchanged. The streamed |raw| names the
  // failing input in the test output.
  for (const std::string& raw : cases) {
    std::string back;
    ASSERT_TRUE(FetchBase64Decode(FetchBase64Encode(raw), &back)) << raw;
    EXPECT_EQ(raw, back);
  }
  // Three bytes fill exactly one group of four characters with no padding, while a single byte
  // gives two characters plus "==".
  EXPECT_EQ("YWJj", FetchBase64Encode("abc"));
  EXPECT_EQ("YQ==", FetchBase64Encode("a"));
  std::string out;
  // '*' is not in the standard alphabet, so decoding must fail instead of skipping it.
  EXPECT_FALSE(FetchBase64Decode("YW*j", &out));
  // Padding is accepted only at the end: two padded groups joined together are refused.
  EXPECT_FALSE(FetchBase64Decode("YQ==YQ==", &out));
}

TEST(ChromiumFetchTranslationTest, CustomSchemeUrlsCrossTheInternalOrigin) {
  struct Case {
    const char* custom;
    const char* internal;  // empty: cannot be carried
  } const cases[] = {
      {"client://tests/handler.html",
       "http://tests.client.scheme.quillon.invalid/handler.html"},
      {"client://tests", "http://tests.client.scheme.quillon.invalid/"},
      {"client://tests/a?x=1#y",
       "http://tests.client.scheme.quillon.invalid/a?x=1#y"},
      {"my-app://host.example:81/p",
       "http://host.example.my-app.scheme.quillon.invalid:81/p"},
      {"client:no-host", ""},
      {"client://user@tests/", ""},
      {"http://tests/", ""},
      {"bad_scheme://tests/", ""},
  };
  // The forward translation is checked for every case, and the way back is checked only for URLs
  // that can be carried.
  for (const Case& c : cases) {
    EXPECT_EQ(c.internal, CustomSchemeToInternalUrl(c.custom)) << c.custom;
    // A non-empty expected string means the URL can be carried, so it must also come back.
    if (*c.internal) {
      std::string back = InternalToCustomSchemeUrl(c.internal);
      std::string expected = c.custom;
      if (expected == "client://tests")
        expected += "/";
      EXPECT_EQ(expected, back);
    }
  }
  // Other URLs pass unchanged.
  EXPECT_EQ("http://tests/x", InternalToCustomSchemeUrl("http://tests/x"));
  // A host that is only the suffix, with no host and scheme labels in front, is not a carried URL
  // and passes unchanged.
  EXPECT_EQ("http://scheme.quillon.invalid/",
            InternalToCustomSchemeUrl("http://scheme.quillon.invalid/"));
}

// A leading "/" replaces the path and drops the query, so "/x/y?q" plus "/z" gives "/z". A bare
// "z" replaces only the last segment, giving "/x/z". "//b/c" keeps only the scheme, a full URL
// replaces everything, and "?k" keeps the path but swaps the query. A base without a path counts
// as "/".
TEST(ChromiumFetchTranslationTest, LocationsHostsAndTypes) {
  struct Location {
    const char* base;
    const char* location;
    const char* expected;
  } const locations[] = {
      {"http://a:1/x/y?q", "/z", "http://a:1/z"},
      {"http://a:1/x/y?q", "z", "http://a:1/x/z"},
      {"http://a/x/y", "//b/c", "http://b/c"},
      {"http://a/x/y", "https://c/", "https://c/"},
      {"http://a/x/y", "?k", "http://a/x/y?k"},
      {"http://a", "z", "http://a/z"},
  };
  for (const Location& l : locations)
    EXPECT_EQ(l.expected, ResolveLocation(l.base, l.location)) << l.location;

  // The host comes back lower-cased, without user info, and with IPv6 brackets kept. The port
  // falls back to the scheme's default when none is given: 443 for https and 80 for http.
  struct HostPort {
    const char* url;
    const char* host;
    int port;
  } const hosts[] = {
      {"http://127.0.0.1:8080", "127.0.0.1", 8080},
      {"https://Example.COM/x", "example.com", 443},
      {"http://u:p@h:81/", "h", 81},
      {"http://[::1]:90/", "[::1]", 90},
      {"http://h/", "h", 80},
  };
  for (const HostPort& h : hosts) {
    std::string host;
    int port = 0;
    ASSERT_TRUE(HostAndPortOf(h.url, &host, &port)) << h.url;
    EXPECT_EQ(h.host, host);
    EXPECT_EQ(h.port, port) << h.url;
  }

  // "Document" depends on the frame: main frame or sub frame. "Fetch" counts as XHR, and a name
  // without its own type falls back to RT_SUB_RESOURCE.
  EXPECT_EQ(RT_MAIN_FRAME, ResourceTypeFromDevTools("Document", true));
  EXPECT_EQ(RT_SUB_FRAME, ResourceTypeFromDevTools("Document", false));
  EXPECT_EQ(RT_IMAGE, ResourceTypeFromDevTools("Image", true));
  EXPECT_EQ(RT_XHR, ResourceTypeFromDevTools("Fetch", true));
  EXPECT_EQ(RT_SUB_RESOURCE, ResourceTypeFromDevTools("Other", true));
}

// A scheme followed by opaque text is accepted. Empty text, a leading '-' that a program could
// parse as an option, a space, a newline and text with no "scheme:" are all refused.
TEST(ChromiumFetchTranslationTest, OnlySafeUrlsGoToTheDesktop) {
  EXPECT_TRUE(IsSafeExternalUrl("spotify:track:1"));
  EXPECT_FALSE(IsSafeExternalUrl(""));
  EXPECT_FALSE(IsSafeExternalUrl("--help"));
  EXPECT_FALSE(IsSafeExternalUrl("spotify:a b"));
  EXPECT_FALSE(IsSafeExternalUrl("spotify:a\nb"));
  EXPECT_FALSE(IsSafeExternalUrl("no scheme"));
}

// ---------------------------------------------------------------------------
// With real Chromium

using win32::testing::PumpUntil;

// A string resource handler that records the URLs it was made for.
class TextHandler : public CefResourceHandler {
 public:
  // Serves one fixed HTML body, from the first byte on each request, with |offset_| counting what
  // has already been read.
  explicit TextHandler(std::string body) : body_(std::move(body)) {}
  // Answers at once: Continue tells the engine the headers are ready, and true claims the request.
  bool ProcessRequest(CefRefPtr<CefRequest>,
                      CefRefPtr<CefCallback> callback) override {
    callback->Continue();
    return true;
  }
  // The status is 200 and the type is text/html. The exact length tells the engine where the body
  // ends.
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64_t& length,
                          CefString&) override {
    response->SetStatus(200);
    response->SetStatusText("OK");
    response->SetMimeType("text/html");
    length = static_cast<int64_t>(body_.size());
  }
  bool ReadResponse(void* out,
                    int want,
                    int& read,
                    CefRefPtr<CefCallback>) override {
    // Hands out at most |want| bytes of what remains after |offset_|. With a 10-byte body and
    // |want| 4, the reads return 4, 4, 2 and then 0.
    read = static_cast<int>(std::min<size_t>(want, body_.size() - offset_));
    memcpy(out, body_.data() + offset_, read);
    offset_ += read;
    // A read of 0 returns false, which ends the body.
    return read > 0;
  }
  void Cancel() override {}

 private:
  std::string body_;
  size_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(TextHandler);
};

// Replaces every "REPLACE_THIS_STRING" of the body, also when it is split
// across the pieces the engine hands over.
class MarkerFilter : public CefResponseFilter {
 public:
  bool InitFilter() override { return true; }
  // |matched_| counts how many leading marker characters the last bytes matched, possibly across
  // the end of the previous piece. Those bytes are held back until the match completes or breaks.
  // |pending_| holds output that did not fit in |out_size|.
  FilterStatus Filter(void* in,
                      size_t in_size,
                      size_t& in_read,
                      void* out,
                      size_t out_size,
                      size_t& out_written) override {
    static const std::string kMarker = "REPLACE_THIS_STRING";
    const char* bytes = static_cast<const char*>(in);
    for (size_t i = 0; i < in_size; ++i) {
      // A byte that extends the match is held back and not emitted yet.
      if (bytes[i] == kMarker[matched_]) {
        // The full marker becomes "replaced!" and matching starts over.
        if (++matched_ == kMarker.size()) {
          pending_ += "replaced!";
          matched_ = 0;
        }
        continue;
      }
      // The match broke: the held-back prefix was ordinary text, so it goes out first, followed by
      // this byte.
      pending_.append(kMarker, 0, matched_);
      matched_ = 0;
      pending_ += bytes[i];
    }
    // All input is taken on every call. Whatever does not fit in |out| stays in |pending_| for the
    // next call.
    in_read = in_size;
    out_written = std::min(out_size, pending_.size());
    memcpy(out, pending_.data(), out_written);
    pending_.erase(0, out_written);
    // NEED_MORE_DATA is returned while a partial match or unwritten output remains, so the engine
    // calls again. Suppose the first piece ends in "REPLACE_THI": |matched_| is 11 and the text
    // waits for the next piece.
    return matched_ || !pending_.empty() ? RESPONSE_FILTER_NEED_MORE_DATA
                                         : RESPONSE_FILTER_DONE;
  }

 private:
  size_t matched_ = 0;
  std::string pending_;
  IMPLEMENT_REFCOUNTING(MarkerFilter);
};

// Records every URL it is asked to create a handler for. It serves the page for "handler.html" and
// a small body for "logo.png". For anything else it returns nullptr, so it serves nothing.
class Factory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>,
                                       CefRefPtr<CefFrame>,
                                       const CefString& scheme,
                                       CefRefPtr<CefRequest> request) override {
    // The lock lets the test read |urls| through Urls() while requests are still being recorded.
    const std::string url = request->GetURL().ToString();
    {
      std::lock_guard<std::mutex> hold(lock);
      urls.push_back(url);
    }
    if (url.find("handler.html") != std::string::npos) {
      return new TextHandler(
          "<html><head><title>scheme page</title></head><body>from the "
          "factory<img src=\"logo.png\"></body></html>");
    }
    if (url.find("logo.png") != std::string::npos)
      return new TextHandler("not really a png");
    return nullptr;
  }
  // Returns a copy, so callers iterate without holding the lock.
  std::vector<std::string> Urls() {
    std::lock_guard<std::mutex> hold(lock);
    return urls;
  }

  std::mutex lock;
  std::vector<std::string> urls;
  IMPLEMENT_REFCOUNTING(Factory);
};

// Stores the frame's text and raises |done|; Client::Text pumps until the flag is set.
class TextVisitor : public CefStringVisitor {
 public:
  explicit TextVisitor(std::string* out, bool* done) : out_(out), done_(done) {}
  void Visit(const CefString& text) override {
    *out_ = text.ToString();
    *done_ = true;
  }

 private:
  std::string* out_;
  bool* done_;
  IMPLEMENT_REFCOUNTING(TextVisitor);
};

// One object serves as every handler of the browser. Each callback appends a text line to
// |events|, which the tests search with Has and HasPrefix. The public fields set by a test decide
// the answers: credentials, certificates, downloads and geolocation.
class Client : public CefClient,
               public CefLifeSpanHandler,
               public CefLoadHandler,
               public CefRequestHandler,
               public CefDownloadHandler,
               public CefGeolocationHandler,
               public CefRenderHandler {
 public:
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() override {
    return this;
  }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  // Callbacks come on different threads (the "!off-" marks check which), so every access to
  // |events| goes through |lock|.
  void Log(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(line);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(lock);
    return events;
  }
  // Matches whole lines only; HasPrefix accepts a line that begins with |prefix|, because rfind at
  // position 0 tests only the start.
  bool Has(const std::string& line) {
    for (const std::string& e : Events()) {
      if (e == line)
        return true;
    }
    return false;
  }
  bool HasPrefix(const std::string& prefix) {
    for (const std::string& e : Events()) {
      if (e.rfind(prefix, 0) == 0)
        return true;
    }
    return false;
  }

  // CefRenderHandler: the colour in the middle of the last frame painted.
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    // Windowless rendering paints a fixed 400 by 300 view.
    rect = CefRect(0, 0, 400, 300);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>,
               PaintElementType type,
               const RectList&,
               const void* buffer,
               int width,
               int height) override {
    // Only the view's own buffer counts, not popups, and empty frames are skipped.
    if (type != PET_VIEW || width <= 0 || height <= 0)
      return;
    // Points at the middle pixel: row height/2, column width/2, 4 bytes per BGRA pixel. For 400 by
    // 300 that is (150 * 400 + 200) * 4 = 240800.
    const uint8_t* bgra = static_cast<const uint8_t*>(buffer) +
                          (static_cast<size_t>(height / 2) * width + width / 2) * 4;
    std::lock_guard<std::mutex> hold(lock);
    // Reorders the BGRA bytes into 0xRRGGBB so the value compares directly with the colours
    // written in the test pages.
    middle = (bgra[2] << 16) | (bgra[1] << 8) | bgra[0];
  }
  uint32_t Middle() {
    std::lock_guard<std::mutex> hold(lock);
    return middle;
  }

  // Open pumps until |browser| is set, and TearDown pumps until |closed| is true.
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { closed = true; }
  void OnLoadEnd(CefRefPtr<CefBrowser>,
                 CefRefPtr<CefFrame> frame,
                 int status) override {
    // Only main-frame load ends are logged, as "load-end STATUS URL", which the tests wait for.
    if (frame->IsMain())
      Log("load-end " + std::to_string(status) + " " +
          frame->GetURL().ToString());
  }
  void OnLoadError(CefRefPtr<CefBrowser>,
                   CefRefPtr<CefFrame> frame,
                   cef_errorcode_t code,
                   const CefString&,
                   const CefString& url) override {
    // Two lines per error: a general one, and one naming the frame kind. The failed-navigation
    // test counts the second kind.
    Log("load-error " + std::to_string(code) + " " + url.ToString());
    Log(std::string(frame->IsMain() ? "main" : "sub") + "-frame-error " +
        std::to_string(code) + " " + url.ToString());
  }

  // CefRequestHandler:
  bool OnBeforeBrowse(CefRefPtr<CefBrowser>,
                      CefRefPtr<CefFrame>,
                      CefRefPtr<CefRequest> request,
                      bool) override {
    // Every navigation is logged; the suffix marks a call off the UI thread, and several tests
    // fail on any "!off-" line. Returning false lets the navigation go on.
    Log("before-browse " + request->GetURL().ToString() +
        (CefCurrentlyOn(TID_UI) ? "" : " !off-ui"));
    return false;
  }
  ReturnValue OnBeforeResourceLoad(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefRequestCallback> callback) override {
    // Adds a header to every request; the server's echo page shows that the change reached the
    // network.
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    headers.emplace("X-Quillon-Test", "kept");
    request->SetHeaderMap(headers);
    // The manager decides later (on IO), through |callback|.
    return manager->OnBeforeResourceLoad(browser, frame, request, callback);
  }
  CefRefPtr<CefResourceHandler> GetResourceHandler(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request) override {
    // Pages are chosen by URL in a fixed order: built-in pages first, then the test's |pages|,
    // then served.html. Anything else goes to the resource manager.
    const std::string url = request->GetURL().ToString();
    // Asks for a position with a 2-second timeout and writes the outcome into the body, which the
    // geolocation test reads as text.
    if (url.find("/geo.html") != std::string::npos) {
      return new TextHandler(
          "<html><body>waiting<script>"
          "navigator.geolocation.getCurrentPosition("
          "  function() { document.body.textContent = 'position'; },"
          "  function(e) { document.body.textContent = 'error ' + e.code; },"
          "  {timeout: 2000});"
          "</script></body></html>");
    }
    // Red, and loads itself again with a new query twenty times a second.
    if (url.rfind("http://tests/fast.html", 0) == 0) {
      // Each load reads n from the query, adds one and navigates to fast.html?n after 50 ms.
      // "fast.html?3" is therefore the third self-navigation.
      return new TextHandler(
          "<html><body style='margin:0;background:#c02020'><script>"
          "var n = Number(location.search.slice(1) || 0) + 1;"
          "setTimeout(function() { location.href = 'fast.html?' + n; }, 50);"
          "</script></body></html>");
    }
    // Red, and goes on to itself with a new query twenty times a second
    // without a new history entry; a refresh of it stays, blue.
    if (url.rfind("http://tests/restless.html", 0) == 0) {
      // location.replace moves on without a history entry. A load whose navigation type is
      // "reload" turns blue and stops moving.
      return new TextHandler(
          "<html><body style='margin:0;background:#c02020'><script>"
          "var n = Number(location.search.slice(1) || 0) + 1;"
          "if (performance.getEntriesByType('navigation')[0].type =="
          "    'reload') {"
          "  document.body.style.background = '#2080c0';"
          "} else {"
          "  setTimeout(function() {"
          "    location.replace('restless.html?' + n);"
          "  }, 50);"
          "}</script></body></html>");
    }
    // A page of its colour ("http://tests/color/RRGGBB").
    if (url.rfind("http://tests/color/", 0) == 0) {
      return new TextHandler(
          "<html><body style='margin:0;background:#" + url.substr(19, 6) +
          "'></body></html>");
    }
    // Goes on by itself once, a little after its load, to the page named
    // after "?".
    if (url.rfind("http://tests/once.html?", 0) == 0) {
      // Waits for onload and then another 100 ms before going to the URL decoded from the query.
      return new TextHandler(
          "<html><body style='margin:0;background:#c0c020'><script>"
          "onload = function() { setTimeout(function() {"
          "  location.href = decodeURIComponent(location.search.slice(1));"
          "}, 100); };</script></body></html>");
    }
    // Goes on at once, from its own script, to the page named after "?".
    if (url.rfind("http://tests/at_once.html?", 0) == 0) {
      // Navigates while the script runs, before the page has finished loading.
      return new TextHandler(
          "<html><body style='margin:0;background:#c0c020'><script>"
          "location.replace(decodeURIComponent(location.search.slice(1)));"
          "</script></body></html>");
    }
    {
      // Pages a test set up before loading them.
      std::lock_guard<std::mutex> hold(lock);
      // Tests fill |pages| from their own thread, hence the lock.
      auto page = pages.find(url);
      if (page != pages.end())
        return new TextHandler(page->second);
    }
    if (url == "http://tests/served.html") {
      return new TextHandler(
          "<html><head><title>served</title></head><body>served in "
          "process</body></html>");
    }
    // Requests not served above are handed to the resource manager, whose providers the tests add.
    return manager->GetResourceHandler(browser, frame, request);
  }
  CefRefPtr<CefResponseFilter> GetResourceResponseFilter(
      CefRefPtr<CefBrowser>,
      CefRefPtr<CefFrame>,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefResponse>) override {
    // Only "/chunks" bodies are filtered; nullptr leaves every other body as it is.
    if (request->GetURL().ToString().find("/chunks") != std::string::npos)
      return new MarkerFilter;
    return nullptr;
  }
  bool GetAuthCredentials(CefRefPtr<CefBrowser>,
                          CefRefPtr<CefFrame>,
                          bool is_proxy,
                          const CefString& host,
                          int port,
                          const CefString& realm,
                          const CefString& scheme,
                          CefRefPtr<CefAuthCallback> callback) override {
    // The line records whether a proxy asked, the host:port, the realm and the scheme, which the
    // auth tests compare word for word. The suffix marks a call off the IO thread.
    Log(std::string("auth proxy=") + (is_proxy ? "1" : "0") + " " +
        host.ToString() + ":" + std::to_string(port) + " " + realm.ToString() +
        " " + scheme.ToString() + (CefCurrentlyOn(TID_IO) ? "" : " !off-io"));
    // With no user set the question is refused, so the server's 401 stands.
    if (auth_user.empty())
      return false;
    callback->Continue(auth_user, auth_password);
    return true;
  }
  bool OnCertificateError(CefRefPtr<CefBrowser> b,
                          cef_errorcode_t error,
                          const CefString& url,
                          CefRefPtr<CefSSLInfo>,
                          CefRefPtr<CefRequestCallback> callback) override {
    // Logs the net error code and whether the call came on the UI thread.
    Log("certificate " + std::to_string(error) +
        (CefCurrentlyOn(TID_UI) ? "" : " !off-ui"));
    // A page of its own in place of the refused one, loaded before the
    // refusal goes out.
    if (!certificate_page.empty())
      b->GetMainFrame()->LoadURL(certificate_page);
    // Returning false refuses the certificate, and the load fails.
    if (!allow_certificate)
      return false;
    // Accepting lets the load go on despite the error.
    callback->Continue(true);
    return true;
  }
  void OnProtocolExecution(CefRefPtr<CefBrowser>,
                           const CefString& url,
                           bool& allow) override {
    // Only URLs starting with "spotify:" are allowed to go to the desktop; any other scheme is
    // refused.
    Log("protocol " + url.ToString());
    allow = url.ToString().rfind("spotify:", 0) == 0;
  }

  // CefDownloadHandler:
  void OnBeforeDownload(
      CefRefPtr<CefBrowser>,
      CefRefPtr<CefDownloadItem> item,
      const CefString& suggested_name,
      CefRefPtr<CefBeforeDownloadCallback> callback) override {
    // The line carries the suggested name and URL; the download test waits for exactly this line.
    Log("before-download " + suggested_name.ToString() + " " +
        item->GetURL().ToString() + (CefCurrentlyOn(TID_UI) ? "" : " !off-ui"));
    // Without Continue the download is left unanswered; the "unanswered" case relies on that.
    if (continue_download)
      callback->Continue(download_path, download_dialog);
  }
  void OnDownloadUpdated(CefRefPtr<CefBrowser>,
                         CefRefPtr<CefDownloadItem> item,
                         CefRefPtr<CefDownloadItemCallback>) override {
    // A finished download logs its byte count and path, and a cancelled one logs a plain line.
    // Updates that are still in progress are not logged.
    if (item->IsComplete()) {
      Log("download complete " + std::to_string(item->GetReceivedBytes()) +
          " " + item->GetFullPath().ToString());
    } else if (item->IsCanceled()) {
      Log("download canceled");
    }
  }

  // CefGeolocationHandler:
  bool OnRequestGeolocationPermission(
      CefRefPtr<CefBrowser>,
      const CefString& url,
      int,
      CefRefPtr<CefGeolocationCallback> callback) override {
    // The permission question is logged and answered at once with |allow_geolocation|.
    Log("geolocation " + url.ToString() +
        (CefCurrentlyOn(TID_UI) ? "" : " !off-ui"));
    callback->Continue(allow_geolocation);
    return true;
  }

  // GetText answers asynchronously. The locals stay valid because PumpUntil returns only after the
  // visitor has written them.
  std::string Text() {
    std::string text;
    bool done = false;
    browser->GetMainFrame()->GetText(new TextVisitor(&text, &done));
    PumpUntil([&] { return done; });
    return text;
  }

  std::mutex lock;
  std::vector<std::string> events;
  // URL -> document served for it.
  std::map<std::string, std::string> pages;
  CefRefPtr<CefBrowser> browser;
  bool closed = false;
  // Empty means GetAuthCredentials refuses.
  std::string auth_user;
  std::string auth_password;
  bool allow_certificate = false;
  // When set, a certificate error first loads this URL in the main frame.
  std::string certificate_page;
  bool continue_download = false;
  std::string download_path;
  // True by default, so the download test sets it for every case.
  bool download_dialog = true;
  bool allow_geolocation = false;
  // Each Client has its own manager, so providers added by one test never reach another.
  CefRefPtr<CefResourceManager> manager = new CefResourceManager();
  // Zero until the first paint of the view.
  uint32_t middle = 0;
  IMPLEMENT_REFCOUNTING(Client);
};

class ChromiumFetchTest : public ::testing::Test {
 protected:
  // The back-end factory is set before CefInitialize and captures |switches| and |profile_dir| by
  // value, because it runs later, when the engine starts its back end.
  void StartEngine(std::vector<std::string> switches = {},
                   std::string profile_dir = std::string()) {
    SetLaunchRendererHost(false);
    SetBackendFactory([switches, profile_dir] {
      ChromiumLaunchOptions options;
      options.extra_switches = switches;
      options.profile_dir = profile_dir;
      return std::make_unique<ChromiumBackend>(options);
    });
    CefSettings settings;
    settings.windowless_rendering_enabled = 1;
    static char arg0[] = "quillon";
    static char* argv[] = {arg0, nullptr};
    // |started_| is set only after a successful start, so TearDown shuts down only an engine that
    // is running.
    ASSERT_TRUE(
        CefInitialize(CefMainArgs(1, argv), settings, nullptr, nullptr));
    started_ = true;
  }

  // The browser is closed, and the test pumps until it has closed, before the engine shuts down.
  // Resetting the factory afterwards leaves nothing behind for the next test.
  void TearDown() override {
    if (client_ && client_->browser) {
      client_->browser->GetHost()->CloseBrowser(true);
      EXPECT_TRUE(PumpUntil([&] { return client_->closed; }));
      client_->browser = nullptr;
    }
    if (started_) {
      CefClearSchemeHandlerFactories();
      CefShutdown();
    }
    SetBackendFactory(nullptr);
  }

  // A browser on about:blank.
  void Open() {
    // A new Client per browser, so its events and settings begin empty.
    client_ = new Client;
    CefWindowInfo info;
    info.SetAsWindowless(nullptr);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(
        info, client_.get(), "about:blank", CefBrowserSettings(), nullptr));
    ASSERT_TRUE(PumpUntil([&] { return client_->browser != nullptr; }));
  }

  // Returns at once; tests pump on the logged events to see the outcome.
  void Load(const std::string& url) {
    client_->browser->GetMainFrame()->LoadURL(url);
  }

  bool started_ = false;
  CefRefPtr<Client> client_;
};

// Covers four ways a request is decided: a handler in the process, a manager answering later, the
// network with a changed header, and a redirect whose target is decided too.
TEST_F(ChromiumFetchTest, TheProgramDecidesEveryRequest) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  StartEngine();
  Open();

  // A host that does not resolve, served by a resource handler.
  Load("http://tests/served.html");
  // A prefix is enough here, because the event line ends in the full URL.
  ASSERT_TRUE(PumpUntil([&] {
    return client_->HasPrefix("load-end 200 http://tests/served");
  })) << ::testing::PrintToString(client_->Events());
  EXPECT_TRUE(client_->Has("before-browse http://tests/served.html"));
  EXPECT_EQ("served in process", client_->Text());

  // The resource manager's provider, decided asynchronously.
  client_->manager->AddContentProvider(
      "http://tests/manager.html", "<html><body>from the manager</body></html>",
      "text/html", 0, "");
  Load("http://tests/manager.html");
  ASSERT_TRUE(PumpUntil([&] {
    return client_->Has("load-end 200 http://tests/manager.html");
  })) << ::testing::PrintToString(client_->Events());
  EXPECT_EQ("from the manager", client_->Text());

  // The network, with the header OnBeforeResourceLoad added.
  const std::string echo = server.Url("/echo");
  // The server's echo page lists the request headers it received.
  Load(echo);
  ASSERT_TRUE(PumpUntil([&] { return client_->Has("load-end 200 " + echo); }))
      << ::testing::PrintToString(client_->Events());
  EXPECT_NE(std::string::npos, client_->Text().find("X-Quillon-Test: kept"));

  // A redirect of the network is followed, and the target is decided too.
  const std::string target = server.Url("/color/00ff00");
  // The redirect target must also pass through OnBeforeBrowse, which shows it was decided on its
  // own.
  Load(server.Url("/redirect?to=/color/00ff00"));
  ASSERT_TRUE(PumpUntil([&] { return client_->Has("load-end 200 " + target); }))
      << ::testing::PrintToString(client_->Events());
  EXPECT_TRUE(client_->Has("before-browse " + target));

  // A filter on the real body, the marker split across the pieces the
  // body is handed over in (16 KiB: the marker starts 11 bytes before that).
  const std::string chunks =
      server.Url("/chunks?pad=16370&parts=aa%20REPLACE_THIS,_STRING%20bb");
  // Worked numbers: 16370 pad bytes plus "aa " put the marker at byte 16373, 11 bytes before
  // 16384, so the first 16 KiB piece ends in the marker's first 11 characters.
  Load(chunks);
  ASSERT_TRUE(PumpUntil([&] { return client_->Has("load-end 200 " + chunks); }))
      << ::testing::PrintToString(client_->Events());
  const std::string text = client_->Text();
  EXPECT_EQ(std::string(16370, 'x') + "aa replaced! bb", text);

  // No handler in this test may have been called off its expected thread.
  for (const std::string& e : client_->Events())
    EXPECT_EQ(std::string::npos, e.find("!off-")) << e;
}

// Compares each of the three 8-bit channels, allowing a difference of up to 12 either way. For
// example, 0x2442bc is near 0x2040c0, with differences of 4, 2 and 4.
bool NearColour(uint32_t got, uint32_t want) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = (got >> shift) & 0xff, b = (want >> shift) & 0xff;
    if (a - b > 12 || b - a > 12)
      return false;
  }
  return true;
}

// A page that loads itself again twenty times a second starts navigations
// of its own while the program's page commits; Chromium would commit such a
// navigation right after the program's page. The program's page stays, and
// a navigation the new page makes itself still goes.
TEST_F(ChromiumFetchTest, TheAskedPageIsNotReplacedByTheOldPagesNavigations) {
  // For each target page, the old page keeps navigating to itself while the asked page loads. The
  // asked page must stay shown, and the target's own navigation must still happen.
  TestServer server;
  ASSERT_TRUE(server.Start());
  StartEngine();
  Open();
  struct Case {
    const char* what;
    std::string asked;
    // Where the view ends, and its colour.
    std::string shown;
    uint32_t colour;
  } cases[] = {
      {"a page of another site from the network", server.Url("/color/2040c0"),
       server.Url("/color/2040c0"), 0x2040c0},
      {"a page of the same site", "http://tests/color/20c040",
       "http://tests/color/20c040", 0x20c040},
      {"a page that goes on by itself once after its load",
       "http://tests/once.html?" + server.Url("/color/c020c0"),
       server.Url("/color/c020c0"), 0xc020c0},
      // Its own navigation comes while the old page's may still come.
      {"a page that goes on by itself at once",
       "http://tests/at_once.html?" + server.Url("/color/20c0c0"),
       server.Url("/color/20c0c0"), 0x20c0c0},
      // The same within the site: its navigation may reach us before the
      // events of its commit, with a Referer of the site.
      {"a page that goes on by itself at once within the site",
       "http://tests/at_once.html?http://tests/color/2080c0",
       "http://tests/color/2080c0", 0x2080c0},
  };
  // The race is lost only now and then: each case runs a few times.
  constexpr int kRounds = 4;
  // Every case runs |kRounds| times, and the event log is cleared at the start of each round.
  for (const Case& c : cases) {
    for (int round = 0; round < kRounds; ++round) {
      {
        std::lock_guard<std::mutex> hold(client_->lock);
        client_->events.clear();
      }
      // Waiting for "?3" ensures the old page is in the middle of its 50 ms self-navigation loop
      // when the asked page is loaded.
      Load("http://tests/fast.html");
      ASSERT_TRUE(PumpUntil([&] {
        return client_->Has("load-end 200 http://tests/fast.html?3");
      })) << c.what << "\n"
          << ::testing::PrintToString(client_->Events());
      // For the once and at_once cases, |asked| is only a stepping stone, and |shown| is the page
      // it moves on to.
      Load(c.asked);
      auto url = [&] {
        return client_->browser->GetMainFrame()->GetURL().ToString();
      };
      // Both the URL and the painted colour must match, so the shown page must also have painted.
      EXPECT_TRUE(PumpUntil([&] {
        return url() == c.shown && NearColour(client_->Middle(), c.colour);
      })) << c.what << " round " << round << ": " << url() << " " << std::hex
          << client_->Middle() << "\n"
          << ::testing::PrintToString(client_->Events());
      // A navigation of the old page would have come within a few of its
      // 50 ms beats.
      const auto shown_at = std::chrono::steady_clock::now();
      // Watches for 600 ms, twelve of the old page's 50 ms beats, for any change of the URL.
      PumpUntil([&] {
        return url() != c.shown || std::chrono::steady_clock::now() - shown_at >
                                       std::chrono::milliseconds(600);
      });
      EXPECT_EQ(c.shown, url()) << c.what << " round " << round << "\n"
                                << ::testing::PrintToString(client_->Events());
      EXPECT_TRUE(NearColour(client_->Middle(), c.colour))
          << c.what << " round " << round << ": " << std::hex
          << client_->Middle();
    }
  }
}

// The same for a move back through the history and for a refresh: the
// entry gone back to, or the page loaded again, stays.
TEST_F(ChromiumFetchTest, HistoryMovesAndRefreshesAreNotReplacedEither) {
  // The same race as the previous test, but the program's step is a move back or a reload instead
  // of a new URL.
  TestServer server;
  ASSERT_TRUE(server.Start());
  StartEngine();
  Open();
  struct Case {
    const char* what;
    // The entry gone back to; empty for a refresh of the restless page.
    std::string earlier;
    uint32_t colour;
  } cases[] = {
      {"back to a page of another site", server.Url("/color/2040c0"), 0x2040c0},
      {"back to a page of the same site", "http://tests/color/20c040",
       0x20c040},
      {"a refresh", std::string(), 0x2080c0},
  };
  auto url = [&] {
    return client_->browser->GetMainFrame()->GetURL().ToString();
  };
  const std::string restless = "http://tests/restless.html";
  // The race is lost only now and then: each case runs a few times.
  constexpr int kRounds = 6;
  for (const Case& c : cases) {
    for (int round = 0; round < kRounds; ++round) {
      {
        std::lock_guard<std::mutex> hold(client_->lock);
        client_->events.clear();
      }
      // The earlier page is loaded first, so GoBack has an entry to return to.
      if (!c.earlier.empty()) {
        Load(c.earlier);
        ASSERT_TRUE(PumpUntil([&] {
          return client_->Has("load-end 200 " + c.earlier);
        })) << c.what
            << "\n"
            << ::testing::PrintToString(client_->Events());
      }
      Load(restless);
      ASSERT_TRUE(PumpUntil([&] {
        return client_->Has("load-end 200 " + restless + "?3");
      })) << c.what
          << "\n"
          << ::testing::PrintToString(client_->Events());
      // An empty |earlier| means a reload of the restless page; otherwise the browser goes back
      // one entry.
      if (c.earlier.empty())
        client_->browser->Reload();
      else
        client_->browser->GoBack();
      // A refresh loads whichever restless page is shown by then.
      auto arrived = [&] {
        const std::string now = url();
        // A reload may load any "restless.html?n", so only the prefix is checked, together with
        // the blue colour.
        return (c.earlier.empty() ? now.rfind(restless + "?", 0) == 0
                                  : now == c.earlier) &&
               NearColour(client_->Middle(), c.colour);
      };
      EXPECT_TRUE(PumpUntil(arrived))
          << c.what << " round " << round << ": " << url() << " " << std::hex
          << client_->Middle() << "\n"
          << ::testing::PrintToString(client_->Events());
      // The URL actually shown is recorded, so the watch below compares against it.
      const std::string shown = url();
      const auto shown_at = std::chrono::steady_clock::now();
      PumpUntil([&] {
        return url() != shown || std::chrono::steady_clock::now() - shown_at >
                                     std::chrono::milliseconds(600);
      });
      EXPECT_EQ(shown, url()) << c.what << " round " << round << "\n"
                              << ::testing::PrintToString(client_->Events());
      EXPECT_TRUE(NearColour(client_->Middle(), c.colour))
          << c.what << " round " << round << ": " << std::hex
          << client_->Middle();
    }
  }
}

// Each way of starting a navigation to a port that refuses connections must produce exactly one
// frame error. -102 is Chromium's connection-refused code, and the error must be reported for the
// right frame kind.
TEST_F(ChromiumFetchTest, EveryFailedNavigationIsReportedOnceForItsFrame) {
  StartEngine();
  TestServer server;
  ASSERT_TRUE(server.Start());
  const std::string port = std::to_string(e2e::RefusedPort());
  const std::string down = "http://127.0.0.1:" + port + "/gone";
  struct Case {
    const char* name;
    std::string html;  // the page that navigates; empty: the program does
    std::string failing;
    bool main;
  } cases[] = {
      {"the program", "", down + "?program", true},
      {"a script", "<script>setTimeout(function() { location.href = '" +
                       down + "?script'; }, 50);</script>",
       down + "?script", true},
      {"a form post",
       "<form method=post action='" + down +
           "?form'><input name=a value=1></form>"
           "<script>setTimeout(function() {"
           " document.forms[0].submit(); }, 50);</script>",
       down + "?form", true},
      {"a meta refresh",
       "<meta http-equiv=refresh content='0; url=" + down + "?meta'>",
       down + "?meta", true},
      {"a link", "<a href='" + down +
                     "?link'>x</a><script>setTimeout(function() {"
                     " document.links[0].click(); }, 50);</script>",
       down + "?link", true},
      {"a redirect", "<script>setTimeout(function() { location.href = '" +
                         server.Url("/redirect?to=") + down +
                         "?redirect'; }, 50);</script>",
       down + "?redirect", true},
      {"a frame", "<iframe src='" + down + "?frame'></iframe>",
       down + "?frame", false},
      {"a frame of another site",
       "<iframe src='http://localhost:" + port + "/gone?site'></iframe>",
       "http://localhost:" + port + "/gone?site", false},
  };
  Open();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh page URL per case, served from |pages| with the case's HTML.
    const std::string page = "http://tests/navigates" + std::to_string(n++);
    {
      std::lock_guard<std::mutex> hold(client_->lock);
      client_->pages[page] = "<html><body>" + c.html + "</body></html>";
      client_->events.clear();
    }
    // In the program case there is no page in between: the failing URL is loaded directly.
    Load(c.html.empty() ? c.failing : page);
    // The expected line names the frame kind, the code and the failing URL.
    const std::string line = std::string(c.main ? "main" : "sub") +
                             "-frame-error -102 " + c.failing;
    ASSERT_TRUE(PumpUntil([&] { return client_->Has(line); }))
        << ::testing::PrintToString(client_->Events());
    // Chromium's own error page is no second failure.
    win32::testing::PumpFor(std::chrono::milliseconds(500));
    // Counts every frame-error line of the round; more than one would mean the failure was
    // reported twice.
    int reports = 0;
    for (const std::string& e : client_->Events())
      reports += e.find("-frame-error ") != std::string::npos;
    EXPECT_EQ(1, reports) << ::testing::PrintToString(client_->Events());
  }
}

// Loading the URL that is already shown must reach the server with "Cache-Control: max-age=0"; a
// first load and a different URL must not.
TEST_F(ChromiumFetchTest, TheAddressShownIsCheckedWithTheServerWhenLoadedAgain) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  StartEngine();
  Open();
  struct Step {
    std::string url;
    bool again;  // the address shown is loaded again
  } steps[] = {{server.Url("/echo?a"), false},
               {server.Url("/echo?a"), true},
               {server.Url("/echo?b"), false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.url);
    // Counts the load ends of this URL, because the second step loads the same URL as the first.
    auto ends = [&] {
      int n = 0;
      for (const std::string& e : client_->Events())
        n += e == "load-end 200 " + step.url;
      return n;
    };
    // The count before loading, so the wait needs one more end than before.
    const int before = ends();
    Load(step.url);
    ASSERT_TRUE(PumpUntil([&] { return ends() > before; }))
        << ::testing::PrintToString(client_->Events());
    const std::string text = client_->Text();
    EXPECT_EQ(step.again, text.find("Cache-Control: max-age=0") != std::string::npos)
        << text;
  }
}

// A factory for scheme "client" and host "tests" serves the page and its relative image. The frame
// shows the custom URL, and the page's own navigation to the scheme is served the same way.
TEST_F(ChromiumFetchTest, CustomSchemeFactoryServesThePage) {
  StartEngine();
  CefRefPtr<Factory> factory = new Factory;
  ASSERT_TRUE(CefRegisterSchemeHandlerFactory("client", "tests", factory));
  Open();
  Load("client://tests/handler.html");
  ASSERT_TRUE(PumpUntil([&] {
    return client_->Has("load-end 200 client://tests/handler.html");
  })) << ::testing::PrintToString(client_->Events());
  EXPECT_EQ("from the factory", client_->Text());
  // The page's relative image came back to the factory on its own scheme.
  ASSERT_TRUE(PumpUntil([&] { return factory->Urls().size() >= 2; }));
  EXPECT_EQ("client://tests/handler.html", factory->Urls()[0]);
  EXPECT_EQ("client://tests/logo.png", factory->Urls()[1]);
  // The frame must show the custom-scheme URL and not the internal http form.
  EXPECT_EQ("client://tests/handler.html",
            client_->browser->GetMainFrame()->GetURL().ToString());

  // The page's own navigation to the scheme is served the same way.
  client_->browser->GetMainFrame()->ExecuteJavaScript(
      "location.href = 'client://tests/handler.html?again';", "", 0);
  ASSERT_TRUE(PumpUntil([&] {
    return client_->Has("load-end 200 client://tests/handler.html?again");
  })) << ::testing::PrintToString(client_->Events());
}

// The server requires Basic credentials for user alice.
TEST_F(ChromiumFetchTest, ServerAuthenticationAnsweredAndRefused) {
  TestServer server;
  ASSERT_TRUE(server.Start({"--auth", "alice:s3cret"}));
  StartEngine();
  Open();
  const std::string url = server.Url("/color/00ff00");

  client_->auth_user = "alice";
  client_->auth_password = "s3cret";
  Load(url);
  ASSERT_TRUE(PumpUntil([&] { return client_->Has("load-end 200 " + url); }))
      << ::testing::PrintToString(client_->Events());
  // The expected question: not a proxy, the server's address and port, realm "quillon-test" and
  // scheme "basic".
  const std::string asked =
      "auth proxy=0 127.0.0.1:" + std::to_string(server.port()) +
      " quillon-test basic";
  EXPECT_TRUE(client_->Has(asked))
      << ::testing::PrintToString(client_->Events());

  // No credentials: the server's 401 stands; its body is empty, which
  // Chromium reports as ERR_HTTP_RESPONSE_CODE_FAILURE. Another server, so
  // Chromium has no credentials of its own to send.
  TestServer refusing;
  ASSERT_TRUE(refusing.Start({"--auth", "alice:s3cret"}));
  // Clearing the user makes GetAuthCredentials refuse.
  client_->auth_user.clear();
  const std::string other = refusing.Url("/color/0000ff");
  Load(other);
  ASSERT_TRUE(PumpUntil([&] {
    return client_->Has("load-error -379 " + other);
  })) << ::testing::PrintToString(client_->Events());
  EXPECT_TRUE(
      client_->Has("auth proxy=0 127.0.0.1:" + std::to_string(refusing.port()) +
                   " quillon-test basic"));
}

// A proxy requiring credentials; the page host is reached only through it.
TEST_F(ChromiumFetchTest, ProxyAuthentication) {
  TestServer proxy;
  ASSERT_TRUE(proxy.Start({"--proxy-auth", "bob:pw"}));
  // "<-loopback>" removes Chromium's implicit bypass of loopback addresses.
  StartEngine(
      {"--proxy-server=http://127.0.0.1:" + std::to_string(proxy.port()),
       "--proxy-bypass-list=<-loopback>"});
  Open();
  client_->auth_user = "bob";
  client_->auth_password = "pw";
  const std::string url = "http://through-the-proxy.example/color/123456";
  Load(url);
  ASSERT_TRUE(PumpUntil([&] { return client_->Has("load-end 200 " + url); }))
      << ::testing::PrintToString(client_->Events());
  // The question must say proxy=1 and name the proxy's own address, not the page's host.
  EXPECT_TRUE(
      client_->Has("auth proxy=1 127.0.0.1:" + std::to_string(proxy.port()) +
                   " quillon-proxy basic"))
      << ::testing::PrintToString(client_->Events());
}

class ChromiumFetchCertificateTest : public ChromiumFetchTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillon-net-cert-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir_ = pattern;
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
        "/CN=127.0.0.1 -keyout " +
        dir_ + "/key.pem -out " + dir_ + "/cert.pem >/dev/null 2>&1";
    // A non-zero status from openssl stops the test before any server starts.
    ASSERT_EQ(0, system(command.c_str()));
  }
  // The engine shuts down first, and the certificate files are removed only afterwards.
  void TearDown() override {
    ChromiumFetchTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

// The first load, with the certificate refused, must fail with -202 and never end with a 200. Once
// the certificate is allowed, a second URL loads.
TEST_F(ChromiumFetchCertificateTest, SelfSignedIsCancelledUnlessAllowed) {
  TestServer server;
  ASSERT_TRUE(server.Start({"--tls", dir_ + "/cert.pem", dir_ + "/key.pem"}));
  StartEngine();
  Open();
  const std::string url = server.Url("/color/ff8800");
  Load(url);
  ASSERT_TRUE(PumpUntil([&] { return client_->Has("load-error -202 " + url); }))
      << ::testing::PrintToString(client_->Events());
  EXPECT_TRUE(client_->Has("certificate -202"));
  EXPECT_FALSE(client_->HasPrefix("load-end 200"));

  // A different URL on the second load, so its load-end line cannot come from the first attempt.
  client_->allow_certificate = true;
  const std::string second = server.Url("/color/0088ff");
  Load(second);
  ASSERT_TRUE(PumpUntil([&] { return client_->Has("load-end 200 " + second); }))
      << ::testing::PrintToString(client_->Events());
}

TEST_F(ChromiumFetchCertificateTest, ErrorPageLoadedWhileRefusingStands) {
  TestServer server;
  ASSERT_TRUE(server.Start({"--tls", dir_ + "/cert.pem", dir_ + "/key.pem"}));
  StartEngine();
  Open();
  // "%23" encodes the '#' of the colour inside the data URL.
  client_->certificate_page =
      "data:text/html,<body style='margin:0;background:%2320c040'></body>";
  const std::string url = server.Url("/color/ff8800");
  Load(url);
  ASSERT_TRUE(PumpUntil([&] {
    return NearColour(client_->Middle(), 0x20c040);
  })) << ::testing::PrintToString(client_->Events());
  // The refused navigation was replaced by the program's page before the
  // refusal reached Chromium: it ends as aborted. Told as a certificate
  // failure, it would have the program load its error page once more.
  ASSERT_TRUE(PumpUntil([&] { return client_->Has("load-error -3 " + url); }))
      << ::testing::PrintToString(client_->Events());
  EXPECT_TRUE(client_->Has("certificate -202"));
  EXPECT_FALSE(client_->HasPrefix("load-error -202"))
      << ::testing::PrintToString(client_->Events());
  // The program's own data page must not be the one reported as aborted.
  EXPECT_FALSE(client_->HasPrefix("load-error -3 data:"))
      << ::testing::PrintToString(client_->Events());
}

TEST_F(ChromiumFetchTest, ExternalProtocolGoesToTheDesktop) {
  // A stand-in xdg-open first in PATH writes its arguments, one per line.
  char pattern[] = "/tmp/quillon-net-open-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::string dir = pattern;
  const std::string record = dir + "/args";
  {
    std::ofstream script(dir + "/xdg-open");
    // The script appends each argument on its own line, so the record shows how many arguments
    // arrived and what each one held.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> "
           << record << "; done\n";
  }
  chmod((dir + "/xdg-open").c_str(), 0755);
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  // PATH is changed before the engine starts, so the lookup of xdg-open finds the script first.
  setenv("PATH", (dir + ":" + old_path).c_str(), 1);

  StartEngine();
  Open();
  Load("spotify:track:42");
  EXPECT_TRUE(PumpUntil([&] {
    return client_->Has("load-error -302 spotify:track:42");
  })) << ::testing::PrintToString(client_->Events());
  EXPECT_TRUE(client_->Has("protocol spotify:track:42"));
  auto read_record = [&] {
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // The desktop program is started detached, so the test pumps until the record appears.
  EXPECT_TRUE(PumpUntil([&] { return !read_record().empty(); }));
  EXPECT_EQ("spotify:track:42\n", read_record());

  // A scheme the program refuses is not opened and still fails.
  Load("unknown-thing:1");
  EXPECT_TRUE(PumpUntil(
      [&] { return client_->Has("load-error -302 unknown-thing:1"); }));
  // The record is unchanged: a refused scheme was not opened.
  EXPECT_EQ("spotify:track:42\n", read_record());

  // A page's own link to the scheme asks and opens the same way; the URL
  // stays one argument, whatever it holds.
  client_->browser->GetMainFrame()->ExecuteJavaScript(
      "location.href = 'spotify:track:7;echo%20x';", "", 0);
  EXPECT_TRUE(PumpUntil([&] {
    return read_record() == "spotify:track:42\nspotify:track:7;echo%20x\n";
  })) << read_record();
  EXPECT_TRUE(client_->Has("protocol spotify:track:7;echo%20x"));

  // PATH is restored, and the script's directory is removed.
  setenv("PATH", old_path.c_str(), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Three answers to a download: continued with a dialog (cancelled), not answered, and continued
// without a dialog (saved). Only the last may write a file, and nothing may be left in TMPDIR.
TEST_F(ChromiumFetchTest,
       DownloadsAreWrittenOnlyWhereTheProgramAgreedWithoutADialog) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  char pattern[] = "/tmp/quillon-net-dl-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::string dir = pattern;
  // The profile kept apart, the temporary directory holds only what
  // Chromium and the engine write for downloads.
  char tmp_pattern[] = "/tmp/qd-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmp_pattern));
  const std::string tmp = tmp_pattern;
  // TMPDIR points at |tmp| only while the engine starts, so Chromium's temporary files land in a
  // directory the test can inspect.
  setenv("TMPDIR", tmp.c_str(), 1);
  StartEngine({}, dir + "/profile");
  Open();
  unsetenv("TMPDIR");
  // Every file below the temporary directory but our marker and Chromium's
  // singleton files.
  auto files_in_tmp = [&] {
    std::vector<std::string> files;
    for (auto it = std::filesystem::recursive_directory_iterator(tmp);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      if (!it->is_directory() && name != ".quillon-owner" &&
          name.rfind("Singleton", 0) != 0) {
        files.push_back(it->path().string());
      }
    }
    return files;
  };
  // Right after the start, nothing must be there.
  EXPECT_EQ(std::vector<std::string>(), files_in_tmp());

  struct Case {
    const char* name;
    bool continued;
    bool dialog;
    const char* want;  // the last download event
    bool saved;
  } cases[] = {
      // A save dialog is asked for, but nobody could answer it.
      {"dialog", true, true, "download canceled", false},
      {"unanswered", false, false, nullptr, false},
      {"nodialog", true, false, "download complete 300000", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Captures the log of this case only, to look for the missing-dialog message.
    cef_logging::ScopedLogCapture log;
    client_->continue_download = test.continued;
    client_->download_dialog = test.dialog;
    client_->download_path = dir + "/" + test.name + ".bin";
    // The server sends a download named after the case, of 300000 bytes.
    const std::string url = server.Url(std::string("/download?name=") +
                                       test.name + ".bin&bytes=300000");
    Load(url);
    ASSERT_TRUE(PumpUntil([&] {
      return client_->Has("before-download " + std::string(test.name) +
                          ".bin " + url);
    })) << ::testing::PrintToString(client_->Events());
    // The unanswered case has no final event, so only the other cases wait for one.
    if (test.want) {
      ASSERT_TRUE(PumpUntil([&] {
        return client_->Has(std::string(test.want) +
                            (test.saved ? " " + client_->download_path : ""));
      })) << ::testing::PrintToString(client_->Events());
    }
    // The page still works afterwards.
    const std::string page =
        server.Url(std::string("/color/00ff00?") + test.name);
    // Loading a page after each case proves the view still works.
    Load(page);
    ASSERT_TRUE(
        PumpUntil([&] { return client_->Has("load-end 200 " + page); }));
    EXPECT_EQ(test.saved, std::filesystem::exists(client_->download_path));
    if (test.saved) {
      std::ifstream in(client_->download_path, std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(in)),
                       std::istreambuf_iterator<char>());
      ASSERT_EQ(300000u, data.size());
      // Every saved byte must equal its position modulo 251.
      for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(static_cast<char>(i % 251), data[i]) << i;
    }
    const bool logged =
        log.text().find("needs a save dialog, and there is none here") !=
        std::string::npos;
    // The message about the missing save dialog appears exactly when a dialog was asked for and
    // the download was continued.
    EXPECT_EQ(test.dialog && test.continued, logged) << log.text();
    // Nothing of it anywhere in the temporary directory.
    EXPECT_EQ(std::vector<std::string>(), files_in_tmp());
  }
  for (const std::string& e : client_->Events())
    EXPECT_EQ(std::string::npos, e.find("!off-")) << e;
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(tmp);
}

TEST_F(ChromiumFetchTest, GeolocationIsGrantedOrRefusedForReal) {
  StartEngine();
  Open();
  // Pumps until the body holds something other than "waiting", meaning the script's callback has
  // run.
  auto wait_text = [&] {
    std::string text;
    EXPECT_TRUE(PumpUntil([&] {
      text = client_->Text();
      return !text.empty() && text != "waiting";
    }));
    return text;
  };
  client_->allow_geolocation = false;
  // The pages come from GetResourceHandler, which serves any URL containing "/geo.html", so
  // nothing needs to listen on ports 1 or 2.
  Load("http://127.0.0.1:1/geo.html");
  EXPECT_EQ("error 1", wait_text());  // PERMISSION_DENIED
  EXPECT_TRUE(client_->Has("geolocation http://127.0.0.1:1/geo.html"));

  // Granted: Chromium itself answers now (no position source here, so it
  // is "unavailable" or a time-out, never a refusal).
  client_->allow_geolocation = true;
  // A different port, so this load is a different origin from the refused one.
  Load("http://127.0.0.1:2/geo.html");
  const std::string granted = wait_text();
  EXPECT_NE("error 1", granted);
  EXPECT_TRUE(client_->Has("geolocation http://127.0.0.1:2/geo.html"));
  // Every permission question must have come on the UI thread.
  for (const std::string& e : client_->Events())
    EXPECT_EQ(std::string::npos, e.find("!off-")) << e;
}

}  // namespace
