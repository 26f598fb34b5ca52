/*
 * Acts as the engine client for a screen driven by a player: it takes engine callbacks for life
 * span, loading, requests, menus, keys, display, downloads, drags and geolocation, and applies the
 * policy in a CommandRecord copied at construction (input, scroll bars, scroll position, error
 * text, start URL, credentials). Events meant for the delegate go through Notify methods, which
 * re-post themselves to the main message loop when called from another thread, with the handler
 * held by reference until the post runs. DetachDelegate clears the delegate there too, so later
 * events are dropped. first_browser, live_browser_count, the message router and the query handlers
 * change on the UI thread: OnAfterCreated creates the router, and closing the last browser frees
 * it. Load errors and certificate errors show a data-URL page built from the record's error text,
 * and a renderer crash reloads the start URL unless the crashed page lies under it.
 */
#include "browser/client_handler.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "base/cef_logging.h"
#include "browser/client_download_image_callback.h"
#include "browser/main_context.h"
#include "browser/main_message_loop.h"
#include "browser/recovery_url.h"
#include "builtin_pages/test_runner.h"
#include "cef_command_line.h"
#include "cef_download_item.h"
#include "cef_drag_data.h"
#include "cef_geolocation.h"
#include "cef_navigation_entry.h"
#include "cef_ssl_status.h"
#include "cef_task.h"
#include "cef_x509_certificate.h"

namespace client {

namespace {

// Read once in Init; when present, each browser created afterwards has mouse cursor changes turned
// off.
const char kCursorChangeDisabledSwitch[] = "mouse-cursor-change-disabled";
const char kClientCertificateSwitch[] = "ssl-client-certificate";
// Sent by the renderer; OnProcessMessageReceived claims it and does nothing else with it.
const char kFocusedNodeChangedMessage[] = "ClientRenderer.FocusedNodeChanged";
// URLs with this case-sensitive prefix may go to the operating system in OnProtocolExecution, and
// their unknown-scheme load errors are logged.
const char kExternalSchemePrefix[] = "spotify:";
// The engine's own URL that makes a renderer crash on purpose; reloading it
// after a crash would only crash again.
const char kRendererCrashUrl[] = "chrome://crash";

// Run at each load start and end, so the page's context menu stays cancelled even when the page
// sets its own handler in between.
const char kCancelContextMenuScript[] =
    "document.oncontextmenu = new Function('return false')";
// Run only when the record's show_scrollbars is 0.
const char kHideScrollbarsScript[] =
    "document.documentElement.style.overflow='hidden';";

// True when the caller may talk to the delegate right now. Without a main
// message loop (only in tools and tests that drive a handler by hand) there
// is no other thread to reach, so the calling thread counts as the main one.
bool OnMainThread() {
  MainMessageLoop* loop = MainMessageLoop::Instance();
  return !loop || loop->OnMainThread();
}

void PostToMain(std::function<void()> closure) {
  // Instance() is non-null here, because callers reach this only after OnMainThread found a loop
  // and a different thread.
  MainMessageLoop::Instance()->PostClosure(std::move(closure));
}

void DebugLine(const wchar_t* format, int code) {
  wchar_t line[256];
  // The count is in wchar_t elements, so output longer than 255 characters is cut, not overrun.
  swprintf(line, sizeof(line) / sizeof(line[0]), format, code);
  OutputDebugStringW(line);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix compares unequal and gives false; an empty prefix matches any
  // text.
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// The last path component of a server-suggested file name, so that a name
// such as "../../.bashrc" cannot lead the save path out of the download
// folder.
std::string SafeFileName(const std::string& suggested) {
  // Both separators count, so "a/b\\c.txt" gives "c.txt" and "../../.bashrc" gives ".bashrc".
  size_t slash = suggested.find_last_of("/\\");
  std::string name =
      slash == std::string::npos ? suggested : suggested.substr(slash + 1);
  // A name ending in a separator, such as "dir/", leaves an empty part and becomes "download".
  if (name.empty() || name == "." || name == "..")
    return "download";
  return name;
}

}  // namespace

ClientHandler::ClientHandler(Delegate* delegate, const std::string& start_url)
    : restart_url(start_url), delegate(delegate) {
  // No player record: all zero, so input stays away from the page, scroll
  // bars are hidden, no scroll position is enforced and no credentials are
  // given.
  memset(&command_record, 0, sizeof(command_record));
  // Both constructors end in Init, so the cursor flag and the resource manager exist however the
  // handler was made.
  Init();
}

ClientHandler::ClientHandler(Delegate* delegate, const CommandRecord* record)
    : delegate(delegate) {
  // Copied byte for byte, so the caller's record need not outlive the handler; a null record gives
  // the same all-zero record as the URL constructor.
  if (record)
    memcpy(&command_record, record, sizeof(command_record));
  else
    memset(&command_record, 0, sizeof(command_record));
  Init();
}

ClientHandler::~ClientHandler() {
  // Frees handlers still listed if the last browser never closed; OnBeforeClose empties the list
  // when it frees them, so nothing is deleted twice.
  for (CefMessageRouterBrowserSide::Handler* handler : query_handlers) {
    if (router)
      router->RemoveHandler(handler);
    delete handler;
  }
}

void ClientHandler::Init() {
  CefRefPtr<CefCommandLine> command_line =
      CefCommandLine::GetGlobalCommandLine();
  cursor_changes_locked =
      command_line && command_line->HasSwitch(kCursorChangeDisabledSwitch);
  // The test pages register their providers here once they exist; until
  // then the manager answers nothing and every request goes to the network.
  resources = new CefResourceManager();
}

void ClientHandler::DetachDelegate() {
  if (!OnMainThread()) {
    // The reference keeps the handler alive until the posted closure runs, even if every other
    // reference is gone by then.
    CefRefPtr<ClientHandler> self(this);
    PostToMain([self] { self->DetachDelegate(); });
    return;
  }
  // Cleared only on the main thread, where each Notify method tests it, so no notification sees it
  // half-changed; after this each one drops its event.
  delegate = nullptr;
}

// ---------------------------------------------------------------------------
// Relays to the delegate.

void ClientHandler::NotifyBrowserReady(CefRefPtr<CefBrowser> browser) {
  // Each Notify method follows this pattern: off the main thread it posts itself with copies of
  // its arguments and returns, then on the main thread it calls the delegate only if one is still
  // attached.
  if (!OnMainThread()) {
    CefRefPtr<ClientHandler> self(this);
    PostToMain([self, browser] { self->NotifyBrowserReady(browser); });
    return;
  }
  if (delegate)
    delegate->BrowserReady(browser);
}

void ClientHandler::NotifyBrowserCloseStarted(CefRefPtr<CefBrowser> browser) {
  if (!OnMainThread()) {
    CefRefPtr<ClientHandler> self(this);
    PostToMain([self, browser] { self->NotifyBrowserCloseStarted(browser); });
    return;
  }
  if (delegate)
    delegate->BrowserCloseStarted(browser);
}

void ClientHandler::NotifyBrowserCloseFinished(CefRefPtr<CefBrowser> browser) {
  if (!OnMainThread()) {
    CefRefPtr<ClientHandler> self(this);
    PostToMain([self, browser] { self->NotifyBrowserCloseFinished(browser); });
    return;
  }
  if (delegate)
    delegate->BrowserCloseFinished(browser);
}

void ClientHandler::NotifyUrlChanged(const std::string& url) {
  if (!OnMainThread()) {
    CefRefPtr<ClientHandler> self(this);
    // The string is captured by copy, so the caller's argument may be gone before the closure
    // runs.
    PostToMain([self, url] { self->NotifyUrlChanged(url); });
    return;
  }
  if (delegate)
    delegate->UrlChanged(url);
}

void ClientHandler::NotifyTitleUpdated(const std::string& title) {
  if (!OnMainThread()) {
    CefRefPtr<ClientHandler> self(this);
    PostToMain([self, title] { self->NotifyTitleUpdated(title); });
    return;
  }
  if (delegate)
    delegate->TitleUpdated(title);
}

void ClientHandler::NotifyFaviconReady(CefRefPtr<CefImage> image) {
  if (!OnMainThread()) {
    CefRefPtr<ClientHandler> self(this);
    PostToMain([self, image] { self->NotifyFaviconReady(image); });
    return;
  }
  if (delegate)
    delegate->FaviconReady(image);
}

void ClientHandler::NotifyFullscreenToggled(bool fullscreen) {
  if (!OnMainThread()) {
    CefRefPtr<ClientHandler> self(this);
    PostToMain(
        [self, fullscreen] { self->NotifyFullscreenToggled(fullscreen); });
    return;
  }
  if (delegate)
    delegate->FullscreenToggled(fullscreen);
}

void ClientHandler::NotifyLoadStateChanged(bool is_loading,
                                           bool can_go_back,
                                           bool can_go_forward) {
  if (!OnMainThread()) {
    CefRefPtr<ClientHandler> self(this);
    PostToMain([self, is_loading, can_go_back, can_go_forward] {
      self->NotifyLoadStateChanged(is_loading, can_go_back, can_go_forward);
    });
    return;
  }
  if (delegate)
    delegate->LoadStateChanged(is_loading, can_go_back, can_go_forward);
}

void ClientHandler::NotifyDragRegionsChanged(
    const std::vector<CefDraggableRegion>& regions) {
  if (!OnMainThread()) {
    CefRefPtr<ClientHandler> self(this);
    // The region vector is copied into the closure for the same reason.
    PostToMain([self, regions] { self->NotifyDragRegionsChanged(regions); });
    return;
  }
  if (delegate)
    delegate->DragRegionsChanged(regions);
}

void ClientHandler::NotifyFocusLeaving(bool forward) {
  if (!OnMainThread()) {
    CefRefPtr<ClientHandler> self(this);
    PostToMain([self, forward] { self->NotifyFocusLeaving(forward); });
    return;
  }
  if (delegate)
    delegate->FocusLeaving(forward);
}

void ClientHandler::OnFaviconDownloaded(CefRefPtr<CefImage> image) {
  // NotifyFaviconReady would pass a null image on to the delegate, so it is filtered here.
  if (image)
    NotifyFaviconReady(image);
}

// ---------------------------------------------------------------------------
// Life span.

bool ClientHandler::OnBeforePopup(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    const CefString& target_url,
    const CefString& target_frame_name,
    CefLifeSpanHandler::WindowOpenDisposition target_disposition,
    bool user_gesture,
    const CefPopupFeatures& popup_features,
    CefWindowInfo& window_info,
    CefRefPtr<CefClient>& client,
    CefBrowserSettings& settings,
    bool* no_javascript_access) {
  // A signage screen has no second window: the popup's page replaces the
  // current one.
  if (browser) {
    // Returning true cancels the popup window; its target is loaded into the current main frame
    // instead, or nowhere if there is no browser or main frame.
    CefRefPtr<CefFrame> main_frame = browser->GetMainFrame();
    if (main_frame)
      main_frame->LoadURL(target_url);
  }
  return true;
}

void ClientHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // Only the first browser created is tracked; later ones are only counted.
  if (!first_browser) {
    first_browser = browser;
    // The id lets OnBeforeClose recognise this browser when it closes.
    first_browser_id = browser->GetIdentifier();
    DisableBrowserInput();
  }
  // The router and query handlers are freed when this count drops back to zero.
  ++live_browser_count;

  // Built on the first creation and again after the last browser closed, so a new browser after
  // teardown gets a fresh router.
  if (!router) {
    CefMessageRouterConfig config;
    router = CefMessageRouterBrowserSide::Create(config);
    // The test pages' query handlers join here once those pages exist; a
    // build without them registers none.
    for (CefMessageRouterBrowserSide::Handler* handler : query_handlers)
      router->AddHandler(handler, false);
  }

  if (cursor_changes_locked)
    browser->GetHost()->SetMouseCursorChangeDisabled(true);

  NotifyBrowserReady(browser);
}

void ClientHandler::DisableBrowserInput() {
  // A nonzero input_enabled leaves the browser window usable.
  if (command_record.input_enabled != 0 || !first_browser)
    return;
  HWND hwnd = first_browser->GetHost()->GetWindowHandle();
  if (!hwnd)
    return;
  HWND parent = GetParent(hwnd);
  LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  // Focus moves to the parent first, so the window being disabled is not left with keyboard focus;
  // a window already disabled, or one whose parent already has focus, is left as it is.
  if (!(style & WS_DISABLED) && parent != GetFocus()) {
    SetFocus(parent);
    EnableWindow(hwnd, FALSE);
  }
}

bool ClientHandler::DoClose(CefRefPtr<CefBrowser> browser) {
  DCHECK(CefCurrentlyOn(TID_UI));
  NotifyBrowserCloseStarted(browser);
  // False lets the engine go on with its normal close.
  return false;
}

void ClientHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // The first browser is recognised by its id; other browsers leave the pointer alone.
  if (browser->GetIdentifier() == first_browser_id)
    first_browser = nullptr;

  // Once the last browser closes, the handlers are freed and the list is emptied, so the
  // destructor finds nothing left to free.
  if (--live_browser_count == 0) {
    for (CefMessageRouterBrowserSide::Handler* handler : query_handlers) {
      if (router)
        router->RemoveHandler(handler);
      delete handler;
    }
    query_handlers.clear();
    router = nullptr;
  }

  NotifyBrowserCloseFinished(browser);
}

bool ClientHandler::OnProcessMessageReceived(
    CefRefPtr<CefBrowser> browser,
    CefProcessId source_process,
    CefRefPtr<CefProcessMessage> message) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // Router queries are claimed by the router before the name check.
  if (router &&
      router->OnProcessMessageReceived(browser, source_process, message))
    return true;
  // The renderer reports focus moving to or from editable nodes; the
  // browser side has no use for it but claims it.
  return message->GetName() == kFocusedNodeChangedMessage;
}

// ---------------------------------------------------------------------------
// Load error page and page adjustments.

void ClientHandler::RunScript(CefRefPtr<CefFrame> frame,
                              const std::string& code) {
  if (!first_browser || !frame)
    return;
  // The first browser's main-frame URL serves as the script URL, and 0 as the start line,
  // whichever frame runs the code.
  CefRefPtr<CefFrame> main_frame = first_browser->GetMainFrame();
  CefString script_url = main_frame ? main_frame->GetURL() : CefString();
  frame->ExecuteJavaScript(code, script_url, 0);
}

void ClientHandler::AdjustPage(CefRefPtr<CefFrame> frame) {
  // Called at both load start and load end.
  RunScript(frame, kCancelContextMenuScript);
  HideScrollbars();
}

void ClientHandler::HideScrollbars() {
  // A nonzero show_scrollbars leaves the page's scroll bars alone.
  if (command_record.show_scrollbars != 0)
    return;
  // first_browser belongs to the UI thread.
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<ClientHandler> self(this);
    CefPostTask(TID_UI,
                CefCreateClosureTask([self] { self->HideScrollbars(); }));
    return;
  }
  if (!first_browser)
    return;
  // Always the first browser's main frame, whichever frame finished loading.
  RunScript(first_browser->GetMainFrame(), kHideScrollbarsScript);
}

void ClientHandler::ApplyScrollPosition() {
  // Enabled input or a negative coordinate turns enforcement off; a record with (120, 40) makes
  // each tick run "window.scrollTo(120, 40);".
  if (command_record.input_enabled != 0 || command_record.scroll_x < 0 ||
      command_record.scroll_y < 0)
    return;
  // The command window's timer runs on the main thread; with the
  // multi-threaded loop that is not the UI thread, where first_browser is
  // set and cleared, so the tick hops there instead of racing it.
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<ClientHandler> self(this);
    CefPostTask(TID_UI,
                CefCreateClosureTask([self] { self->ApplyScrollPosition(); }));
    return;
  }
  if (!first_browser)
    return;
  // The fixed text plus two ints of at most 11 characters each comes to 42 bytes with the
  // terminator, inside 64.
  char script[64];
  snprintf(script, sizeof(script), "window.scrollTo(%d, %d);",
           command_record.scroll_x, command_record.scroll_y);
  RunScript(first_browser->GetMainFrame(), script);
}

void ClientHandler::ShowErrorPage(CefRefPtr<CefFrame> frame) {
  if (!frame)
    return;
  // Inserted as the player wrote it, so that the player can style its
  // message with markup; the page is a data URL with nothing to reach.
  std::u16string message = RecordString(command_record.error_text);
  std::u16string page;
  page += u"<html><head><title>";
  // The message appears twice, as the title and as the centred paragraph.
  page += message;
  page +=
      u"</title><meta charset=\"utf-8\"><style "
      u"type=\"text/css\">body{bgcolor:white;}"
      u"p{color:#2778ec;font-size:50px;font-weight:300;text-align:center;}"
      u".outer{display:table;position:absolute;width:100%;height:100%;}"
      u".middle{display:table-cell;vertical-align:middle;}"
      u".inner{margin-left:auto;margin-right:auto;}</style></head><body>"
      u"<div class=\"outer\"><div class=\"middle\"><div class=\"inner\"><p>";
  page += message;
  page += u"</p></div></div></div>";
  // Converted to UTF-8 to match the charset declared in the data URI.
  std::string utf8 = CefString(page).ToString();
  std::string url = test_runner::MakeDataUri(utf8, "text/html;charset=UTF-8");
  // Only a main-frame error page is remembered; a subframe's error page loads into that subframe
  // alone.
  if (frame->IsMain())
    error_page_url = url;
  frame->LoadURL(url);
}

void ClientHandler::OnLoadingStateChange(CefRefPtr<CefBrowser> browser,
                                         bool is_loading,
                                         bool can_go_back,
                                         bool can_go_forward) {
  NotifyLoadStateChanged(is_loading, can_go_back, can_go_forward);
}

void ClientHandler::OnLoadStart(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame) {
  AdjustPage(frame);
}

void ClientHandler::OnLoadEnd(CefRefPtr<CefBrowser> browser,
                              CefRefPtr<CefFrame> frame,
                              int http_status_code) {
  AdjustPage(frame);
}

void ClientHandler::OnLoadError(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefLoadHandler::ErrorCode error_code,
                                const CefString& error_text,
                                const CefString& failed_url) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // Aborted loads are logged but show no page and leave recovery_url unchanged.
  if (error_code == ERR_ABORTED) {
    OutputDebugStringW(L"OnLoadError : ERR_ABORTED\n");
    return;
  }
  // Set for each other error, including unknown schemes that show no page.
  recovery_url = CefString(RecordString(command_record.url));

  switch (error_code) {
    case ERR_SSL_PROTOCOL_ERROR:
      ShowErrorPage(frame);
      DebugLine(L"OnLoadError : ERR_SSL_PROTOCOL_ERROR(%d)\n", error_code);
      break;
    case ERR_CONNECTION_REFUSED:
    case ERR_NAME_NOT_RESOLVED:
      ShowErrorPage(frame);
      DebugLine(
          L"OnLoadError : ERR_CONNECTION_REFUSED | ERR_NAME_NOT_RESOLVED(%d)\n",
          error_code);
      break;
    case ERR_UNKNOWN_URL_SCHEME:
      // External schemes end here after the operating system took them; no
      // page, so the screen keeps what it showed. The line is written only
      // for a frame whose own address is an external one.
      if (frame &&
          StartsWith(frame->GetURL().ToString(), kExternalSchemePrefix))
        DebugLine(L"OnLoadError : ERR_UNKNOWN_URL_SCHEME(%d)\n", error_code);
      break;
    // Any error not named above gets the error page.
    default:
      ShowErrorPage(frame);
      DebugLine(L"OnLoadError : UNKNOWN_ERROR(%d)\n", error_code);
      break;
  }
}

// ---------------------------------------------------------------------------
// Navigation and request policy.

bool ClientHandler::OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request,
                                   bool is_redirect) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // Tells the router about the navigation so it can drop queries tied to the frame being left.
  if (router)
    router->OnBeforeBrowse(browser, frame);
  // False lets each navigation go ahead.
  return false;
}

CefRequestHandler::ReturnValue ClientHandler::OnBeforeResourceLoad(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    CefRefPtr<CefRequest> request,
    CefRefPtr<CefRequestCallback> callback) {
  // The manager set up in Init decides each request.
  return resources->OnBeforeResourceLoad(browser, frame, request, callback);
}

CefRefPtr<CefResourceHandler> ClientHandler::GetResourceHandler(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    CefRefPtr<CefRequest> request) {
  return resources->GetResourceHandler(browser, frame, request);
}

CefRefPtr<CefResponseFilter> ClientHandler::GetResourceResponseFilter(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    CefRefPtr<CefRequest> request,
    CefRefPtr<CefResponse> response) {
  // Only the test pages filter responses.
  return nullptr;
}

bool ClientHandler::GetAuthCredentials(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame,
                                       bool is_proxy,
                                       const CefString& host,
                                       int port,
                                       const CefString& realm,
                                       const CefString& scheme,
                                       CefRefPtr<CefAuthCallback> callback) {
  // The password goes to the engine's callback and nowhere else.
  std::u16string user = RecordString(command_record.auth_user);
  std::u16string password = RecordString(command_record.auth_password);
  // Both fields must be non-empty; false lets the engine cancel the challenge.
  if (user.empty() || password.empty())
    return false;
  callback->Continue(user, password);
  return true;
}

bool ClientHandler::OnQuotaRequest(CefRefPtr<CefBrowser> browser,
                                   const CefString& origin_url,
                                   int64_t new_size,
                                   CefRefPtr<CefRequestCallback> callback) {
  // Grants requests up to and including kMaxStorageQuota; returning true means the callback
  // carries the answer.
  callback->Continue(new_size <= kMaxStorageQuota);
  return true;
}

void ClientHandler::OnProtocolExecution(CefRefPtr<CefBrowser> browser,
                                        const CefString& url,
                                        bool& allow_os_execution) {
  // Only the external prefix is let through; other URLs keep the engine's default answer.
  if (StartsWith(url.ToString(), kExternalSchemePrefix))
    allow_os_execution = true;
}

bool ClientHandler::OnCertificateError(CefRefPtr<CefBrowser> browser,
                                       CefRequestHandler::ErrorCode cert_error,
                                       const CefString& request_url,
                                       CefRefPtr<CefSSLInfo> ssl_info,
                                       CefRefPtr<CefRequestCallback> callback) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // The error page goes into the main frame; returning false cancels the failing request.
  if (browser)
    ShowErrorPage(browser->GetMainFrame());
  return false;
}

bool ClientHandler::OnSelectClientCertificate(
    CefRefPtr<CefBrowser> browser,
    bool is_proxy,
    const CefString& host,
    int port,
    const CefRequestHandler::X509CertificateList& certificates,
    CefRefPtr<CefSelectClientCertificateCallback> callback) {
  DCHECK(CefCurrentlyOn(TID_UI));
  CefRefPtr<CefCommandLine> command_line =
      CefCommandLine::GetGlobalCommandLine();
  // Without the switch the handler declines, and the engine's default choice applies.
  if (!command_line || !command_line->HasSwitch(kClientCertificateSwitch))
    return false;
  CefString wanted = command_line->GetSwitchValue(kClientCertificateSwitch);
  if (!wanted.empty()) {
    for (const CefRefPtr<CefX509Certificate>& certificate : certificates) {
      if (!certificate)
        continue;
      CefRefPtr<CefX509CertPrincipal> subject = certificate->GetSubject();
      // Matches the subject display name exactly; the first match in list order wins.
      if (subject && subject->GetDisplayName() == wanted) {
        callback->Select(certificate);
        return true;
      }
    }
  }
  // No certificate asked for, or none matches: go on without one, and say
  // so, rather than leave the request waiting for an answer.
  callback->Select(nullptr);
  return true;
}

void ClientHandler::OnRenderProcessTerminated(
    CefRefPtr<CefBrowser> browser,
    CefRequestHandler::TerminationStatus status) {
  DCHECK(CefCurrentlyOn(TID_UI));
  OutputDebugStringW(L"OnRenderProcessTerminated\n");

  CefRefPtr<CefFrame> main_frame = browser->GetMainFrame();
  CefString current = main_frame ? main_frame->GetURL() : CefString();
  // Holds the page that was showing when the renderer died.
  recovery_url = current;

  if (router)
    router->OnRenderProcessTerminated(browser);

  // The player's start URL when there is a record; a handler made from a
  // start URL keeps that one.
  std::u16string record_url = RecordString(command_record.url);
  if (!record_url.empty() || restart_url.empty())
    restart_url = CefString(record_url).ToString();
  if (restart_url.empty() || restart_url == kRendererCrashUrl)
    return;

  std::string current_url = current.ToString();
  if (current_url.empty())
    return;
  // The page that was showing is the start page or lies below it: loading
  // the start page again could repeat the crash.
  if (StartsWith(Lower(current_url), Lower(restart_url)))
    return;
  if (main_frame)
    main_frame->LoadURL(restart_url);
}

// ---------------------------------------------------------------------------
// Context menu, keyboard and focus.

bool ClientHandler::PageIsSecure(CefRefPtr<CefBrowser> browser) {
  // Secure only when the visible entry has an SSL status that reports a secure connection.
  if (!browser)
    return false;
  CefRefPtr<CefNavigationEntry> entry =
      browser->GetHost()->GetVisibleNavigationEntry();
  if (!entry)
    return false;
  CefRefPtr<CefSSLStatus> ssl_status = entry->GetSSLStatus();
  return ssl_status && ssl_status->IsSecureConnection();
}

void ClientHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefContextMenuParams> params,
                                        CefRefPtr<CefMenuModel> model) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // Menus without the page or frame flag get none of these items, only the delegate call.
  if ((params->GetTypeFlags() & (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME)) != 0) {
    if (model->GetCount() > 0)
      model->AddSeparator();
    model->AddItem(kMenuShowDevTools, "&Show DevTools");
    model->AddItem(kMenuCloseDevTools, "Close DevTools");
    model->AddSeparator();
    model->AddItem(kMenuInspectElement, "Inspect Element");
    if (PageIsSecure(browser)) {
      model->AddSeparator();
      model->AddItem(kMenuShowSslInfo, "Show SSL information");
    }
    AddTestSubmenu(model);
  }
  // The delegate sees the model last, after all items are added, for every menu type.
  if (delegate)
    delegate->ContextMenuOpening(model);
}

void ClientHandler::AddTestSubmenu(CefRefPtr<CefMenuModel> model) {
  if (model->GetCount() > 0)
    model->AddSeparator();
  CefRefPtr<CefMenuModel> submenu =
      model->AddSubMenu(kMenuTestSubmenu, "Context Menu Test");
  if (!submenu)
    return;
  submenu->AddCheckItem(kMenuCheckItem, "Check Item");
  submenu->AddRadioItem(kMenuRadioItem1, "Radio Item 1", 0);
  submenu->AddRadioItem(kMenuRadioItem2, "Radio Item 2", 0);
  submenu->AddRadioItem(kMenuRadioItem3, "Radio Item 3", 0);
  if (menu_check_on)
    submenu->SetChecked(kMenuCheckItem, true);
  // Relies on the three radio ids being consecutive: menu_radio_index 1 checks kMenuRadioItem2.
  submenu->SetChecked(kMenuRadioItem1 + menu_radio_index, true);
}

bool ClientHandler::OnContextMenuCommand(CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefContextMenuParams> params,
                                         int command_id,
                                         EventFlags event_flags) {
  DCHECK(CefCurrentlyOn(TID_UI));
  switch (command_id) {
    case kMenuShowDevTools:
    case kMenuCloseDevTools:
    case kMenuInspectElement:
    case kMenuShowSslInfo:
      // A screen without a user opens no developer tools or dialogs.
      return true;
    case kMenuCheckItem:
      menu_check_on = !menu_check_on;
      return true;
    case kMenuRadioItem1:
    case kMenuRadioItem2:
    case kMenuRadioItem3:
      // For example, kMenuRadioItem3 stores 2.
      menu_radio_index = command_id - kMenuRadioItem1;
      return true;
    default:
      // False lets the engine handle commands this handler did not add.
      return false;
  }
}

bool ClientHandler::OnPreKeyEvent(CefRefPtr<CefBrowser> browser,
                                  const CefKeyEvent& event,
                                  CefEventHandle os_event,
                                  bool* is_keyboard_shortcut) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // Only raw key-downs of Escape outside editable fields are forwarded.
  if (!event.focus_on_editable_field && event.type == KEYEVENT_RAWKEYDOWN &&
      event.windows_key_code == VK_ESCAPE) {
    // The browser's parent window is the command window, which hands the key
    // on to the player.
    HWND hwnd = browser->GetHost()->GetWindowHandle();
    HWND parent = hwnd ? GetParent(hwnd) : nullptr;
    if (parent)
      PostMessageW(parent, WM_KEYDOWN, VK_ESCAPE, 0);
  }
  // False always, so the page still receives the key.
  return false;
}

void ClientHandler::OnTakeFocus(CefRefPtr<CefBrowser> browser, bool next) {
  NotifyFocusLeaving(next);
}

// ---------------------------------------------------------------------------
// Display, download, drag and geolocation.

void ClientHandler::OnAddressChange(CefRefPtr<CefBrowser> browser,
                                    CefRefPtr<CefFrame> frame,
                                    const CefString& url) {
  // Address changes in subframes are not reported.
  if (frame && frame->IsMain())
    NotifyUrlChanged(url.ToString());
}

void ClientHandler::OnTitleChange(CefRefPtr<CefBrowser> browser,
                                  const CefString& title) {
  NotifyTitleUpdated(title.ToString());
}

void ClientHandler::OnFaviconURLChange(
    CefRefPtr<CefBrowser> browser,
    const std::vector<CefString>& icon_urls) {
  // Only the first icon URL is fetched, and only while favicon downloads are enabled.
  if (icon_urls.empty() || !favicon_download_enabled)
    return;
  // Asks for a favicon no larger than 16 pixels, without bypassing the cache; the callback holds
  // the handler until the image arrives.
  browser->GetHost()->DownloadImage(icon_urls[0], true, 16, false,
                                    new ClientDownloadImageCallback(this));
}

void ClientHandler::OnFullscreenModeChange(CefRefPtr<CefBrowser> browser,
                                           bool fullscreen) {
  NotifyFullscreenToggled(fullscreen);
}

void ClientHandler::OnBeforeDownload(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefDownloadItem> download_item,
    const CefString& suggested_name,
    CefRefPtr<CefBeforeDownloadCallback> callback) {
  std::string name = SafeFileName(suggested_name.ToString());
  MainContext* context = MainContext::Get();
  // Without a main context the bare file name is used.
  std::string path = context ? context->DownloadFilePath(name) : name;
  // True makes the engine show its save dialog with this path filled in.
  callback->Continue(path, true);
}

void ClientHandler::OnDownloadUpdated(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefDownloadItem> download_item,
    CefRefPtr<CefDownloadItemCallback> callback) {}

bool ClientHandler::OnDragEnter(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefDragData> drag_data,
                                CefDragHandler::DragOperationsMask mask) {
  // Dropping a link would navigate the screen away; dropped text is fine.
  return (mask & DRAG_OPERATION_LINK) != 0 &&
         !(drag_data && drag_data->IsFragment());
}

void ClientHandler::OnDraggableRegionsChanged(
    CefRefPtr<CefBrowser> browser,
    const std::vector<CefDraggableRegion>& regions) {
  NotifyDragRegionsChanged(regions);
}

bool ClientHandler::OnRequestGeolocationPermission(
    CefRefPtr<CefBrowser> browser,
    const CefString& requesting_url,
    int request_id,
    CefRefPtr<CefGeolocationCallback> callback) {
  // Every geolocation request is granted without asking.
  callback->Continue(true);
  return true;
}

}  // namespace client
