/*
 * Keeps the set of root windows and acts as their delegate: windows join through
 * RegisterRootWindow and leave when RootWindowGone reports them, and the main loop quits once the
 * set empties if the constructor flag asked for that. RegisterRootWindow and CloseEveryWindow move
 * to the main thread by posting to the main message loop when called elsewhere. Two switches read
 * at construction choose between a request context per browser and one shared context made on
 * first use. The hidden parent window is created with the manager and destroyed in its destructor.
 */
#include "browser/root_window_manager.h"

#include <ctime>

#include "app/client_request_context_handler.h"
#include "base/cef_logging.h"
#include "browser/main_message_loop.h"

namespace client {

RootWindowManager::RootWindowManager(bool quit_when_last_window_closes)
    : quit_when_last_window_closes(quit_when_last_window_closes),
      request_context_per_browser(false),
      request_context_shared_cache(false),
      temp_window(new TempParentWindow()) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::GetGlobalCommandLine();
  DCHECK(command_line.get());
  request_context_per_browser = command_line->HasSwitch("request-context-per-browser");
  request_context_shared_cache = command_line->HasSwitch("request-context-shared-cache");
}

RootWindowManager::~RootWindowManager() {
  // Drops the shared context, destroys the hidden window, then releases the remaining windows;
  // each deletes itself on the main thread when its last reference goes.
  shared_request_context = nullptr;
  temp_window.reset();
  root_windows.clear();
}

void RootWindowManager::RegisterRootWindow(CefRefPtr<RootWindow> root_window) {
  MainMessageLoop* loop = MainMessageLoop::Instance();
  if (loop && !loop->OnMainThread()) {
    // The manager outlives every such task.
    loop->PostClosure([this, root_window] { RegisterRootWindow(root_window); });
    return;
  }
  root_windows.insert(root_window);
}

CefRefPtr<RootWindow> RootWindowManager::FindWindowForBrowser(int browser_id) {
  for (const auto& root_window : root_windows) {
    CefRefPtr<CefBrowser> browser = root_window->CurrentBrowser();
    if (browser.get() && browser->GetIdentifier() == browser_id)
      return root_window;
  }
  return nullptr;
}

void RootWindowManager::CloseEveryWindow(bool force) {
  MainMessageLoop* loop = MainMessageLoop::Instance();
  if (loop && !loop->OnMainThread()) {
    loop->PostClosure([this, force] { CloseEveryWindow(force); });
    return;
  }
  // Closing may change the set: walk a copy.
  std::set<CefRefPtr<RootWindow>> windows = root_windows;
  for (const auto& root_window : windows)
    root_window->CloseWindow(force);
}

CefRefPtr<CefRequestContext> RootWindowManager::RequestContextFor(RootWindow* root_window) {
  if (request_context_per_browser) {
    // Every browser gets a context of its own.
    CefRequestContextSettings settings;
    CefRefPtr<CefCommandLine> command_line = CefCommandLine::GetGlobalCommandLine();
    if (command_line->HasSwitch("cache-path")) {
      // With request-context-shared-cache every context uses the switch value as given; otherwise
      // the creation time in seconds is appended with no separator, so a value of cache and a time
      // of 1234 give cache1234, and contexts made in the same second share it.
      if (request_context_shared_cache) {
        settings.cache_path = command_line->GetSwitchValue("cache-path");
      } else {
        // A directory of its own per second of creation.
        settings.cache_path = command_line->GetSwitchValue("cache-path").ToString() +
                              std::to_string(static_cast<long long>(time(nullptr)));
      }
    }
    return CefRequestContext::CreateContext(settings, new ClientRequestContextHandler);
  }
  // Every browser shares the global context's storage, with its own handler.
  if (!shared_request_context.get()) {
    shared_request_context = CefRequestContext::CreateContext(
        CefRequestContext::GetGlobalContext(), new ClientRequestContextHandler);
  }
  return shared_request_context;
}

void RootWindowManager::ExitRequested(RootWindow* root_window) {
  CloseEveryWindow(false);
}

void RootWindowManager::RootWindowGone(RootWindow* root_window) {
  auto it = root_windows.find(root_window);
  if (it != root_windows.end())
    root_windows.erase(it);
  // Quits only when the constructor asked for it and the set is now empty; a window that was not
  // in the set still triggers this check.
  if (quit_when_last_window_closes && root_windows.empty()) {
    MainMessageLoop* loop = MainMessageLoop::Instance();
    if (loop)
      loop->QuitLoop();
  }
}

}  // namespace client
