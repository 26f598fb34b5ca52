// The client handler on the engine's fake back end: the error page, the page
// adjustments, scroll enforcement, the request policy, the context menu, the
// keyboard and focus rules, popups and the life span of its browsers.
#include "browser/client_handler.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_record.h"
#include "backend/fake/fake_backend.h"
#include "backend/fake/use_fake_backend.h"
#include "browser/client_download_image_callback.h"
#include "browser/client_handler_osr.h"
#include "browser/client_handler_std.h"
#include "browser/main_message_loop_std.h"
#include "browser/recovery_url.h"
#include "builtin_pages/test_runner.h"
#include "cef_app.h"
#include "cef_download_item.h"
#include "cef_drag_data.h"
#include "cef_geolocation.h"
#include "cef_menu_model.h"
#include "cef_parser.h"
#include "cef_process_message.h"
#include "cef_task.h"
#include "command_line_impl.h"
#include "context.h"
#include "external_launcher.h"
#include "ssl_impl.h"
#include "win32/pump_until.h"
#include "win32/testing.h"

namespace client {
namespace {

using cef_internal::FakeBackend;
using cef_internal::FakePage;

using win32::testing::PumpUntil;

// Runs the UI thread until nothing more is due right now.
void PumpIdle() {
  bool idle = false;
  // The 40 ms delay lets tasks already queued, and shorter timers posted before it, run first;
  // PumpUntil then returns once this task has flipped the flag.
  CefPostDelayedTask(TID_UI, CefCreateClosureTask([&] { idle = true; }), 40);
  PumpUntil([&] { return idle; });
}

// Test-side values copied into a CommandRecord; a scroll coordinate of -1 suppresses scrolling,
// and input and scroll bars default to on (1).
struct RecordFields {
  std::u16string url;
  std::u16string user;
  std::u16string password;
  std::u16string error_text;
  int32_t scroll_x = -1;
  int32_t scroll_y = -1;
  uint8_t input_enabled = 1;
  uint8_t show_scrollbars = 1;
};

CommandRecord MakeRecord(const RecordFields& f) {
  CommandRecord record;
  // Zeroing the whole record first leaves every field not set below at zero, and lets each string
  // buffer start empty before SetRecordString writes it.
  memset(&record, 0, sizeof(record));
  SetRecordString(record.url, f.url);
  SetRecordString(record.auth_user, f.user);
  SetRecordString(record.auth_password, f.password);
  SetRecordString(record.error_text, f.error_text);
  record.scroll_x = f.scroll_x;
  record.scroll_y = f.scroll_y;
  record.input_enabled = f.input_enabled;
  record.show_scrollbars = f.show_scrollbars;
  return record;
}

// Records every delegate call as a line, and the thread it came on.
class RecordingDelegate : public ClientHandler::Delegate {
 public:
  // Keeps each ready browser in arrival order, so Open can detect a new one by the growth of this
  // vector and take the last entry.
  void BrowserReady(CefRefPtr<CefBrowser> browser) override {
    Log("ready " + std::to_string(browser->GetIdentifier()));
    browsers.push_back(browser);
  }
  void BrowserCloseStarted(CefRefPtr<CefBrowser> browser) override {
    Log("close-started " + std::to_string(browser->GetIdentifier()));
  }
  void BrowserCloseFinished(CefRefPtr<CefBrowser> browser) override {
    Log("close-finished " + std::to_string(browser->GetIdentifier()));
  }
  void UrlChanged(const std::string& url) override { Log("url " + url); }
  void TitleUpdated(const std::string& title) override {
    Log("title " + title);
  }
  void FaviconReady(CefRefPtr<CefImage> image) override { Log("favicon"); }
  void FullscreenToggled(bool fullscreen) override {
    Log(std::string("fullscreen ") + (fullscreen ? "1" : "0"));
  }
  void LoadStateChanged(bool is_loading,
                        bool can_go_back,
                        bool can_go_forward) override {
    Log(std::string("loading ") + (is_loading ? "1" : "0"));
    // Only completed loads are counted; Open and Load wait for this counter to rise past the value
    // they saw before starting.
    if (!is_loading)
      ++loads_done;
  }
  void DragRegionsChanged(
      const std::vector<CefDraggableRegion>& regions) override {
    Log("regions " + std::to_string(regions.size()));
  }
  void FocusLeaving(bool forward) override {
    Log(std::string("focus-leaving ") + (forward ? "1" : "0"));
  }
  void ContextMenuOpening(CefRefPtr<CefMenuModel> model) override {
    // The menu is described rather than logged, so `events` stays untouched; tests wait for `menu`
    // to become non-empty as the sign a menu opened.
    menu_on_ui_thread = CefCurrentlyOn(TID_UI);
    menu = Describe(model);
  }

  // One line per item: "26500 &Show DevTools", "-", "[26504 Context Menu
  // Test", "  check 26505 Check Item *", ..., "]".
  static std::vector<std::string> Describe(CefRefPtr<CefMenuModel> model) {
    // Recursive: a submenu's lines are indented two spaces per level and closed by "]", e.g.
    // "[26504 Context Menu Test", "  check 26505 Check Item *", "]".
    std::vector<std::string> lines;
    for (int i = 0; i < model->GetCount(); ++i) {
      int id = model->GetCommandIdAt(i);
      std::string label = model->GetLabelAt(i).ToString();
      switch (model->GetTypeAt(i)) {
        case MENUITEMTYPE_SEPARATOR:
          lines.push_back("-");
          break;
        case MENUITEMTYPE_SUBMENU: {
          lines.push_back("[" + std::to_string(id) + " " + label);
          for (const std::string& line : Describe(model->GetSubMenuAt(i)))
            lines.push_back("  " + line);
          lines.push_back("]");
          break;
        }
        case MENUITEMTYPE_CHECK:
          lines.push_back("check " + std::to_string(id) + " " + label +
                          (model->IsCheckedAt(i) ? " *" : ""));
          break;
        case MENUITEMTYPE_RADIO:
          // Radio lines put the group id straight after "radio", so group 0 gives "radio0 26506
          // Radio Item 1", with " *" appended when checked.
          lines.push_back("radio" + std::to_string(model->GetGroupIdAt(i)) +
                          " " + std::to_string(id) + " " + label +
                          (model->IsCheckedAt(i) ? " *" : ""));
          break;
        default:
          lines.push_back(std::to_string(id) + " " + label);
      }
    }
    return lines;
  }

  // `events` and `threads` grow together, so index i of `threads` is the thread that delivered
  // event i.
  void Log(const std::string& line) {
    events.push_back(line);
    threads.push_back(GetCurrentThreadId());
  }
  bool Has(const std::string& line) const {
    return std::find(events.begin(), events.end(), line) != events.end();
  }

  std::vector<std::string> events;
  std::vector<DWORD> threads;
  std::vector<CefRefPtr<CefBrowser>> browsers;
  std::vector<std::string> menu;
  bool menu_on_ui_thread = false;
  int loads_done = 0;
};

// Answers the geometry so that the windowless view paints.
class ViewDelegate : public ClientHandlerOsr::OsrDelegate {
 public:
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {}
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {}
  bool GetRootScreenRect(CefRefPtr<CefBrowser> browser,
                         CefRect& rect) override {
    return false;
  }
  bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override {
    // A fixed 64x48 view; the other geometry callbacks return false, leaving those answers to the
    // engine's defaults.
    rect = CefRect(0, 0, 64, 48);
    return true;
  }
  bool GetScreenPoint(CefRefPtr<CefBrowser>, int, int, int&, int&) override {
    return false;
  }
  bool GetScreenInfo(CefRefPtr<CefBrowser>, CefScreenInfo&) override {
    return false;
  }
  void OnPopupShow(CefRefPtr<CefBrowser>, bool) override {}
  void OnPopupSize(CefRefPtr<CefBrowser>, const CefRect&) override {}
  void OnPaint(CefRefPtr<CefBrowser>,
               CefRenderHandler::PaintElementType,
               const CefRenderHandler::RectList&,
               const void*,
               int,
               int) override {}
  void OnCursorChange(CefRefPtr<CefBrowser>,
                      CefCursorHandle,
                      CefRenderHandler::CursorType,
                      const CefCursorInfo&) override {}
  bool StartDragging(CefRefPtr<CefBrowser>,
                     CefRefPtr<CefDragData>,
                     CefRenderHandler::DragOperationsMask,
                     int,
                     int) override {
    return false;
  }
  void UpdateDragCursor(CefRefPtr<CefBrowser>,
                        CefRenderHandler::DragOperation) override {}
  void OnImeCompositionRangeChanged(
      CefRefPtr<CefBrowser>,
      const CefRange&,
      const CefRenderHandler::RectList&) override {}
};

// The two windows the program puts around an off-screen browser: the
// command window (top level) and, inside it, the window given to the engine
// as the browser's parent. The command window records the keys posted to it.
struct HostWindows {
  // A function-local static shared by every window of the class, since the static Proc has no
  // per-window state; Create clears it.
  static std::vector<std::pair<WPARAM, LPARAM>>& Keys() {
    static std::vector<std::pair<WPARAM, LPARAM>> keys;
    return keys;
  }
  static LRESULT CALLBACK Proc(HWND hwnd,
                               UINT message,
                               WPARAM wparam,
                               LPARAM lparam) {
    // Only WM_KEYDOWN is recorded, with its wparam and lparam; the Escape test expects wparam
    // VK_ESCAPE and lparam 0.
    if (message == WM_KEYDOWN)
      Keys().push_back({wparam, lparam});
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  bool Create() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"ClientHandlerTestHost";
    // The result is not checked, so a later Create in the same process goes on with the class
    // registered by an earlier one.
    RegisterClassExW(&wc);
    command = CreateWindowExW(0, L"ClientHandlerTestHost", L"command",
                              WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                              200, 150, nullptr, nullptr, nullptr, nullptr);
    if (!command)
      return false;
    // The output window is a visible child filling the command window, both 200x150 at the origin;
    // it becomes the engine's parent window.
    output = CreateWindowExW(0, L"ClientHandlerTestHost", L"output",
                             WS_CHILD | WS_VISIBLE, 0, 0, 200, 150, command,
                             nullptr, nullptr, nullptr);
    // Each test starts with an empty key list, whatever an earlier test left.
    Keys().clear();
    return output != nullptr;
  }
  // Destroying the top-level window also destroys its child, so both handles are reset; calling
  // this twice does nothing the second time.
  void Destroy() {
    if (command)
      DestroyWindow(command);
    command = output = nullptr;
  }

  HWND command = nullptr;
  HWND output = nullptr;
};

class ClientHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The renderer host launch is switched off and the fake back end selected before
    // CefInitialize, so initialization builds on the fake.
    cef_internal::SetLaunchRendererHost(false);
    cef_internal::UseFakeBackend();
    CefSettings settings;
    // Windowless rendering is needed because the handlers under test are ClientHandlerOsr, whose
    // browsers Open creates as windowless.
    settings.windowless_rendering_enabled = 1;
    // Static so that the argument strings outlive the CefInitialize call that receives them.
    static char arg0[] = "quillon";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(
        CefInitialize(CefMainArgs(1, argv), settings, nullptr, nullptr));
    fake_ = FakeBackend::Current();
    ASSERT_TRUE(fake_);
    // recovery_url is a global written by the handler; clearing it here and in TearDown keeps one
    // test's value out of the next.
    recovery_url.clear();

    // Page A has a subframe named "child" at its own address, so every load of a.test involves two
    // frames; each title is what TitleUpdated reports.
    FakePage a;
    a.text = "<title>Page A</title>hello";
    a.subframes = {{"child", "http://a.test/child"}};
    fake_->SetPage("http://a.test/", a);
    FakePage child;
    child.text = "<title>Child</title>";
    fake_->SetPage("http://a.test/child", child);
    FakePage b;
    b.text = "<title>Page B</title>";
    fake_->SetPage("http://b.test/", b);
  }

  void TearDown() override {
    // Close what a test left open, so that the engine shuts down cleanly.
    for (CefRefPtr<CefBrowser>& browser : open_)
      browser->GetHost()->CloseBrowser(true);
    if (!open_.empty())
      PumpIdle();
    open_.clear();
    // Windows are destroyed after the browsers close and before CefShutdown.
    windows_.Destroy();
    CefShutdown();
    recovery_url.clear();
  }

  CefRefPtr<ClientHandlerOsr> MakeHandler(const RecordFields& fields) {
    // The record is a local that ends with this call, so the handler only sees it while it is
    // being constructed.
    CommandRecord record = MakeRecord(fields);
    return new ClientHandlerOsr(&delegate_, &view_, &record);
  }

  // Creates a windowless browser of `handler` in `parent` and waits for its
  // first load to end.
  CefRefPtr<CefBrowser> Open(CefRefPtr<ClientHandler> handler,
                             const std::string& url,
                             HWND parent = nullptr) {
    CefWindowInfo info;
    info.SetAsWindowless(parent);
    // The baselines are taken before CreateBrowser so the wait needs both a new ready browser and
    // a newer completed load.
    size_t ready = delegate_.browsers.size();
    int loads = delegate_.loads_done;
    EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, handler.get(), url,
                                              CefBrowserSettings(), nullptr));
    EXPECT_TRUE(PumpUntil([&] {
      return delegate_.browsers.size() > ready && delegate_.loads_done > loads;
    }));
    // One idle pump after the first load lets follow-up work, such as scripts run at load end,
    // finish before the test inspects the fake.
    PumpIdle();
    // nullptr when no browser became ready, which callers catch with ASSERT_TRUE; a returned
    // browser is tracked in open_ for TearDown.
    if (delegate_.browsers.size() <= ready)
      return nullptr;
    open_.push_back(delegate_.browsers.back());
    return delegate_.browsers.back();
  }

  void Close(CefRefPtr<CefBrowser> browser) {
    const std::string finished =
        "close-finished " + std::to_string(browser->GetIdentifier());
    // A non-forced close; the wait is for this browser's own close-finished line, then it is
    // dropped from open_ so TearDown does not close it again.
    browser->GetHost()->CloseBrowser(false);
    EXPECT_TRUE(PumpUntil([&] { return delegate_.Has(finished); }));
    open_.erase(std::remove(open_.begin(), open_.end(), browser), open_.end());
  }

  // Loads `url` into the main frame and waits until the browser is idle.
  void Load(CefRefPtr<CefBrowser> browser, const std::string& url) {
    // The baseline is read before LoadURL so only a load that ends after this call satisfies the
    // wait.
    int loads = delegate_.loads_done;
    browser->GetMainFrame()->LoadURL(url);
    EXPECT_TRUE(PumpUntil([&] { return delegate_.loads_done > loads; }));
    PumpIdle();
  }

  std::vector<std::string> NavigationsSince(size_t from) {
    std::vector<std::string> all = fake_->navigations();
    // `from` is clamped to the list size, so a baseline larger than the list yields an empty
    // result instead of an out-of-range iterator.
    return std::vector<std::string>(all.begin() + std::min(from, all.size()),
                                    all.end());
  }

  FakeBackend* fake_ = nullptr;
  RecordingDelegate delegate_;
  ViewDelegate view_;
  HostWindows windows_;
  std::vector<CefRefPtr<CefBrowser>> open_;
};

// The error page as the player sees it: title and paragraph are the text.
std::string ErrorPageHtml(const std::string& text) {
  // The text appears twice, as the title and as the paragraph, inserted unescaped, so markup in it
  // is kept as markup.
  return "<html><head><title>" + text +
         "</title><meta charset=\"utf-8\"><style "
         "type=\"text/css\">body{bgcolor:white;}"
         "p{color:#2778ec;font-size:50px;font-weight:300;text-align:center;}"
         ".outer{display:table;position:absolute;width:100%;height:100%;}"
         ".middle{display:table-cell;vertical-align:middle;}"
         ".inner{margin-left:auto;margin-right:auto;}</style></head><body>"
         "<div class=\"outer\"><div class=\"middle\"><div class=\"inner\"><p>" +
         text + "</p></div></div></div>";
}

// The document inside an error-page URL, or "" when it is not one.
std::string DocumentOf(const std::string& url) {
  const std::string prefix = "data:text/html;charset=UTF-8;base64,";
  // Anything not starting with exactly this prefix is not an error-page URL and yields "".
  if (url.compare(0, prefix.size(), prefix) != 0)
    return "";
  std::string escaped = url.substr(prefix.size());
  // Only query-value escapes: no raw Base64 punctuation may be left.
  if (escaped.find_first_of("+/=") != std::string::npos)
    return "";
  // These unescape rules turn percent-escapes back into the Base64 alphabet, including the '+',
  // '/' and '=' that must not appear raw.
  CefString base64 =
      CefURIDecode(escaped, false,
                   static_cast<cef_uri_unescape_rule_t>(
                       UU_NORMAL | UU_PATH_SEPARATORS |
                       UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS));
  // A null result, from text that is not valid Base64, also yields "".
  CefRefPtr<CefBinaryValue> bytes = CefBase64Decode(base64);
  if (!bytes)
    return "";
  // The string is sized from the decoded bytes and filled in one copy, so embedded zero bytes are
  // kept.
  std::string text(bytes->GetSize(), '\0');
  bytes->GetData(&text[0], text.size(), 0);
  return text;
}

std::vector<std::string> DataUrls(const std::vector<std::string>& navigations) {
  std::vector<std::string> urls;
  for (const std::string& n : navigations) {
    // Each entry containing "data:" contributes its text from the first "data:" to the end;
    // entries without it are dropped.
    size_t at = n.find("data:");
    if (at != std::string::npos)
      urls.push_back(n.substr(at));
  }
  return urls;
}

TEST_F(ClientHandlerTest, FailedLoadsShowThePlayersTextAndAbortsShowNothing) {
  // One failure per case; `sets_recovery` says whether the handler writes the record's start URL
  // into recovery_url.
  struct Case {
    cef_errorcode_t error;
    std::u16string error_text;
    bool page;          // the error page replaces the frame
    std::string debug;  // the whole debug output of the failure
    bool sets_recovery;
  } cases[] = {
      {ERR_NAME_NOT_RESOLVED, u"Kein Netz \u2013 bitte warten", true,
       "OnLoadError : ERR_CONNECTION_REFUSED | ERR_NAME_NOT_RESOLVED(-105)\n",
       true},
      {ERR_CONNECTION_REFUSED, u"offline", true,
       "OnLoadError : ERR_CONNECTION_REFUSED | ERR_NAME_NOT_RESOLVED(-102)\n",
       true},
      {ERR_SSL_PROTOCOL_ERROR, u"offline", true,
       "OnLoadError : ERR_SSL_PROTOCOL_ERROR(-107)\n", true},
      {static_cast<cef_errorcode_t>(-118), u"offline", true,
       "OnLoadError : UNKNOWN_ERROR(-118)\n", true},
      // An empty text still makes the page, with an empty title and paragraph.
      {static_cast<cef_errorcode_t>(-118), u"", true,
       "OnLoadError : UNKNOWN_ERROR(-118)\n", true},
      // The player's text is inserted unchanged: its markup styles the page.
      {ERR_CONNECTION_REFUSED, u"<b>offline</b> &amp; <i>back soon</i>", true,
       "OnLoadError : ERR_CONNECTION_REFUSED | ERR_NAME_NOT_RESOLVED(-102)\n",
       true},
      {ERR_ABORTED, u"offline", false, "OnLoadError : ERR_ABORTED\n", false},
      // An unknown scheme on an ordinary address: no page, no line.
      {ERR_UNKNOWN_URL_SCHEME, u"offline", false, "", true},
  };
  // The start URL of the record; a failure that sets recovery is expected to store exactly this
  // value.
  const std::u16string start = u"http://start.test/";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("error " + std::to_string(c.error) + " text " +
                 CefString(c.error_text).ToString());
    // A distinct host per case, fail0.test, fail1.test and so on, so each case's broken page is
    // registered on its own.
    const std::string failing = "http://fail" + std::to_string(n++) + ".test/";
    FakePage broken;
    broken.error = c.error;
    fake_->SetPage(failing, broken);

    RecordFields fields;
    fields.url = start;
    fields.error_text = c.error_text;
    CefRefPtr<ClientHandlerOsr> handler = MakeHandler(fields);
    // Each case opens on b.test, so a failure that shows no page must leave b.test in the main
    // frame.
    CefRefPtr<CefBrowser> browser = Open(handler, "http://b.test/");
    ASSERT_TRUE(browser);

    // The player's text goes into the page as written, markup included.
    std::string expected_text = CefString(c.error_text).ToString();
    // Serve the error page the handler is expected to ask for.
    const std::string expected_html = ErrorPageHtml(expected_text);
    const std::string expected_url =
        test_runner::MakeDataUri(expected_html, "text/html;charset=UTF-8");
    // Checks first that the test's own helpers round-trip: decoding the expected data URL gives
    // back the expected HTML.
    EXPECT_EQ(expected_html, DocumentOf(expected_url));
    FakePage error_page;
    error_page.text = expected_html;
    // The data URL is registered as a page so the fake can serve the error page when the handler
    // navigates to it.
    fake_->SetPage(expected_url, error_page);
    {
      win32::testing::ScopedDebugOutputCapture capture;
      // A sentinel value, so an unchanged "untouched" proves the handler did not write
      // recovery_url.
      recovery_url = "untouched";
      size_t before = fake_->navigations().size();
      int loads = delegate_.loads_done;
      browser->GetMainFrame()->LoadURL(failing);
      // The load of the failing address ends first; only for cases with a page does the test also
      // wait for the data URL to become the main frame's address.
      ASSERT_TRUE(PumpUntil([&] { return delegate_.loads_done > loads; }));
      if (c.page) {
        ASSERT_TRUE(PumpUntil([&] {
          return browser->GetMainFrame()->GetURL().ToString() == expected_url;
        }));
      }
      PumpIdle();
      std::vector<std::string> data_urls = DataUrls(NavigationsSince(before));
      // Exactly one data-URL navigation when a page is expected, and none otherwise, so an error
      // page is never loaded twice.
      EXPECT_EQ(c.page ? std::vector<std::string>{expected_url}
                       : std::vector<std::string>(),
                data_urls);
      // The whole captured debug text must match, so an extra or missing line fails; the
      // unknown-scheme case expects nothing at all.
      EXPECT_EQ(c.debug, capture.text());
    }
    EXPECT_EQ(c.sets_recovery ? CefString(start) : CefString("untouched"),
              recovery_url);
    if (!c.page) {
      EXPECT_EQ("http://b.test/", browser->GetMainFrame()->GetURL().ToString());
    }
    Close(browser);
  }
}

TEST_F(ClientHandlerTest, ExternalSchemesGoToTheSystemAndShowNoErrorPage) {
  std::vector<std::string> launched;
  // The launcher records URLs instead of handing them to the system; the lambda captures a local,
  // so it is removed at the end of the test.
  cef_internal::SetExternalProtocolLauncher(
      [&launched](const std::string& url) { launched.push_back(url); });
  struct Case {
    const char* url;
    bool launched;
    std::string debug;
  } cases[] = {
      // The line is only for a frame whose own address is external; these
      // links leave an http page showing.
      {"spotify:track:6rqhFgbbKwnb9MLmUQDhG6", true, ""},
      {"foo:bar", false, ""},
  };
  RecordFields fields;
  fields.url = u"http://b.test/";
  fields.error_text = u"offline";
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(fields);
  CefRefPtr<CefBrowser> browser = Open(handler, "http://b.test/");
  ASSERT_TRUE(browser);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    launched.clear();
    recovery_url.clear();
    win32::testing::ScopedDebugOutputCapture capture;
    size_t before = fake_->navigations().size();
    browser->GetMainFrame()->LoadURL(c.url);
    // A non-empty recovery_url is the sign that the failed load was handled, since no load-end
    // wait is used here.
    ASSERT_TRUE(PumpUntil([&] { return !recovery_url.empty(); }));
    PumpIdle();
    EXPECT_EQ(c.launched ? std::vector<std::string>{c.url}
                         : std::vector<std::string>(),
              launched);
    EXPECT_EQ(c.debug, capture.text());
    // No data URL was navigated: an external scheme never brings up the error page.
    EXPECT_TRUE(DataUrls(NavigationsSince(before)).empty());
    EXPECT_EQ("http://b.test/", browser->GetMainFrame()->GetURL().ToString());
    // The failure still marks the page for the next refresh.
    EXPECT_EQ(CefString("http://b.test/"), recovery_url);
  }
  // Resetting the launcher keeps later tests from appending to `launched` after it is gone.
  cef_internal::SetExternalProtocolLauncher(nullptr);
}

TEST_F(ClientHandlerTest, AFailingSubFrameShowsTheErrorPageOnlyThere) {
  FakePage ticker;
  ticker.error = ERR_CONNECTION_REFUSED;
  fake_->SetPage("http://ticker.test/", ticker);
  const std::string expected_html = ErrorPageHtml("Ticker offline");
  const std::string expected_url =
      test_runner::MakeDataUri(expected_html, "text/html;charset=UTF-8");
  FakePage error_page;
  error_page.text = expected_html;
  fake_->SetPage(expected_url, error_page);

  RecordFields fields;
  // No start URL is set here; the subframe still gets the error page made from the record's text.
  fields.error_text = u"Ticker offline";
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(fields);
  CefRefPtr<CefBrowser> browser = Open(handler, "http://a.test/");
  ASSERT_TRUE(browser);
  CefRefPtr<CefFrame> child = browser->GetFrame("child");
  ASSERT_TRUE(child);
  win32::testing::ScopedDebugOutputCapture capture;
  // Only the child frame is sent to the refusing host, so only it should be replaced.
  child->LoadURL("http://ticker.test/");
  ASSERT_TRUE(
      PumpUntil([&] { return child->GetURL().ToString() == expected_url; }));
  PumpIdle();
  EXPECT_EQ(
      "OnLoadError : ERR_CONNECTION_REFUSED | ERR_NAME_NOT_RESOLVED(-102)\n",
      capture.text());
  // The main frame keeps its page while the child shows the error page.
  EXPECT_EQ("http://a.test/", browser->GetMainFrame()->GetURL().ToString());
  EXPECT_EQ(expected_url, child->GetURL().ToString());
}

TEST_F(ClientHandlerTest,
       EveryLoadEventCancelsTheMenuAndHidesScrollBarsUnlessKept) {
  // Both scripts must match the handler's text exactly, since runs are classified by string
  // equality below.
  const std::string kMenuScript =
      "document.oncontextmenu = new Function('return false')";
  const std::string kOverflowScript =
      "document.documentElement.style.overflow='hidden';";
  struct Case {
    uint8_t show_scrollbars;
    size_t overflow_runs;  // in the main frame, for 2 frames x (start, end)
  } cases[] = {{0, 4}, {1, 0}, {7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("show_scrollbars " + std::to_string(c.show_scrollbars));
    RecordFields fields;
    fields.show_scrollbars = c.show_scrollbars;
    CefRefPtr<ClientHandlerOsr> handler = MakeHandler(fields);
    // Scripts run before Open are excluded through this baseline.
    size_t before = fake_->scripts().size();
    CefRefPtr<CefBrowser> browser = Open(handler, "http://a.test/");
    ASSERT_TRUE(browser);
    const int id = browser->GetIdentifier();
    const std::string main_key = fake_->MainFrameKey(id);
    std::vector<FakeBackend::ScriptRun> all = fake_->scripts();
    size_t menu_main = 0, menu_child = 0, overflow = 0;
    for (size_t i = before; i < all.size(); ++i) {
      const FakeBackend::ScriptRun& run = all[i];
      // Scripts from browsers of other cases or views are skipped by view id.
      if (run.view_id != id)
        continue;
      EXPECT_EQ(0, run.start_line);
      if (run.code == kMenuScript) {
        // The main frame is recognized by its key and the child by its address, and any other
        // script counts as a failure.
        if (run.frame_key == main_key)
          ++menu_main;
        else if (run.frame_url == "http://a.test/child")
          ++menu_child;
      } else if (run.code == kOverflowScript) {
        // The overflow script always runs in the main frame, even when the load event came from
        // the child; 2 frames times 2 events gives 4.
        EXPECT_EQ(main_key, run.frame_key);
        ++overflow;
      } else {
        ADD_FAILURE() << "unexpected script " << run.code;
      }
      // The script URL is the main frame's address once it has one.
      if (run.frame_url == "http://a.test/child") {
        EXPECT_EQ("http://a.test/", run.script_url);
      }
    }
    // Load start and load end of each frame.
    EXPECT_EQ(2u, menu_main);
    EXPECT_EQ(2u, menu_child);
    EXPECT_EQ(c.overflow_runs, overflow);
    Close(browser);
  }
}

TEST_F(ClientHandlerTest,
       ScrollPositionIsEnforcedOnlyWithoutInputAndWithBothCoordinates) {
  // A script runs only when input is off and both coordinates are zero or more; a coordinate of -1
  // or -5, or input on, gives none.
  struct Case {
    uint8_t input_enabled;
    int32_t x, y;
    std::string script;  // "" for none
  } cases[] = {
      {0, 0, 0, "window.scrollTo(0, 0);"},
      {0, 120, 3400, "window.scrollTo(120, 3400);"},
      {0, 0, -1, ""},
      {0, -5, 10, ""},
      {1, 10, 10, ""},
      {1, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.input_enabled) + " " + std::to_string(c.x) +
                 "," + std::to_string(c.y));
    RecordFields fields;
    fields.input_enabled = c.input_enabled;
    fields.scroll_x = c.x;
    fields.scroll_y = c.y;
    fields.show_scrollbars = 1;
    CefRefPtr<ClientHandlerOsr> handler = MakeHandler(fields);
    // No browser yet: nothing to scroll, nothing fails.
    handler->ApplyScrollPosition();
    CefRefPtr<CefBrowser> browser = Open(handler, "http://a.test/");
    ASSERT_TRUE(browser);
    // The baseline is taken after Open, so only the three explicit calls below are counted.
    size_t before = fake_->scripts().size();
    // Two timer ticks, and one from a main thread that is not the UI thread
    // (the multi-threaded loop).
    handler->ApplyScrollPosition();
    handler->ApplyScrollPosition();
    // Called from a thread that is not the UI thread; its script still shows up in the fake after
    // the idle pump.
    std::thread([handler] { handler->ApplyScrollPosition(); }).join();
    PumpIdle();
    std::vector<FakeBackend::ScriptRun> all = fake_->scripts();
    std::vector<FakeBackend::ScriptRun> runs(all.begin() + before, all.end());
    if (c.script.empty()) {
      EXPECT_TRUE(runs.empty());
    } else {
      ASSERT_EQ(3u, runs.size());
      for (const FakeBackend::ScriptRun& run : runs) {
        EXPECT_EQ(c.script, run.code);
        EXPECT_EQ(fake_->MainFrameKey(browser->GetIdentifier()), run.frame_key);
        EXPECT_EQ("http://a.test/", run.script_url);
        EXPECT_EQ(0, run.start_line);
      }
    }
    Close(browser);
  }
}

TEST_F(ClientHandlerTest,
       AuthenticationIsAnsweredFromTheRecordAndThePasswordStaysSecret) {
  // The fake admits this page only to the user "ann" with the password "s3cret-pw" in the realm
  // "vault".
  FakePage secret;
  secret.text = "<title>Secret</title>";
  secret.auth_realm = "vault";
  secret.auth_user = "ann";
  secret.auth_password = "s3cret-pw";
  fake_->SetPage("http://auth.test/", secret);
  struct Case {
    std::u16string user, password;
    bool admitted;
  } cases[] = {
      {u"ann", u"s3cret-pw", true},
      {u"ann", u"", false},
      {u"", u"s3cret-pw", false},
      {u"ann", u"wrong", false},
  };
  // One capture spans all cases, so the final check covers every attempt, including the failed
  // ones.
  win32::testing::ScopedDebugOutputCapture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(CefString(c.user).ToString() + "/" +
                 CefString(c.password).ToString());
    RecordFields fields;
    fields.user = c.user;
    fields.password = c.password;
    CefRefPtr<ClientHandlerOsr> handler = MakeHandler(fields);
    delegate_.events.clear();
    CefRefPtr<CefBrowser> browser = Open(handler, "http://auth.test/");
    ASSERT_TRUE(browser);
    // The page title is reported only when the credentials were accepted, so its presence tells
    // admission apart from refusal.
    EXPECT_EQ(c.admitted, delegate_.Has("title Secret"));
    Close(browser);
  }
  // The password never appears in the debug output, whichever case ran.
  EXPECT_EQ(std::string::npos, capture.text().find("s3cret-pw"));
}

class RecordingAuthCallback : public CefAuthCallback {
 public:
  // Records the answer as "user:password", or "cancel" when refused.
  void Continue(const CefString& username, const CefString& password) override {
    answer = username.ToString() + ":" + password.ToString();
  }
  void Cancel() override { answer = "cancel"; }
  std::string answer;
  IMPLEMENT_REFCOUNTING(RecordingAuthCallback);
};

TEST_F(ClientHandlerTest, TheSameCredentialsAnswerEveryServerAndProxy) {
  RecordFields fields;
  fields.user = u"ann";
  fields.password = u"pw";
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(fields);
  struct Case {
    bool proxy;
    const char* host;
    int port;
    const char* realm;
    const char* scheme;
  } cases[] = {
      {false, "a.test", 80, "vault", "basic"},
      {true, "proxy.test", 3128, "", "digest"},
      {true, "", 0, "other", "ntlm"},
  };
  for (const Case& c : cases) {
    CefRefPtr<RecordingAuthCallback> callback = new RecordingAuthCallback;
    // The same record pair answers whatever the proxy flag, host, port, realm or scheme, and the
    // call always reports it handled the request.
    EXPECT_TRUE(handler->GetAuthCredentials(nullptr, nullptr, c.proxy, c.host,
                                            c.port, c.realm, c.scheme,
                                            callback.get()));
    EXPECT_EQ("ann:pw", callback->answer) << c.host;
  }
}

class RecordingRequestCallback : public CefRequestCallback {
 public:
  // Records "allow" or "deny", or "cancel" when the request is dropped.
  void Continue(bool allow) override { answer = allow ? "allow" : "deny"; }
  void Cancel() override { answer = "cancel"; }
  std::string answer;
  IMPLEMENT_REFCOUNTING(RecordingRequestCallback);
};

TEST_F(ClientHandlerTest, QuotaAndExternalProtocolsFollowFixedRules) {
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(RecordFields());
  struct Quota {
    int64_t size;
    const char* answer;
  } quotas[] = {{0, "allow"},
                {20971520, "allow"},
                {20971521, "deny"},
                {INT64_MAX, "deny"}};
  for (const Quota& q : quotas) {
    CefRefPtr<RecordingRequestCallback> callback = new RecordingRequestCallback;
    EXPECT_TRUE(handler->OnQuotaRequest(nullptr, "http://a.test/", q.size,
                                        callback.get()));
    EXPECT_EQ(q.answer, callback->answer) << q.size;
  }
  struct Protocol {
    const char* url;
    bool allowed;
  } protocols[] = {
      {"spotify:track:6rqhFgbbKwnb9MLmUQDhG6", true},
      {"spotify:", true},
      {"Spotify:track:1", false},
      {"spotif:x", false},
      {"mailto:someone@example.test", false},
      {"xspotify:track", false},
  };
  for (const Protocol& p : protocols) {
    // `allow` starts false so a handler that leaves it untouched reads as a refusal.
    bool allow = false;
    handler->OnProtocolExecution(nullptr, p.url, allow);
    EXPECT_EQ(p.allowed, allow) << p.url;
  }
}

class RecordingCertificateCallback : public CefSelectClientCertificateCallback {
 public:
  // Counts calls and keeps the chosen certificate's display name, or "none" when null is selected.
  void Select(CefRefPtr<CefX509Certificate> cert) override {
    ++calls;
    chosen = cert ? cert->GetSubject()->GetDisplayName().ToString() : "none";
  }
  int calls = 0;
  std::string chosen;
  IMPLEMENT_REFCOUNTING(RecordingCertificateCallback);
};

TEST_F(ClientHandlerTest, ClientCertificateIsChosenByTheSwitch) {
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(RecordFields());
  CefRequestHandler::X509CertificateList certificates;
  // Two certificates whose subjects carry these common names; the switch value is matched against
  // their display names.
  for (const char* name : {"Lobby Screen", "Kiosk A"}) {
    cef_internal::CertificateData data;
    data.subject.common_name = name;
    certificates.push_back(cef_internal::CreateX509Certificate(data));
  }
  struct Case {
    const char* switch_text;  // null: no switch
    bool result;
    int calls;
    const char* chosen;
  } cases[] = {
      {nullptr, false, 0, ""},
      {"--ssl-client-certificate", true, 1, "none"},
      {"--ssl-client-certificate=Kiosk A", true, 1, "Kiosk A"},
      {"--ssl-client-certificate=kiosk a", true, 1, "none"},
      {"--ssl-client-certificate=Nobody", true, 1, "none"},
  };
  // The global command line is saved here and restored after the loop, so later tests see the
  // original.
  CefRefPtr<CefCommandLine> saved = CefCommandLine::GetGlobalCommandLine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switch_text ? c.switch_text : "(none)");
    // A fresh command line per case, so one case's switch does not carry over into the next.
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->SetProgram("quillon");
    if (c.switch_text)
      line->AppendSwitch(c.switch_text);
    cef_internal::SetGlobalCommandLine(line);
    CefRefPtr<RecordingCertificateCallback> callback =
        new RecordingCertificateCallback;
    EXPECT_EQ(c.result, handler->OnSelectClientCertificate(
                            nullptr, false, "tls.test", 443, certificates,
                            callback.get()));
    EXPECT_EQ(c.calls, callback->calls);
    EXPECT_EQ(c.chosen, callback->chosen);
  }
  cef_internal::SetGlobalCommandLine(saved);
}

TEST_F(ClientHandlerTest, ACertificateErrorShowsTheErrorPageInTheMainFrame) {
  FakePage bad;
  bad.text = "<title>Self-signed</title>";
  // The page loads only after the certificate error is resolved; the handler is expected to show
  // the error page instead.
  bad.cert_error = ERR_CERT_AUTHORITY_INVALID;
  fake_->SetPage("https://cert.test/", bad);
  RecordFields fields;
  fields.url = u"https://cert.test/";
  fields.error_text = u"Zertifikat ung\u00fcltig";
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(fields);
  // The UTF-8 bytes of the same character as in the record's UTF-16 text, since the error page is
  // built from UTF-8.
  const std::string expected_html = ErrorPageHtml("Zertifikat ung\xc3\xbcltig");
  const std::string expected_url =
      test_runner::MakeDataUri(expected_html, "text/html;charset=UTF-8");
  FakePage error_page;
  error_page.text = expected_html;
  fake_->SetPage(expected_url, error_page);
  CefRefPtr<CefBrowser> browser = Open(handler, "http://b.test/");
  ASSERT_TRUE(browser);
  browser->GetMainFrame()->LoadURL("https://cert.test/");
  ASSERT_TRUE(PumpUntil([&] {
    return browser->GetMainFrame()->GetURL().ToString() == expected_url;
  }));
  PumpIdle();
  // The title of the certificate page is never reported, so that page never loaded.
  EXPECT_FALSE(delegate_.Has("title Self-signed"));
  EXPECT_EQ(expected_url, browser->GetMainFrame()->GetURL().ToString());
}

TEST_F(ClientHandlerTest, RendererDeathReloadsTheStartPageOnlyAwayFromIt) {
  FakePage deep;
  deep.text = "<title>Deep</title>";
  fake_->SetPage("http://a.test/menu/today", deep);
  FakePage start;
  start.text = "<title>Start</title>";
  fake_->SetPage("http://start.test/", start);
  // Registered so the reload of the non-ASCII start URL has a page to serve.
  fake_->SetPage("http://start.test/m\xc3\xbcnchen", start);
  struct Case {
    std::u16string record_url;
    std::string showing;
    // The start URL compared to the page showing at the crash: a page under it, case ignored, gets
    // no reload; a page elsewhere reloads it.
    std::string reload;  // "" for none
  } cases[] = {
      // Below the start URL, whatever the case: the crash could repeat.
      {u"HTTP://A.test/", "http://a.test/menu/today", ""},
      {u"http://a.test/", "http://a.test/", ""},
      // Elsewhere: back to the start page.
      {u"http://start.test/", "http://b.test/", "http://start.test/"},
      // A start URL beyond ASCII comes back whole, not cut to bytes.
      {u"http://start.test/m\u00fcnchen", "http://b.test/",
       "http://start.test/m\xc3\xbcnchen"},
      // No start URL, or the engine's own crash page: nothing.
      {u"", "http://b.test/", ""},
      {u"chrome://crash", "http://b.test/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CefString(c.record_url).ToString() + " showing " + c.showing);
    RecordFields fields;
    fields.url = c.record_url;
    CefRefPtr<ClientHandlerOsr> handler = MakeHandler(fields);
    CefRefPtr<CefBrowser> browser = Open(handler, c.showing);
    ASSERT_TRUE(browser);
    win32::testing::ScopedDebugOutputCapture capture;
    size_t before = fake_->navigations().size();
    fake_->RaiseCrash(browser->GetIdentifier());
    // The debug line is the sign the termination was handled; one idle pump then lets any reload
    // begin.
    ASSERT_TRUE(PumpUntil([&] { return !capture.text().empty(); }));
    PumpIdle();
    EXPECT_EQ("OnRenderProcessTerminated\n", capture.text());
    // Whatever the case, recovery_url holds the address that was showing when the renderer died.
    EXPECT_EQ(CefString(c.showing), recovery_url);
    std::vector<std::string> loads = NavigationsSince(before);
    if (c.reload.empty()) {
      EXPECT_TRUE(loads.empty());
    } else {
      ASSERT_EQ(1u, loads.size());
      // Searched with find, since a navigation entry may hold more than the bare address.
      EXPECT_NE(std::string::npos, loads[0].find(c.reload));
    }
    Close(browser);
  }
}

TEST_F(ClientHandlerTest, AHandlerMadeFromAStartUrlRestartsThatUrl) {
  FakePage start;
  start.text = "<title>Start</title>";
  fake_->SetPage("http://start.test/", start);
  CefRefPtr<ClientHandlerOsr> handler = new ClientHandlerOsr(
      &delegate_, &view_, std::string("http://start.test/"));
  EXPECT_EQ("http://start.test/", handler->StartUrl());
  CefRefPtr<CefBrowser> browser = Open(handler, "http://start.test/");
  ASSERT_TRUE(browser);
  Load(browser, "http://b.test/");
  size_t before = fake_->navigations().size();
  win32::testing::ScopedDebugOutputCapture capture;
  fake_->RaiseCrash(browser->GetIdentifier());
  // After moving to b.test, a crash gives exactly one navigation, to the start URL; the browser is
  // left open for TearDown to close.
  ASSERT_TRUE(PumpUntil([&] { return NavigationsSince(before).size() == 1; }));
  EXPECT_NE(std::string::npos,
            NavigationsSince(before)[0].find("http://start.test/"));
}

TEST_F(ClientHandlerTest, PopupsLoadIntoTheSameBrowser) {
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(RecordFields());
  CefRefPtr<CefBrowser> browser = Open(handler, "http://a.test/");
  ASSERT_TRUE(browser);
  struct Case {
    const char* target;
    bool gesture;
  } cases[] = {{"_blank", true}, {"win", false}};
  for (const Case& c : cases) {
    // Each case returns to a.test first, so finding b.test afterwards can only come from the
    // popup.
    Load(browser, "http://a.test/");
    int loads = delegate_.loads_done;
    fake_->RaisePopup(browser->GetIdentifier(), "http://b.test/", c.target,
                      c.gesture);
    ASSERT_TRUE(PumpUntil([&] { return delegate_.loads_done > loads; }));
    PumpIdle();
    EXPECT_EQ("http://b.test/", browser->GetMainFrame()->GetURL().ToString())
        << c.target;
  }
  // No second browser was ever made.
  EXPECT_EQ(1u, delegate_.browsers.size());
  // The handler's own count agrees: one browser despite two popups.
  EXPECT_EQ(1, handler->BrowserCount());
}

TEST_F(ClientHandlerTest, TheRenderersFocusReportIsClaimedAndNothingElse) {
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(RecordFields());
  CefRefPtr<CefBrowser> browser = Open(handler, "http://a.test/");
  ASSERT_TRUE(browser);
  struct Case {
    const char* name;
    bool handled;
  } cases[] = {
      {"ClientRenderer.FocusedNodeChanged", true},
      {"ClientRenderer.FocusedNodeChange", false},
      {"ClientRenderer.FocusedNodeChangedX", false},
      {"clientrenderer.focusednodechanged", false},
      {"Other.Message", false},
  };
  for (const Case& c : cases) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(c.name);
    // An argument is set, but the answer depends on the name alone.
    message->GetArgumentList()->SetBool(0, true);
    EXPECT_EQ(c.handled,
              handler->OnProcessMessageReceived(browser, PID_RENDERER, message))
        << c.name;
  }
  // The report changes nothing the delegate would see.
  delegate_.events.clear();
  CefRefPtr<CefProcessMessage> report =
      CefProcessMessage::Create("ClientRenderer.FocusedNodeChanged");
  handler->OnProcessMessageReceived(browser, PID_RENDERER, report);
  EXPECT_TRUE(delegate_.events.empty());
  // Focus leaving the page is relayed.
  handler->OnTakeFocus(browser, true);
  handler->OnTakeFocus(browser, false);
  EXPECT_EQ((std::vector<std::string>{"focus-leaving 1", "focus-leaving 0"}),
            delegate_.events);
}

TEST_F(ClientHandlerTest, BrowsersAreCountedAndTheFirstIsKeptUntilItCloses) {
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(RecordFields());
  EXPECT_EQ(0, handler->BrowserCount());
  CefRefPtr<CefBrowser> first = Open(handler, "http://a.test/");
  CefRefPtr<CefBrowser> second = Open(handler, "http://b.test/");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(2, handler->BrowserCount());
  // The first browser opened is the one the handler keeps.
  EXPECT_TRUE(handler->FirstBrowser()->IsSame(first));

  Close(first);
  EXPECT_EQ(1, handler->BrowserCount());
  // When the first browser closes the slot stays empty; the second, still open, does not take its
  // place.
  EXPECT_FALSE(handler->FirstBrowser());
  // Adjustments act through the first browser, which is gone.
  size_t scripts = fake_->scripts().size();
  // With no first browser, the adjustment runs no script at all.
  handler->HideScrollbars();
  EXPECT_EQ(scripts, fake_->scripts().size());

  Close(second);
  EXPECT_EQ(0, handler->BrowserCount());
  const std::string a = std::to_string(first->GetIdentifier());
  const std::string b = std::to_string(second->GetIdentifier());
  std::vector<std::string> life;
  for (const std::string& e : delegate_.events) {
    // rfind at position 0 is a prefix test, so only "ready ..." and "close-..." lines are kept.
    if (e.rfind("ready", 0) == 0 || e.rfind("close", 0) == 0)
      life.push_back(e);
  }
  // Each browser's close-started and close-finished lines come in that order and before the next
  // browser's close starts.
  EXPECT_EQ(
      (std::vector<std::string>{"ready " + a, "ready " + b,
                                "close-started " + a, "close-finished " + a,
                                "close-started " + b, "close-finished " + b}),
      life);
  // Main-frame addresses only, as UTF-8.
  EXPECT_TRUE(delegate_.Has("url http://a.test/"));
  EXPECT_FALSE(delegate_.Has("url http://a.test/child"));
  EXPECT_TRUE(delegate_.Has("title Page A"));
}

TEST_F(ClientHandlerTest, ADetachedDelegateHearsNothingMore) {
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(RecordFields());
  CefRefPtr<CefBrowser> browser = Open(handler, "http://a.test/");
  ASSERT_TRUE(browser);
  // After detaching, the handler still drives the browser, but delegate calls stop.
  handler->DetachDelegate();
  delegate_.events.clear();
  browser->GetMainFrame()->LoadURL("http://b.test/");
  // The wait is on the frame's address, not on loads_done, because a detached delegate no longer
  // hears load states.
  ASSERT_TRUE(PumpUntil(
      [&] { return browser->GetMainFrame()->GetURL() == "http://b.test/"; }));
  PumpIdle();
  handler->OnTakeFocus(browser, true);
  EXPECT_TRUE(delegate_.events.empty());
}

TEST_F(ClientHandlerTest, RelaysFromAnotherThreadReachTheMainThreadInOrder) {
  // A main message loop exists, so relays from other threads are posted to this thread instead of
  // being delivered at once.
  MainMessageLoopStd loop;
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(RecordFields());
  const DWORD main_thread = GetCurrentThreadId();
  std::thread other([&] {
    handler->OnTitleChange(nullptr, "one");
    handler->OnFullscreenModeChange(nullptr, true);
    handler->OnLoadingStateChange(nullptr, true, false, false);
    handler->OnDraggableRegionsChanged(
        nullptr, {CefDraggableRegion(CefRect(0, 0, 1, 1), true)});
    handler->OnTitleChange(nullptr, "two");
    // Detaching on the other thread drops the later title "three", but relays already posted
    // before it still arrive, as "title two" shows.
    handler->DetachDelegate();
    handler->OnTitleChange(nullptr, "three");
  });
  other.join();
  // Nothing arrived on the other thread.
  EXPECT_TRUE(delegate_.events.empty());
  // Waits for the five expected lines, then pumps again so an extra line, such as "title three",
  // would show in the comparison.
  PumpUntil([&] { return delegate_.events.size() >= 5; });
  PumpIdle();
  EXPECT_EQ((std::vector<std::string>{"title one", "fullscreen 1", "loading 1",
                                      "regions 1", "title two"}),
            delegate_.events);
  // Every relayed call arrived on the thread that runs the loop.
  for (DWORD thread : delegate_.threads)
    EXPECT_EQ(main_thread, thread);
}

TEST_F(ClientHandlerTest,
       TheMenuGetsDeveloperAndTestItemsOnlyForPagesAndFrames) {
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(RecordFields());
  CefRefPtr<CefBrowser> browser = Open(handler, "http://a.test/");
  ASSERT_TRUE(browser);
  // The items the fake back end puts in its own menu; the handler adds its items after them.
  const std::vector<std::string> engine_items = {
      "100 &Back", "101 &Forward", "-", "131 &Print...", "132 View s&ource"};
  // Builds the expected menu: a separator, the DevTools items 26500 and 26501, a separator, 26502,
  // a separator, then submenu 26504 with a check and three radios in group 0.
  auto with_additions = [&](const std::string& check, const std::string& radio1,
                            const std::string& radio3) {
    std::vector<std::string> lines = engine_items;
    for (const std::string& line :
         {std::string("-"), std::string("26500 &Show DevTools"),
          std::string("26501 Close DevTools"), std::string("-"),
          std::string("26502 Inspect Element"), std::string("-"),
          std::string("[26504 Context Menu Test"),
          "  check 26505 Check Item" + check,
          "  radio0 26506 Radio Item 1" + radio1,
          std::string("  radio0 26507 Radio Item 2"),
          "  radio0 26508 Radio Item 3" + radio3, std::string("]")})
      lines.push_back(line);
    return lines;
  };
  struct Case {
    int type_flags;
    std::vector<int> commands_before;  // chosen on earlier menus
    std::vector<std::string> menu;
  } cases[] = {
      {CM_TYPEFLAG_PAGE, {}, with_additions(" *", " *", "")},
      {CM_TYPEFLAG_FRAME | CM_TYPEFLAG_LINK,
       {},
       with_additions(" *", " *", "")},
      {CM_TYPEFLAG_LINK, {}, engine_items},
      // "Check Item" once clears the mark, "Radio Item 3" moves the radio.
      {CM_TYPEFLAG_PAGE, {26505, 26508}, with_additions("", "", " *")},
      // Twice: the mark is back as at first; the radio choice stays.
      {CM_TYPEFLAG_PAGE, {26505}, with_additions(" *", "", " *")},
  };
  for (const Case& c : cases) {
    // Commands from earlier menus are applied first and each must be reported handled.
    for (int command : c.commands_before)
      EXPECT_TRUE(handler->OnContextMenuCommand(browser, nullptr, nullptr,
                                                command, EVENTFLAG_NONE));
    delegate_.menu.clear();
    cef_internal::BackendContextMenu request;
    request.type_flags = c.type_flags;
    fake_->RaiseContextMenu(browser->GetIdentifier(), request);
    ASSERT_TRUE(PumpUntil([&] { return !delegate_.menu.empty(); }));
    // The model reached the delegate on the UI thread.
    EXPECT_TRUE(delegate_.menu_on_ui_thread);
    EXPECT_EQ(c.menu, delegate_.menu) << "flags " << c.type_flags;
  }
}

TEST_F(ClientHandlerTest, MenuCommandsOpenNothingAndLeaveTheEnginesOwnToIt) {
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(RecordFields());
  struct Case {
    int command;
    bool handled;
  } cases[] = {
      {26500, true},  {26501, true},         {26502, true},
      {26503, true},  {26504, false},        {26505, true},
      {26506, true},  {26507, true},         {26508, true},
      {26509, false}, {MENU_ID_BACK, false}, {MENU_ID_COPY, false},
  };
  for (const Case& c : cases) {
    // Answered with a null browser, frame and params, so these answers do not depend on a browser.
    EXPECT_EQ(c.handled,
              handler->OnContextMenuCommand(nullptr, nullptr, nullptr,
                                            c.command, EVENTFLAG_NONE))
        << c.command;
  }
}

TEST_F(ClientHandlerTest,
       EscapeOutsideTextFieldsGoesToTheCommandWindowAndStillToThePage) {
  // Real windows are needed so keys posted to the command window can be seen in its window
  // procedure.
  ASSERT_TRUE(windows_.Create()) << "needs a display";
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(RecordFields());
  CefRefPtr<CefBrowser> browser =
      Open(handler, "http://a.test/", windows_.output);
  ASSERT_TRUE(browser);
  struct Case {
    cef_key_event_type_t type;
    int code;
    int editable;
    bool posted;
  } cases[] = {
      {KEYEVENT_RAWKEYDOWN, VK_ESCAPE, 0, true},
      {KEYEVENT_RAWKEYDOWN, VK_ESCAPE, 1, false},
      {KEYEVENT_KEYUP, VK_ESCAPE, 0, false},
      {KEYEVENT_CHAR, VK_ESCAPE, 0, false},
      {KEYEVENT_RAWKEYDOWN, 'A', 0, false},
      {KEYEVENT_RAWKEYDOWN, VK_RETURN, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " code " +
                 std::to_string(c.code) + " editable " +
                 std::to_string(c.editable));
    HostWindows::Keys().clear();
    size_t calls = fake_->calls().size();
    CefKeyEvent event;
    event.type = c.type;
    event.windows_key_code = c.code;
    event.focus_on_editable_field = c.editable;
    browser->GetHost()->SendKeyEvent(event);
    // Pumped twice so that work posted during the first pass also runs before the checks.
    PumpIdle();
    PumpIdle();
    if (c.posted) {
      ASSERT_EQ(1u, HostWindows::Keys().size());
      EXPECT_EQ(static_cast<WPARAM>(VK_ESCAPE), HostWindows::Keys()[0].first);
      // The posted key carries lparam 0, whatever the key event held.
      EXPECT_EQ(0, HostWindows::Keys()[0].second);
    } else {
      EXPECT_TRUE(HostWindows::Keys().empty());
    }
    // The page gets every key, Escape included.
    std::vector<FakeBackend::Call> all = fake_->calls();
    // Exactly one back-end call per key, whether or not it was posted to the command window.
    ASSERT_EQ(calls + 1, all.size());
    EXPECT_EQ("key type=" + std::to_string(c.type) +
                  " code=" + std::to_string(c.code) + " char=0",
              all.back().what);
  }
}

TEST_F(ClientHandlerTest,
       WithoutInputTheBrowsersWindowIsDisabledAndItsParentFocused) {
  struct Case {
    uint8_t input_enabled;
    bool already_disabled;
    bool parent_focused;
    bool disabled_after;
    bool focus_moved;  // the output window's parent has the focus afterwards
  } cases[] = {
      {0, false, false, true, true},
      {1, false, false, false, false},
      // Already disabled, or the parent already focused: nothing changes.
      {0, true, false, true, false},
      {0, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input " + std::to_string(c.input_enabled) + " disabled " +
                 std::to_string(c.already_disabled) + " focused " +
                 std::to_string(c.parent_focused));
    // Fresh windows each case, destroyed at the end of it, so each case's enabled and focus state
    // starts anew.
    ASSERT_TRUE(windows_.Create()) << "needs a display";
    // A separate window of the same class holds focus at the start, so a focus move onto the
    // command window can be seen.
    HWND other = CreateWindowExW(0, L"ClientHandlerTestHost", L"other",
                                 WS_POPUP | WS_VISIBLE, 300, 0, 50, 50, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(other);
    SetFocus(c.parent_focused ? windows_.command : other);
    if (c.already_disabled)
      EnableWindow(windows_.output, FALSE);
    PumpIdle();
    // Confirms the starting focus before the handler runs, so a wrong start does not pass as a
    // handler result.
    ASSERT_EQ(c.parent_focused ? windows_.command : other, GetFocus());

    RecordFields fields;
    fields.input_enabled = c.input_enabled;
    CefRefPtr<ClientHandlerOsr> handler = MakeHandler(fields);
    CefRefPtr<CefBrowser> browser =
        Open(handler, "http://a.test/", windows_.output);
    ASSERT_TRUE(browser);
    // The output window, the browser's parent, is checked for being disabled, and the command
    // window, its parent, for focus.
    EXPECT_EQ(c.disabled_after, !IsWindowEnabled(windows_.output));
    EXPECT_EQ(c.focus_moved, GetFocus() == windows_.command);
    Close(browser);
    DestroyWindow(other);
    windows_.Destroy();
  }
}

class RecordingDownloadCallback : public CefBeforeDownloadCallback {
 public:
  // Records the path and whether a dialog was asked for.
  void Continue(const CefString& download_path, bool show_dialog) override {
    path = download_path.ToString();
    dialog = show_dialog;
  }
  std::string path;
  bool dialog = false;
  IMPLEMENT_REFCOUNTING(RecordingDownloadCallback);
};

class RecordingGeolocationCallback : public CefGeolocationCallback {
 public:
  void Continue(bool allow) override { answer = allow ? "allow" : "deny"; }
  std::string answer;
  IMPLEMENT_REFCOUNTING(RecordingGeolocationCallback);
};

TEST_F(ClientHandlerTest, DownloadsDragsAndGeolocationHaveFixedAnswers) {
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(RecordFields());
  // Without a main context the name alone is offered; a name never leads out
  // of the download folder.
  struct Download {
    // Only the last path part, after either / or \, is offered; ".." and an empty name become
    // "download".
    const char* suggested;
    const char* path;
  } downloads[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", ".bashrc"},
      {"..\\..\\autoexec.bat", "autoexec.bat"},
      {"..", "download"},
      {"", "download"},
  };
  for (const Download& d : downloads) {
    CefRefPtr<RecordingDownloadCallback> callback =
        new RecordingDownloadCallback;
    handler->OnBeforeDownload(nullptr, nullptr, d.suggested, callback.get());
    EXPECT_EQ(d.path, callback->path) << d.suggested;
    // The save dialog is asked for on every download.
    EXPECT_TRUE(callback->dialog);
  }

  struct Drag {
    int mask;
    bool fragment;
    bool refused;
  } drags[] = {
      {DRAG_OPERATION_LINK, false, true},
      {DRAG_OPERATION_COPY | DRAG_OPERATION_LINK, false, true},
      {DRAG_OPERATION_LINK, true, false},
      {DRAG_OPERATION_COPY, false, false},
      {DRAG_OPERATION_COPY | DRAG_OPERATION_MOVE, true, false},
  };
  for (const Drag& d : drags) {
    CefRefPtr<CefDragData> data = CefDragData::Create();
    if (d.fragment)
      data->SetFragmentText("selected words");
    else
      data->SetLinkURL("http://b.test/");
    EXPECT_EQ(d.refused,
              handler->OnDragEnter(
                  nullptr, data,
                  static_cast<CefDragHandler::DragOperationsMask>(d.mask)))
        << "mask " << d.mask << " fragment " << d.fragment;
  }

  CefRefPtr<RecordingGeolocationCallback> geo =
      new RecordingGeolocationCallback;
  // Every geolocation request is allowed and reported handled.
  EXPECT_TRUE(handler->OnRequestGeolocationPermission(nullptr, "http://a.test/",
                                                      1, geo.get()));
  EXPECT_EQ("allow", geo->answer);
}

TEST_F(ClientHandlerTest, AFaviconReachesTheDelegateOnlyWhenThereIsAnImage) {
  CefRefPtr<ClientHandlerOsr> handler = MakeHandler(RecordFields());
  CefRefPtr<ClientDownloadImageCallback> callback =
      new ClientDownloadImageCallback(handler);
  // A failed download with no image reaches nothing; any image, even an empty one, is relayed as
  // one "favicon" line.
  callback->OnDownloadImageFinished("http://a.test/favicon.ico", 404, nullptr);
  EXPECT_TRUE(delegate_.events.empty());
  callback->OnDownloadImageFinished("http://a.test/favicon.ico", 200,
                                    CefImage::CreateImage());
  EXPECT_EQ((std::vector<std::string>{"favicon"}), delegate_.events);
}

TEST_F(ClientHandlerTest, TheWindowedVariantHasNoRenderHandler) {
  CefRefPtr<ClientHandlerStd> std_handler =
      new ClientHandlerStd(&delegate_, "http://a.test/");
  // The windowed variant returns no render handler, while the windowless one returns one.
  EXPECT_FALSE(std_handler->GetRenderHandler());
  EXPECT_EQ("http://a.test/", std_handler->StartUrl());
  CefRefPtr<ClientHandlerOsr> osr_handler = MakeHandler(RecordFields());
  EXPECT_TRUE(osr_handler->GetRenderHandler());
  // Both answer the same handler sides with themselves.
  for (CefRefPtr<ClientHandler> h :
       {CefRefPtr<ClientHandler>(std_handler.get()),
        CefRefPtr<ClientHandler>(osr_handler.get())}) {
    // Load, request and keyboard handlers are provided by both variants; JS dialog, file dialog
    // and find handlers are not.
    EXPECT_TRUE(h->GetLoadHandler());
    EXPECT_TRUE(h->GetRequestHandler());
    EXPECT_TRUE(h->GetKeyboardHandler());
    EXPECT_FALSE(h->GetJSDialogHandler());
    EXPECT_FALSE(h->GetDialogHandler());
    EXPECT_FALSE(h->GetFindHandler());
  }
}

}  // namespace
}  // namespace client
