/*
 * Checks the cookie manager against the engine's live worker threads. The helpers turn each
 * asynchronous call into a blocking one by waiting on a std::promise that the IO-thread callback
 * fulfils, and Visit also waits until the manager has released the visitor. The tests cover which
 * cookies a URL receives by domain, path, secure and http-only flags, along with replacement,
 * expiry and deletion. They also cover supported schemes, the global manager, persistence across
 * managers, refusal without an IO thread, and the path and URL parsing rules.
 */
#include "cef_cookie.h"

#include <stdlib.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "cef_task.h"
#include "cookie_store.h"
#include "engine_threads.h"
#include "gtest/gtest.h"

namespace {

// Runs the engine's worker threads (IO among them) without a UI thread.
class CookieManagerTest : public testing::Test {
 protected:
  // TearDown stops the threads so each test starts without them, which RefusedWithoutTheIoThread
  // relies on.
  void SetUp() override { cef_internal::InstallEngineThreads(nullptr); }
  void TearDown() override { cef_internal::UninstallEngineThreads(); }
};

class SetCallback : public CefSetCookieCallback {
 public:
  // on_io is written before the promise is fulfilled, so Set reads it safely once get returns.
  void OnComplete(bool success) override {
    on_io = CefCurrentlyOn(TID_IO);
    result.set_value(success);
  }
  std::promise<bool> result;
  bool on_io = false;
  IMPLEMENT_REFCOUNTING(SetCallback);
};

class DeleteCallback : public CefDeleteCookiesCallback {
 public:
  void OnComplete(int num_deleted) override { result.set_value(num_deleted); }
  std::promise<int> result;
  IMPLEMENT_REFCOUNTING(DeleteCallback);
};

class DoneCallback : public CefCompletionCallback {
 public:
  void OnComplete() override { done.set_value(); }
  std::promise<void> done;
  IMPLEMENT_REFCOUNTING(DoneCallback);
};

// Collects "name=value@domain/path" and deletes the names listed; tells the
// test when the manager releases it (the end of the visit).
class Collector : public CefCookieVisitor {
 public:
  Collector(std::vector<std::string> to_delete, std::promise<void>* released)
      : to_delete_(std::move(to_delete)), released_(released) {}
  // Runs on whichever thread drops the last reference, and tells Visit that the manager is done
  // with the visitor.
  ~Collector() override { released_->set_value(); }

  bool Visit(const CefCookie& cookie,
             int count,
             int total,
             bool& deleteCookie) override {
    seen.push_back(cookie.name.ToString() + "=" + cookie.value.ToString() +
                   "@" + cookie.domain.ToString() + cookie.path.ToString());
    for (const std::string& name : to_delete_) {
      if (cookie.name.ToString() == name)
        deleteCookie = true;
    }
    // count must run 0, 1, 2 and onward in visit order.
    EXPECT_EQ(static_cast<int>(seen.size()) - 1, count);
    return true;
  }

  std::vector<std::string> seen;

 private:
  std::vector<std::string> to_delete_;
  std::promise<void>* released_;
  IMPLEMENT_REFCOUNTING(Collector);
};

CefCookie MakeCookie(const char* name,
                     const char* value,
                     const char* domain = "",
                     const char* path = "") {
  CefCookie cookie;
  cookie.name = name;
  cookie.value = value;
  cookie.domain = domain;
  cookie.path = path;
  return cookie;
}

// False either when the manager refuses the URL at once or when the store rejects the cookie; the
// thread check applies only to calls that were queued.
bool Set(CefRefPtr<CefCookieManager> manager,
         const char* url,
         const CefCookie& cookie) {
  CefRefPtr<SetCallback> callback = new SetCallback();
  std::future<bool> result = callback->result.get_future();
  if (!manager->SetCookie(url, cookie, callback))
    return false;
  bool success = result.get();
  EXPECT_TRUE(callback->on_io);
  return success;
}

std::vector<std::string> Visit(CefRefPtr<CefCookieManager> manager,
                               const char* url,
                               bool include_http_only = true,
                               std::vector<std::string> to_delete = {}) {
  std::promise<void> released;
  std::future<void> visit_over = released.get_future();
  std::vector<std::string> seen;
  {
    CefRefPtr<Collector> collector =
        new Collector(std::move(to_delete), &released);
    bool started =
        url ? manager->VisitUrlCookies(url, include_http_only, collector)
            : manager->VisitAllCookies(collector);
    EXPECT_TRUE(started);
    // Wait for the visit by giving up our reference and waiting for the
    // manager to release its own; the seen list is copied out first by the
    // visitor's owner below.
    while (!collector->HasOneRef())
      usleep(1000);
    // Once only this local holds the visitor, the manager's task has finished with it. seen is
    // copied before the scope ends, and the destructor then fulfils released.
    seen = collector->seen;
  }
  // Already fulfilled by the destructor at the end of the block above.
  visit_over.wait();
  return seen;
}

int Delete(CefRefPtr<CefCookieManager> manager,
           const char* url,
           const char* name) {
  CefRefPtr<DeleteCallback> callback = new DeleteCallback();
  std::future<int> result = callback->result.get_future();
  // Blocks until the IO-thread callback reports how many cookies went.
  EXPECT_TRUE(manager->DeleteCookies(url, name, callback));
  return result.get();
}

TEST_F(CookieManagerTest, DomainAndPathRulesDecideWhatIsSent) {
  CefRefPtr<CefCookieManager> manager =
      CefCookieManager::CreateManager("", false, nullptr);
  EXPECT_TRUE(Set(manager, "http://www.example.test/docs/page.html",
                  MakeCookie("host", "1")));
  EXPECT_TRUE(Set(manager, "http://www.example.test/",
                  MakeCookie("dom", "2", ".example.test", "/")));
  EXPECT_TRUE(Set(manager, "http://www.example.test/",
                  MakeCookie("deep", "3", "example.test", "/docs/inner")));
  CefCookie secure = MakeCookie("sec", "4");
  secure.secure = 1;
  EXPECT_TRUE(Set(manager, "https://www.example.test/x", secure));
  CefCookie http_only = MakeCookie("ho", "5", "", "/");
  http_only.httponly = 1;
  EXPECT_TRUE(Set(manager, "http://www.example.test/", http_only));
  // Refused: a domain that is not the host or a parent of it, a bare
  // top-level domain, an unsupported scheme, a URL that is not one.
  EXPECT_FALSE(Set(manager, "http://www.example.test/",
                   MakeCookie("x", "y", "other.test")));
  EXPECT_FALSE(
      Set(manager, "http://www.example.test/", MakeCookie("x", "y", ".test")));
  EXPECT_FALSE(Set(manager, "ftp://www.example.test/", MakeCookie("x", "y")));
  EXPECT_FALSE(Set(manager, "not a url", MakeCookie("x", "y")));

  struct {
    const char* url;
    bool include_http_only;
    std::vector<std::string> expected;
  } cases[] = {
      {"http://www.example.test/docs/inner/a",
       true,
       {"deep=3@.example.test/docs/inner", "host=1@www.example.test/docs",
        "dom=2@.example.test/", "ho=5@www.example.test/"}},
      {"http://www.example.test/docs",
       false,
       {"host=1@www.example.test/docs", "dom=2@.example.test/"}},
      {"http://www.example.test/docsx", false, {"dom=2@.example.test/"}},
      {"https://www.example.test/",
       false,
       {"dom=2@.example.test/", "sec=4@www.example.test/"}},
      {"http://example.test/docs/inner",
       true,
       {"deep=3@.example.test/docs/inner", "dom=2@.example.test/"}},
      {"http://sub.www.example.test/docs", true, {"dom=2@.example.test/"}},
      {"http://other.test/", true, {}},
  };
  // /docsx fails /docs because the match needs a / boundary. https adds the secure cookie, the
  // bare example.test gets domain cookies but not www's host-only ones, and a subdomain of www
  // gets only dom.
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, Visit(manager, c.url, c.include_http_only)) << c.url;

  // A cookie of the same name, domain and path replaces the old one.
  EXPECT_TRUE(Set(manager, "http://www.example.test/",
                  MakeCookie("dom", "22", ".example.test", "/")));
  // An expired cookie deletes its namesake.
  CefCookie expired = MakeCookie("ho", "", "", "/");
  expired.has_expires = 1;
  expired.expires.SetTimeT(1000);
  EXPECT_TRUE(Set(manager, "http://www.example.test/", expired));
  // For http on / only dom now matches. Across all URLs four remain: deep, host, dom and sec.
  EXPECT_EQ((std::vector<std::string>{"dom=22@.example.test/"}),
            Visit(manager, "http://www.example.test/"));
  EXPECT_EQ(4u, Visit(manager, nullptr).size());
}

TEST_F(CookieManagerTest, DeletingByUrlNameAndVisitor) {
  CefRefPtr<CefCookieManager> manager =
      CefCookieManager::CreateManager("", false, nullptr);
  // fill leaves one=1 on a.test with path /p (taken from /p/q), two=2 on a.test /, one=3 on
  // .a.test / and one=4 on b.test /.
  auto fill = [&manager] {
    EXPECT_TRUE(Set(manager, "http://a.test/p/q", MakeCookie("one", "1")));
    EXPECT_TRUE(
        Set(manager, "http://a.test/", MakeCookie("two", "2", "", "/")));
    EXPECT_TRUE(
        Set(manager, "http://a.test/", MakeCookie("one", "3", "a.test", "/")));
    EXPECT_TRUE(Set(manager, "http://b.test/", MakeCookie("one", "4")));
  };
  fill();
  // URL only: the host cookies of a.test, whatever their path.
  EXPECT_EQ(2, Delete(manager, "http://a.test/", ""));
  EXPECT_EQ((std::vector<std::string>{"one=3@.a.test/", "one=4@b.test/"}),
            Visit(manager, nullptr));
  // An empty URL and an empty name delete everything left.
  EXPECT_EQ(2, Delete(manager, "", ""));
  EXPECT_TRUE(Visit(manager, nullptr).empty());

  fill();
  // URL and name: what a request to the URL would send under that name.
  EXPECT_EQ(1, Delete(manager, "http://a.test/", "one"));
  EXPECT_EQ(1, Delete(manager, "http://a.test/p/q", "one"));
  EXPECT_EQ(0, Delete(manager, "http://a.test/p/q", "one"));

  // The visitor can delete as it goes.
  EXPECT_EQ((std::vector<std::string>{"two=2@a.test/", "one=4@b.test/"}),
            Visit(manager, nullptr, true, {"two"}));
  EXPECT_EQ((std::vector<std::string>{"one=4@b.test/"}),
            Visit(manager, nullptr));
}

// GetGlobalManager tells its callback once the manager is ready, and it hands out the same object
// each time.
TEST_F(CookieManagerTest, SupportedSchemesAndGlobalManager) {
  CefRefPtr<DoneCallback> ready = new DoneCallback();
  std::future<void> ready_done = ready->done.get_future();
  CefRefPtr<CefCookieManager> global =
      CefCookieManager::GetGlobalManager(ready);
  ready_done.wait();
  EXPECT_EQ(global.get(), CefCookieManager::GetGlobalManager(nullptr).get());

  CefRefPtr<CefCookieManager> manager =
      CefCookieManager::CreateManager("", false, nullptr);
  EXPECT_FALSE(Set(manager, "custom://host/", MakeCookie("c", "1")));
  CefRefPtr<DoneCallback> schemes_set = new DoneCallback();
  std::future<void> schemes_done = schemes_set->done.get_future();
  manager->SetSupportedSchemes({"Custom"}, schemes_set);
  schemes_done.wait();
  EXPECT_TRUE(Set(manager, "custom://host/", MakeCookie("c", "1")));
  EXPECT_TRUE(Set(manager, "wss://host/", MakeCookie("w", "1")));
  // An empty list drops the extras; with no callback the change is already in force on return.
  manager->SetSupportedSchemes({}, nullptr);
  EXPECT_FALSE(Set(manager, "custom://host/", MakeCookie("c", "1")));
}

TEST_F(CookieManagerTest, StorageKeepsPersistentCookies) {
  char folder_template[] = "/tmp/quillon_cookies_XXXXXX";
  ASSERT_TRUE(mkdtemp(folder_template));
  // The store path sits two levels below the fresh directory and does not exist yet, and the
  // manager is expected to work there.
  std::string folder = std::string(folder_template) + "/profile/store";
  {
    CefRefPtr<CefCookieManager> manager =
        CefCookieManager::CreateManager(folder, false, nullptr);
    CefCookie lasting = MakeCookie("lasting", "yes");
    lasting.has_expires = 1;
    lasting.expires.SetTimeT(time(nullptr) + 3600);
    EXPECT_TRUE(Set(manager, "http://p.test/", lasting));
    EXPECT_TRUE(Set(manager, "http://p.test/", MakeCookie("session", "yes")));
    CefRefPtr<DoneCallback> flushed = new DoneCallback();
    std::future<void> flush_done = flushed->done.get_future();
    // Waiting for the flush makes sure the file is written before the same folder is reopened.
    EXPECT_TRUE(manager->FlushStore(flushed));
    flush_done.wait();
  }
  CefRefPtr<CefCookieManager> reopened =
      CefCookieManager::CreateManager(folder, false, nullptr);
  // Only the cookie with an expiry comes back; the session cookie is not kept because
  // persist_session_cookies is false.
  EXPECT_EQ((std::vector<std::string>{"lasting=yes@p.test/"}),
            Visit(reopened, nullptr));
  std::string cleanup = "rm -rf " + std::string(folder_template);
  ASSERT_EQ(0, system(cleanup.c_str()));
}

// A plain TEST with no engine threads: each call fails at posting and returns false at once, so
// the null callbacks are never needed.
TEST(CookieManagerNoEngineTest, RefusedWithoutTheIoThread) {
  CefRefPtr<CefCookieManager> manager =
      CefCookieManager::CreateManager("", false, nullptr);
  EXPECT_FALSE(
      manager->SetCookie("http://a.test/", MakeCookie("a", "b"), nullptr));
  EXPECT_FALSE(manager->FlushStore(nullptr));
}

// A cookie path matches when it equals the request path or is a prefix of it ending at a / on
// either side: /docs fits /docs/x but not /docsx, and /docs/ does not fit /docs. The default path
// drops the last segment and falls back to /.
TEST(CookieRulesTest, PathsAndUrls) {
  struct {
    const char* cookie_path;
    const char* request_path;
    bool matches;
  } paths[] = {
      {"/", "/", true},           {"/", "/a/b", true},
      {"/docs", "/docs", true},   {"/docs", "/docs/x", true},
      {"/docs", "/docsx", false}, {"/docs/", "/docs/x", true},
      {"/docs/", "/docs", false}, {"/a", "/", false},
  };
  for (const auto& p : paths) {
    EXPECT_EQ(p.matches,
              cef_internal::CookiePathMatches(p.cookie_path, p.request_path))
        << p.cookie_path << " " << p.request_path;
  }
  EXPECT_EQ("/", cef_internal::DefaultCookiePath("/"));
  EXPECT_EQ("/", cef_internal::DefaultCookiePath("/page"));
  EXPECT_EQ("/a/b", cef_internal::DefaultCookiePath("/a/b/c"));

  cef_internal::CookieUrl url;
  // Parsing lowercases scheme and host, drops user info, port, query and fragment, and marks https
  // as secure.
  ASSERT_TRUE(cef_internal::ParseCookieUrl(
      "HTTPS://user:pw@Www.Example.Test:8443/a/b?q=1#f", &url));
  EXPECT_EQ("https", url.scheme);
  EXPECT_EQ("www.example.test", url.host);
  EXPECT_EQ("/a/b", url.path);
  EXPECT_TRUE(url.secure);
  // IPv6 brackets are removed, and an empty path becomes /.
  ASSERT_TRUE(cef_internal::ParseCookieUrl("http://[::1]:80", &url));
  EXPECT_EQ("::1", url.host);
  EXPECT_EQ("/", url.path);
  // A URL with no host, or with no //, is refused.
  EXPECT_FALSE(cef_internal::ParseCookieUrl("http:///path", &url));
  EXPECT_FALSE(cef_internal::ParseCookieUrl("mailto:someone", &url));
}

}  // namespace
