// The request-context handler of the player's browsers (and of the root
// windows' contexts): PDF content may always use its plug-in.
#pragma once

#include "cef_request_context_handler.h"

namespace client {

class ClientRequestContextHandler : public CefRequestContextHandler {
 public:
  ClientRequestContextHandler() {}

  // The context's default cookie manager is used.
  CefRefPtr<CefCookieManager> GetCookieManager() override { return nullptr; }

  // IO thread; keeps no state.
  bool OnBeforePluginLoad(const CefString& mime_type, const CefString& plugin_url,
                          bool is_main_frame, const CefString& top_origin_url,
                          CefRefPtr<CefWebPluginInfo> plugin_info,
                          PluginPolicy* plugin_policy) override;

 private:
  IMPLEMENT_REFCOUNTING(ClientRequestContextHandler);
};

}  // namespace client
