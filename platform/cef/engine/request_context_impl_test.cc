// Request contexts (identity, shared storage, preferences), the custom scheme
// list and scheme handler factory lookup.

#include "request_context_impl.h"

#include <gtest/gtest.h>

#include "cef_request_context.h"
#include "cef_scheme.h"

namespace cef_internal {
namespace {

// A factory whose Create always returns null. These tests never call it: only the pointer each
// lookup returns is compared, so three instances are enough to tell the registrations apart.
class NullFactory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>,
                                       CefRefPtr<CefFrame>,
                                       const CefString&,
                                       CefRefPtr<CefRequest>) override {
    return nullptr;
  }
  IMPLEMENT_REFCOUNTING(NullFactory);
};

// A context handler with no overrides, so every method keeps the base behaviour. It is used only
// to check that a shared context hands back the very handler it was given.
class PdfHandler : public CefRequestContextHandler {
 public:
  IMPLEMENT_REFCOUNTING(PdfHandler);
};

// There is one global context: two calls to GetGlobalContext give objects that IsSame accepts. A
// context made with CreateContextShared is a different context, yet it shares storage with its
// base.
TEST(RequestContextTest, IdentityAndSharing) {
  CefRefPtr<CefRequestContext> global = CefRequestContext::GetGlobalContext();
  ASSERT_TRUE(global);
  EXPECT_TRUE(global->IsGlobal());
  EXPECT_TRUE(global->IsSame(CefRequestContext::GetGlobalContext()));

  CefRefPtr<CefRequestContextHandler> handler = new PdfHandler();
  CefRefPtr<CefRequestContext> shared =
      CefRequestContext::CreateContextShared(global, handler);
  EXPECT_FALSE(shared->IsGlobal());
  EXPECT_FALSE(shared->IsSame(global));
  // Sharing goes both ways: the base reports sharing with the new context as well.
  EXPECT_TRUE(shared->IsSharingWith(global));
  EXPECT_TRUE(global->IsSharingWith(shared));
  EXPECT_EQ(handler.get(), shared->GetHandler().get());
  // PdfHandler overrides nothing, so this is the base class answer: no cookie manager.
  EXPECT_FALSE(handler->GetCookieManager());

  CefRequestContextSettings settings;
  settings.cache_path = "/tmp/quillon-cache";
  // A context made from its own settings gets storage of its own. It shares with neither the
  // global context nor any other, and it reports the cache path exactly as given.
  CefRefPtr<CefRequestContext> own =
      CefRequestContext::CreateContext(settings, nullptr);
  EXPECT_FALSE(own->IsSharingWith(global));
  EXPECT_TRUE(own->IsSame(own));
  EXPECT_EQ("/tmp/quillon-cache", own->GetCachePath().ToString());
  EXPECT_FALSE(own->GetHandler());
  // Null compares false in both IsSame and IsSharingWith, instead of being read as the global
  // context the way CreateContextShared reads it.
  EXPECT_FALSE(own->IsSame(nullptr));
  EXPECT_FALSE(own->IsSharingWith(nullptr));
  // A null base means the global context.
  EXPECT_TRUE(CefRequestContext::CreateContextShared(nullptr, nullptr)
                  ->IsSharingWith(global));
}

// Preferences live in storage, so a context and its sharer read and write the same values. The
// type of a new value must match the type of the default: an int preference takes only ints.
TEST(RequestContextTest, PreferencesFollowTheirDefaultsTypes) {
  CefRefPtr<CefRequestContext> context =
      CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  CefRefPtr<CefRequestContext> sharer =
      CefRequestContext::CreateContextShared(context, nullptr);
  const char kName[] = "webkit.webprefs.default_font_size";
  ASSERT_TRUE(context->HasPreference(kName));
  EXPECT_TRUE(context->CanSetPreference(kName));
  EXPECT_EQ(16, context->GetPreference(kName)->GetInt());

  CefString error;
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetInt(20);
  EXPECT_TRUE(context->SetPreference(kName, value, error));
  // The value set through context is read back through sharer, because both use one storage.
  EXPECT_EQ(20, sharer->GetPreference(kName)->GetInt());
  // Changing the returned copy changes nothing.
  context->GetPreference(kName)->SetInt(99);
  EXPECT_EQ(20, context->GetPreference(kName)->GetInt());

  CefRefPtr<CefValue> wrong = CefValue::Create();
  wrong->SetString("big");
  // A string for an int preference is refused, and error is filled in.
  EXPECT_FALSE(context->SetPreference(kName, wrong, error));
  EXPECT_FALSE(error.empty());
  error.clear();
  // An unknown name is refused with an error, even when the value's type would otherwise fit.
  EXPECT_FALSE(context->SetPreference("no.such.pref", value, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(context->HasPreference("no.such.pref"));
  EXPECT_FALSE(context->GetPreference("no.such.pref"));

  // With false, only preferences that were set are returned, as nested dictionaries split at the
  // dots. For example, "webkit.webprefs.default_font_size" becomes webkit, then webprefs, then
  // default_font_size. Unset groups such as "intl" appear only when true asks for defaults as
  // well.
  CefRefPtr<CefDictionaryValue> set_only = context->GetAllPreferences(false);
  ASSERT_EQ(VTYPE_DICTIONARY, set_only->GetType("webkit"));
  EXPECT_EQ(20, set_only->GetDictionary("webkit")
                    ->GetDictionary("webprefs")
                    ->GetInt("default_font_size"));
  EXPECT_FALSE(set_only->HasKey("intl"));
  CefRefPtr<CefDictionaryValue> all = context->GetAllPreferences(true);
  EXPECT_TRUE(all->HasKey("intl"));

  // A null value restores the default.
  EXPECT_TRUE(context->SetPreference(kName, nullptr, error));
  EXPECT_EQ(16, context->GetPreference(kName)->GetInt());
  // Independent contexts do not see each other's preferences.
  CefRefPtr<CefRequestContext> other =
      CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  // other has separate storage, so it still reads the default 16 after context sets 20.
  EXPECT_TRUE(context->SetPreference(kName, value, error));
  EXPECT_EQ(16, other->GetPreference(kName)->GetInt());
}

// The custom scheme list is process-wide, so the test clears it before and after its checks;
// otherwise declarations from other tests would show up here.
TEST(SchemeTest, RegistrarRefusesBadAndRepeatedNames) {
  ClearCustomSchemes();
  CefRefPtr<CefSchemeRegistrar> registrar = CreateSchemeRegistrar();
  // The name comes first, then the flags. The checks below show that the first flag is is_standard
  // and the last is is_cors_enabled.
  EXPECT_TRUE(registrar->AddCustomScheme("Client", true, false, false, false,
                                         true));
  // Scheme names compare without regard to case, so "client" repeats the earlier "Client" and is
  // refused.
  EXPECT_FALSE(registrar->AddCustomScheme("client", true, false, false,
                                          false, true));
  // An empty name, a built-in scheme name and a name that begins with a digit are each refused.
  EXPECT_FALSE(registrar->AddCustomScheme("", false, false, false, false,
                                          false));
  EXPECT_FALSE(registrar->AddCustomScheme("http", false, false, false, false,
                                          false));
  EXPECT_FALSE(registrar->AddCustomScheme("1bad", false, false, false, false,
                                          false));
  EXPECT_TRUE(registrar->AddCustomScheme("spotify", false, false, false,
                                         false, false));
  CustomSchemeInfo info;
  ASSERT_TRUE(GetCustomScheme("CLIENT", &info));
  EXPECT_TRUE(info.is_standard);
  EXPECT_TRUE(info.is_cors_enabled);
  EXPECT_FALSE(info.is_secure);
  // IsStandardScheme is true for a declared standard scheme and for built-ins such as https. It is
  // false for a declared scheme that is not standard.
  EXPECT_TRUE(IsStandardScheme("client"));
  EXPECT_FALSE(IsStandardScheme("spotify"));
  EXPECT_TRUE(IsStandardScheme("https"));
  ClearCustomSchemes();
  // After clearing, the lookup fails, and a null info is accepted.
  EXPECT_FALSE(GetCustomScheme("client", nullptr));
}

// A lookup tries the exact domain first, then the factory registered with an empty domain for
// every domain. Factories belong to a context's storage, so contexts that share storage see the
// same ones.
TEST(SchemeTest, FactoryLookupByDomainThenAnyDomain) {
  ClearCustomSchemes();
  CreateSchemeRegistrar()->AddCustomScheme("client", true, false, false, false,
                                           true);
  CreateSchemeRegistrar()->AddCustomScheme("plain", false, false, false, false,
                                           false);
  CefRefPtr<CefSchemeHandlerFactory> tests = new NullFactory();
  CefRefPtr<CefSchemeHandlerFactory> any = new NullFactory();
  CefRefPtr<CefSchemeHandlerFactory> plain = new NullFactory();
  // The factory is registered with "Tests" and found below with host "tests", so the domain is
  // matched without regard to case.
  EXPECT_TRUE(CefRegisterSchemeHandlerFactory("client", "Tests", tests));
  EXPECT_TRUE(CefRegisterSchemeHandlerFactory("client", "", any));
  // A domain means nothing for a non-standard scheme.
  EXPECT_TRUE(CefRegisterSchemeHandlerFactory("plain", "ignored", plain));
  // An empty scheme name is refused.
  EXPECT_FALSE(CefRegisterSchemeHandlerFactory("", "x", plain));

  EXPECT_EQ(tests.get(),
            FindSchemeHandlerFactory(nullptr, "client", "tests").get());
  EXPECT_EQ(any.get(),
            FindSchemeHandlerFactory(nullptr, "client", "other").get());
  EXPECT_EQ(plain.get(), FindSchemeHandlerFactory(nullptr, "plain", "").get());
  // https has no factory of its own. A lookup never falls back to another scheme's factories.
  EXPECT_FALSE(FindSchemeHandlerFactory(nullptr, "https", "tests"));

  // Contexts sharing storage share factories; an own context has none.
  CefRefPtr<CefRequestContext> sharer = CefRequestContext::CreateContextShared(
      CefRequestContext::GetGlobalContext(), nullptr);
  // The sharer uses global storage, so it finds the factory registered there.
  EXPECT_EQ(tests.get(),
            FindSchemeHandlerFactory(sharer, "client", "tests").get());
  CefRefPtr<CefRequestContext> own =
      CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  // An own context starts with no factories. Registering on it affects only that context.
  EXPECT_FALSE(FindSchemeHandlerFactory(own, "client", "tests"));
  EXPECT_TRUE(own->RegisterSchemeHandlerFactory("client", "tests", any));
  EXPECT_EQ(any.get(), FindSchemeHandlerFactory(own, "client", "tests").get());

  // A null factory unregisters; clearing drops the rest.
  EXPECT_TRUE(CefRegisterSchemeHandlerFactory("client", "tests", nullptr));
  EXPECT_EQ(any.get(),
            FindSchemeHandlerFactory(nullptr, "client", "tests").get());
  // CefClearSchemeHandlerFactories clears only the global storage: own keeps the factory it
  // registered.
  EXPECT_TRUE(CefClearSchemeHandlerFactories());
  EXPECT_FALSE(FindSchemeHandlerFactory(nullptr, "client", "tests"));
  EXPECT_EQ(any.get(), FindSchemeHandlerFactory(own, "client", "tests").get());
  ClearCustomSchemes();
}

}  // namespace
}  // namespace cef_internal
