/*
 * Tests two application roles side by side. A recording registrar turns each custom-scheme
 * registration into one string, so a whole sequence of calls can be compared at once. One test
 * requires both roles to register exactly one identical scheme. The other checks which process
 * handlers each role returns.
 */
#include "common/client_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/client_app_browser.h"
#include "common/client_app_other.h"

namespace client {
namespace {

class RecordingRegistrar : public CefSchemeRegistrar {
 public:
  bool AddCustomScheme(const CefString& scheme_name, bool is_standard, bool is_local,
                       bool is_display_isolated, bool is_secure, bool is_cors_enabled) override {
    // Flags follow parameter order as digits, so "client:10001" means standard and CORS-enabled,
    // with local, display-isolated and secure all off.
    calls.push_back(scheme_name.ToString() + ":" + (is_standard ? "1" : "0") +
                    (is_local ? "1" : "0") + (is_display_isolated ? "1" : "0") +
                    (is_secure ? "1" : "0") + (is_cors_enabled ? "1" : "0"));
    return true;
  }
  std::vector<std::string> calls;
  IMPLEMENT_REFCOUNTING(RecordingRegistrar);
};

TEST(ClientAppTest, EveryRoleRegistersTheClientScheme) {
  std::vector<CefRefPtr<CefApp>> apps = {new ClientAppBrowser(), new ClientAppOther()};
  for (auto& app : apps) {
    CefRefPtr<RecordingRegistrar> registrar = new RecordingRegistrar;
    app->OnRegisterCustomSchemes(registrar.get());
    EXPECT_EQ(registrar->calls, std::vector<std::string>{"client:10001"});
  }
}

TEST(ClientAppTest, HandlersByRole) {
  CefRefPtr<CefApp> browser = new ClientAppBrowser();
  CefRefPtr<CefApp> other = new ClientAppOther();
  EXPECT_TRUE(browser->GetBrowserProcessHandler());
  EXPECT_FALSE(browser->GetRenderProcessHandler());
  // The non-browser role returns neither handler, so it reacts to no browser or renderer
  // callbacks.
  EXPECT_FALSE(other->GetBrowserProcessHandler());
  EXPECT_FALSE(other->GetRenderProcessHandler());
}

}  // namespace
}  // namespace client
