/*
 * Connects two kinds of page requests in Chromium, downloads and geolocation, to the embedder's
 * CEF download and geolocation handlers, using DevTools commands sent through send_ and events
 * received through subscribe_. Downloads follow a fixed path: Page.downloadWillBegin creates a
 * Download record, OnBeforeDownload asks the handler, and Accept leads to Fetch. Fetch loads the
 * resource into a private partial file, then IO.read is chained one chunk at a time until Finish
 * moves the file into place or Cancel removes it. Geolocation calls are held by an injected script
 * until the handler answers, and then resumed under a per-origin permission. Each asynchronous
 * callback holds a weak_ptr to alive_, so a reply that arrives after destruction does nothing.
 */
#include "backend/chromium/chromium_questions.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "backend/chromium/frame_decoder.h"
#include "base/cef_logging.h"
#include "cef_browser.h"
#include "cef_client.h"
#include "cef_download_handler.h"
#include "cef_download_item.h"
#include "cef_geolocation.h"
#include "cef_geolocation_handler.h"
#include "cef_task.h"
#include "cef_v8.h"
#include "engine/browser_impl.h"
#include "engine/request_pipeline.h"

namespace cef_internal {

using json = nlohmann::json;

namespace {

// Must match the global that the injected script reads and the name OnBindingCalled filters on;
// AttachView registers it with Runtime.addBinding.
constexpr char kBinding[] = "__quillonGeolocationAsk";

// Runs before the page's own scripts in every document: holds geolocation
// calls until the engine answers (see the header).
constexpr char kGeolocationScript[] = R"JS((function() {
  'use strict';
  const ask = globalThis.__quillonGeolocationAsk;
  try { delete globalThis.__quillonGeolocationAsk; } catch (e) {}
  const geo = navigator.geolocation;
  if (typeof ask !== 'function' || !geo) return;
  const getCurrent = geo.getCurrentPosition.bind(geo);
  const watch = geo.watchPosition.bind(geo);
  const clear = geo.clearWatch.bind(geo);
  const waiting = new Map();
  const watches = new Map();
  let next = 1;
  let nextWatch = 1;
  Object.defineProperty(globalThis, '__quillonGeolocationAnswer', {
    value: function(id) {
      const run = waiting.get(id);
      waiting.delete(id);
      if (run) run();
    }
  });
  function askThen(run) {
    const id = next++;
    waiting.set(id, run);
    ask(JSON.stringify({id: id, url: location.href}));
  }
  geo.getCurrentPosition = function(ok, err, options) {
    askThen(function() { getCurrent(ok, err, options); });
  };
  geo.watchPosition = function(ok, err, options) {
    const local = nextWatch++;
    watches.set(local, null);
    askThen(function() {
      if (watches.has(local)) watches.set(local, watch(ok, err, options));
    });
    return local;
  };
  geo.clearWatch = function(local) {
    const real = watches.get(local);
    watches.delete(local);
    if (real !== null && real !== undefined) clear(real);
  };
})();)JS";

// Lookups never throw: if the value is not an object or the key is absent, a shared null json
// comes back. That null is heap-allocated and never deleted, so the returned reference stays valid
// for every caller.
const json& Member(const json& object, const char* key) {
  static const json* const kNull = new json();
  if (!object.is_object())
    return *kNull;
  auto it = object.find(key);
  return it == object.end() ? *kNull : *it;
}

// Returns an empty string when the member is missing or is not a string.
std::string StringOf(const json& object, const char* key) {
  const json& value = Member(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

double NumberOf(const json& object, const char* key, double fallback) {
  const json& value = Member(object, key);
  return value.is_number() ? value.get<double>() : fallback;
}

// Null when no browser is registered under view_id.
CefRefPtr<CefBrowser> BrowserOf(int view_id) {
  CefRefPtr<BrowserImpl> browser = BrowserRegistry::Get()->Find(view_id);
  return browser ? CefRefPtr<CefBrowser>(browser.get()) : nullptr;
}

CefRefPtr<CefClient> ClientOfView(int view_id) {
  CefRefPtr<CefBrowser> browser = BrowserOf(view_id);
  CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
  return host ? host->GetClient() : nullptr;
}

// CEF callbacks may be answered on any thread; every state change they cause is sent back to the
// UI thread through this.
void PostUi(std::function<void()> task) {
  CefPostTask(TID_UI, CefCreateClosureTask(std::move(task)));
}

// Answered once: the first call counts, a drop unanswered is |dropped|.
class BeforeDownloadCallbackImpl : public CefBeforeDownloadCallback {
 public:
  // accept runs on Continue, and dropped runs if the handler releases the callback without
  // answering; in the engine these become Accept and Refuse.
  BeforeDownloadCallbackImpl(
      std::function<void(const std::string&, bool)> accept,
      std::function<void()> dropped)
      : accept_(std::move(accept)), dropped_(std::move(dropped)) {}
  // The exchange shared with Continue means only one of accept or dropped ever runs, whichever
  // comes first.
  ~BeforeDownloadCallbackImpl() override {
    if (!used_.exchange(true))
      PostUi(dropped_);
  }
  void Continue(const CefString& path, bool show_dialog) override {
    if (used_.exchange(true))
      return;
    std::string target = path.ToString();
    // The closure takes a copy, so the posted task does not rely on this object still existing
    // when it runs.
    auto accept = accept_;
    PostUi([accept, target, show_dialog] { accept(target, show_dialog); });
  }

 private:
  std::atomic<bool> used_{false};
  std::function<void(const std::string&, bool)> accept_;
  std::function<void()> dropped_;
  IMPLEMENT_REFCOUNTING(BeforeDownloadCallbackImpl);
};

class DownloadItemCallbackImpl : public CefDownloadItemCallback {
 public:
  explicit DownloadItemCallbackImpl(std::function<void()> cancel)
      : cancel_(std::move(cancel)) {}
  // Each report hands out a fresh callback, and each one forwards to CancelByProgram, which
  // ignores downloads that are already done.
  void Cancel() override { PostUi(cancel_); }
  void Pause() override {
    fprintf(stderr, "chromium: downloads cannot be paused here\n");
  }
  void Resume() override {
    fprintf(stderr, "chromium: downloads cannot be resumed here\n");
  }

 private:
  std::function<void()> cancel_;
  IMPLEMENT_REFCOUNTING(DownloadItemCallbackImpl);
};

class GeolocationCallbackImpl : public CefGeolocationCallback {
 public:
  explicit GeolocationCallbackImpl(std::function<void(bool)> answer)
      : answer_(std::move(answer)) {}
  // An unanswered geolocation request counts as denied once the handler releases the callback.
  ~GeolocationCallbackImpl() override {
    if (!used_.exchange(true)) {
      auto answer = answer_;
      PostUi([answer] { answer(false); });
    }
  }
  void Continue(bool allow) override {
    if (used_.exchange(true))
      return;
    auto answer = answer_;
    PostUi([answer, allow] { answer(allow); });
  }

 private:
  std::atomic<bool> used_{false};
  std::function<void(bool)> answer_;
  IMPLEMENT_REFCOUNTING(GeolocationCallbackImpl);
};

// If rename fails, for example across file systems, the file is copied with overwrite and the
// source is removed; a failed removal still returns true, and Discard's unlink tries again later.
bool MoveFile(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  if (!error)
    return true;
  // Another file system: copy, then drop the original.
  std::filesystem::copy_file(
      from, to, std::filesystem::copy_options::overwrite_existing, error);
  if (error)
    return false;
  std::filesystem::remove(from, error);
  return true;
}

}  // namespace

// XDG_DOWNLOAD_DIR wins, then $HOME/Downloads, then /tmp; empty variables are skipped.
std::string DefaultDownloadFolder() {
  const char* xdg = getenv("XDG_DOWNLOAD_DIR");
  if (xdg && *xdg)
    return xdg;
  const char* home = getenv("HOME");
  if (home && *home)
    return std::string(home) + "/Downloads";
  return "/tmp";
}

std::string OriginOf(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos)
    return std::string();
  size_t end = url.find_first_of("/?#", start + 3);
  return end == std::string::npos ? url : url.substr(0, end);
}

struct ChromiumQuestions::Download {
  std::string guid;
  int view_id = 0;
  std::string session_id;
  std::string frame_id;
  DownloadItemValues values;
  // Set once the handler has accepted or refused, so a second answer is ignored.
  bool answered = false;
  bool done = false;    // reported complete or cancelled, or never accepted
  std::string stream;   // the resource's IO stream while it is read
  std::string partial;  // where it is written until it is whole
  // Open only between Fetch and Finish, Cancel or Discard.
  FILE* file = nullptr;
};

// alive_ exists only for its weak_ptrs: it dies with this object, which expires every callback
// captured from it.
ChromiumQuestions::ChromiumQuestions(Sender send,
                                     Subscriber subscribe,
                                     const std::string& instance_dir)
    : send_(std::move(send)),
      subscribe_(std::move(subscribe)),
      alive_(std::make_shared<int>(0)),
      instance_dir_(instance_dir) {
  // Chromium itself never writes a download: the events still come.
  send_("Browser.setDownloadBehavior",
        {{"behavior", "deny"}, {"eventsEnabled", true}}, "", nullptr);
}

// Closes any open IO streams and files and deletes partial files still held by unfinished
// downloads.
ChromiumQuestions::~ChromiumQuestions() {
  for (auto& entry : downloads_)
    Discard(entry.second.get());
}

// The binding is added before the script, because the script captures and deletes the global on
// its first run and leaves geolocation untouched if the global is absent. runImmediately applies
// the script to the current document as well as later ones.
std::vector<int> ChromiumQuestions::AttachView(int view_id,
                                               const std::string& session_id) {
  std::weak_ptr<int> alive = alive_;
  std::vector<int> subscriptions;
  subscriptions.push_back(
      subscribe_("Page.downloadWillBegin", session_id,
                 [this, alive, view_id, session_id](const DevToolsEvent& e) {
                   if (!alive.expired())
                     OnDownloadWillBegin(view_id, session_id, e.params);
                 }));
  subscriptions.push_back(
      subscribe_("Runtime.bindingCalled", session_id,
                 [this, alive, view_id, session_id](const DevToolsEvent& e) {
                   if (!alive.expired())
                     OnBindingCalled(view_id, session_id, e.params);
                 }));
  send_("Runtime.addBinding", {{"name", kBinding}}, session_id, nullptr);
  send_("Page.addScriptToEvaluateOnNewDocument",
        {{"source", kGeolocationScript}, {"runImmediately", true}}, session_id,
        nullptr);
  return subscriptions;
}

// Marking the download answered and done makes a late handler answer, resource reply or read reply
// a no-op. Nothing is reported because the browser is gone; the record stays in downloads_.
void ChromiumQuestions::DetachView(int view_id) {
  for (auto& entry : downloads_) {
    Download* download = entry.second.get();
    if (download->view_id == view_id && !download->done) {
      // The browser that asked is gone: so is its download.
      download->answered = true;
      download->done = true;
      Discard(download);
    }
  }
}

// Downloads -------------------------------------------------------------------

void ChromiumQuestions::OnDownloadWillBegin(int view_id,
                                            const std::string& session_id,
                                            const json& params) {
  // Downloads without a guid, and duplicate events for a known guid, are dropped.
  const std::string guid = StringOf(params, "guid");
  if (guid.empty() || downloads_.count(guid))
    return;
  auto owned = std::make_unique<Download>();
  Download* download = owned.get();
  download->guid = guid;
  download->view_id = view_id;
  download->session_id = session_id;
  download->frame_id = StringOf(params, "frameId");
  DownloadItemValues& v = download->values;
  v.id = next_download_id_++;
  v.url = StringOf(params, "url");
  v.original_url = v.url;
  v.suggested_file_name = StringOf(params, "suggestedFilename");
  v.start_time = CefTimeNow();
  // The record is stored before the handler is asked, because the handler may answer synchronously
  // and Accept or Refuse looks it up by guid.
  downloads_[guid] = std::move(owned);

  CefRefPtr<CefBrowser> browser = BrowserOf(view_id);
  CefRefPtr<CefClient> client = ClientOfView(view_id);
  CefRefPtr<CefDownloadHandler> handler =
      client ? client->GetDownloadHandler() : nullptr;
  if (!browser || !handler) {
    // Nobody takes it.
    Refuse(guid);
    return;
  }
  std::weak_ptr<int> alive = alive_;
  CefRefPtr<CefBeforeDownloadCallback> callback =
      new BeforeDownloadCallbackImpl(
          [this, alive, guid](const std::string& path, bool show_dialog) {
            if (!alive.expired())
              Accept(guid, path, show_dialog);
          },
          [this, alive, guid] {
            if (!alive.expired())
              Refuse(guid);
          });
  CefRefPtr<DownloadItemImpl> item = new DownloadItemImpl(v);
  handler->OnBeforeDownload(browser, item.get(), v.suggested_file_name,
                            callback);
  // The item is a snapshot for the duration of this call only; later states reach the handler
  // through Report.
  item->Invalidate();
}

// Only the first answer counts. show_dialog cancels the download, and an empty path falls back to
// the default folder.
void ChromiumQuestions::Accept(const std::string& guid,
                               const std::string& path,
                               bool show_dialog) {
  auto it = downloads_.find(guid);
  if (it == downloads_.end() || it->second->answered)
    return;
  Download* download = it->second.get();
  download->answered = true;
  const std::string name = download->values.suggested_file_name.ToString();
  if (show_dialog) {
    // A save dialog would let a person choose or refuse; nobody is at an
    // unattended screen to do either, so nothing is saved.
    Cancel(download, "the download of " + name +
                         " needs a save dialog, and there is none here: "
                         "cancelled, nothing was written");
    return;
  }
  std::string target = path;
  if (target.empty()) {
    // Only the name: a suggested name never chooses the folder.
    std::string file = name.substr(name.find_last_of('/') + 1);
    if (file.empty() || file == "." || file == "..")
      file = "download";
    target = DefaultDownloadFolder() + "/" + file;
  }
  download->values.full_path = target;
  Fetch(download);
}

void ChromiumQuestions::Refuse(const std::string& guid) {
  auto it = downloads_.find(guid);
  if (it == downloads_.end() || it->second->answered)
    return;
  it->second->answered = true;
  it->second->done = true;
}

// An empty reason means Cancel logs nothing, because the handler asked for it.
void ChromiumQuestions::CancelByProgram(const std::string& guid) {
  auto it = downloads_.find(guid);
  if (it == downloads_.end() || it->second->done)
    return;
  Cancel(it->second.get(), std::string());
}

void ChromiumQuestions::Fetch(Download* download) {
  if (instance_dir_.empty()) {
    Cancel(download, "no folder to fetch the download of " +
                         download->values.suggested_file_name.ToString() +
                         " into: cancelled");
    return;
  }
  // The partial file lives in a private 0700 folder and is named by the numeric id, for example
  // ".../downloads/3", so suggested names never touch it. O_NOFOLLOW refuses a symlink planted at
  // that path, and O_TRUNC clears a leftover file from an earlier run.
  const std::string folder = instance_dir_ + "/downloads";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Cancel(download, "cannot make " + folder + ": " + strerror(errno));
    return;
  }
  download->partial = folder + "/" + std::to_string(download->values.id);
  int fd = open(download->partial.c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  download->file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!download->file) {
    if (fd >= 0)
      close(fd);
    Cancel(download,
           "cannot write " + download->partial + ": " + strerror(errno));
    return;
  }
  // The first report shows the download in progress with its final full_path.
  Report(download);
  std::weak_ptr<int> alive = alive_;
  const std::string guid = download->guid;
  json params = {
      {"url", download->values.url.ToString()},
      {"options", {{"disableCache", false}, {"includeCredentials", true}}}};
  if (!download->frame_id.empty())
    params["frameId"] = download->frame_id;
  send_("Network.loadNetworkResource", std::move(params), download->session_id,
        [this, alive, guid](const DevToolsResult& result) {
          if (!alive.expired())
            OnResource(guid, result);
        });
}

void ChromiumQuestions::OnResource(const std::string& guid,
                                   const DevToolsResult& result) {
  auto it = downloads_.find(guid);
  if (it == downloads_.end() || it->second->done)
    return;
  Download* download = it->second.get();
  const json& resource = Member(result.result, "resource");
  const json& success = Member(resource, "success");
  const std::string stream = StringOf(resource, "stream");
  // A failed reply takes the DevTools error message; a failed load takes netErrorName, or "HTTP
  // 404" when only a status code came back.
  if (!result.ok || !success.is_boolean() || !success.get<bool>() ||
      stream.empty()) {
    std::string why =
        result.ok ? StringOf(resource, "netErrorName") : result.error_message;
    const json& status = Member(resource, "httpStatusCode");
    if (why.empty() && status.is_number())
      why = "HTTP " + std::to_string(status.get<int>());
    Cancel(download, "the download of " + download->values.url.ToString() +
                         " failed (" + why + ")");
    return;
  }
  download->stream = stream;
  const json& headers = Member(resource, "headers");
  if (headers.is_object()) {
    // Header names are lowercased so matching ignores case, and non-string values are skipped.
    for (auto header = headers.begin(); header != headers.end(); ++header) {
      std::string name = header.key();
      for (char& c : name)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      if (!header->is_string())
        continue;
      if (name == "content-length")
        download->values.total_bytes =
            atoll(header->get<std::string>().c_str());
      else if (name == "content-type")
        download->values.mime_type = header->get<std::string>();
      else if (name == "content-disposition")
        download->values.content_disposition = header->get<std::string>();
    }
  }
  // A missing, zero or unparsable Content-Length becomes -1, meaning the size is unknown.
  if (download->values.total_bytes <= 0)
    download->values.total_bytes = -1;
  ReadMore(download);
}

// Only one read is outstanding at a time: OnRead starts the next one after writing, so chunks of
// 256 KiB reach the file in order.
void ChromiumQuestions::ReadMore(Download* download) {
  std::weak_ptr<int> alive = alive_;
  const std::string guid = download->guid;
  send_("IO.read", {{"handle", download->stream}, {"size", 256 * 1024}},
        download->session_id,
        [this, alive, guid](const DevToolsResult& result) {
          if (!alive.expired())
            OnRead(guid, result);
        });
}

void ChromiumQuestions::OnRead(const std::string& guid,
                               const DevToolsResult& result) {
  auto it = downloads_.find(guid);
  if (it == downloads_.end() || it->second->done)
    return;
  Download* download = it->second.get();
  if (!result.ok) {
    Cancel(download, "reading the download of " +
                         download->values.url.ToString() +
                         " failed: " + result.error_message);
    return;
  }
  const std::string data = StringOf(result.result, "data");
  const json& encoded = Member(result.result, "base64Encoded");
  std::vector<uint8_t> bytes;
  // Binary data comes back base64-encoded; otherwise the string's bytes are written as they are.
  if (encoded.is_boolean() && encoded.get<bool>()) {
    if (!DecodeBase64(data, &bytes)) {
      Cancel(download, "the download of " + download->values.url.ToString() +
                           " came garbled");
      return;
    }
  } else {
    bytes.assign(data.begin(), data.end());
  }
  if (!bytes.empty() &&
      fwrite(bytes.data(), 1, bytes.size(), download->file) != bytes.size()) {
    Cancel(download,
           "cannot write " + download->partial + ": " + strerror(errno));
    return;
  }
  download->values.received_bytes += static_cast<int64_t>(bytes.size());
  const json& eof = Member(result.result, "eof");
  // The chunk that carries eof has already been written and counted before Finish.
  if (eof.is_boolean() && eof.get<bool>()) {
    Finish(download);
    return;
  }
  Report(download);
  ReadMore(download);
}

// fclose is checked because buffered data is only flushed there. After a successful move, Discard
// closes the stream and unlinks any partial file that copy_file left behind.
void ChromiumQuestions::Finish(Download* download) {
  DownloadItemValues& v = download->values;
  const std::string to = v.full_path.ToString();
  const bool flushed = fclose(download->file) == 0;
  download->file = nullptr;
  if (!flushed || !MoveFile(download->partial, to)) {
    Cancel(download, "the download could not be saved as " + to);
    return;
  }
  Discard(download);
  v.state = DownloadItemValues::State::kComplete;
  v.end_time = CefTimeNow();
  download->done = true;
  Report(download);
}

// Discard runs first, so the stream and partial file are gone before the handler sees kCanceled.
void ChromiumQuestions::Cancel(Download* download, const std::string& why) {
  if (!why.empty())
    LOG(WARNING) << "chromium: " << why;
  Discard(download);
  download->values.state = DownloadItemValues::State::kCanceled;
  download->values.end_time = CefTimeNow();
  download->done = true;
  Report(download);
}

// Each field is cleared after its cleanup, so repeated calls do no extra work.
void ChromiumQuestions::Discard(Download* download) {
  if (!download->stream.empty()) {
    send_("IO.close", {{"handle", download->stream}}, download->session_id,
          nullptr);
    download->stream.clear();
  }
  if (download->file) {
    fclose(download->file);
    download->file = nullptr;
  }
  if (!download->partial.empty()) {
    unlink(download->partial.c_str());
    download->partial.clear();
  }
}

// Sends a fresh snapshot of values on every call; without a browser or handler, nothing is
// reported.
void ChromiumQuestions::Report(Download* download) {
  CefRefPtr<CefBrowser> browser = BrowserOf(download->view_id);
  CefRefPtr<CefClient> client = ClientOfView(download->view_id);
  CefRefPtr<CefDownloadHandler> handler =
      client ? client->GetDownloadHandler() : nullptr;
  if (!browser || !handler)
    return;
  std::weak_ptr<int> alive = alive_;
  const std::string guid = download->guid;
  CefRefPtr<CefDownloadItemCallback> callback =
      new DownloadItemCallbackImpl([this, alive, guid] {
        if (!alive.expired())
          CancelByProgram(guid);
      });
  CefRefPtr<DownloadItemImpl> item = new DownloadItemImpl(download->values);
  handler->OnDownloadUpdated(browser, item.get(), callback);
  item->Invalidate();
}

// Geolocation
// -------------------------------------------------------------------

void ChromiumQuestions::OnBindingCalled(int view_id,
                                        const std::string& session_id,
                                        const json& params) {
  if (StringOf(params, "name") != kBinding)
    return;
  const int context_id =
      static_cast<int>(NumberOf(params, "executionContextId", 0));
  // Unparsable JSON gives a discarded value, which Member treats as a non-object, so page_id
  // becomes 0 and the call is ignored.
  json payload = json::parse(StringOf(params, "payload"), nullptr, false);
  const int page_id = static_cast<int>(NumberOf(payload, "id", 0));
  const std::string url = StringOf(payload, "url");
  if (page_id <= 0)
    return;
  CefRefPtr<CefBrowser> browser = BrowserOf(view_id);
  CefRefPtr<CefClient> client = ClientOfView(view_id);
  CefRefPtr<CefGeolocationHandler> handler =
      client ? client->GetGeolocationHandler() : nullptr;
  std::weak_ptr<int> alive = alive_;
  auto answer = [this, alive, view_id, session_id, context_id, page_id,
                 url](bool allow) {
    if (!alive.expired())
      AnswerGeolocation(view_id, session_id, context_id, page_id, url, allow);
  };
  // Without a browser or handler the request is denied, and the page's waiting call still resumes
  // under a denied permission.
  if (!browser || !handler) {
    answer(false);
    return;
  }
  CefRefPtr<CefGeolocationCallback> callback =
      new GeolocationCallbackImpl(answer);
  // A handler that returns false does not take the request, so it is denied at once; used_ stops
  // the destructor from answering a second time.
  if (!handler->OnRequestGeolocationPermission(
          browser, url, next_geolocation_id_++, callback)) {
    callback->Continue(false);
  }
}

void ChromiumQuestions::AnswerGeolocation(int view_id,
                                          const std::string& session_id,
                                          int context_id,
                                          int page_id,
                                          const std::string& url,
                                          bool allow) {
  // The permission is set per origin on the browser-wide session, so it applies to every page of
  // that origin.
  const std::string origin = OriginOf(url);
  std::weak_ptr<int> alive = alive_;
  // The setPermission result is ignored: the page's call resumes even if setting the permission
  // failed, and it runs in the execution context that asked.
  auto resume = [this, alive, session_id, context_id,
                 page_id](const DevToolsResult&) {
    if (alive.expired())
      return;
    // The page's call runs now, under the permission just set.
    send_("Runtime.evaluate",
          {{"expression",
            "globalThis.__quillonGeolocationAnswer && "
            "globalThis.__quillonGeolocationAnswer(" +
                std::to_string(page_id) + ")"},
           {"contextId", context_id}},
          session_id, nullptr);
  };
  // With no origin, no permission is set, and the call resumes under whatever setting is already
  // in place.
  if (origin.empty()) {
    resume(DevToolsResult());
    return;
  }
  send_("Browser.setPermission",
        {{"permission", {{"name", "geolocation"}}},
         {"setting", allow ? "granted" : "denied"},
         {"origin", origin}},
        "", resume);
}

}  // namespace cef_internal
