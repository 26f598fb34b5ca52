// Custom URL schemes: declaring them (every process, during start-up) and
// serving them with handler factories (browser process).

#ifndef QUILLON_CEF_INCLUDE_CEF_SCHEME_H_
#define QUILLON_CEF_INCLUDE_CEF_SCHEME_H_

#include "cef_base.h"
#include "cef_request.h"
#include "cef_resource_handler.h"

class CefBrowser;
class CefFrame;

// Handed to CefApp::OnRegisterCustomSchemes; valid only during that call.
class CefSchemeRegistrar : public virtual CefBaseRefCounted {
 public:
  // Declares |scheme_name| (lower case). is_standard: URLs have the
  // "scheme://host/path" form with an origin; is_local: treated like file
  // URLs; is_display_isolated: only pages of the same scheme may show it;
  // is_secure: counts as HTTPS for mixed content; is_cors_enabled: may be the
  // target of cross-origin requests. False when the name is empty, is a
  // built-in scheme or was declared already.
  virtual bool AddCustomScheme(const CefString& scheme_name,
                               bool is_standard,
                               bool is_local,
                               bool is_display_isolated,
                               bool is_secure,
                               bool is_cors_enabled) = 0;
};

// Makes the resource handler of one request of a registered scheme/domain.
// Implemented by the program; called on the IO thread.
class CefSchemeHandlerFactory : public virtual CefBaseRefCounted {
 public:
  // |browser| and |frame| are null for requests that no browser made. Return
  // null to let the request go on as if no factory were registered.
  virtual CefRefPtr<CefResourceHandler> Create(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      const CefString& scheme_name,
      CefRefPtr<CefRequest> request) = 0;
};

// Registers |factory| for the global request context. |domain| limits it to
// one host of a standard scheme; empty matches every host (and is the only
// choice for non-standard schemes). A null factory removes the registration.
// Any thread; false for an empty scheme name.
bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name,
                                     const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory);

// Removes every factory of the global request context. Any thread.
bool CefClearSchemeHandlerFactories();

#endif  // QUILLON_CEF_INCLUDE_CEF_SCHEME_H_
