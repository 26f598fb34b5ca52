#include "app/client_request_context_handler.h"

namespace client {

bool ClientRequestContextHandler::OnBeforePluginLoad(const CefString& mime_type,
                                                     const CefString& plugin_url,
                                                     bool is_main_frame,
                                                     const CefString& top_origin_url,
                                                     CefRefPtr<CefWebPluginInfo> plugin_info,
                                                     PluginPolicy* plugin_policy) {
  // Always allow the PDF plug-in to load.
  if (*plugin_policy != PLUGIN_POLICY_ALLOW && mime_type == "application/pdf") {
    *plugin_policy = PLUGIN_POLICY_ALLOW;
    return true;
  }
  return false;
}

}  // namespace client
