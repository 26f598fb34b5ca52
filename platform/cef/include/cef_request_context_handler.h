// Hooks of one request context. Implemented by the program; handed to
// CefRequestContext::CreateContext / CreateContextShared.

#ifndef QUILLON_CEF_INCLUDE_CEF_REQUEST_CONTEXT_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_REQUEST_CONTEXT_HANDLER_H_

#include "cef_base.h"
#include "cef_cookie.h"
#include "cef_web_plugin.h"
#include "internal/cef_types_net.h"

class CefRequestContextHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_plugin_policy_t PluginPolicy;

  // IO thread. The cookie manager of the context's requests; null uses the
  // context's default manager.
  virtual CefRefPtr<CefCookieManager> GetCookieManager() { return nullptr; }

  // UI or IO thread. A plug-in is about to load for |mime_type| at
  // |plugin_url| on a page of |top_origin_url|. |plugin_policy| holds the
  // engine's choice; change it and return true to override, false keeps it.
  virtual bool OnBeforePluginLoad(const CefString& mime_type,
                                  const CefString& plugin_url,
                                  bool is_main_frame,
                                  const CefString& top_origin_url,
                                  CefRefPtr<CefWebPluginInfo> plugin_info,
                                  PluginPolicy* plugin_policy) {
    return false;
  }
};

#endif  // QUILLON_CEF_INCLUDE_CEF_REQUEST_CONTEXT_HANDLER_H_
