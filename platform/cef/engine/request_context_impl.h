// Engine side of request contexts and schemes: the custom schemes declared in
// OnRegisterCustomSchemes, the scheme handler factories of each context's
// storage, and the global context's settings.

#ifndef QUILLON_CEF_ENGINE_REQUEST_CONTEXT_IMPL_H_
#define QUILLON_CEF_ENGINE_REQUEST_CONTEXT_IMPL_H_

#include <string>

#include "cef_request_context.h"
#include "cef_scheme.h"

namespace cef_internal {

struct CustomSchemeInfo {
  bool is_standard = false;
  bool is_local = false;
  bool is_display_isolated = false;
  bool is_secure = false;
  bool is_cors_enabled = false;
};

// A registrar to hand to CefApp::OnRegisterCustomSchemes. Its declarations go
// to the process-wide list (any thread).
CefRefPtr<CefSchemeRegistrar> CreateSchemeRegistrar();
// True when |scheme| (any case) was declared; fills |info| when given.
bool GetCustomScheme(const std::string& scheme, CustomSchemeInfo* info);
// True for http, https, ws, wss, ftp and declared standard custom schemes:
// URLs of these have a host that scheme handler factories can match.
bool IsStandardScheme(const std::string& scheme);
// Forgets every declared custom scheme (shut-down, tests).
void ClearCustomSchemes();

// The factory registered for |scheme|/|host| (lower case) in the storage of
// |context| (null: the global context): the one for that exact domain first,
// then the one for every domain. Null when none.
CefRefPtr<CefSchemeHandlerFactory> FindSchemeHandlerFactory(
    CefRefPtr<CefRequestContext> context,
    const std::string& scheme,
    const std::string& host);

// Settings of the global context (CefSettings.cache_path and the like); call
// before its first use.
void SetGlobalContextSettings(const CefRequestContextSettings& settings);
// Drops the global context and its storage (CefShutdown).
void ResetGlobalContext();

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_REQUEST_CONTEXT_IMPL_H_
