/*
 * Keeps one process-wide plug-in registry behind a mutex. The registry holds a plug-in list
 * fetched lazily from a replaceable source function and cached until a refresh or a new source,
 * plus recent crash times per plug-in path. The public functions read or edit this registry and
 * deliver their answers through RunOnUi, which posts the work to the UI thread or runs it
 * immediately when posting fails. CheckWidevineFolder validates a content decryption module folder
 * step by step. Its last step reports that the module cannot be hosted here.
 */
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/cef_logging.h"
#include "cef_task.h"
#include "web_plugin_impl.h"

namespace cef_internal {

namespace {

// Plug-in info handed to visitors. It keeps its own copy of the values, so later edits to the
// registry do not change it.
class WebPluginInfoImpl : public CefWebPluginInfo {
 public:
  explicit WebPluginInfoImpl(const WebPluginValues& values) : values_(values) {}

  CefString GetName() override { return values_.name; }
  CefString GetPath() override { return values_.path; }
  CefString GetVersion() override { return values_.version; }
  CefString GetDescription() override { return values_.description; }

 private:
  const WebPluginValues values_;
  IMPLEMENT_REFCOUNTING(WebPluginInfoImpl);
};

// loaded tells whether plugins reflects the current source. It is cleared by a new source and by a
// refresh, and set once a fetch has finished.
struct PluginRegistry {
  std::mutex mutex;
  std::function<std::vector<WebPluginValues>()> source;
  bool loaded = false;
  std::vector<WebPluginValues> plugins;
  // Crash times per plug-in path, oldest first.
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>>
      crashes;
};

PluginRegistry& Registry() {
  // Allocated on first use and never deleted, so no destructor runs at exit.
  static PluginRegistry* registry = new PluginRegistry;
  return *registry;
}

// Returns the cached list when it is current or when no source is set. Otherwise it copies the
// source under the lock, calls it unlocked, then stores the result and marks it loaded.
std::vector<WebPluginValues> CurrentPlugins() {
  PluginRegistry& registry = Registry();
  std::function<std::vector<WebPluginValues>()> source;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.loaded || !registry.source)
      return registry.plugins;
    source = registry.source;
  }
  // Asked without the lock: a back end's source may take a while.
  std::vector<WebPluginValues> plugins = source();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.plugins = plugins;
  registry.loaded = true;
  return plugins;
}

// Runs |closure| later on the UI thread, or now, here, when the engine does
// not run (a program may register a module before CefInitialize).
void RunOnUi(std::function<void()> closure) {
  if (!CefPostTask(TID_UI, CefCreateClosureTask(closure)))
    closure();
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// True when the comma-separated |listed| shares a version with |supported|.
bool SharesVersion(const std::string& listed,
                   std::initializer_list<const char*> supported) {
  // Splits |listed| on commas and trims spaces from each item. For example, "10, 11" yields "10"
  // and "11", and items made only of spaces are skipped.
  std::stringstream items(listed);
  std::string item;
  while (std::getline(items, item, ',')) {
    size_t start = item.find_first_not_of(' ');
    size_t end = item.find_last_not_of(' ');
    if (start == std::string::npos)
      continue;
    item = item.substr(start, end - start + 1);
    for (const char* version : supported) {
      if (item == version)
        return true;
    }
  }
  return false;
}

#if defined(__x86_64__)
const char kArch[] = "x64";
#elif defined(__aarch64__)
const char kArch[] = "arm64";
#elif defined(__i386__)
const char kArch[] = "x86";
#else
const char kArch[] = "unknown";
#endif

}  // namespace

// Replacing the source drops the cached list and forces the next read to ask the new source. A
// null source leaves the list empty.
void SetWebPluginSource(std::function<std::vector<WebPluginValues>()> source) {
  PluginRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.source = std::move(source);
  registry.loaded = false;
  registry.plugins.clear();
}

// Checks run in a fixed order, and the first failure sets |message| and returns. A missing folder,
// missing or invalid manifest, or missing library gives INCORRECT_CONTENTS. A wrong platform or
// unsupported version gives INCOMPATIBLE.
cef_cdm_registration_error_t CheckWidevineFolder(const std::string& path,
                                                 std::string* message) {
  if (path.empty() || !IsDirectory(path)) {
    *message = "Widevine CDM folder not found: " + path;
    return CEF_CDM_REGISTRATION_ERROR_INCORRECT_CONTENTS;
  }
  std::ifstream manifest_file(path + "/manifest.json");
  if (!manifest_file) {
    *message = "Widevine CDM folder has no manifest.json: " + path;
    return CEF_CDM_REGISTRATION_ERROR_INCORRECT_CONTENTS;
  }
  std::stringstream text;
  text << manifest_file.rdbuf();
  nlohmann::json manifest =
      nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!manifest.is_object() || !manifest.contains("version") ||
      !manifest["version"].is_string()) {
    *message = "Widevine CDM manifest.json is not valid: " + path;
    return CEF_CDM_REGISTRATION_ERROR_INCORRECT_CONTENTS;
  }
  std::string platform_dir = path + "/_platform_specific/linux_" + kArch;
  // The library may sit at the folder root or under the platform-specific directory for this
  // architecture.
  if (!IsFile(path + "/libwidevinecdm.so") &&
      !IsFile(platform_dir + "/libwidevinecdm.so")) {
    *message = "Widevine CDM library libwidevinecdm.so not found in " + path;
    return CEF_CDM_REGISTRATION_ERROR_INCORRECT_CONTENTS;
  }
  // Only a manifest that lists platforms is checked here. It must include an entry whose os is
  // linux and whose arch matches kArch.
  if (manifest.contains("platforms") && manifest["platforms"].is_array()) {
    bool found = false;
    for (const auto& platform : manifest["platforms"]) {
      if (platform.is_object() && platform.value("os", "") == "linux" &&
          platform.value("arch", "") == kArch) {
        found = true;
      }
    }
    if (!found) {
      *message = std::string("Widevine CDM is not built for linux/") + kArch;
      return CEF_CDM_REGISTRATION_ERROR_INCOMPATIBLE;
    }
  }
  struct {
    const char* key;
    std::initializer_list<const char*> supported;
  } versions[] = {
      {"x-cdm-module-versions", {"4"}},
      {"x-cdm-interface-versions", {"10", "11"}},
      {"x-cdm-host-versions", {"10", "11"}},
  };
  // Absent version keys are skipped. A present key must be a string that shares at least one
  // listed version. For example, "8,9" against {"10","11"} fails.
  for (const auto& check : versions) {
    if (!manifest.contains(check.key))
      continue;
    const auto& value = manifest[check.key];
    if (!value.is_string() ||
        !SharesVersion(value.get<std::string>(), check.supported)) {
      *message = std::string("Widevine CDM has no supported ") + check.key;
      return CEF_CDM_REGISTRATION_ERROR_INCOMPATIBLE;
    }
  }
  // The folder is a usable module, but nothing here can load one: the back
  // end's browser runs headless without a CDM host.
  *message = "Widevine CDM " + manifest["version"].get<std::string>() +
             " found, but this engine cannot host content decryption modules";
  return CEF_CDM_REGISTRATION_ERROR_NOT_SUPPORTED;
}

}  // namespace cef_internal

// The visitor gets the plug-ins one at a time with their index and the total, and can stop early
// by returning false from Visit.
void CefVisitWebPluginInfo(CefRefPtr<CefWebPluginInfoVisitor> visitor) {
  if (!visitor)
    return;
  cef_internal::RunOnUi([visitor]() mutable {
    std::vector<cef_internal::WebPluginValues> plugins =
        cef_internal::CurrentPlugins();
    int total = static_cast<int>(plugins.size());
    for (int i = 0; i < total; ++i) {
      if (!visitor->Visit(new cef_internal::WebPluginInfoImpl(plugins[i]), i,
                          total))
        break;
    }
    // The visitor learns that the visit is over from its release, here.
    visitor = nullptr;
  });
}

// Only marks the cache stale, so the next read asks the source again. Without a source, the old
// list keeps being returned.
void CefRefreshWebPlugins() {
  cef_internal::PluginRegistry& registry = cef_internal::Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.loaded = false;
}

void CefUnregisterInternalWebPlugin(const CefString& path) {
  // Unregistering edits only the cached list, so a later refresh brings removed entries back from
  // the source. Every entry with a matching path is removed.
  cef_internal::CurrentPlugins();  // make sure the list is there to edit
  cef_internal::PluginRegistry& registry = cef_internal::Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  std::string target = path.ToString();
  for (auto it = registry.plugins.begin(); it != registry.plugins.end();) {
    if (it->path == target)
      it = registry.plugins.erase(it);
    else
      ++it;
  }
}

void CefRegisterWebPluginCrash(const CefString& path) {
  cef_internal::PluginRegistry& registry = cef_internal::Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Only the three newest crash times are kept per path.
  auto& times = registry.crashes[path.ToString()];
  times.push_back(std::chrono::steady_clock::now());
  while (times.size() > 3)
    times.pop_front();
}

void CefIsWebPluginUnstable(const CefString& path,
                            CefRefPtr<CefWebPluginUnstableCallback> callback) {
  if (!callback)
    return;
  bool unstable = false;
  {
    cef_internal::PluginRegistry& registry = cef_internal::Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.crashes.find(path.ToString());
    // A plug-in counts as unstable when it has three recorded crashes and the oldest of them is at
    // most two minutes old, meaning three crashes within two minutes.
    if (it != registry.crashes.end() && it->second.size() >= 3) {
      unstable = std::chrono::steady_clock::now() - it->second.front() <=
                 std::chrono::minutes(2);
    }
  }
  CefString path_copy = path;
  cef_internal::RunOnUi([callback, path_copy, unstable] {
    callback->IsUnstable(path_copy, unstable);
  });
}

void CefRegisterWidevineCdm(const CefString& path,
                            CefRefPtr<CefRegisterCdmCallback> callback) {
  // The folder check runs at once on the calling thread, and only the callback is deferred.
  std::string message;
  cef_cdm_registration_error_t result =
      cef_internal::CheckWidevineFolder(path.ToString(), &message);
  if (result != CEF_CDM_REGISTRATION_ERROR_NONE)
    LOG(WARNING) << "widevine: " << message;
  if (!callback)
    return;
  // Captures copies of the result and the message, so the callback still has them when it runs
  // later on the UI thread.
  cef_internal::RunOnUi([callback, result, message] {
    callback->OnCdmRegistrationComplete(result, message);
  });
}
