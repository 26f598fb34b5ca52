#include "browser/client_app_browser.h"

#include "browser/main_message_loop_external_pump.h"
#include "cef_cookie.h"

namespace client {

ClientAppBrowser::ClientAppBrowser() {
  CreateDelegates(delegates);
}

void ClientAppBrowser::OnBeforeCommandLineProcessing(const CefString& process_type,
                                                     CefRefPtr<CefCommandLine> command_line) {
  // Only the browser process passes an empty type.
  if (process_type.empty()) {
    if (command_line->HasSwitch("off-screen-rendering-enabled")) {
      // Surfaces do not work with the PDF extension's views.
      if (!command_line->HasSwitch("disable-extensions") &&
          !command_line->HasSwitch("disable-pdf-extension")) {
        command_line->AppendSwitch("disable-surfaces");
      }
      // Off-screen rendering is faster without the GPU unless asked for.
      if (!command_line->HasSwitch("enable-gpu")) {
        command_line->AppendSwitch("disable-gpu");
        command_line->AppendSwitch("disable-gpu-compositing");
      }
    }
    if (command_line->HasSwitch("use-views") && !command_line->HasSwitch("top-chrome-md")) {
      // The non-material top chrome for the Views framework.
      command_line->AppendSwitchWithValue("top-chrome-md", "non-material");
    }
    for (auto it = delegates.begin(); it != delegates.end(); ++it)
      (*it)->OnBeforeCommandLineProcessing(this, command_line);
  }

  command_line->AppendSwitch("--no-sandbox");
  command_line->AppendSwitch("--transparent-painting-enabled");
  command_line->AppendSwitchWithValue("ppapi-flash-path", L"PepFlashPlayer\\pepflashplayer.dll");
  command_line->AppendSwitchWithValue("ppapi-flash-version", "23.0.0.207");
  command_line->AppendSwitchWithValue("plugin-policy", "allow");
}

void ClientAppBrowser::OnContextInitialized() {
  // Register cookieable schemes with the global cookie manager.
  CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager(nullptr);
  if (manager)
    manager->SetSupportedSchemes(cookieable_schemes, nullptr);
  print_handler = nullptr;
  for (auto it = delegates.begin(); it != delegates.end(); ++it)
    (*it)->OnContextInitialized(this);
}

void ClientAppBrowser::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) {
  for (auto it = delegates.begin(); it != delegates.end(); ++it)
    (*it)->OnBeforeChildProcessLaunch(this, command_line);
}

void ClientAppBrowser::OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) {
  for (auto it = delegates.begin(); it != delegates.end(); ++it)
    (*it)->OnRenderProcessThreadCreated(this, extra_info);
}

void ClientAppBrowser::OnScheduleMessagePumpWork(int64 delay) {
  // Only the external pump wants to hear of this; it may come on any thread.
  MainMessageLoopExternalPump* message_pump = MainMessageLoopExternalPump::Get();
  if (message_pump)
    message_pump->RequestPumpWork(delay);
}

}  // namespace client
