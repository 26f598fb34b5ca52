#include "common/client_app.h"

namespace client {
namespace {

// These flags must match the engine's own registration of the scheme in
// every process.
const char kProcessType[] = "type";
const char kRendererProcess[] = "renderer";

}  // namespace

ClientApp::ClientApp() {}

// static
ClientApp::ProcessRole ClientApp::DetermineProcessRole(CefRefPtr<CefCommandLine> command_line) {
  // The browser process has no "type" switch.
  if (!command_line->HasSwitch(kProcessType))
    return BrowserProcess;
  const std::string& process_type = command_line->GetSwitchValue(kProcessType);
  if (process_type == kRendererProcess)
    return RendererProcess;
  return OtherProcess;
}

// static
void ClientApp::RegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar,
                                      std::vector<CefString>& cookiable_schemes) {
  registrar->AddCustomScheme("client", true, false, false, false, true);
}

void ClientApp::OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) {
  RegisterCustomSchemes(registrar, cookieable_schemes);
}

}  // namespace client
