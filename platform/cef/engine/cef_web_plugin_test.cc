/*
 * Tests the plug-in registry, the crash counter, the Widevine folder check and the crash-key
 * store. No engine runs in these tests, so every callback fires before the call that queued it
 * returns, and results can be checked right after each call. The registry is process-wide, so the
 * plug-in test sets and then clears its source.
 */
#include "cef_web_plugin.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "cef_crash_util.h"
#include "crash_keys.h"
#include "gtest/gtest.h"
#include "web_plugin_impl.h"

namespace {

// Records each visit as "name|path|version|description|index/total" and sets |released| when
// destroyed. Because |seen| persists across visitors, stop_after counts all recorded entries.
// After clearing, a limit of 1 stops right after the first Visit.
class ListingVisitor : public CefWebPluginInfoVisitor {
 public:
  ListingVisitor(std::vector<std::string>* seen, bool* released, int stop_after)
      : seen_(seen), released_(released), stop_after_(stop_after) {}
  ~ListingVisitor() override { *released_ = true; }

  bool Visit(CefRefPtr<CefWebPluginInfo> info, int count, int total) override {
    seen_->push_back(info->GetName().ToString() + "|" +
                     info->GetPath().ToString() + "|" +
                     info->GetVersion().ToString() + "|" +
                     info->GetDescription().ToString() + "|" +
                     std::to_string(count) + "/" + std::to_string(total));
    return static_cast<int>(seen_->size()) < stop_after_;
  }

 private:
  std::vector<std::string>* seen_;
  bool* released_;
  int stop_after_;
  IMPLEMENT_REFCOUNTING(ListingVisitor);
};

// Without a running engine the visit happens at once on this thread.
TEST(WebPluginTest, VisitsWhatTheSourceReports) {
  std::vector<std::string> seen;
  bool released = false;
  // Even with nothing to visit, the visitor is released, which is how a caller learns the visit
  // has ended.
  CefVisitWebPluginInfo(new ListingVisitor(&seen, &released, 10));
  EXPECT_TRUE(seen.empty());  // nothing built in
  EXPECT_TRUE(released);

  int source_calls = 0;
  cef_internal::SetWebPluginSource([&source_calls] {
    ++source_calls;
    return std::vector<cef_internal::WebPluginValues>{
        {"PDF Viewer", "internal-pdf", "1.0", "Portable Document Format"},
        {"Other", "/p/other.so", "2", "d"}};
  });
  released = false;
  CefVisitWebPluginInfo(new ListingVisitor(&seen, &released, 10));
  EXPECT_EQ((std::vector<std::string>{
                "PDF Viewer|internal-pdf|1.0|Portable Document Format|0/2",
                "Other|/p/other.so|2|d|1/2"}),
            seen);
  EXPECT_TRUE(released);

  // Stopping early; the list is not asked for again until refreshed.
  seen.clear();
  CefVisitWebPluginInfo(new ListingVisitor(&seen, &released, 1));
  EXPECT_EQ(1u, seen.size());
  // The source was called only once: the early-stopped visit reused the cached list.
  EXPECT_EQ(1, source_calls);
  // The removal leaves one entry, so the next visit reports index 0 of total 1.
  CefUnregisterInternalWebPlugin("internal-pdf");
  seen.clear();
  CefVisitWebPluginInfo(new ListingVisitor(&seen, &released, 10));
  EXPECT_EQ((std::vector<std::string>{"Other|/p/other.so|2|d|0/1"}), seen);
  // The refresh asks the source again, which restores the removed entry and raises the call count
  // to 2.
  CefRefreshWebPlugins();
  seen.clear();
  CefVisitWebPluginInfo(new ListingVisitor(&seen, &released, 10));
  EXPECT_EQ(2u, seen.size());
  EXPECT_EQ(2, source_calls);
  // Clearing the source also empties the shared cache before the other tests run.
  cef_internal::SetWebPluginSource(nullptr);
}

class UnstableCallback : public CefWebPluginUnstableCallback {
 public:
  void IsUnstable(const CefString& path, bool unstable) override {
    answers.push_back(unstable);
  }
  std::vector<bool> answers;
  IMPLEMENT_REFCOUNTING(UnstableCallback);
};

// The answers follow the crash count: none, then two crashes (fewer than three), then three within
// moments, which is unstable. A path with no crash record is stable.
TEST(WebPluginTest, ThreeRecentCrashesMakeAPluginUnstable) {
  CefRefPtr<UnstableCallback> callback = new UnstableCallback();
  CefIsWebPluginUnstable("/p/flaky.so", callback);
  CefRegisterWebPluginCrash("/p/flaky.so");
  CefRegisterWebPluginCrash("/p/flaky.so");
  CefIsWebPluginUnstable("/p/flaky.so", callback);
  CefRegisterWebPluginCrash("/p/flaky.so");
  CefIsWebPluginUnstable("/p/flaky.so", callback);
  CefIsWebPluginUnstable("/p/steady.so", callback);
  EXPECT_EQ((std::vector<bool>{false, false, true, false}), callback->answers);
}

class CdmCallback : public CefRegisterCdmCallback {
 public:
  void OnCdmRegistrationComplete(cef_cdm_registration_error_t result,
                                 const CefString& error_message) override {
    results.push_back(result);
    message = error_message.ToString();
  }
  std::vector<cef_cdm_registration_error_t> results;
  std::string message;
  IMPLEMENT_REFCOUNTING(CdmCallback);
};

// Each test gets its own empty folder from mkdtemp, and TearDown deletes it with everything
// written into it.
class WidevineTest : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/quillon_cdm_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    folder_ = folder;
  }
  void TearDown() override {
    ASSERT_EQ(0, system(("rm -rf " + folder_).c_str()));
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ + "/" + name) << text;
  }
  cef_cdm_registration_error_t Check(std::string* message) {
    return cef_internal::CheckWidevineFolder(folder_, message);
  }

  std::string folder_;
};

// Each Write adds the next thing the check needs, walking the failure order from a missing folder
// to a module that is complete but cannot be hosted.
TEST_F(WidevineTest, FolderContentsDecideTheResult) {
  std::string message;
  EXPECT_EQ(CEF_CDM_REGISTRATION_ERROR_INCORRECT_CONTENTS,
            cef_internal::CheckWidevineFolder(folder_ + "/absent", &message));
  EXPECT_EQ(CEF_CDM_REGISTRATION_ERROR_INCORRECT_CONTENTS, Check(&message));
  EXPECT_NE(std::string::npos, message.find("manifest.json")) << message;

  Write("manifest.json", "{not json");
  EXPECT_EQ(CEF_CDM_REGISTRATION_ERROR_INCORRECT_CONTENTS, Check(&message));
  Write("manifest.json", "{\"version\": \"4.10.1\"}");
  EXPECT_EQ(CEF_CDM_REGISTRATION_ERROR_INCORRECT_CONTENTS, Check(&message));
  EXPECT_NE(std::string::npos, message.find("libwidevinecdm.so")) << message;

  Write("libwidevinecdm.so", "binary");
  // The library now exists, but the interface versions 8 and 9 share nothing with the supported 10
  // and 11.
  Write("manifest.json",
        "{\"version\": \"4.10.1\", \"x-cdm-interface-versions\": \"8,9\"}");
  EXPECT_EQ(CEF_CDM_REGISTRATION_ERROR_INCOMPATIBLE, Check(&message));
  // This manifest lists platforms, but only a non-linux one, so the platform check fails before
  // the version checks run.
  Write("manifest.json",
        "{\"version\": \"4.10.1\", \"platforms\": [{\"os\": \"win\", "
        "\"arch\": \"x64\"}]}");
  EXPECT_EQ(CEF_CDM_REGISTRATION_ERROR_INCOMPATIBLE, Check(&message));

  Write("manifest.json",
        "{\"version\": \"4.10.1\", \"x-cdm-module-versions\": \"4\", "
        "\"x-cdm-interface-versions\": \"10\", \"x-cdm-host-versions\": "
        "\"10\"}");
  EXPECT_EQ(CEF_CDM_REGISTRATION_ERROR_NOT_SUPPORTED, Check(&message));
  EXPECT_NE(std::string::npos, message.find("4.10.1")) << message;

  // The public call reports the same (at once: no engine runs here).
  CefRefPtr<CdmCallback> callback = new CdmCallback();
  CefRegisterWidevineCdm(folder_, callback);
  // An empty path fails the folder check. Both results arrive in call order because nothing is
  // deferred here.
  CefRegisterWidevineCdm("", callback);
  EXPECT_EQ((std::vector<cef_cdm_registration_error_t>{
                CEF_CDM_REGISTRATION_ERROR_NOT_SUPPORTED,
                CEF_CDM_REGISTRATION_ERROR_INCORRECT_CONTENTS}),
            callback->results);
}

// Reporting is expected to be enabled exactly when the variable is set to "1". Setting a key again
// overwrites it, an empty key is ignored, and an empty value removes its key.
TEST(CrashUtilTest, KeysAreKeptInProcess) {
  EXPECT_EQ(getenv("QUILLON_CRASH_REPORTING") != nullptr &&
                std::string(getenv("QUILLON_CRASH_REPORTING")) == "1",
            CefCrashReportingEnabled());
  CefSetCrashKeyValue("testkey1", "value1_browser");
  CefSetCrashKeyValue("testkey2", "value2_browser");
  CefSetCrashKeyValue("testkey1", "changed");
  CefSetCrashKeyValue("", "ignored");
  std::map<std::string, std::string> keys = cef_internal::GetCrashKeys();
  EXPECT_EQ((std::map<std::string, std::string>{
                {"testkey1", "changed"}, {"testkey2", "value2_browser"}}),
            keys);
  CefSetCrashKeyValue("testkey2", "");
  EXPECT_EQ(1u, cef_internal::GetCrashKeys().size());
}

}  // namespace
