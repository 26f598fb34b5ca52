// Browsers on the fake back end: the handler calls a program sees, in order
// and on the right thread, from creation to close.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backend/fake/fake_backend.h"
#include "backend/fake/use_fake_backend.h"
#include "cef_app.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_menu_model.h"
#include "cef_navigation_entry.h"
#include "cef_string_visitor.h"
#include "cef_task.h"
#include "context.h"
#include "win32/pump_until.h"
#include "wrapper/cef_stream_resource_handler.h"

namespace {

using cef_internal::FakeBackend;
using cef_internal::FakePage;

using win32::testing::PumpUntil;

// Runs the UI thread until nothing is left to do right now.
void PumpIdle() {
  // The flag is set only by a task delayed 30 ms, so PumpUntil keeps running the UI queue, and
  // with it any work already posted ahead of that task, until the task fires.
  bool idle = false;
  CefPostDelayedTask(TID_UI, CefCreateClosureTask([&] { idle = true; }), 30);
  PumpUntil([&] { return idle; });
}

// A client that records every handler call as a line of text. A call made
// off the UI thread is marked "!off-ui".
class RecordingClient : public CefClient,
                        public CefLifeSpanHandler,
                        public CefLoadHandler,
                        public CefDisplayHandler,
                        public CefRenderHandler,
                        public CefRequestHandler,
                        public CefJSDialogHandler {
 public:
  // Every getter returns this, so one object receives all six handler kinds and their calls land
  // in the same events vector, in the order they happened.
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }

  // Tests compare whole event vectors, so a call made off the UI thread shows up as a mismatched
  // line instead of going unnoticed.
  void Log(const std::string& line) {
    events.push_back(CefCurrentlyOn(TID_UI) ? line : line + " !off-ui");
  }
  // A null frame gives "null" and the main frame gives "main". Any other frame gives "sub:" plus
  // its name, so a frame named "child" becomes "sub:child".
  std::string FrameName(CefRefPtr<CefFrame> frame) {
    if (!frame)
      return "null";
    return frame->IsMain() ? "main" : "sub:" + frame->GetName().ToString();
  }

  // CefLifeSpanHandler
  bool OnBeforePopup(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      const CefString& target_url,
      const CefString& target_frame_name,
      CefLifeSpanHandler::WindowOpenDisposition target_disposition,
      bool user_gesture,
      const CefPopupFeatures& popupFeatures,
      CefWindowInfo& windowInfo,
      CefRefPtr<CefClient>& client,
      CefBrowserSettings& settings,
      bool* no_javascript_access) override {
    // The " gesture" suffix appears only when user_gesture is set. Returning cancel_popups as true
    // cancels the popup, so then no OnAfterCreated follows.
    Log("OnBeforePopup " + target_url.ToString() + " " +
        target_frame_name.ToString() + (user_gesture ? " gesture" : ""));
    return cancel_popups;
  }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    // Popups inherit this client, so they are appended here too. Open and the popup test detect a
    // new browser by this vector growing, and the stored references keep each browser object
    // alive.
    Log("OnAfterCreated" + std::string(browser->IsPopup() ? " popup" : ""));
    browsers.push_back(browser);
  }
  bool DoClose(CefRefPtr<CefBrowser> browser) override {
    // Returning false lets the close go ahead, so OnBeforeClose is expected next in every close
    // sequence.
    Log("DoClose");
    return false;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    // Close() and several tests wait on this counter growing, which happens once per browser that
    // finishes closing.
    Log("OnBeforeClose");
    closed++;
  }

  // CefLoadHandler
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser,
                            bool isLoading,
                            bool canGoBack,
                            bool canGoForward) override {
    // Produces lines such as "OnLoadingStateChange 1 back". loads_done counts each switch to not
    // loading, including loads that end in an error. That makes it the signal the waits use for a
    // finished load.
    Log(std::string("OnLoadingStateChange ") + (isLoading ? "1" : "0") +
        (canGoBack ? " back" : "") + (canGoForward ? " forward" : ""));
    if (!isLoading)
      loads_done++;
  }
  void OnLoadStart(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame) override {
    Log("OnLoadStart " + FrameName(frame));
  }
  void OnLoadEnd(CefRefPtr<CefBrowser> browser,
                 CefRefPtr<CefFrame> frame,
                 int httpStatusCode) override {
    // With close_on_load_end set, the main frame's load end asks for a non-forced close from
    // inside this callback. Sub-frame load ends do not trigger it.
    Log("OnLoadEnd " + FrameName(frame) + " " + std::to_string(httpStatusCode));
    if (close_on_load_end && frame->IsMain())
      browser->GetHost()->CloseBrowser(false);
  }
  void OnLoadError(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame,
                   CefLoadHandler::ErrorCode errorCode,
                   const CefString& errorText,
                   const CefString& failedUrl) override {
    Log("OnLoadError " + FrameName(frame) + " " + std::to_string(errorCode) +
        " " + errorText.ToString() + " " + failedUrl.ToString());
  }

  // CefDisplayHandler
  void OnAddressChange(CefRefPtr<CefBrowser> browser,
                       CefRefPtr<CefFrame> frame,
                       const CefString& url) override {
    Log("OnAddressChange " + FrameName(frame) + " " + url.ToString());
  }
  void OnTitleChange(CefRefPtr<CefBrowser> browser,
                     const CefString& title) override {
    Log("OnTitleChange " + title.ToString());
  }

  // CefRenderHandler
  bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override {
    // The painted size is this rectangle times the scale from GetScreenInfo. With 40x30 at scale
    // 2.0 the paint is reported as 80x60; at the default scale 1.0 it stays 40x30.
    rect = view_rect;
    return true;
  }
  bool GetScreenInfo(CefRefPtr<CefBrowser> browser,
                     CefScreenInfo& screen_info) override {
    screen_info.device_scale_factor = scale;
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser> browser,
               PaintElementType type,
               const RectList& dirtyRects,
               const void* buffer,
               int width,
               int height) override {
    Log("OnPaint " + std::to_string(width) + "x" + std::to_string(height));
    // The first four buffer bytes are rebuilt little-endian. A BGRA pixel stored as 30 20 10 FF
    // becomes 0x30 | 0x20<<8 | 0x10<<16 | 0xFF<<24 = 0xFF102030, the page colour set in SetUp.
    const uint8_t* px = static_cast<const uint8_t*>(buffer);
    last_pixel = px[0] | px[1] << 8 | px[2] << 16 | px[3] << 24;
    last_dirty = dirtyRects;
  }

  // CefRequestHandler
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                 TerminationStatus status) override {
    // The status is logged as its numeric value, which the crash test compares with
    // TS_PROCESS_CRASHED.
    Log("OnRenderProcessTerminated " + std::to_string(status));
  }

  // CefJSDialogHandler
  bool OnJSDialog(CefRefPtr<CefBrowser> browser,
                  const CefString& origin_url,
                  JSDialogType dialog_type,
                  const CefString& message_text,
                  const CefString& default_prompt_text,
                  CefRefPtr<CefJSDialogCallback> callback,
                  bool& suppress_message) override {
    // Every dialog is answered at once with success and the input "answer", and returning true
    // marks it handled. The back end then records the reply the dialog test searches for.
    Log("OnJSDialog " + std::to_string(dialog_type) + " " +
        message_text.ToString());
    callback->Continue(true, "answer");
    return true;
  }

  // These are the handler calls in arrival order. Tests clear this vector between phases so that
  // each expectation covers only one step.
  std::vector<std::string> events;
  // Holds every browser created for this client in creation order, popups included.
  std::vector<CefRefPtr<CefBrowser>> browsers;
  // closed and loads_done are plain counters read by the wait predicates on the UI thread.
  int closed = 0;
  int loads_done = 0;
  // When true, the browser closes itself once the main frame finishes loading.
  bool close_on_load_end = false;
  // Returned from OnBeforePopup, where true cancels the popup.
  bool cancel_popups = false;
  // The default 40x30 rectangle is why later paints at scale 1 read "OnPaint 40x30".
  CefRect view_rect{0, 0, 40, 30};
  float scale = 1.0f;
  // Hold the first pixel and the dirty rectangles of the most recent paint only.
  uint32_t last_pixel = 0;
  RectList last_dirty;

  IMPLEMENT_REFCOUNTING(RecordingClient);
};

class BrowserTest : public ::testing::Test {
 protected:
  // The order matters here. The fake back end and the no-renderer-host mode are chosen before
  // CefInitialize, and FakeBackend::Current is read only after initialisation. The pages
  // registered next are the only URLs that load; any other host, such as nowhere.test, fails with
  // a name-resolution error.
  void SetUp() override {
    cef_internal::SetLaunchRendererHost(false);
    cef_internal::UseFakeBackend();
    CefSettings settings;
    settings.windowless_rendering_enabled = 1;
    // Static storage keeps the writable argument strings valid after SetUp returns.
    static char arg0[] = "quillon";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(
        CefInitialize(CefMainArgs(1, argv), settings, app_, nullptr));
    fake_ = FakeBackend::Current();
    ASSERT_TRUE(fake_);
    FakePage page;
    page.text = "<title>Page A</title>hello world, hello";
    page.color = 0xFF102030;
    // The one sub-frame named "child" gives a.test two frames, which several tests count.
    page.subframes = {{"child", "http://a.test/child"}};
    fake_->SetPage("http://a.test/", page);
    FakePage child;
    child.text = "<title>Child</title>inner";
    fake_->SetPage("http://a.test/child", child);
    FakePage b;
    b.text = "<title>Page B</title>";
    // b.test answers 404, so its load end reports that status instead of 200.
    b.status = 404;
    fake_->SetPage("http://b.test/", b);
  }
  // Each test gets its own initialised context, so back-end records such as scripts and calls
  // start empty in every test.
  void TearDown() override { CefShutdown(); }

  // Creates a windowless browser of |client| and waits for its first load.
  CefRefPtr<CefBrowser> Open(CefRefPtr<RecordingClient> client,
                             const std::string& url) {
    // The browser count and the load count are taken before creation, so the wait can tell that
    // this call produced a new browser and a finished load. PumpIdle then lets trailing reports
    // such as OnPaint arrive. The result is null if no browser appeared, and callers check it with
    // ASSERT_TRUE.
    CefWindowInfo info;
    info.SetAsWindowless(nullptr);
    size_t before = client->browsers.size();
    int loads = client->loads_done;
    EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client.get(), url,
                                              CefBrowserSettings(), nullptr));
    // Asynchronous: nothing happened yet.
    EXPECT_EQ(before, client->browsers.size());
    EXPECT_TRUE(PumpUntil([&] {
      return client->browsers.size() > before && client->loads_done > loads;
    }));
    PumpIdle();
    return client->browsers.size() > before ? client->browsers.back() : nullptr;
  }

  // Asks for a non-forced close and pumps until OnBeforeClose has raised the closed count.
  void Close(CefRefPtr<RecordingClient> client, CefRefPtr<CefBrowser> b) {
    int closed = client->closed;
    b->GetHost()->CloseBrowser(false);
    EXPECT_TRUE(PumpUntil([&] { return client->closed > closed; }));
  }

  // The back end created by CefInitialize in SetUp, used to register pages and read what reached
  // it.
  FakeBackend* fake_ = nullptr;
  // The application object CefInitialize gets (set by a derived fixture).
  CefRefPtr<CefApp> app_;
};

TEST_F(BrowserTest, WholeLifeInOrderOnTheUiThread) {
  CefRefPtr<RecordingClient> client = new RecordingClient;
  client->view_rect = CefRect(0, 0, 40, 30);
  client->scale = 2.0f;
  // At view 40x30 and scale 2.0 the paint and its single dirty rectangle are expected to be 80x60.
  CefRefPtr<CefBrowser> browser = Open(client, "http://a.test/");
  ASSERT_TRUE(browser);
  Close(client, browser);
  // The child frame's load starts and ends inside the main frame's load. Painting comes only after
  // loading stops, and the close calls come last.
  const std::vector<std::string> expected = {
      "OnAfterCreated",
      "OnLoadingStateChange 1",
      "OnLoadStart main",
      "OnAddressChange main http://a.test/",
      "OnTitleChange Page A",
      "OnLoadStart sub:child",
      "OnAddressChange sub:child http://a.test/child",
      "OnLoadEnd sub:child 200",
      "OnLoadEnd main 200",
      "OnLoadingStateChange 0",
      // The view rectangle times the device scale factor.
      "OnPaint 80x60",
      "DoClose",
      "OnBeforeClose",
  };
  EXPECT_EQ(expected, client->events);
  // BGRA of 0xFF102030.
  EXPECT_EQ(0xFF102030u, client->last_pixel);
  // There is exactly one dirty rectangle, and it covers the whole scaled buffer.
  ASSERT_EQ(1u, client->last_dirty.size());
  EXPECT_EQ(CefRect(0, 0, 80, 60), client->last_dirty[0]);
}

TEST_F(BrowserTest, FramesNavigationAndScripts) {
  CefRefPtr<RecordingClient> client = new RecordingClient;
  CefRefPtr<CefBrowser> browser = Open(client, "http://a.test/");
  ASSERT_TRUE(browser);
  // Identifiers start at 1, so any valid browser has one of at least that.
  EXPECT_GE(browser->GetIdentifier(), 1);
  EXPECT_FALSE(browser->IsPopup());
  EXPECT_TRUE(browser->HasDocument());
  EXPECT_FALSE(browser->IsLoading());
  EXPECT_FALSE(browser->CanGoBack());
  // The main frame plus the "child" sub-frame from SetUp make two frames.
  ASSERT_EQ(2u, browser->GetFrameCount());

  CefRefPtr<CefFrame> main = browser->GetMainFrame();
  CefRefPtr<CefFrame> child = browser->GetFrame("child");
  ASSERT_TRUE(main && child);
  EXPECT_TRUE(main->IsMain());
  EXPECT_FALSE(child->IsMain());
  EXPECT_TRUE(main->IsValid());
  EXPECT_EQ("http://a.test/", main->GetURL().ToString());
  EXPECT_EQ("http://a.test/child", child->GetURL().ToString());
  EXPECT_EQ("child", child->GetName().ToString());
  EXPECT_EQ(nullptr, main->GetParent().get());
  ASSERT_TRUE(child->GetParent());
  EXPECT_EQ(main->GetIdentifier(), child->GetParent()->GetIdentifier());
  EXPECT_NE(main->GetIdentifier(), child->GetIdentifier());
  EXPECT_TRUE(browser->IsSame(child->GetBrowser()));
  EXPECT_EQ(child->GetIdentifier(),
            browser->GetFrame(child->GetIdentifier())->GetIdentifier());
  // An empty name selects the main frame.
  EXPECT_EQ(main->GetIdentifier(), browser->GetFrame("")->GetIdentifier());
  std::vector<int64> ids;
  // Identifiers are listed main first, then child.
  browser->GetFrameIdentifiers(ids);
  EXPECT_EQ((std::vector<int64>{main->GetIdentifier(), child->GetIdentifier()}),
            ids);
  std::vector<CefString> names;
  browser->GetFrameNames(names);
  ASSERT_EQ(2u, names.size());
  // Only the second name is checked; it is the sub-frame's.
  EXPECT_EQ("child", names[1].ToString());

  // Scripts reach the frame they were given to, from any thread, with
  // their URL and line.
  std::thread other(
      [&] { child->ExecuteJavaScript("b()", "http://x/inner.js", 7); });
  // Joining only guarantees that the child's script was queued before the main frame's call; the
  // run is checked after PumpIdle.
  other.join();
  main->ExecuteJavaScript("a()", "http://x/main.js", 3);
  PumpIdle();
  auto scripts = fake_->scripts();
  ASSERT_EQ(2u, scripts.size());
  // Calls from different threads have no order between them.
  std::sort(scripts.begin(), scripts.end(),
            [](const FakeBackend::ScriptRun& x,
               const FakeBackend::ScriptRun& y) { return x.code > y.code; });
  // The sort is descending by code, so "b()" sorts before "a()" whatever order the threads
  // produced.
  EXPECT_EQ("b()", scripts[0].code);
  EXPECT_EQ("http://a.test/child", scripts[0].frame_url);
  EXPECT_EQ("http://x/inner.js", scripts[0].script_url);
  EXPECT_EQ(7, scripts[0].start_line);
  EXPECT_EQ("a()", scripts[1].code);
  EXPECT_EQ("http://a.test/", scripts[1].frame_url);
  EXPECT_EQ(3, scripts[1].start_line);

  // A second document: the old sub-frame goes, history allows going back.
  client->events.clear();
  // Open already counted one finished load, so this navigation ends when loads_done reaches 2.
  main->LoadURL("http://b.test/");
  ASSERT_TRUE(PumpUntil([&] { return client->loads_done == 2; }));
  PumpIdle();
  // The old document's sub-frame object is invalidated, while the main frame object stays valid.
  EXPECT_FALSE(child->IsValid());
  EXPECT_EQ(1u, browser->GetFrameCount());
  EXPECT_TRUE(main->IsValid()) << "the main frame object survives navigation";
  EXPECT_EQ("http://b.test/", main->GetURL().ToString());
  EXPECT_TRUE(browser->CanGoBack());
  // canGoBack is already true when loading starts, because a.test is in history. The page's 404 is
  // reported through OnLoadEnd.
  EXPECT_EQ((std::vector<std::string>{
                "OnLoadingStateChange 1 back",
                "OnLoadStart main",
                "OnAddressChange main http://b.test/",
                "OnTitleChange Page B",
                "OnLoadEnd main 404",
                "OnLoadingStateChange 0 back",
                "OnPaint 40x30",
            }),
            client->events);

  // The visible entry reflects the new document, including its 404 status.
  CefRefPtr<CefNavigationEntry> entry =
      browser->GetHost()->GetVisibleNavigationEntry();
  ASSERT_TRUE(entry);
  EXPECT_EQ("http://b.test/", entry->GetURL().ToString());
  EXPECT_EQ("Page B", entry->GetTitle().ToString());
  EXPECT_EQ(404, entry->GetHttpStatusCode());

  // Source and text arrive at a visitor on the UI thread.
  class Collect : public CefStringVisitor {
   public:
    // A visit made off the UI thread is stored as "!off-ui" instead of its text, so the equality
    // checks fail.
    void Visit(const CefString& string) override {
      got.push_back(CefCurrentlyOn(TID_UI) ? string.ToString() : "!off-ui");
    }
    std::vector<std::string> got;
    IMPLEMENT_REFCOUNTING(Collect);
  };
  CefRefPtr<Collect> collect = new Collect;
  // Source is requested before text, and the checks expect the answers in that order: the raw
  // markup first, then the text.
  main->GetSource(collect.get());
  main->GetText(collect.get());
  ASSERT_TRUE(PumpUntil([&] { return collect->got.size() == 2; }));
  EXPECT_EQ("<title>Page B</title>", collect->got[0]);
  EXPECT_EQ("Page B", collect->got[1]);

  // A fragment change stays in the document: only the address changes.
  client->events.clear();
  // A fragment-only change produces no loading-state calls, so loads_done does not move and the
  // test drains with PumpIdle instead of waiting on a load count.
  main->LoadURL("http://b.test/#part");
  PumpIdle();
  EXPECT_EQ(
      (std::vector<std::string>{"OnAddressChange main http://b.test/#part"}),
      client->events);

  Close(client, browser);
}

TEST_F(BrowserTest, LoadErrorsCrashesPopupsAndDialogs) {
  CefRefPtr<RecordingClient> client = new RecordingClient;
  // An unresolvable host yields no OnLoadStart or OnLoadEnd. Loading still switches off, so
  // loads_done grows and Open returns.
  CefRefPtr<CefBrowser> browser = Open(client, "http://nowhere.test/");
  ASSERT_TRUE(browser);
  EXPECT_EQ((std::vector<std::string>{
                "OnAfterCreated",
                "OnLoadingStateChange 1",
                "OnLoadError main -105 net::ERR_NAME_NOT_RESOLVED "
                "http://nowhere.test/",
                "OnLoadingStateChange 0",
            }),
            client->events);

  client->events.clear();
  FakePage crash;
  crash.crash = true;
  // A page marked crash simulates renderer termination when loaded.
  fake_->SetPage("http://crash.test/", crash);
  browser->GetMainFrame()->LoadURL("http://crash.test/");
  PumpIdle();
  ASSERT_FALSE(client->events.empty());
  // The termination report is expected as the second recorded event after the navigation starts.
  EXPECT_EQ("OnRenderProcessTerminated " + std::to_string(TS_PROCESS_CRASHED),
            client->events[1]);

  // A dialog answered by the handler reaches the page.
  fake_->RaiseDialog(browser->GetIdentifier(), JSDIALOGTYPE_PROMPT, "name?",
                     "");
  // The fake records the reply as a call; its text matches the Continue(true, "answer") made in
  // OnJSDialog.
  PumpIdle();
  bool answered = false;
  for (auto& call : fake_->calls()) {
    if (call.what == "dialog 1 success=1 input=answer")
      answered = true;
  }
  EXPECT_TRUE(answered);

  // Pop-ups: cancelled, then allowed (a new browser of the same client).
  client->events.clear();
  // With cancellation on, only the OnBeforePopup line is expected, with " gesture" because this
  // raise passes true.
  client->cancel_popups = true;
  fake_->RaisePopup(browser->GetIdentifier(), "http://b.test/", "win", true);
  PumpIdle();
  EXPECT_EQ(
      (std::vector<std::string>{"OnBeforePopup http://b.test/ win gesture"}),
      client->events);
  client->cancel_popups = false;
  // This raise passes no gesture. The popup shares the client, so its arrival shows as a second
  // entry in browsers.
  fake_->RaisePopup(browser->GetIdentifier(), "http://b.test/", "win", false);
  ASSERT_TRUE(PumpUntil([&] { return client->browsers.size() == 2; }));
  PumpIdle();
  CefRefPtr<CefBrowser> popup = client->browsers[1];
  EXPECT_TRUE(popup->IsPopup());
  EXPECT_NE(browser->GetIdentifier(), popup->GetIdentifier());
  EXPECT_EQ("http://b.test/", popup->GetMainFrame()->GetURL().ToString());

  // The popup is closed before its opener; each Close waits for its own OnBeforeClose.
  Close(client, popup);
  Close(client, browser);
}

TEST_F(BrowserTest, TwoBrowsersDoNotSeeEachOthersEvents) {
  CefRefPtr<RecordingClient> one = new RecordingClient;
  CefRefPtr<RecordingClient> two = new RecordingClient;
  CefRefPtr<CefBrowser> a = Open(one, "http://a.test/");
  CefRefPtr<CefBrowser> b = Open(two, "http://b.test/");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->GetIdentifier(), b->GetIdentifier());
  one->events.clear();
  two->events.clear();
  // Only browser b navigates. Client one must record nothing, and every line client two records
  // must have come on the UI thread.
  b->GetMainFrame()->LoadURL("http://a.test/");
  PumpIdle();
  EXPECT_TRUE(one->events.empty());
  EXPECT_FALSE(two->events.empty());
  for (const std::string& e : two->events)
    EXPECT_EQ(std::string::npos, e.find("!off-ui")) << e;
  // Closing b must leave a untouched: one's closed count stays 0 and a keeps both frames and its
  // host.
  Close(two, b);
  EXPECT_EQ(0, one->closed);
  EXPECT_EQ(2u, a->GetFrameCount());
  EXPECT_TRUE(a->GetHost());
  Close(one, a);
}

TEST_F(BrowserTest, HandlerClosesTheBrowserFromOnLoadEnd) {
  CefRefPtr<RecordingClient> client = new RecordingClient;
  client->close_on_load_end = true;
  CefWindowInfo info;
  info.SetAsWindowless(nullptr);
  // Open is not used here because the browser closes itself, so the test waits on closed reaching
  // 1 instead of a new browser plus a load.
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(
      info, client.get(), "http://b.test/", CefBrowserSettings(), nullptr));
  ASSERT_TRUE(PumpUntil([&] { return client->closed == 1; }));
  PumpIdle();
  // OnLoadEnd's close request does not cut the sequence short. The loading-state change and the
  // paint already on their way are still delivered before DoClose.
  const std::vector<std::string> expected = {
      "OnAfterCreated",
      "OnLoadingStateChange 1",
      "OnLoadStart main",
      "OnAddressChange main http://b.test/",
      "OnTitleChange Page B",
      "OnLoadEnd main 404",
      // The close runs after the callback that asked for it returned, and
      // after the reports already under way.
      "OnLoadingStateChange 0",
      "OnPaint 40x30",
      "DoClose",
      "OnBeforeClose",
  };
  EXPECT_EQ(expected, client->events);
}

TEST_F(BrowserTest, CallsOnAClosedBrowserFailCleanly) {
  CefRefPtr<RecordingClient> client = new RecordingClient;
  CefRefPtr<CefBrowser> browser = Open(client, "http://a.test/");
  ASSERT_TRUE(browser);
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  CefRefPtr<CefFrame> main = browser->GetMainFrame();
  CefRefPtr<CefFrame> child = browser->GetFrame("child");
  const int id = browser->GetIdentifier();
  // TryCloseBrowser returns false while the close is still in progress; the wait then lets it
  // finish.
  EXPECT_FALSE(host->TryCloseBrowser()) << "the close has only started";
  ASSERT_TRUE(PumpUntil([&] { return client->closed == 1; }));
  client->events.clear();
  // The navigation count after closing is the baseline that the ignored LoadURL must not change.
  const size_t navigations = fake_->navigations().size();

  // After closing, the identifier survives while host, frames and frame count read as empty.
  // Objects obtained earlier report themselves invalid.
  EXPECT_EQ(id, browser->GetIdentifier());
  EXPECT_EQ(nullptr, browser->GetHost().get());
  EXPECT_EQ(nullptr, browser->GetMainFrame().get());
  EXPECT_EQ(nullptr, browser->GetFrame("child").get());
  EXPECT_EQ(0u, browser->GetFrameCount());
  EXPECT_FALSE(browser->IsLoading());
  EXPECT_FALSE(browser->HasDocument());
  EXPECT_FALSE(main->IsValid());
  EXPECT_FALSE(child->IsValid());
  EXPECT_EQ(nullptr, main->GetBrowser().get());
  EXPECT_EQ(nullptr, host->GetClient().get());
  // Once the browser is closed, TryCloseBrowser reports true.
  EXPECT_TRUE(host->TryCloseBrowser());

  // Every call after the close must be dropped. No handler call, no second OnBeforeClose, no
  // navigation and no script may reach the back end.
  main->LoadURL("http://b.test/");
  main->ExecuteJavaScript("x()", "", 1);
  browser->Reload();
  host->CloseBrowser(true);
  host->WasResized();
  host->SendMouseClickEvent(CefMouseEvent(), MBT_LEFT, false, 1);
  PumpIdle();
  EXPECT_TRUE(client->events.empty());
  EXPECT_EQ(1, client->closed);
  EXPECT_EQ(navigations, fake_->navigations().size());
  EXPECT_TRUE(fake_->scripts().empty());
}

TEST_F(BrowserTest, HostCallsReachTheBackEndInOrder) {
  CefRefPtr<RecordingClient> client = new RecordingClient;
  CefRefPtr<CefBrowser> browser = Open(client, "http://a.test/");
  ASSERT_TRUE(browser);
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  const int id = browser->GetIdentifier();
  // Calls recorded during Open are skipped by starting from this index.
  size_t first = fake_->calls().size();
  CefMouseEvent at;
  at.x = 5;
  at.y = 6;
  // The rectangle is changed before WasResized runs, so the resize reads 20x10 at scale 1.
  client->view_rect = CefRect(0, 0, 20, 10);
  client->scale = 1.0f;
  // All host calls come from one non-UI thread. The back end must receive them in this exact
  // order, each tagged with this browser's view id.
  std::thread other([&] {
    host->SendMouseClickEvent(at, MBT_RIGHT, true, 2);
    host->SendMouseMoveEvent(at, true);
    host->SendMouseWheelEvent(at, 0, -120);
    CefKeyEvent key;
    key.type = KEYEVENT_CHAR;
    // Code 65 and character 'a' appear in the record as code=65 and char=97.
    key.windows_key_code = 65;
    key.character = 'a';
    host->SendKeyEvent(key);
    host->SendFocusEvent(true);
    host->SendCaptureLostEvent();
    host->WasResized();
    host->WasHidden(true);
    host->Invalidate(PET_VIEW);
    host->SetZoomLevel(1.5);
    host->ImeCommitText("x", CefRange(0, 0), 0);
    // SelectAll on the main frame reaches the back end as an edit call keyed by the main frame.
    browser->GetMainFrame()->SelectAll();
  });
  other.join();
  PumpIdle();
  std::vector<std::string> seen;
  auto calls = fake_->calls();
  for (size_t i = first; i < calls.size(); ++i) {
    EXPECT_EQ(id, calls[i].view_id);
    seen.push_back(calls[i].what);
  }
  EXPECT_EQ((std::vector<std::string>{
                "click 5,6 button=2 up=1 count=2",
                "move 5,6 leave=1",
                "wheel 5,6 dx=0 dy=-120",
                "key type=3 code=65 char=97",
                "focus 1",
                "capture-lost",
                "resize 20x10@1",
                "hidden 1",
                "invalidate 0",
                "zoom 1.5",
                "ime-commit x",
                "edit " + fake_->MainFrameKey(id) + " 6",
            }),
            seen);
  // The zoom set from the other thread can be read back. Being windowless, the browser has no
  // window handle.
  EXPECT_DOUBLE_EQ(1.5, host->GetZoomLevel());
  EXPECT_EQ(nullptr, host->GetWindowHandle());
  EXPECT_TRUE(host->IsWindowRenderingDisabled());
  Close(client, browser);
}

// Requests of navigations go through the request pipeline: the program's
// request handler may cancel them, change them, or answer them itself.
class PipelineClient : public RecordingClient {
 public:
  // Returning true cancels any navigation whose URL contains "blocked". The load then ends in
  // OnLoadError with the aborted code and no OnLoadStart.
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request,
                      bool is_redirect) override {
    Log("OnBeforeBrowse " + FrameName(frame) + " " +
        request->GetURL().ToString());
    return request->GetURL().ToString().find("blocked") != std::string::npos;
  }
  // Nothing is logged here, so the event lists stay free of it. A call made off the IO thread only
  // raises off_io, which the test checks at the end.
  ReturnValue OnBeforeResourceLoad(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefRequestCallback> callback) override {
    if (!CefCurrentlyOn(TID_IO))
      off_io = true;
    // The last argument set to true overwrites any existing X-Test header. The network request is
    // then recorded with X-Test=1.
    request->SetHeaderByName("X-Test", "1", true);
    return RV_CONTINUE;
  }
  CefRefPtr<CefResourceHandler> GetResourceHandler(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request) override {
    if (request->GetURL().ToString() != "http://served.test/")
      return nullptr;
    // Static storage keeps the body alive for as long as the reader may use it. Subtracting 1 from
    // sizeof drops the terminating zero.
    static char body[] = "<title>Served</title>from the program";
    return new CefStreamResourceHandler(
        200, "OK", "text/html", CefResponse::HeaderMap(),
        CefStreamReader::CreateForData(body, sizeof(body) - 1));
  }

  // Atomic because it is written from whatever thread runs OnBeforeResourceLoad and read on the
  // test thread.
  std::atomic<bool> off_io{false};
};

TEST_F(BrowserTest, RequestPipelineDecidesNavigations) {
  CefRefPtr<PipelineClient> client = new PipelineClient;
  CefRefPtr<CefBrowser> browser = Open(client, "http://blocked.test/");
  ASSERT_TRUE(browser);
  // The blocked start URL still counts as a finished load, with OnBeforeBrowse logged and no
  // OnLoadStart.
  EXPECT_EQ((std::vector<std::string>{
                "OnAfterCreated",
                "OnLoadingStateChange 1",
                "OnBeforeBrowse main http://blocked.test/",
                "OnLoadError main -3 net::ERR_ABORTED http://blocked.test/",
                "OnLoadingStateChange 0",
            }),
            client->events);

  client->events.clear();
  browser->GetMainFrame()->LoadURL("http://served.test/");
  ASSERT_TRUE(PumpUntil([&] { return client->loads_done == 2; }));
  PumpIdle();
  // The served page goes through the full load sequence with the handler's title and status 200.
  EXPECT_EQ((std::vector<std::string>{
                "OnLoadingStateChange 1 back",
                "OnBeforeBrowse main http://served.test/",
                "OnLoadStart main",
                "OnAddressChange main http://served.test/",
                "OnTitleChange Served",
                "OnLoadEnd main 200",
                "OnLoadingStateChange 0 back",
                "OnPaint 40x30",
            }),
            client->events);

  browser->GetMainFrame()->LoadURL("http://b.test/");
  ASSERT_TRUE(PumpUntil([&] { return client->loads_done == 3; }));
  std::vector<std::string> requests;
  for (auto& call : fake_->calls()) {
    // rfind with start 0 is a prefix test for "request ".
    if (call.what.rfind("request ", 0) == 0)
      requests.push_back(call.what);
  }
  // Only what nobody in the process answered went to the network, with the
  // header the handler added.
  EXPECT_EQ((std::vector<std::string>{"request GET http://b.test/ X-Test=1"}),
            requests);
  EXPECT_FALSE(client->off_io);
  Close(client, browser);
}

class MenuAndKeyClient : public RecordingClient,
                         public CefContextMenuHandler,
                         public CefKeyboardHandler {
 public:
  // Both extra getters return this, so menu and key calls land in the same events vector as the
  // inherited handlers.
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override {
    return this;
  }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }

  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override {
    // The item count is logged before the model is changed, so it shows the engine's default
    // count. Labels are copied at the same point.
    Log("OnBeforeContextMenu " + std::to_string(params->GetXCoord()) + "," +
        std::to_string(params->GetYCoord()) +
        (params->IsEditable() ? " editable" : "") +
        " items=" + std::to_string(model->GetCount()));
    labels.clear();
    for (int i = 0; i < model->GetCount(); ++i)
      labels.push_back(model->GetLabelAt(i).ToString());
    // Clearing the model suppresses the menu. Otherwise a "Mine" item with MENU_ID_USER_FIRST is
    // added.
    if (clear_menu)
      model->Clear();
    else
      model->AddItem(MENU_ID_USER_FIRST, "Mine");
  }
  bool RunContextMenu(CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefContextMenuParams> params,
                      CefRefPtr<CefMenuModel> model,
                      CefRefPtr<CefRunContextMenuCallback> callback) override {
    // Returning true means the program shows the menu itself. choice is copied when the thread is
    // made, so a later change to it does not affect this answer.
    Log("RunContextMenu");
    // Answer later, from another thread, as a program's own menu would.
    std::thread([callback, choice = choice] {
      callback->Continue(choice, EVENTFLAG_NONE);
    }).detach();
    return true;
  }
  // Only the program's own item is handled. Any other command returns false and is left to the
  // engine, which is how the select-all case reaches the page.
  bool OnContextMenuCommand(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefContextMenuParams> params,
      int command_id,
      CefContextMenuHandler::EventFlags event_flags) override {
    Log("OnContextMenuCommand " + std::to_string(command_id));
    return command_id == MENU_ID_USER_FIRST;
  }
  void OnContextMenuDismissed(CefRefPtr<CefBrowser> browser,
                              CefRefPtr<CefFrame> frame) override {
    // dismissed is counted because the tests wait on it to know a menu finished.
    Log("OnContextMenuDismissed");
    dismissed++;
  }

  // Returning true for F5 keeps it from the page, so no OnKeyEvent follows and the back end
  // receives nothing.
  bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser,
                     const CefKeyEvent& event,
                     CefEventHandle os_event,
                     bool* is_keyboard_shortcut) override {
    Log("OnPreKeyEvent " + std::to_string(event.windows_key_code));
    return event.windows_key_code == VK_F5;
  }
  // Returning false passes the key on to the page.
  bool OnKeyEvent(CefRefPtr<CefBrowser> browser,
                  const CefKeyEvent& event,
                  CefEventHandle os_event) override {
    Log("OnKeyEvent " + std::to_string(event.windows_key_code));
    return false;
  }

  // When true, OnBeforeContextMenu empties the model instead of adding "Mine".
  bool clear_menu = false;
  // Read by RunContextMenu at each call, as the command id it answers with.
  int choice = MENU_ID_USER_FIRST;
  // Labels of the engine's default items, separators empty.
  std::vector<std::string> labels;
  // Atomic because the test thread polls it inside PumpUntil.
  std::atomic<int> dismissed{0};
};

TEST_F(BrowserTest, ContextMenusAndKeys) {
  CefRefPtr<MenuAndKeyClient> client = new MenuAndKeyClient;
  CefRefPtr<CefBrowser> browser = Open(client, "http://a.test/");
  ASSERT_TRUE(browser);
  const int id = browser->GetIdentifier();
  client->events.clear();

  cef_internal::BackendContextMenu page;
  page.x = 3;
  page.y = 4;
  page.type_flags = CM_TYPEFLAG_PAGE;
  // The page menu has five default items. The "Mine" choice goes to OnContextMenuCommand, which
  // handles it, and dismissal follows.
  fake_->RaiseContextMenu(id, page);
  ASSERT_TRUE(PumpUntil([&] { return client->dismissed == 1; }));
  // A page menu: back, forward, separator, print, view source.
  EXPECT_EQ((std::vector<std::string>{
                "OnBeforeContextMenu 3,4 items=5",
                "RunContextMenu",
                "OnContextMenuCommand " + std::to_string(MENU_ID_USER_FIRST),
                "OnContextMenuDismissed",
            }),
            client->events);

  // An editable field's "select all", left to the engine, reaches the page.
  client->events.clear();
  // Choosing select all, which OnContextMenuCommand does not handle, makes the engine send it to
  // the main frame as a single edit call.
  client->choice = MENU_ID_SELECT_ALL;
  cef_internal::BackendContextMenu field = page;
  field.is_editable = true;
  field.frame_key = fake_->MainFrameKey(id);
  size_t calls_before = fake_->calls().size();
  fake_->RaiseContextMenu(id, field);
  ASSERT_TRUE(PumpUntil([&] { return client->dismissed == 2; }));
  // An editable field's menu has nine default items.
  EXPECT_EQ("OnBeforeContextMenu 3,4 editable items=9", client->events[0]);
  auto calls = fake_->calls();
  ASSERT_EQ(calls_before + 1, calls.size());
  EXPECT_EQ("edit " + fake_->MainFrameKey(id) + " 6", calls.back().what);

  // An emptied model shows nothing.
  client->events.clear();
  // An emptied model is never run or dismissed, so the test drains with PumpIdle instead of
  // waiting on dismissed.
  client->clear_menu = true;
  fake_->RaiseContextMenu(id, page);
  PumpIdle();
  EXPECT_EQ((std::vector<std::string>{"OnBeforeContextMenu 3,4 items=5"}),
            client->events);

  // Keys: the program sees each first and may keep it from the page.
  client->events.clear();
  calls_before = fake_->calls().size();
  // F5 (code 116) is consumed in OnPreKeyEvent. 'A' (code 65) passes both handlers and is the only
  // key that reaches the back end.
  CefKeyEvent f5;
  f5.windows_key_code = VK_F5;
  browser->GetHost()->SendKeyEvent(f5);
  CefKeyEvent a;
  a.windows_key_code = 'A';
  browser->GetHost()->SendKeyEvent(a);
  PumpIdle();
  EXPECT_EQ((std::vector<std::string>{"OnPreKeyEvent 116", "OnPreKeyEvent 65",
                                      "OnKeyEvent 65"}),
            client->events);
  calls = fake_->calls();
  ASSERT_EQ(calls_before + 1, calls.size());
  // The key event's type and character were left at their defaults, so the record shows type=0 and
  // char=0.
  EXPECT_EQ("key type=0 code=65 char=0", calls.back().what);
  Close(client, browser);
}

TEST_F(BrowserTest, WindowedBrowserHasItsOwnChildWindow) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"BrowserTestHost";
  // The class uses the default window procedure. The test is skipped when no top-level window can
  // be made.
  RegisterClassExW(&wc);
  HWND parent =
      CreateWindowExW(0, L"BrowserTestHost", L"host", WS_OVERLAPPEDWINDOW, 0, 0,
                      300, 200, nullptr, nullptr, nullptr, nullptr);
  if (!parent)
    GTEST_SKIP() << "no display for a top-level window";
  CefRefPtr<RecordingClient> client = new RecordingClient;
  CefWindowInfo info;
  RECT rect = {10, 20, 130, 100};
  // The rectangle 10,20 to 130,100 gives the child window a 120x80 client area.
  info.SetAsChild(parent, rect);
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(
      info, client.get(), "http://b.test/", CefBrowserSettings(), nullptr));
  ASSERT_TRUE(PumpUntil([&] { return client->loads_done == 1; }));
  CefRefPtr<CefBrowser> browser = client->browsers[0];
  HWND hwnd = browser->GetHost()->GetWindowHandle();
  ASSERT_TRUE(hwnd);
  EXPECT_NE(parent, hwnd);
  EXPECT_EQ(parent, GetParent(hwnd));
  EXPECT_FALSE(browser->GetHost()->IsWindowRenderingDisabled());
  RECT client_rect;
  ASSERT_TRUE(GetClientRect(hwnd, &client_rect));
  EXPECT_EQ(120, client_rect.right - client_rect.left);
  EXPECT_EQ(80, client_rect.bottom - client_rect.top);

  // The host resizes the window; the view follows.
  size_t before = fake_->calls().size();
  // Resizing the child window makes the view follow at the new size and scale 1.
  MoveWindow(hwnd, 0, 0, 200, 100, TRUE);
  PumpIdle();
  bool resized = false;
  auto calls = fake_->calls();
  for (size_t i = before; i < calls.size(); ++i)
    resized = resized || calls[i].what == "resize 200x100@1";
  EXPECT_TRUE(resized);

  Close(client, browser);
  // Closing the browser destroys its child window but leaves the parent, which the test destroys
  // itself.
  EXPECT_FALSE(IsWindow(hwnd));
  DestroyWindow(parent);
}

// Servers that ask for credentials or show a bad certificate ask the
// program's request handler, and the answer decides what loads.
class AuthClient : public RecordingClient {
 public:
  bool GetAuthCredentials(CefRefPtr<CefBrowser> browser,
                          CefRefPtr<CefFrame> frame,
                          bool isProxy,
                          const CefString& host,
                          int port,
                          const CefString& realm,
                          const CefString& scheme,
                          CefRefPtr<CefAuthCallback> callback) override {
    // Records host, port, realm and scheme, with " !off-io" if the call is not on the IO thread.
    auth_asked.push_back(host.ToString() + ":" + std::to_string(port) + " " +
                         realm.ToString() + " " + scheme.ToString() +
                         (CefCurrentlyOn(TID_IO) ? "" : " !off-io"));
    // With no password, returning false refuses the challenge, so the server's 401 response
    // becomes the document.
    if (password.empty())
      return false;
    callback->Continue("ann", password);
    return true;
  }
  bool OnCertificateError(CefRefPtr<CefBrowser> browser,
                          CefRequestHandler::ErrorCode cert_error,
                          const CefString& request_url,
                          CefRefPtr<CefSSLInfo> ssl_info,
                          CefRefPtr<CefRequestCallback> callback) override {
    // The " info" suffix appears only when SSL info is supplied.
    Log("OnCertificateError " + std::to_string(cert_error) + " " +
        request_url.ToString() + (ssl_info ? " info" : ""));
    // Answered later from another thread, as a dialog would.
    std::thread([callback, allow = allow_certificate] {
      callback->Continue(allow);
    }).detach();
    return true;
  }

  // One line per credential request; the test expects exactly one on the first load.
  std::vector<std::string> auth_asked;
  std::string password;
  bool allow_certificate = false;
};

TEST_F(BrowserTest, AuthenticationAndCertificateErrorsAskTheProgram) {
  FakePage secret;
  secret.text = "<title>Secret</title>";
  secret.auth_realm = "vault";
  secret.auth_user = "ann";
  secret.auth_password = "pw";
  // The page needs user "ann", password "pw" and realm "vault". The port stays in the host:port
  // line the handler records.
  fake_->SetPage("http://auth.test:8080/", secret);
  FakePage bad_cert;
  bad_cert.text = "<title>Self-signed</title>";
  bad_cert.cert_error = ERR_CERT_AUTHORITY_INVALID;
  fake_->SetPage("https://cert.test/", bad_cert);

  CefRefPtr<AuthClient> client = new AuthClient;
  // Without credentials: the server's refusal is the document.
  CefRefPtr<CefBrowser> browser = Open(client, "http://auth.test:8080/");
  ASSERT_TRUE(browser);
  EXPECT_EQ((std::vector<std::string>{"auth.test:8080 vault basic"}),
            client->auth_asked);
  EXPECT_NE(std::find(client->events.begin(), client->events.end(),
                      "OnLoadEnd main 401"),
            client->events.end());

  // With the right password the page loads.
  client->password = "pw";
  client->events.clear();
  // Reloading with the password set answers the challenge, so the second finished load shows the
  // page with status 200.
  browser->Reload();
  ASSERT_TRUE(PumpUntil([&] { return client->loads_done == 2; }));
  PumpIdle();
  EXPECT_NE(std::find(client->events.begin(), client->events.end(),
                      "OnTitleChange Secret"),
            client->events.end());
  EXPECT_NE(std::find(client->events.begin(), client->events.end(),
                      "OnLoadEnd main 200"),
            client->events.end());

  // A refused certificate fails the load with its error.
  client->events.clear();
  // The certificate is refused, so no OnLoadStart happens and the load fails with the certificate
  // error code.
  browser->GetMainFrame()->LoadURL("https://cert.test/");
  ASSERT_TRUE(PumpUntil([&] { return client->loads_done == 3; }));
  PumpIdle();
  EXPECT_EQ((std::vector<std::string>{
                "OnLoadingStateChange 1 back",
                "OnCertificateError -202 https://cert.test/ info",
                "OnLoadError main -202 net::ERR_CERT_AUTHORITY_INVALID "
                "https://cert.test/",
                "OnLoadingStateChange 0 back",
            }),
            client->events);

  // Allowed, the page shows.
  client->allow_certificate = true;
  client->events.clear();
  // With the certificate allowed, the same URL loads and its title arrives.
  browser->GetMainFrame()->LoadURL("https://cert.test/");
  ASSERT_TRUE(PumpUntil([&] { return client->loads_done == 4; }));
  PumpIdle();
  EXPECT_NE(std::find(client->events.begin(), client->events.end(),
                      "OnTitleChange Self-signed"),
            client->events.end());
  Close(client, browser);
}

// Collects what GetNavigationEntries hands over; stops after |stop_after|
// entries when set.
class EntryCollector : public CefNavigationEntryVisitor {
 public:
  // on_ui stays false once any visit is off the UI thread. With stop_after 0 every entry is
  // visited. With 2, the first visit returns true (1 < 2) and the second returns false (2 < 2
  // fails), ending the walk.
  bool Visit(CefRefPtr<CefNavigationEntry> entry,
             bool current,
             int index,
             int total) override {
    on_ui = on_ui && CefCurrentlyOn(TID_UI);
    entries.push_back(entry);
    lines.push_back(std::to_string(index) + "/" + std::to_string(total) +
                    (current ? " * " : " ") + entry->GetURL().ToString());
    visits++;
    return stop_after == 0 || visits < stop_after;
  }
  std::vector<CefRefPtr<CefNavigationEntry>> entries;
  std::vector<std::string> lines;
  int visits = 0;
  int stop_after = 0;
  bool on_ui = true;
  IMPLEMENT_REFCOUNTING(EntryCollector);
};

TEST_F(BrowserTest, NavigationEntriesListTheWholeHistory) {
  FakePage bad_cert;
  bad_cert.text = "<title>Self-signed</title>";
  bad_cert.cert_error = ERR_CERT_AUTHORITY_INVALID;
  fake_->SetPage("https://cert.test/", bad_cert);
  FakePage form;
  form.text = "<title>Thanks</title>";
  fake_->SetPage("http://form.test/", form);

  CefRefPtr<AuthClient> client = new AuthClient;
  client->allow_certificate = true;
  CefRefPtr<CefBrowser> browser = Open(client, "http://a.test/");
  ASSERT_TRUE(browser);
  // Each load is taken as finished when loads_done passes its value from before start() ran.
  auto load = [&](std::function<void()> start) {
    const int loads = client->loads_done;
    start();
    ASSERT_TRUE(PumpUntil([&] { return client->loads_done > loads; }));
    PumpIdle();
  };
  load([&] { browser->GetMainFrame()->LoadURL("http://b.test/"); });
  load([&] { browser->GetMainFrame()->LoadURL("https://cert.test/"); });
  load([&] {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    CefRefPtr<CefPostData> post = CefPostData::Create();
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    // The five bytes "a=1&b" make this navigation a POST with post data.
    element->SetToBytes(5, "a=1&b");
    post->AddElement(element);
    request->Set("http://form.test/", "POST", post, CefRequest::HeaderMap());
    browser->GetMainFrame()->LoadRequest(request);
  });
  // Going back lands on cert.test. The form.test entry stays in history after it, so cert.test is
  // entry 2 of 4.
  load([&] { browser->GoBack(); });

  CefRefPtr<EntryCollector> all = new EntryCollector;
  browser->GetHost()->GetNavigationEntries(all.get(), false);
  // Four visits mean the whole history has been walked.
  ASSERT_TRUE(PumpUntil([&] { return all->visits == 4; }));
  PumpIdle();
  EXPECT_TRUE(all->on_ui);
  EXPECT_EQ((std::vector<std::string>{
                "0/4 http://a.test/",
                "1/4 http://b.test/",
                "2/4 * https://cert.test/",
                "3/4 http://form.test/",
            }),
            all->lines);

  struct Expected {
    const char* title;
    int status;
    bool post;
    bool secure;
    int cert_status;
    bool went_back;
  };
  // The allowed cert.test entry has status 200, a secure connection and an invalid-authority
  // status. Only that entry carries a certificate, and only it was reached by going back.
  const Expected expected[] = {
      {"Page A", 200, false, false, CERT_STATUS_NONE, false},
      {"Page B", 404, false, false, CERT_STATUS_NONE, false},
      {"Self-signed", 200, false, true, CERT_STATUS_AUTHORITY_INVALID, true},
      {"Thanks", 200, true, false, CERT_STATUS_NONE, false},
  };
  ASSERT_EQ(4u, all->entries.size());
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    CefRefPtr<CefNavigationEntry> e = all->entries[i];
    EXPECT_TRUE(e->IsValid());
    // For every entry the display URL and the original URL match the URL.
    EXPECT_EQ(e->GetURL().ToString(), e->GetDisplayURL().ToString());
    EXPECT_EQ(e->GetURL().ToString(), e->GetOriginalURL().ToString());
    EXPECT_EQ(expected[i].title, e->GetTitle().ToString());
    EXPECT_EQ(expected[i].status, e->GetHttpStatusCode());
    EXPECT_EQ(expected[i].post, e->HasPostData());
    EXPECT_GT(e->GetCompletionTime().GetDoubleT(), 0.0);
    EXPECT_EQ(expected[i].went_back,
              (e->GetTransitionType() & TT_FORWARD_BACK_FLAG) != 0);
    CefRefPtr<CefSSLStatus> ssl = e->GetSSLStatus();
    ASSERT_TRUE(ssl);
    EXPECT_EQ(expected[i].secure, ssl->IsSecureConnection());
    EXPECT_EQ(expected[i].cert_status, ssl->GetCertStatus());
    EXPECT_EQ(expected[i].cert_status != CERT_STATUS_NONE,
              ssl->GetX509Certificate() != nullptr);
  }
  // The form entry's transition type equals TT_FORM_SUBMIT exactly, with no extra flags.
  EXPECT_EQ(TT_FORM_SUBMIT, all->entries[3]->GetTransitionType());

  // The current entry alone, and a visitor that stops early.
  CefRefPtr<EntryCollector> current = new EntryCollector;
  // With the current-only flag, the single visit reports index 0 of total 1.
  browser->GetHost()->GetNavigationEntries(current.get(), true);
  CefRefPtr<EntryCollector> first_two = new EntryCollector;
  first_two->stop_after = 2;
  browser->GetHost()->GetNavigationEntries(first_two.get(), false);
  ASSERT_TRUE(
      PumpUntil([&] { return current->visits == 1 && first_two->visits == 2; }));
  PumpIdle();
  EXPECT_EQ((std::vector<std::string>{"0/1 * https://cert.test/"}),
            current->lines);
  // The early-stopping visitor still sees the full total of 4 on each of its two entries.
  EXPECT_EQ((std::vector<std::string>{"0/4 http://a.test/", "1/4 http://b.test/"}),
            first_two->lines);

  // The visible entry agrees with the list's current one.
  CefRefPtr<CefNavigationEntry> visible =
      browser->GetHost()->GetVisibleNavigationEntry();
  ASSERT_TRUE(visible);
  EXPECT_EQ("https://cert.test/", visible->GetURL().ToString());
  EXPECT_EQ(CERT_STATUS_AUTHORITY_INVALID,
            visible->GetSSLStatus()->GetCertStatus());

  // A closed browser visits nothing.
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  // The host is fetched before the close, because a closed browser's GetHost returns null. The
  // host stays usable for a call that must visit nothing.
  Close(client, browser);
  CefRefPtr<EntryCollector> after = new EntryCollector;
  host->GetNavigationEntries(after.get(), false);
  PumpIdle();
  EXPECT_EQ(0, after->visits);
}

// An application that words two of the engine's menu labels itself.
class WordingApp : public CefApp, public CefResourceBundleHandler {
 public:
  CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() override {
    return this;
  }
  // Every id asked for is recorded, and asked_on_ui stays true only if each request comes on the
  // UI thread. MENU_ID_BACK and MENU_ID_PRINT get the program's wording; any other id returns
  // false and keeps the engine's label.
  bool GetLocalizedString(int string_id, CefString& string) override {
    asked.push_back(string_id);
    asked_on_ui = asked_on_ui && CefCurrentlyOn(TID_UI);
    if (string_id == MENU_ID_BACK) {
      string = "Zur\xC3\xBC" "ck";
      return true;
    }
    if (string_id == MENU_ID_PRINT) {
      string = "";  // An empty answer is still an answer.
      return true;
    }
    return false;
  }
  std::vector<int> asked;
  bool asked_on_ui = true;
  IMPLEMENT_REFCOUNTING(WordingApp);
};

class ResourceBundleTest : public BrowserTest {
 protected:
  // app_ is set in the constructor, which runs before SetUp passes app_ to CefInitialize.
  ResourceBundleTest() : wording_(new WordingApp) { app_ = wording_.get(); }
  CefRefPtr<WordingApp> wording_;
};

TEST_F(ResourceBundleTest, MenuLabelsComeFromTheProgramWhereItAnswers) {
  CefRefPtr<MenuAndKeyClient> client = new MenuAndKeyClient;
  CefRefPtr<CefBrowser> browser = Open(client, "http://a.test/");
  ASSERT_TRUE(browser);
  cef_internal::BackendContextMenu page;
  page.type_flags = CM_TYPEFLAG_PAGE;
  fake_->RaiseContextMenu(browser->GetIdentifier(), page);
  ASSERT_TRUE(PumpUntil([&] { return client->dismissed == 1; }));
  // Back and print take the program's labels. Forward and view source keep the engine's, and the
  // separator is empty.
  EXPECT_EQ((std::vector<std::string>{"Zur\xC3\xBC" "ck", "&Forward", "", "",
                                      "View s&ource"}),
            client->labels);
  // Only the four items with command ids are asked for, in menu order; the separator is skipped.
  EXPECT_EQ((std::vector<int>{MENU_ID_BACK, MENU_ID_FORWARD, MENU_ID_PRINT,
                              MENU_ID_VIEW_SOURCE}),
            wording_->asked);
  EXPECT_TRUE(wording_->asked_on_ui);
  Close(client, browser);
}

}  // namespace
