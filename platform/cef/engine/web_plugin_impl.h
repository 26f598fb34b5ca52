// The engine's list of web plug-ins (empty unless a back end reports some)
// and the Widevine folder check.

#ifndef QUILLON_CEF_ENGINE_WEB_PLUGIN_IMPL_H_
#define QUILLON_CEF_ENGINE_WEB_PLUGIN_IMPL_H_

#include <functional>
#include <string>
#include <vector>

#include "cef_web_plugin.h"

namespace cef_internal {

struct WebPluginValues {
  std::string name;
  std::string path;
  std::string version;
  std::string description;
};

// Where CefVisitWebPluginInfo gets its list. A back end installs a source
// that asks its browser; CefRefreshWebPlugins makes the next visit call it
// again. Any thread.
void SetWebPluginSource(std::function<std::vector<WebPluginValues>()> source);

// Checks a Widevine folder; fills |message| for anything but ..._NONE.
cef_cdm_registration_error_t CheckWidevineFolder(const std::string& path,
                                                 std::string* message);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_WEB_PLUGIN_IMPL_H_
