// Request contexts, their shared storage (preferences, scheme handler
// factories, cookie manager) and the custom scheme list.

#include "request_context_impl.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "cef_cookie.h"
#include "string_conversions.h"

namespace cef_internal {
namespace {

std::string Lower(const CefString& text) {
  return CefString(AsciiLower(text.str16())).ToString();
}

// ---------------------------------------------------------------------------
// Custom schemes.

std::mutex& SchemeMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, CustomSchemeInfo>& CustomSchemes() {
  static std::map<std::string, CustomSchemeInfo> schemes;
  return schemes;
}

bool IsBuiltInScheme(const std::string& scheme) {
  static const char* const kBuiltIn[] = {
      "http",  "https", "ws",         "wss",    "ftp",   "file",
      "data",  "about", "blob",       "chrome", "filesystem",
      "javascript", "view-source", "chrome-devtools"};
  for (const char* name : kBuiltIn) {
    if (scheme == name)
      return true;
  }
  return false;
}

bool IsValidSchemeName(const std::string& scheme) {
  if (scheme.empty() || !isalpha(static_cast<unsigned char>(scheme[0])))
    return false;
  for (char c : scheme) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' &&
        c != '.')
      return false;
  }
  return true;
}

class SchemeRegistrarImpl : public CefSchemeRegistrar {
 public:
  bool AddCustomScheme(const CefString& scheme_name,
                       bool is_standard,
                       bool is_local,
                       bool is_display_isolated,
                       bool is_secure,
                       bool is_cors_enabled) override {
    std::string scheme = Lower(scheme_name);
    if (!IsValidSchemeName(scheme) || IsBuiltInScheme(scheme))
      return false;
    std::lock_guard<std::mutex> lock(SchemeMutex());
    auto& schemes = CustomSchemes();
    if (schemes.count(scheme))
      return false;
    CustomSchemeInfo info;
    info.is_standard = is_standard;
    info.is_local = is_local;
    info.is_display_isolated = is_display_isolated;
    info.is_secure = is_secure;
    info.is_cors_enabled = is_cors_enabled;
    schemes[scheme] = info;
    return true;
  }

  IMPLEMENT_REFCOUNTING(SchemeRegistrarImpl);
};

// ---------------------------------------------------------------------------
// Storage shared by the contexts made with CreateContextShared.

struct Preference {
  CefRefPtr<CefValue> default_value;
  CefRefPtr<CefValue> value;  // null while the default applies
};

CefRefPtr<CefValue> MakeValue(bool b) {
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetBool(b);
  return v;
}
CefRefPtr<CefValue> MakeValue(int i) {
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetInt(i);
  return v;
}
CefRefPtr<CefValue> MakeValue(const std::string& s) {
  CefRefPtr<CefValue> v = CefValue::Create();
  v->SetString(s);
  return v;
}
CefRefPtr<CefValue> MakeValue(const char* s) {
  return MakeValue(std::string(s));
}

class Storage {
 public:
  explicit Storage(const CefRequestContextSettings& settings)
      : settings_(settings) {
    // The preferences the engine knows, with their defaults; only these may
    // be set, and only with a value of the default's type.
    AddDefault("intl.accept_languages",
               MakeValue(settings.accept_language_list.empty()
                             ? std::string("en-US,en")
                             : settings.accept_language_list.ToString()));
    AddDefault("browser.enable_spellchecking", MakeValue(true));
    AddDefault("spellcheck.dictionary", MakeValue("en-US"));
    AddDefault("webkit.webprefs.javascript_enabled", MakeValue(true));
    AddDefault("webkit.webprefs.loads_images_automatically", MakeValue(true));
    AddDefault("webkit.webprefs.default_font_size", MakeValue(16));
    AddDefault("webkit.webprefs.default_fixed_font_size", MakeValue(13));
    AddDefault("webkit.webprefs.minimum_font_size", MakeValue(0));
    AddDefault("plugins.always_open_pdf_externally", MakeValue(false));
    AddDefault("download.default_directory", MakeValue(""));
    AddDefault("download.prompt_for_download", MakeValue(false));
    AddDefault("net.network_prediction_options", MakeValue(2));
    AddDefault("profile.password_manager_enabled", MakeValue(false));
  }

  const CefRequestContextSettings& settings() const { return settings_; }

  bool RegisterFactory(const std::string& scheme,
                       const std::string& domain,
                       CefRefPtr<CefSchemeHandlerFactory> factory) {
    if (scheme.empty())
      return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // A domain only means something for schemes whose URLs have hosts.
    std::string key_domain = IsStandardScheme(scheme) ? domain : std::string();
    auto key = std::make_pair(scheme, key_domain);
    if (factory)
      factories_[key] = factory;
    else
      factories_.erase(key);
    return true;
  }

  void ClearFactories() {
    std::lock_guard<std::mutex> lock(mutex_);
    factories_.clear();
  }

  CefRefPtr<CefSchemeHandlerFactory> FindFactory(const std::string& scheme,
                                                 const std::string& host) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (IsStandardScheme(scheme) && !host.empty()) {
      auto it = factories_.find(std::make_pair(scheme, host));
      if (it != factories_.end())
        return it->second;
    }
    auto it = factories_.find(std::make_pair(scheme, std::string()));
    return it != factories_.end() ? it->second : nullptr;
  }

  bool HasPreference(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return prefs_.count(name) != 0;
  }

  CefRefPtr<CefValue> GetPreference(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = prefs_.find(name);
    if (it == prefs_.end())
      return nullptr;
    const Preference& pref = it->second;
    return (pref.value ? pref.value : pref.default_value)->Copy();
  }

  CefRefPtr<CefDictionaryValue> GetAll(bool include_defaults) {
    std::lock_guard<std::mutex> lock(mutex_);
    CefRefPtr<CefDictionaryValue> root = CefDictionaryValue::Create();
    for (const auto& entry : prefs_) {
      CefRefPtr<CefValue> value = entry.second.value;
      if (!value && include_defaults)
        value = entry.second.default_value;
      if (!value)
        continue;
      SetPath(root, entry.first, value->Copy());
    }
    return root;
  }

  bool SetPreference(const std::string& name,
                     CefRefPtr<CefValue> value,
                     CefString* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = prefs_.find(name);
    if (it == prefs_.end()) {
      *error = "Trying to modify an unregistered preference: " + name;
      return false;
    }
    if (!value || value->GetType() == VTYPE_NULL) {
      it->second.value = nullptr;
      return true;
    }
    if (value->GetType() != it->second.default_value->GetType()) {
      *error = "Wrong type for preference: " + name;
      return false;
    }
    it->second.value = value->Copy();
    return true;
  }

  private:
  void AddDefault(const std::string& name, CefRefPtr<CefValue> value) {
    prefs_[name].default_value = value;
  }

  // Puts |value| at the dotted |path| below |root|, making dictionaries on
  // the way.
  static void SetPath(CefRefPtr<CefDictionaryValue> root,
                      const std::string& path,
                      CefRefPtr<CefValue> value) {
    size_t dot = path.find('.');
    if (dot == std::string::npos) {
      root->SetValue(path, value);
      return;
    }
    std::string head = path.substr(0, dot);
    CefRefPtr<CefDictionaryValue> child;
    if (root->GetType(head) == VTYPE_DICTIONARY) {
      child = root->GetDictionary(head);
    } else {
      root->SetDictionary(head, CefDictionaryValue::Create());
      child = root->GetDictionary(head);
    }
    SetPath(child, path.substr(dot + 1), value);
  }

  const CefRequestContextSettings settings_;
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>,
           CefRefPtr<CefSchemeHandlerFactory>>
      factories_;
  std::map<std::string, Preference> prefs_;
};

// ---------------------------------------------------------------------------
// Contexts.

class RequestContextImpl : public CefRequestContext {
 public:
  RequestContextImpl(std::shared_ptr<Storage> storage,
                     CefRefPtr<CefRequestContextHandler> handler,
                     bool is_global)
      : storage_(std::move(storage)),
        handler_(handler),
        is_global_(is_global) {}

  bool IsSame(CefRefPtr<CefRequestContext> other) override {
    auto* impl = dynamic_cast<RequestContextImpl*>(other.get());
    if (!impl)
      return false;
    return impl == this || (is_global_ && impl->is_global_);
  }
  bool IsSharingWith(CefRefPtr<CefRequestContext> other) override {
    auto* impl = dynamic_cast<RequestContextImpl*>(other.get());
    return impl && impl->storage_ == storage_;
  }
  bool IsGlobal() override { return is_global_; }
  CefRefPtr<CefRequestContextHandler> GetHandler() override {
    return handler_;
  }
  CefString GetCachePath() override { return storage_->settings().cache_path; }

  CefRefPtr<CefCookieManager> GetDefaultCookieManager(
      CefRefPtr<CefCompletionCallback> callback) override;

  bool RegisterSchemeHandlerFactory(
      const CefString& scheme_name,
      const CefString& domain_name,
      CefRefPtr<CefSchemeHandlerFactory> factory) override {
    return storage_->RegisterFactory(Lower(scheme_name), Lower(domain_name),
                                     factory);
  }
  bool ClearSchemeHandlerFactories() override {
    storage_->ClearFactories();
    return true;
  }

  bool HasPreference(const CefString& name) override {
    return storage_->HasPreference(name.ToString());
  }
  CefRefPtr<CefValue> GetPreference(const CefString& name) override {
    return storage_->GetPreference(name.ToString());
  }
  CefRefPtr<CefDictionaryValue> GetAllPreferences(
      bool include_defaults) override {
    return storage_->GetAll(include_defaults);
  }
  bool CanSetPreference(const CefString& name) override {
    return storage_->HasPreference(name.ToString());
  }
  bool SetPreference(const CefString& name,
                     CefRefPtr<CefValue> value,
                     CefString& error) override {
    return storage_->SetPreference(name.ToString(), value, &error);
  }

  void ClearCertificateExceptions(
      CefRefPtr<CefCompletionCallback> callback) override {
    // Nothing is remembered across requests yet: done at once.
    if (callback)
      callback->OnComplete();
  }
  void CloseAllConnections(
      CefRefPtr<CefCompletionCallback> callback) override {
    if (callback)
      callback->OnComplete();
  }

  Storage* storage() const { return storage_.get(); }
  const std::shared_ptr<Storage>& shared_storage() const { return storage_; }

 private:
  std::shared_ptr<Storage> storage_;
  CefRefPtr<CefRequestContextHandler> handler_;
  const bool is_global_;

  IMPLEMENT_REFCOUNTING(RequestContextImpl);
};

CefRefPtr<CefCookieManager> RequestContextImpl::GetDefaultCookieManager(
    CefRefPtr<CefCompletionCallback> callback) {
  // Every context shares the global cookie store until stores per storage
  // exist.
  return CefCookieManager::GetGlobalManager(callback);
}

struct GlobalState {
  std::mutex mutex;
  CefRequestContextSettings settings;
  CefRefPtr<RequestContextImpl> context;
};

GlobalState& Global() {
  static GlobalState* state = new GlobalState();
  return *state;
}

CefRefPtr<RequestContextImpl> GlobalContext() {
  GlobalState& global = Global();
  std::lock_guard<std::mutex> lock(global.mutex);
  if (!global.context) {
    global.context = new RequestContextImpl(
        std::make_shared<Storage>(global.settings), nullptr, true);
  }
  return global.context;
}

}  // namespace

CefRefPtr<CefSchemeRegistrar> CreateSchemeRegistrar() {
  return new SchemeRegistrarImpl();
}

bool GetCustomScheme(const std::string& scheme, CustomSchemeInfo* info) {
  std::string lower = Lower(scheme);
  std::lock_guard<std::mutex> lock(SchemeMutex());
  auto& schemes = CustomSchemes();
  auto it = schemes.find(lower);
  if (it == schemes.end())
    return false;
  if (info)
    *info = it->second;
  return true;
}

bool IsStandardScheme(const std::string& scheme) {
  if (scheme == "http" || scheme == "https" || scheme == "ws" ||
      scheme == "wss" || scheme == "ftp")
    return true;
  CustomSchemeInfo info;
  return GetCustomScheme(scheme, &info) && info.is_standard;
}

void ClearCustomSchemes() {
  std::lock_guard<std::mutex> lock(SchemeMutex());
  CustomSchemes().clear();
}

CefRefPtr<CefSchemeHandlerFactory> FindSchemeHandlerFactory(
    CefRefPtr<CefRequestContext> context,
    const std::string& scheme,
    const std::string& host) {
  auto* impl = dynamic_cast<RequestContextImpl*>(context.get());
  CefRefPtr<RequestContextImpl> global;
  if (!impl) {
    global = GlobalContext();
    impl = global.get();
  }
  return impl->storage()->FindFactory(scheme, host);
}

void SetGlobalContextSettings(const CefRequestContextSettings& settings) {
  GlobalState& global = Global();
  std::lock_guard<std::mutex> lock(global.mutex);
  global.settings = settings;
}

void ResetGlobalContext() {
  CefRefPtr<RequestContextImpl> old;
  GlobalState& global = Global();
  {
    std::lock_guard<std::mutex> lock(global.mutex);
    old.swap(global.context);
  }
  // |old| is released here, outside the lock: factories may call back.
}

}  // namespace cef_internal

// static
CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext() {
  return cef_internal::GlobalContext();
}

// static
CefRefPtr<CefRequestContext> CefRequestContext::CreateContext(
    const CefRequestContextSettings& settings,
    CefRefPtr<CefRequestContextHandler> handler) {
  return new cef_internal::RequestContextImpl(
      std::make_shared<cef_internal::Storage>(settings), handler, false);
}

// static
CefRefPtr<CefRequestContext> CefRequestContext::CreateContextShared(
    CefRefPtr<CefRequestContext> other,
    CefRefPtr<CefRequestContextHandler> handler) {
  auto* impl = dynamic_cast<cef_internal::RequestContextImpl*>(other.get());
  CefRefPtr<cef_internal::RequestContextImpl> base =
      impl ? impl : cef_internal::GlobalContext().get();
  return new cef_internal::RequestContextImpl(base->shared_storage(), handler,
                                              false);
}

bool CefRegisterSchemeHandlerFactory(
    const CefString& scheme_name,
    const CefString& domain_name,
    CefRefPtr<CefSchemeHandlerFactory> factory) {
  return CefRequestContext::GetGlobalContext()->RegisterSchemeHandlerFactory(
      scheme_name, domain_name, factory);
}

bool CefClearSchemeHandlerFactories() {
  return CefRequestContext::GetGlobalContext()->ClearSchemeHandlerFactories();
}
