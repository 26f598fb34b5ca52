// The engine application object's common base, and the process roles.
#pragma once

#include <vector>

#include "cef_app.h"

namespace client {

// The engine application object of every role.
class ClientApp : public CefApp {
 public:
  enum ProcessRole {
    BrowserProcess,
    RendererProcess,
    OtherProcess,
  };

  ClientApp();

  // The role of the process whose command line this is.
  static ProcessRole DetermineProcessRole(CefRefPtr<CefCommandLine> command_line);

 protected:
  // Schemes that may carry cookies; nothing adds to it.
  std::vector<CefString> cookieable_schemes;

 private:
  // Registers the custom schemes of every process.
  static void RegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar,
                                    std::vector<CefString>& cookiable_schemes);

  // CefApp methods.
  void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) override;

  DISALLOW_COPY_AND_ASSIGN(ClientApp);
};

}  // namespace client
