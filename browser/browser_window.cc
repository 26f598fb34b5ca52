/*
 * Implements the base of every browser window: it keeps the engine browser from BrowserReady,
 * marks closing when the engine reports it, and detaches from the client handler once the browser
 * has closed or this object is destroyed. The other handler callbacks go to the creator's Delegate
 * unchanged.
 */
#include "browser/browser_window.h"

namespace client {

BrowserWindow::~BrowserWindow() {
  // An engine browser that outlives this object must not reach it.
  if (handler_ref)
    handler_ref->DetachDelegate();
  handler_ref = nullptr;
  browser = nullptr;
}

void BrowserWindow::BrowserReady(CefRefPtr<CefBrowser> browser) {
  this->browser = browser;
  delegate->BrowserCreated(browser);
}

void BrowserWindow::BrowserCloseStarted(CefRefPtr<CefBrowser> browser) {
  closing = true;
}

void BrowserWindow::BrowserCloseFinished(CefRefPtr<CefBrowser> browser) {
  this->browser = nullptr;
  // Cleared here, so the destructor, which checks handler_ref, does not detach a second time.
  if (handler_ref) {
    handler_ref->DetachDelegate();
    handler_ref = nullptr;
  }
  // The delegate may delete this object: nothing may follow.
  delegate->BrowserWindowGone();
}

void BrowserWindow::UrlChanged(const std::string& url) {
  delegate->AddressChanged(url);
}

void BrowserWindow::TitleUpdated(const std::string& title) {
  delegate->TitleChanged(title);
}

void BrowserWindow::FullscreenToggled(bool fullscreen) {
  delegate->FullscreenChanged(fullscreen);
}

void BrowserWindow::LoadStateChanged(bool is_loading,
                                     bool can_go_back,
                                     bool can_go_forward) {
  delegate->LoadingStateChanged(is_loading, can_go_back, can_go_forward);
}

void BrowserWindow::DragRegionsChanged(
    const std::vector<CefDraggableRegion>& regions) {
  delegate->DraggableRegionsChanged(regions);
}

}  // namespace client
