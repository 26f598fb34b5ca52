// The engine client of every browser the program creates: life span and
// popups, the error page and page adjustments, the request policy, context
// menu, keyboard and focus rules, display, download, drag and geolocation
// answers. Abstract: ClientHandlerOsr and ClientHandlerStd add reference
// counting (and the render callbacks, for the off-screen one).
//
// Threads: the engine calls every handler operation on its UI thread except
// the request callbacks marked IO below, which read only the command record
// (written once, in the constructor) and the resource manager. Delegate
// notifications reach the delegate on the main thread (posted there when the
// engine's UI thread is another thread), in the order the engine raised them;
// ContextMenuOpening is the one call made directly on the UI thread.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/command_record.h"
#include "cef_client.h"
#include "cef_image.h"
#include "cef_menu_model.h"
#include "wrapper/cef_message_router.h"
#include "wrapper/cef_resource_manager.h"

namespace client {

class ClientHandler : public CefClient,
                      public CefContextMenuHandler,
                      public CefDisplayHandler,
                      public CefDownloadHandler,
                      public CefDragHandler,
                      public CefFocusHandler,
                      public CefGeolocationHandler,
                      public CefKeyboardHandler,
                      public CefLifeSpanHandler,
                      public CefLoadHandler,
                      public CefRequestHandler {
 public:
  // The handler's outgoing interface, implemented by the browser window. The
  // first ten operations are called on the main thread; ContextMenuOpening on
  // the engine's UI thread.
  class Delegate {
   public:
    virtual void BrowserReady(CefRefPtr<CefBrowser> browser) = 0;
    virtual void BrowserCloseStarted(CefRefPtr<CefBrowser> browser) = 0;
    virtual void BrowserCloseFinished(CefRefPtr<CefBrowser> browser) = 0;
    virtual void UrlChanged(const std::string& url) = 0;
    virtual void TitleUpdated(const std::string& title) = 0;
    virtual void FaviconReady(CefRefPtr<CefImage> image) {}
    virtual void FullscreenToggled(bool fullscreen) = 0;
    virtual void LoadStateChanged(bool is_loading,
                                  bool can_go_back,
                                  bool can_go_forward) = 0;
    virtual void DragRegionsChanged(
        const std::vector<CefDraggableRegion>& regions) = 0;
    virtual void FocusLeaving(bool forward) {}
    virtual void ContextMenuOpening(CefRefPtr<CefMenuModel> model) {}

   protected:
    virtual ~Delegate() {}
  };

  // Context-menu command identifiers (the engine's user range starts at
  // 26500).
  enum MenuCommand {
    kMenuShowDevTools = 26500,
    kMenuCloseDevTools = 26501,
    kMenuInspectElement = 26502,
    kMenuShowSslInfo = 26503,
    kMenuTestSubmenu = 26504,
    kMenuCheckItem = 26505,
    kMenuRadioItem1 = 26506,
    kMenuRadioItem2 = 26507,
    kMenuRadioItem3 = 26508,
  };

  // The largest persistent storage a page is granted, in bytes.
  static constexpr int64_t kMaxStorageQuota = 20 * 1024 * 1024;

  // A handler for a browser that starts at `start_url`; it has no command
  // record of the player (an all-zero one: input disabled, scroll bars
  // hidden, no scroll position, no credentials, an empty error text).
  // `delegate` is not owned and must stay valid until DetachDelegate.
  ClientHandler(Delegate* delegate, const std::string& start_url);
  // A handler for the player's browser: copies the whole `record`.
  ClientHandler(Delegate* delegate, const CommandRecord* record);

  // Stops all further notifications. Main thread (posts itself there from
  // any other thread).
  void DetachDelegate();

  // Loads the error page built from the record's error text into `frame`.
  void ShowErrorPage(CefRefPtr<CefFrame> frame);
  // Hides the main frame's scroll bars unless the record keeps them. Any
  // thread (the script runs from the UI thread).
  void HideScrollbars();
  // Scrolls the main frame to the record's position, when input is disabled
  // and both coordinates are 0 or more. Called by the command window's
  // scroll timer on the main thread; any thread (the script runs from the UI
  // thread).
  void ApplyScrollPosition();

  // Answers a favicon download (ClientDownloadImageCallback): relays
  // FaviconReady when `image` is not null.
  void OnFaviconDownloaded(CefRefPtr<CefImage> image);

  // Views root windows download page icons; nobody else does. Set before
  // the browser is created.
  void set_favicon_download_enabled(bool enabled) {
    favicon_download_enabled = enabled;
  }
  bool favicon_download_enabled_value() const {
    return favicon_download_enabled;
  }

  // The URL the handler was made with (empty for the record form; after a
  // renderer ends, the record's URL). UI thread.
  const std::string& StartUrl() const { return restart_url; }
  const CommandRecord& Record() const { return command_record; }
  // Browsers created and not yet closed. UI thread.
  int BrowserCount() const { return live_browser_count; }
  // The first browser created with this handler, until it closes. UI thread
  // (and the main thread for the page scripts, which the engine allows).
  CefRefPtr<CefBrowser> FirstBrowser() const { return first_browser; }

  // True when the visible navigation entry was loaded over a secure
  // connection.
  static bool PageIsSecure(CefRefPtr<CefBrowser> browser);

  // CefClient
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override {
    return this;
  }
  CefRefPtr<CefDialogHandler> GetDialogHandler() override { return nullptr; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
  CefRefPtr<CefFindHandler> GetFindHandler() override { return nullptr; }
  CefRefPtr<CefFocusHandler> GetFocusHandler() override { return this; }
  CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() override {
    return this;
  }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override {
    return nullptr;
  }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return nullptr; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // CefContextMenuHandler
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override;
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params,
                            int command_id,
                            EventFlags event_flags) override;

  // CefDisplayHandler
  void OnAddressChange(CefRefPtr<CefBrowser> browser,
                       CefRefPtr<CefFrame> frame,
                       const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser> browser,
                     const CefString& title) override;
  void OnFaviconURLChange(CefRefPtr<CefBrowser> browser,
                          const std::vector<CefString>& icon_urls) override;
  void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser,
                              bool fullscreen) override;

  // CefDownloadHandler
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefDownloadItem> download_item,
                        const CefString& suggested_name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override;
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefDownloadItem> download_item,
                         CefRefPtr<CefDownloadItemCallback> callback) override;

  // CefDragHandler
  bool OnDragEnter(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefDragData> drag_data,
                   CefDragHandler::DragOperationsMask mask) override;
  void OnDraggableRegionsChanged(
      CefRefPtr<CefBrowser> browser,
      const std::vector<CefDraggableRegion>& regions) override;

  // CefFocusHandler
  void OnTakeFocus(CefRefPtr<CefBrowser> browser, bool next) override;

  // CefGeolocationHandler
  bool OnRequestGeolocationPermission(
      CefRefPtr<CefBrowser> browser,
      const CefString& requesting_url,
      int request_id,
      CefRefPtr<CefGeolocationCallback> callback) override;

  // CefKeyboardHandler
  bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser,
                     const CefKeyEvent& event,
                     CefEventHandle os_event,
                     bool* is_keyboard_shortcut) override;

  // CefLifeSpanHandler
  bool OnBeforePopup(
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
      bool* no_javascript_access) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // CefLoadHandler
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser,
                            bool is_loading,
                            bool can_go_back,
                            bool can_go_forward) override;
  void OnLoadStart(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame) override;
  void OnLoadEnd(CefRefPtr<CefBrowser> browser,
                 CefRefPtr<CefFrame> frame,
                 int http_status_code) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame,
                   CefLoadHandler::ErrorCode error_code,
                   const CefString& error_text,
                   const CefString& failed_url) override;

  // CefRequestHandler
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request,
                      bool is_redirect) override;
  // IO thread.
  CefRequestHandler::ReturnValue OnBeforeResourceLoad(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefRequestCallback> callback) override;
  // IO thread.
  CefRefPtr<CefResourceHandler> GetResourceHandler(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request) override;
  // IO thread.
  CefRefPtr<CefResponseFilter> GetResourceResponseFilter(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefResponse> response) override;
  // IO thread.
  bool GetAuthCredentials(CefRefPtr<CefBrowser> browser,
                          CefRefPtr<CefFrame> frame,
                          bool is_proxy,
                          const CefString& host,
                          int port,
                          const CefString& realm,
                          const CefString& scheme,
                          CefRefPtr<CefAuthCallback> callback) override;
  // IO thread.
  bool OnQuotaRequest(CefRefPtr<CefBrowser> browser,
                      const CefString& origin_url,
                      int64_t new_size,
                      CefRefPtr<CefRequestCallback> callback) override;
  void OnProtocolExecution(CefRefPtr<CefBrowser> browser,
                           const CefString& url,
                           bool& allow_os_execution) override;
  bool OnCertificateError(CefRefPtr<CefBrowser> browser,
                          CefRequestHandler::ErrorCode cert_error,
                          const CefString& request_url,
                          CefRefPtr<CefSSLInfo> ssl_info,
                          CefRefPtr<CefRequestCallback> callback) override;
  bool OnSelectClientCertificate(
      CefRefPtr<CefBrowser> browser,
      bool is_proxy,
      const CefString& host,
      int port,
      const CefRequestHandler::X509CertificateList& certificates,
      CefRefPtr<CefSelectClientCertificateCallback> callback) override;
  void OnRenderProcessTerminated(
      CefRefPtr<CefBrowser> browser,
      CefRequestHandler::TerminationStatus status) override;

 protected:
  ~ClientHandler() override;

 private:
  void Init();
  // Disables the browser's window and moves the focus to its parent when
  // the record keeps input away from the page.
  void DisableBrowserInput();
  // The context-menu script and HideScrollbars, for a load start or end.
  void AdjustPage(CefRefPtr<CefFrame> frame);
  // Runs `code` in `frame` with the main frame's URL as script URL.
  void RunScript(CefRefPtr<CefFrame> frame, const std::string& code);
  void AddTestSubmenu(CefRefPtr<CefMenuModel> model);

  // Relays to the delegate on the main thread.
  void NotifyBrowserReady(CefRefPtr<CefBrowser> browser);
  void NotifyBrowserCloseStarted(CefRefPtr<CefBrowser> browser);
  void NotifyBrowserCloseFinished(CefRefPtr<CefBrowser> browser);
  void NotifyUrlChanged(const std::string& url);
  void NotifyTitleUpdated(const std::string& title);
  void NotifyFaviconReady(CefRefPtr<CefImage> image);
  void NotifyFullscreenToggled(bool fullscreen);
  void NotifyLoadStateChanged(bool is_loading,
                              bool can_go_back,
                              bool can_go_forward);
  void NotifyDragRegionsChanged(const std::vector<CefDraggableRegion>& regions);
  void NotifyFocusLeaving(bool forward);

  CefRefPtr<CefBrowser> first_browser;
  CommandRecord command_record;
  int first_browser_id = 0;
  std::string restart_url;
  bool cursor_changes_locked = false;
  bool favicon_download_enabled = false;
  CefRefPtr<CefMessageRouterBrowserSide> router;
  scoped_refptr<CefResourceManager> resources;
  Delegate* delegate;  // Not owned; cleared by DetachDelegate.
  bool menu_check_on = true;
  int menu_radio_index = 0;
  int live_browser_count = 0;
  // Owned; added to `router` while it exists.
  std::set<CefMessageRouterBrowserSide::Handler*> query_handlers;
};

}  // namespace client
