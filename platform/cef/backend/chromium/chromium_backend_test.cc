// The Chromium back end under the engine core, with real headless Chromium
// and pages from tests/e2e/test_server.py: load reports in order on the UI
// thread, screencast paints in the page's colour, scripts, load errors, and
// no Chromium process left after CefShutdown.

#include "backend/chromium/chromium_backend.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/cef_logging.h"
#include "cef_app.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_request_handler.h"
#include "cef_string_visitor.h"
#include "context.h"
#include "test_server.h"
#include "win32/pump_until.h"

namespace {

using e2e::TestServer;

using cef_internal::ChromiumBackend;
using cef_internal::ChromiumPingWait;
using cef_internal::kPingAnswerMs;
using cef_internal::kPingBusyAnswerMs;
using cef_internal::kPingChecks;

// These pages are small and local: ten seconds is already a generous
// safety limit.
bool PumpUntil(const std::function<bool()>& cond) {
  return win32::testing::PumpUntil(cond, 10);
}

// A port on which nothing listens: bound once, then closed.
int RefusingPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

class Client : public CefClient,
               public CefLifeSpanHandler,
               public CefLoadHandler,
               public CefDisplayHandler,
               public CefRenderHandler,
               public CefRequestHandler {
 public:
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>,
                                 TerminationStatus status) override {
    Log("OnRenderProcessTerminated " + std::to_string(status));
    terminated++;
  }
  int terminated = 0;

  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }

  void Log(const std::string& line) {
    events.push_back(CefCurrentlyOn(TID_UI) ? line : line + " !off-ui");
  }

  void OnAfterCreated(CefRefPtr<CefBrowser> b) override {
    Log("OnAfterCreated");
    browser = b;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> b) override { closed = true; }

  void OnLoadingStateChange(CefRefPtr<CefBrowser>,
                            bool loading,
                            bool back,
                            bool forward) override {
    Log(std::string("OnLoadingStateChange ") + (loading ? "1" : "0") +
        (back ? " back" : "") + (forward ? " forward" : ""));
    if (!loading)
      loads_done++;
  }
  void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) override {
    Log(std::string("OnLoadStart ") + (frame->IsMain() ? "main" : "sub"));
  }
  void OnLoadEnd(CefRefPtr<CefBrowser>,
                 CefRefPtr<CefFrame> frame,
                 int status) override {
    Log(std::string("OnLoadEnd ") + (frame->IsMain() ? "main " : "sub ") +
        std::to_string(status));
  }
  void OnLoadError(CefRefPtr<CefBrowser>,
                   CefRefPtr<CefFrame> frame,
                   cef_errorcode_t code,
                   const CefString&,
                   const CefString& url) override {
    Log(std::string("OnLoadError ") + (frame->IsMain() ? "main " : "sub ") +
        std::to_string(code) + " " + url.ToString());
  }
  void OnAddressChange(CefRefPtr<CefBrowser>,
                       CefRefPtr<CefFrame> frame,
                       const CefString& url) override {
    Log("OnAddressChange " + url.ToString());
  }
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& t) override {
    title = t.ToString();
  }

  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    rect = view_rect;
    return true;
  }
  bool GetScreenInfo(CefRefPtr<CefBrowser>, CefScreenInfo& info) override {
    info.device_scale_factor = scale;
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>,
               PaintElementType type,
               const RectList& dirty,
               const void* buffer,
               int width,
               int height) override {
    paints++;
    paint_times.push_back(std::chrono::steady_clock::now());
    if (!CefCurrentlyOn(TID_UI))
      Log("OnPaint !off-ui");
    paint_width = width;
    paint_height = height;
    dirty_ok = !dirty.empty();
    for (const CefRect& r : dirty) {
      dirty_ok = dirty_ok && r.x >= 0 && r.y >= 0 && r.width > 0 &&
                 r.height > 0 && r.x + r.width <= width &&
                 r.y + r.height <= height;
    }
    const uint8_t* px = static_cast<const uint8_t*>(buffer);
    // Centre and a corner: a full-page colour covers both.
    size_t centre = (static_cast<size_t>(height / 2) * width + width / 2) * 4;
    size_t corner = (static_cast<size_t>(height - 1) * width + 1) * 4;
    for (int i = 0; i < 4; ++i) {
      centre_bgra[i] = px[centre + i];
      corner_bgra[i] = px[corner + i];
    }
  }

  // True when both sampled pixels are near the RGB colour |rgb| (JPEG
  // frames are close to, not equal to, the page's colour).
  bool Shows(uint32_t rgb) const {
    const int want[3] = {static_cast<int>(rgb & 0xFF),
                         static_cast<int>((rgb >> 8) & 0xFF),
                         static_cast<int>((rgb >> 16) & 0xFF)};
    for (int i = 0; i < 3; ++i) {
      if (std::abs(centre_bgra[i] - want[i]) > 8 ||
          std::abs(corner_bgra[i] - want[i]) > 8) {
        return false;
      }
    }
    return centre_bgra[3] == 255;
  }

  CefRect view_rect{0, 0, 400, 300};
  float scale = 1.0f;
  std::vector<std::string> events;
  CefRefPtr<CefBrowser> browser;
  bool closed = false;
  int loads_done = 0;
  std::string title;
  int paints = 0;
  std::vector<std::chrono::steady_clock::time_point> paint_times;
  int paint_width = 0;
  int paint_height = 0;
  bool dirty_ok = false;
  int centre_bgra[4] = {};
  int corner_bgra[4] = {};

  IMPLEMENT_REFCOUNTING(Client);
};

class ChromiumBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cef_internal::SetLaunchRendererHost(false);
    cef_internal::SetBackendFactory([this] {
      auto backend = std::make_unique<ChromiumBackend>();
      backend_ = backend.get();
      return backend;
    });
    CefSettings settings;
    settings.windowless_rendering_enabled = 1;
    settings.cache_path = cache_path_;
    static char arg0[] = "quillon";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(
        CefInitialize(CefMainArgs(1, argv), settings, nullptr, nullptr));
    ASSERT_TRUE(backend_);
    chromium_pid_ = backend_->chromium_pid();
    ASSERT_GT(chromium_pid_, 0);
  }

  void TearDown() override {
    if (client_ && client_->browser) {
      client_->browser->GetHost()->CloseBrowser(true);
      EXPECT_TRUE(PumpUntil([&] { return client_->closed; }));
      client_->browser = nullptr;
    }
    CefShutdown();
    cef_internal::SetBackendFactory(nullptr);
    // Chromium and every process of its group are gone (and reaped).
    EXPECT_EQ(-1, kill(chromium_pid_, 0));
    EXPECT_EQ(-1, kill(-chromium_pid_, 0));
  }

  void Open(const std::string& url,
            const CefBrowserSettings& settings = CefBrowserSettings(),
            float scale = 1.0f) {
    client_ = new Client;
    client_->scale = scale;
    CefWindowInfo info;
    info.SetAsWindowless(nullptr);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client_.get(), url,
                                              settings, nullptr));
    ASSERT_TRUE(PumpUntil([&] { return client_->loads_done > 0; }));
  }

  // CefSettings.cache_path; empty: a temporary profile.
  std::string cache_path_;
  ChromiumBackend* backend_ = nullptr;
  pid_t chromium_pid_ = 0;
  CefRefPtr<Client> client_;
};

TEST_F(ChromiumBackendTest, LoadsPaintsAndRunsScripts) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  const std::string url = server.Url("/color/3366cc");
  Open(url);
  const std::vector<std::string> expected = {
      "OnAfterCreated",     "OnLoadingStateChange 1",
      "OnLoadStart main",   "OnAddressChange " + url,
      "OnLoadEnd main 200", "OnLoadingStateChange 0",
  };
  EXPECT_EQ(expected, client_->events);
  EXPECT_TRUE(PumpUntil([&] { return client_->title == "color 3366cc"; }))
      << client_->title;

  // Frames of the view's size in the page's colour.
  EXPECT_TRUE(PumpUntil([&] { return client_->Shows(0x3366cc); }))
      << client_->centre_bgra[2] << "," << client_->centre_bgra[1] << ","
      << client_->centre_bgra[0];
  EXPECT_EQ(400, client_->paint_width);
  EXPECT_EQ(300, client_->paint_height);
  EXPECT_TRUE(client_->dirty_ok);

  // A script changes what the next frames show.
  const int paints = client_->paints;
  client_->browser->GetMainFrame()->ExecuteJavaScript(
      "document.body.style.background = '#20c040';", "", 0);
  EXPECT_TRUE(PumpUntil([&] { return client_->Shows(0x20c040); }));
  EXPECT_GT(client_->paints, paints);
  EXPECT_EQ(400, client_->paint_width);
  EXPECT_TRUE(client_->dirty_ok);

  // A repaint on demand comes from the kept frame.
  const int before = client_->paints;
  client_->browser->GetHost()->Invalidate(PET_VIEW);
  EXPECT_TRUE(PumpUntil([&] { return client_->paints > before; }));
  EXPECT_TRUE(client_->Shows(0x20c040));

  // A new size gives frames of the new size.
  client_->view_rect = CefRect(0, 0, 300, 200);
  client_->browser->GetHost()->WasResized();
  EXPECT_TRUE(PumpUntil([&] {
    return client_->paint_width == 300 && client_->paint_height == 200;
  })) << client_->paint_width
      << "x" << client_->paint_height;
  EXPECT_TRUE(client_->Shows(0x20c040));
  EXPECT_TRUE(client_->dirty_ok);

  for (const std::string& event : client_->events)
    EXPECT_EQ(std::string::npos, event.find("!off-ui")) << event;
}

// The engine's cache path is Chromium's profile, and it stays.
class ChromiumBackendProfileTest : public ChromiumBackendTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillon-cb-profile-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    cache_path_ = pattern;
    ChromiumBackendTest::SetUp();
  }
  void TearDown() override {
    ChromiumBackendTest::TearDown();
    struct stat info;
    EXPECT_EQ(0, stat((cache_path_ + "/Local State").c_str(), &info));
    std::filesystem::remove_all(cache_path_);
  }
};

TEST_F(ChromiumBackendProfileTest, NavigatesAndMovesInHistory) {
  EXPECT_EQ(cache_path_, backend_->profile_dir());
  TestServer server;
  ASSERT_TRUE(server.Start());
  const std::string first = server.Url("/color/102030");
  const std::string second = server.Url("/status/404");
  Open(first);
  client_->events.clear();

  client_->browser->GetMainFrame()->LoadURL(second);
  ASSERT_TRUE(PumpUntil([&] { return client_->loads_done == 2; }));
  std::vector<std::string> expected = {
      "OnLoadingStateChange 1",      "OnLoadStart main",
      "OnAddressChange " + second,   "OnLoadEnd main 404",
      "OnLoadingStateChange 0 back",
  };
  EXPECT_EQ(expected, client_->events);
  EXPECT_TRUE(client_->browser->CanGoBack());
  client_->events.clear();

  client_->browser->GoBack();
  ASSERT_TRUE(PumpUntil([&] { return client_->loads_done == 3; }));
  ASSERT_GE(client_->events.size(), 3u)
      << ::testing::PrintToString(client_->events);
  EXPECT_EQ("OnAddressChange " + first, client_->events[2]);
  EXPECT_EQ("OnLoadingStateChange 0 forward", client_->events.back());
  EXPECT_TRUE(client_->browser->CanGoForward());
  EXPECT_TRUE(PumpUntil([&] { return client_->Shows(0x102030); }));
}

TEST_F(ChromiumBackendTest, RefusedConnectionIsALoadError) {
  const int port = RefusingPort();
  ASSERT_GT(port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  Open(url);
  const std::vector<std::string> expected = {
      "OnAfterCreated",
      "OnLoadingStateChange 1",
      "OnLoadError main -102 " + url,
      "OnLoadingStateChange 0",
  };
  EXPECT_EQ(expected, client_->events);
}

// A folder with the file |name| holding |content|, removed when it goes.
class PageFolder {
 public:
  PageFolder(const std::string& name, const std::string& content) {
    char pattern[] = "/tmp/quillon-cb-pages-XXXXXX";
    if (mkdtemp(pattern))
      path_ = pattern;
    if (FILE* out = fopen((path_ + "/" + name).c_str(), "w")) {
      fputs(content.c_str(), out);
      fclose(out);
    }
  }
  ~PageFolder() {
    if (!path_.empty())
      std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class TextVisitor : public CefStringVisitor {
 public:
  explicit TextVisitor(std::string* out, bool* done) : out_(out), done_(done) {}
  void Visit(const CefString& string) override {
    *out_ = string.ToString();
    *done_ = true;
  }

 private:
  std::string* out_;
  bool* done_;
  IMPLEMENT_REFCOUNTING(TextVisitor);
};

// A page that counts what reaches it and shows the counts as its text:
// "click=1 dblclick=0 ... value=Hi scroll=yes".
const char kInputPage[] = R"(<!doctype html>
<html><head><title>input</title><style>
body { margin: 0 }
#b { position: absolute; left: 10px; top: 10px; width: 100px; height: 40px }
#t { position: absolute; left: 10px; top: 80px; width: 200px; height: 30px }
#s { position: absolute; left: 0; top: 150px; width: 300px; height: 100px;
     overflow: scroll }
#out { position: absolute; left: 0; top: 260px }
</style></head><body>
<button id=b></button><input id=t>
<div id=s><div style="height: 3000px"></div></div>
<pre id=out></pre>
<script>
const n = {mousedown: 0, mouseup: 0, click: 0, dblclick: 0, mousemove: 0,
           left: 0, wheel: 0, keydown: 0, keyup: 0, enter: 0, shift: 0,
           button: 0};
function show() {
  let text = '';
  for (const k in n) text += k + '=' + n[k] + ' ';
  text += 'value=' + document.getElementById('t').value + ' ';
  text += 'scroll=' + (document.getElementById('s').scrollTop > 0 ? 'yes' : 'no');
  document.getElementById('out').textContent = text;
}
for (const k of ['mousedown', 'mouseup', 'click', 'dblclick', 'mousemove',
                 'wheel', 'keyup'])
  document.addEventListener(k, () => { n[k]++; show(); }, true);
document.addEventListener('keydown', e => {
  n.keydown++;
  if (e.key === 'Enter' && e.keyCode === 13) n.enter++;
  if (e.shiftKey) n.shift++;
  show();
}, true);
document.addEventListener('mouseout', e => {
  if (!e.relatedTarget) { n.left++; show(); }
}, true);
document.getElementById('b').addEventListener('click', () => {
  n.button++;
  show();
});
document.getElementById('t').addEventListener('input', show);
document.getElementById('s').addEventListener('scroll', show);
show();
</script></body></html>)";

class ChromiumInputTest : public ChromiumBackendTest {
 protected:
  std::string PageText() {
    std::string text;
    bool done = false;
    client_->browser->GetMainFrame()->GetText(new TextVisitor(&text, &done));
    EXPECT_TRUE(PumpUntil([&] { return done; }));
    return text;
  }
  // Waits until the page's text holds every one of |parts|.
  bool PageShows(const std::vector<std::string>& parts) {
    std::string text;
    bool shown = PumpUntil([&] {
      text = PageText();
      for (const std::string& part : parts) {
        if (text.find(part) == std::string::npos)
          return false;
      }
      return true;
    });
    if (!shown)
      ADD_FAILURE() << "page text: " << text;
    return shown;
  }
  static CefMouseEvent At(int x, int y, uint32_t modifiers = 0) {
    CefMouseEvent event;
    event.x = x;
    event.y = y;
    event.modifiers = modifiers;
    return event;
  }
  void Click(int x, int y, int count) {
    CefRefPtr<CefBrowserHost> host = client_->browser->GetHost();
    host->SendMouseClickEvent(At(x, y, EVENTFLAG_LEFT_MOUSE_BUTTON), MBT_LEFT,
                              false, count);
    host->SendMouseClickEvent(At(x, y), MBT_LEFT, true, count);
  }
  // A key as the program sends it: raw key down, the character (when it
  // has one), key up.
  void Key(int windows_key_code, char16_t character, uint32_t modifiers = 0) {
    CefRefPtr<CefBrowserHost> host = client_->browser->GetHost();
    CefKeyEvent event;
    event.modifiers = modifiers;
    event.type = KEYEVENT_RAWKEYDOWN;
    event.windows_key_code = windows_key_code;
    host->SendKeyEvent(event);
    if (character) {
      event.type = KEYEVENT_CHAR;
      event.windows_key_code = character;
      event.character = character;
      event.unmodified_character = character;
      host->SendKeyEvent(event);
    }
    event.type = KEYEVENT_KEYUP;
    event.windows_key_code = windows_key_code;
    event.character = 0;
    event.unmodified_character = 0;
    host->SendKeyEvent(event);
  }
  void Char(char16_t character) {
    CefKeyEvent event;
    event.type = KEYEVENT_CHAR;
    event.windows_key_code = character;
    event.character = character;
    event.unmodified_character = character;
    client_->browser->GetHost()->SendKeyEvent(event);
  }
};

TEST_F(ChromiumInputTest, MouseKeysWheelAndCaptureReachThePage) {
  PageFolder pages("input.html", kInputPage);
  TestServer server;
  ASSERT_TRUE(server.Start({"--root", pages.path()}));
  Open(server.Url("/input.html"));
  ASSERT_TRUE(PageShows({"click=0", "value= "}));
  CefRefPtr<CefBrowserHost> host = client_->browser->GetHost();
  host->SendFocusEvent(true);

  // A click, then a double click, on the button.
  Click(60, 30, 1);
  ASSERT_TRUE(PageShows({"mousedown=1 ", "mouseup=1 ", "click=1 ",
                         "dblclick=0 "}));
  Click(60, 30, 1);
  Click(60, 30, 2);
  ASSERT_TRUE(PageShows({"mousedown=3 ", "click=3 ", "dblclick=1 ",
                         "button=3 "}));

  // Typing into the text field: shifted and plain letters, a character
  // outside the BMP sent as two halves, Backspace, Enter.
  Click(60, 95, 1);
  Key('H', u'H', EVENTFLAG_SHIFT_DOWN);
  Key('I', u'i');
  Char(0xD83D);
  Char(0xDE00);
  ASSERT_TRUE(PageShows({"value=Hi\xF0\x9F\x98\x80 "}));
  Key(0x08, 0);  // VK_BACK: the whole character goes
  Key(0x0D, u'\r');
  ASSERT_TRUE(PageShows({"value=Hi ", "enter=1 ", "shift=1 "}));
  // A second half with no first half types nothing.
  Char(0xDE00);
  Key('X', u'x');
  ASSERT_TRUE(PageShows({"value=Hix "}));

  // The wheel (up is positive for the program) scrolls the box down.
  host->SendMouseWheelEvent(At(150, 200), 0, -120);
  ASSERT_TRUE(PageShows({"wheel=1 ", "scroll=yes"}));

  // A move, then the mouse leaves the view. (Moves sent faster than the
  // page takes them are merged, as a browser merges them.)
  host->SendMouseMoveEvent(At(200, 20), false);
  EXPECT_TRUE(PumpUntil(
      [&] { return PageText().find("mousemove=0 ") == std::string::npos; }));
  host->SendMouseMoveEvent(At(210, 22), true);
  ASSERT_TRUE(PageShows({"left=1 "}));

  // A press on the button, then the capture is lost: the page sees the
  // mouse button let go (outside the view), and the button is not
  // clicked.
  host->SendMouseClickEvent(At(60, 30, EVENTFLAG_LEFT_MOUSE_BUTTON), MBT_LEFT,
                            false, 1);
  host->SendCaptureLostEvent();
  ASSERT_TRUE(PageShows({"mousedown=5 ", "mouseup=5 "}));
  EXPECT_TRUE(PageShows({"button=3 "}));

  // A window gives up the capture just before it passes on the release
  // (ReleaseCapture comes first): that is an ordinary click of the button.
  host->SendMouseClickEvent(At(60, 30, EVENTFLAG_LEFT_MOUSE_BUTTON), MBT_LEFT,
                            false, 1);
  host->SendCaptureLostEvent();
  host->SendMouseClickEvent(At(60, 30), MBT_LEFT, true, 1);
  EXPECT_TRUE(PageShows({"mousedown=6 ", "mouseup=6 ", "button=4 "}));
}

// Frames are no more frequent than the browser's frame rate. Each frame is
// acknowledged one interval after the one before it, and Chromium sends
// only a few frames ahead of the acknowledgements, so N paints of a page
// that animates all the time span at least N - 4 intervals. Unpaced,
// Chromium paints that page 30 to 60 times a second. Only a lower bound: a
// slow machine paints less often, never more.
TEST_F(ChromiumBackendTest, PaintsArePacedToTheFrameRate) {
  PageFolder pages("spin.html", R"(<!doctype html>
<html><head><title>spin</title><style>
html, body { margin: 0; height: 100% }
@keyframes shift { from { background: #000 } to { background: #fff } }
body { animation: shift 0.5s linear infinite alternate }
</style></head><body></body></html>)");
  TestServer server;
  ASSERT_TRUE(server.Start({"--root", pages.path()}));
  CefBrowserSettings settings;
  settings.windowless_frame_rate = 5;
  Open(server.Url("/spin.html"), settings);
  client_->paint_times.clear();
  ASSERT_TRUE(PumpUntil([&] { return client_->paint_times.size() >= 11; }));
  const auto span = client_->paint_times[10] - client_->paint_times[0];
  EXPECT_GE(span, std::chrono::milliseconds(7 * 200 - 50))
      << std::chrono::duration_cast<std::chrono::milliseconds>(span).count();

  // A slower rate set later applies: 2 frames a second.
  client_->browser->GetHost()->SetWindowlessFrameRate(2);
  ASSERT_TRUE(PumpUntil([&] { return client_->paints > 0; }));
  client_->paint_times.clear();
  ASSERT_TRUE(PumpUntil([&] { return client_->paint_times.size() >= 8; }));
  const auto slow_span = client_->paint_times[7] - client_->paint_times[0];
  EXPECT_GE(slow_span, std::chrono::milliseconds(4 * 500 - 50))
      << std::chrono::duration_cast<std::chrono::milliseconds>(slow_span)
             .count();
}

// A view of device scale 2 gets frames of its device size; a new scale
// from the screen info applies; a title set by a script after the load is
// reported.
TEST_F(ChromiumBackendTest, DeviceScaleScreenInfoAndLateTitles) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  Open(server.Url("/color/c03030"), CefBrowserSettings(), 2.0f);
  EXPECT_TRUE(PumpUntil([&] {
    return client_->paint_width == 800 && client_->paint_height == 600 &&
           client_->Shows(0xc03030);
  })) << client_->paint_width
      << "x" << client_->paint_height;
  EXPECT_TRUE(client_->dirty_ok);

  client_->scale = 1.0f;
  client_->browser->GetHost()->NotifyScreenInfoChanged();
  EXPECT_TRUE(PumpUntil([&] {
    return client_->paint_width == 400 && client_->paint_height == 300 &&
           client_->Shows(0xc03030);
  })) << client_->paint_width
      << "x" << client_->paint_height;

  ASSERT_TRUE(PumpUntil([&] { return client_->title == "color c03030"; }));
  client_->browser->GetMainFrame()->ExecuteJavaScript(
      "document.title = 'set later';", "", 0);
  EXPECT_TRUE(PumpUntil([&] { return client_->title == "set later"; }))
      << client_->title;
  // A title element added by the page counts too.
  client_->browser->GetMainFrame()->ExecuteJavaScript(
      "setTimeout(() => { document.querySelector('title').remove();"
      "  const t = document.createElement('title');"
      "  t.textContent = 'from an element';"
      "  document.head.appendChild(t); }, 50);",
      "", 0);
  EXPECT_TRUE(PumpUntil([&] { return client_->title == "from an element"; }))
      << client_->title;
}

// Chromium killed, then Chromium frozen: each time the renderer is
// reported gone, a fresh Chromium takes over (the old one leaves no
// process), the view gets the page it showed back by itself, and the
// program's reload or new URL shows its page, also one asked for while
// Chromium was still being started again.
TEST_F(ChromiumBackendTest, ChromiumDyingOrHangingIsARendererEnd) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  Open(server.Url("/color/2050a0"));
  ASSERT_TRUE(PumpUntil([&] { return client_->Shows(0x2050a0); }));

  struct Case {
    const char* what;
    int signal;
    bool reload;  // else a new URL
    bool at_once;  // the command comes right after the blow
    uint32_t colour;
  };
  const Case cases[] = {
      {"killed", SIGKILL, true, false, 0x2050a0},
      {"frozen", SIGSTOP, false, false, 0x30c060},
      {"killed, a new URL at once", SIGKILL, false, true, 0xc08010},
  };
  int terminated = 0;
  uint32_t shown = 0x2050a0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t old_pid = backend_->chromium_pid();
    ASSERT_GT(old_pid, 0);
    // A paint of another colour first, so the new page's frames show.
    client_->browser->GetMainFrame()->ExecuteJavaScript(
        "document.body.style.background = '#ffffff';", "", 0);
    ASSERT_TRUE(PumpUntil([&] { return client_->Shows(0xffffff); }));
    const int loads = client_->loads_done;
    ASSERT_EQ(0, kill(old_pid, c.signal));
    auto command = [&] {
      client_->events.clear();
      if (c.reload) {
        client_->browser->Reload();
      } else {
        char colour[8];
        snprintf(colour, sizeof(colour), "%06x", c.colour);
        client_->browser->GetMainFrame()->LoadURL(
            server.Url(std::string("/color/") + colour));
      }
    };
    if (c.at_once)
      command();
    ASSERT_TRUE(PumpUntil([&] { return client_->terminated > terminated; }));
    terminated = client_->terminated;
    EXPECT_EQ("OnRenderProcessTerminated " +
                  std::to_string(TS_PROCESS_CRASHED),
              client_->events.back());
    EXPECT_TRUE(PumpUntil([&] {
      return backend_->chromium_pid() > 0 &&
             backend_->chromium_pid() != old_pid;
    }));
    // The old Chromium and its whole group are gone.
    EXPECT_EQ(-1, kill(old_pid, 0));
    EXPECT_EQ(-1, kill(-old_pid, 0));

    if (!c.at_once) {
      // The page shown comes back without a word from the program.
      EXPECT_TRUE(PumpUntil([&] { return client_->Shows(shown); }));
      ASSERT_TRUE(PumpUntil([&] { return client_->loads_done > loads; }));
      command();
    }
    const int before_command = c.at_once ? loads : client_->loads_done;
    ASSERT_TRUE(PumpUntil([&] { return client_->loads_done > before_command; }));
    EXPECT_NE(client_->events.end(),
              std::find(client_->events.begin(), client_->events.end(),
                        "OnLoadEnd main 200"))
        << ::testing::PrintToString(client_->events);
    EXPECT_TRUE(PumpUntil([&] { return client_->Shows(c.colour); }));
    shown = c.colour;
    // No second OnAfterCreated for the same browser.
    EXPECT_EQ(client_->events.end(),
              std::find(client_->events.begin(), client_->events.end(),
                        "OnAfterCreated"));
  }
  EXPECT_EQ(3, client_->terminated);
}

// The page targets Chromium has now (its own blank one included).
int PageTargets(ChromiumBackend* backend) {
  int count = -1;
  backend->page_bridge()->SendForTest(
      0, "Target.getTargets", nlohmann::json::object(),
      [&count](const cef_internal::DevToolsResult& result) {
        int pages = 0;
        auto infos = result.result.find("targetInfos");
        if (infos != result.result.end() && infos->is_array()) {
          for (const auto& info : *infos) {
            auto type = info.find("type");
            if (type != info.end() && *type == "page")
              ++pages;
          }
        }
        count = pages;
      });
  EXPECT_TRUE(PumpUntil([&] { return count >= 0; }));
  return count;
}

// A page stuck in a script for ever would keep a same-site navigation
// waiting for its renderer to commit it, for ever. The view gets a new page
// in its place that loads the asked URL: a new URL and a reload both show,
// the program hears of no renderer end and of no second browser, and the
// stuck page is closed.
TEST_F(ChromiumBackendTest, HungPageMakesWayForTheAskedOne) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  Open(server.Url("/color/c02020"));
  ASSERT_TRUE(PumpUntil([&] { return client_->Shows(0xc02020); }));
  const int pages = PageTargets(backend_);
  struct Case {
    const char* what;
    const char* url;  // null: a reload
    uint32_t colour;
  } cases[] = {
      {"new URL of the same site", "/color/30c060", 0x30c060},
      // The page shown now is the one above.
      {"reload", nullptr, 0x30c060},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CefRefPtr<CefFrame> frame = client_->browser->GetMainFrame();
    frame->ExecuteJavaScript("document.body.style.background = '#ffffff';",
                             "", 0);
    ASSERT_TRUE(PumpUntil([&] { return client_->Shows(0xffffff); }));
    frame->ExecuteJavaScript("for (;;) {}", "", 0);
    client_->events.clear();
    if (c.url)
      frame->LoadURL(server.Url(c.url));
    else
      client_->browser->Reload();
    EXPECT_TRUE(PumpUntil([&] { return client_->Shows(c.colour); }));
    EXPECT_TRUE(PumpUntil([&] {
      return std::find(client_->events.begin(), client_->events.end(),
                       "OnLoadEnd main 200") != client_->events.end();
    })) << ::testing::PrintToString(client_->events);
    EXPECT_EQ(client_->events.end(),
              std::find(client_->events.begin(), client_->events.end(),
                        "OnAfterCreated"));
    EXPECT_TRUE(PumpUntil([&] { return PageTargets(backend_) == pages; }));
  }
  EXPECT_EQ(0, client_->terminated);
  // The new page is as alive as the old one was: scripts run in it.
  client_->browser->GetMainFrame()->ExecuteJavaScript(
      "document.body.style.background = '#2050a0';", "", 0);
  EXPECT_TRUE(PumpUntil([&] { return client_->Shows(0x2050a0); }));
}

// Focus follows the program's focus calls, whichever view headless
// Chromium made active last.
TEST_F(ChromiumInputTest, FocusFollowsTheProgram) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  Open(server.Url("/color/203040"));
  auto has_focus = [](CefRefPtr<Client> client, bool want) {
    return PumpUntil([&] {
      client->browser->GetMainFrame()->ExecuteJavaScript(
          "document.title = 'focus ' + document.hasFocus();", "", 0);
      win32::testing::PumpFor(std::chrono::milliseconds(20));
      return client->title == (want ? "focus true" : "focus false");
    });
  };
  client_->browser->GetHost()->SendFocusEvent(true);
  EXPECT_TRUE(has_focus(client_, true));

  // A second view, made later, is Chromium's active page; the first keeps
  // the focus the program gave it.
  CefRefPtr<Client> second = new Client;
  CefWindowInfo info;
  info.SetAsWindowless(nullptr);
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, second.get(),
                                            server.Url("/color/405060"),
                                            CefBrowserSettings(), nullptr));
  ASSERT_TRUE(PumpUntil([&] { return second->loads_done > 0; }));
  EXPECT_TRUE(has_focus(client_, true));

  // Taken away, it is blurred; the second view, given focus, has it.
  client_->browser->GetHost()->SendFocusEvent(false);
  second->browser->GetHost()->SendFocusEvent(true);
  EXPECT_TRUE(has_focus(client_, false)) << client_->title;
  EXPECT_TRUE(has_focus(second, true)) << second->title;
  // And back.
  client_->browser->GetHost()->SendFocusEvent(true);
  EXPECT_TRUE(has_focus(client_, true)) << client_->title;

  second->browser->GetHost()->CloseBrowser(true);
  EXPECT_TRUE(PumpUntil([&] { return second->closed; }));
  second->browser = nullptr;
}

class EntryLister : public CefNavigationEntryVisitor {
 public:
  bool Visit(CefRefPtr<CefNavigationEntry> entry,
             bool current,
             int index,
             int total) override {
    lines.push_back(entry->GetURL().ToString() + " " +
                    entry->GetTitle().ToString() + (current ? " *" : "") +
                    " " + std::to_string(index) + "/" + std::to_string(total));
    return true;
  }
  std::vector<std::string> lines;
  IMPLEMENT_REFCOUNTING(EntryLister);
};

// The session history as Chromium keeps it, without the blank page each
// view starts on, with the current entry marked.
TEST_F(ChromiumBackendTest, ListsTheSessionHistory) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  const std::string first = server.Url("/color/112233");
  const std::string second = server.Url("/color/445566");
  Open(first);
  client_->browser->GetMainFrame()->LoadURL(second);
  ASSERT_TRUE(PumpUntil([&] { return client_->loads_done == 2; }));
  client_->browser->GoBack();
  ASSERT_TRUE(PumpUntil([&] { return client_->loads_done == 3; }));

  CefRefPtr<EntryLister> all = new EntryLister;
  client_->browser->GetHost()->GetNavigationEntries(all, false);
  ASSERT_TRUE(PumpUntil([&] { return all->lines.size() == 2; }));
  const std::vector<std::string> expected = {
      first + " color 112233 * 0/2",
      second + " color 445566 1/2",
  };
  EXPECT_EQ(expected, all->lines);
}

// Frames that a script makes start with an about:blank document, which
// Chromium sends requests for as its parent's. Their bridges announce
// themselves all the same, none taken for the parent document's (nor
// refused as its announce twice).
TEST_F(ChromiumBackendTest, ScriptMadeFramesAnnounceThemselves) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  Open(server.Url("/color/3366cc"));
  ASSERT_TRUE(PumpUntil([&] { return client_->title == "color 3366cc"; }));
  cef_logging::ScopedLogCapture capture;
  const int prompts = backend_->page_bridge()->answered_prompts();
  constexpr int kFrames = 8;
  // From a task of the page's own; touching a frame's window gives its
  // document a script context, and so a bridge, at once.
  client_->browser->GetMainFrame()->ExecuteJavaScript(
      "setTimeout(function() {"
      "  for (var i = 0; i < " +
          std::to_string(kFrames) +
          "; i++) {"
          "    var f = document.createElement('iframe');"
          "    if (i % 2) f.src = 'about:blank';"
          "    document.body.appendChild(f);"
          "    f.contentWindow.n = i;"
          "  }"
          "  document.title = 'made';"
          "}, 0);",
      "", 0);
  ASSERT_TRUE(PumpUntil([&] { return client_->title == "made"; }));
  EXPECT_TRUE(PumpUntil([&] {
    return backend_->page_bridge()->answered_prompts() - prompts >= kFrames;
  })) << backend_->page_bridge()->answered_prompts() - prompts;
  EXPECT_EQ(std::string::npos, capture.text().find("bridge:"))
      << capture.text();
}

// The whole-Chromium hang check on a busy machine: wall time alone never
// condemns Chromium; our own checks must have run, and a Chromium that keeps
// using CPU gets far longer.
TEST(ChromiumPingTest, HangNeedsOurChecksAndAStillChromium) {
  struct Case {
    const char* what;
    int64_t waited_ms;
    int checks;
    bool chromium_ran;
    bool hung;
  };
  const Case cases[] = {
      {"answer not late yet", kPingAnswerMs - 1, kPingChecks + 4, false, false},
      {"late, still, our checks ran", kPingAnswerMs, kPingChecks, false, true},
      {"late and still, long ago", kPingBusyAnswerMs * 3, kPingChecks + 40,
       false, true},
      // We were starved: seconds passed but our checks did not run.
      {"late, we did not run", kPingAnswerMs * 5, kPingChecks - 1, false,
       false},
      {"late, we ran once", kPingAnswerMs * 2, 1, false, false},
      // Chromium works (slowly, under load).
      {"late, chromium busy", kPingAnswerMs * 3, kPingChecks * 3, true, false},
      {"chromium busy just short of the cap", kPingBusyAnswerMs - 1,
       kPingChecks * 40, true, false},
      // A Chromium spinning for ever answers nothing either.
      {"chromium busy past the cap", kPingBusyAnswerMs, kPingChecks * 40,
       true, true},
      {"busy past the cap, we did not run", kPingBusyAnswerMs * 2,
       kPingChecks - 1, true, false},
  };
  for (const Case& c : cases) {
    ChromiumPingWait wait;
    wait.waited_ms = c.waited_ms;
    wait.checks = c.checks;
    wait.chromium_ran = c.chromium_ran;
    EXPECT_EQ(c.hung, cef_internal::ChromiumPingIsHung(wait)) << c.what;
  }
}

}  // namespace
