// The browser process's only delegate: crash keys for crash-reporting tests.
#include "browser/client_app_browser.h"
#include "cef_crash_util.h"

namespace client {
namespace browser {
namespace {

class ClientBrowserDelegate : public ClientAppBrowser::Delegate {
 public:
  ClientBrowserDelegate() {}

  void OnContextInitialized(CefRefPtr<ClientAppBrowser> app) override {
    if (CefCrashReportingEnabled()) {
      // Set some crash keys for testing purposes.
      CefSetCrashKeyValue("testkey1", "value1_browser");
      CefSetCrashKeyValue("testkey2", "value2_browser");
      CefSetCrashKeyValue("testkey3", "value3_browser");
    }
  }

 private:
  IMPLEMENT_REFCOUNTING(ClientBrowserDelegate);
  DISALLOW_COPY_AND_ASSIGN(ClientBrowserDelegate);
};

}  // namespace

void CreateDelegates(ClientAppBrowser::DelegateSet& delegates) {
  delegates.insert(new ClientBrowserDelegate);
}

}  // namespace browser

// static
void ClientAppBrowser::CreateDelegates(DelegateSet& delegates) {
  browser::CreateDelegates(delegates);
}

}  // namespace client
