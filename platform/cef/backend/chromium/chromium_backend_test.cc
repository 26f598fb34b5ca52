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
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cef_app.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "context.h"

namespace {

using cef_internal::ChromiumBackend;

// Runs the UI thread's messages until |cond| holds, or a safety limit passes
// (which fails the test: it is no measure of speed).
bool PumpUntil(const std::function<bool()>& cond) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The directory of this source file's tree root, found from __FILE__.
std::string TestServerPath() {
  std::string file = __FILE__;
  size_t at = file.rfind("/platform/cef/");
  if (at == std::string::npos)
    return std::string();
  return file.substr(0, at) + "/tests/e2e/test_server.py";
}

// test_server.py as a child; it ends when its standard input closes.
class TestServer {
 public:
  bool Start() {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0)
      return false;
    const std::string script = TestServerPath();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execlp("python3", "python3", script.c_str(), nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    // The first line is "port N".
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
      line += c;
    close(out[0]);
    if (line.rfind("port ", 0) != 0)
      return false;
    port_ = atoi(line.c_str() + 5);
    return port_ > 0;
  }
  ~TestServer() {
    if (stdin_ >= 0)
      close(stdin_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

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
               public CefRenderHandler {
 public:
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
                   ErrorCode code,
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

  void Open(const std::string& url) {
    client_ = new Client;
    CefWindowInfo info;
    info.SetAsWindowless(nullptr);
    ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client_.get(), url,
                                              CefBrowserSettings(), nullptr));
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

}  // namespace
