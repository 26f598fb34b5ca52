// The resource manager. Its state sits behind one lock so that a manager used
// before the engine's IO thread exists (or in tests) stays consistent; the
// lock is never held while a provider, a filter or a callback runs, because
// those may call back into the manager.

#include "wrapper/cef_resource_manager.h"

#include <algorithm>
#include <utility>

#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_parser.h"
#include "cef_stream.h"
#include "cef_task.h"
#include "wrapper/cef_stream_resource_handler.h"

namespace {

// Answers each resource request by asking providers, kept sorted by (order, insertion sequence),
// one after another until one supplies a handler, stops the request, or none is left.
// OnBeforeResourceLoad records a RequestState in the pending map and starts Advance; the chosen
// handler is parked in the handlers map under the request's key until GetResourceHandler takes it
// for the same request. A provider answers through its Request's Continue or Stop, now or later
// from any thread; those hop to the IO thread and reach Answered, which acts only while that
// Request is the state's current one. Add, remove and setter calls also run on the IO thread and
// edit the shared state under the mutex.
void RunOnIOThread(std::function<void()> task) {
  if (CefCurrentlyOn(TID_IO)) {
    task();
    return;
  }
  // Without a running engine there is no IO thread to go to: the caller's
  // thread stands in for it.
  auto shared = std::make_shared<std::function<void()>>(std::move(task));
  // When posting fails, as with no running engine, the task runs synchronously on this thread.
  if (!CefPostTask(TID_IO, CefCreateClosureTask([shared] { (*shared)(); })))
    (*shared)();
}

// The URL without query and fragment.
std::string StripQueryAndFragment(const std::string& url) {
  size_t end = url.find_first_of("?#");
  return end == std::string::npos ? url : url.substr(0, end);
}

std::string DefaultMimeType(const std::string& url) {
  std::string path = StripQueryAndFragment(url);
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot + 1 < name.size()) {
    std::string mime = CefGetMimeType(name.substr(dot + 1)).ToString();
    if (!mime.empty())
      return mime;
  }
  return "text/html";
}

// A request's identity across OnBeforeResourceLoad and GetResourceHandler:
// the engine's identifier, or the object itself for requests that have none.
uint64_t KeyOf(CefRefPtr<CefRequest> request) {
  // A zero identifier falls back to the object's address, so both calls must then receive the same
  // CefRequest object to match.
  uint64_t id = request->GetIdentifier();
  return id ? id : reinterpret_cast<uintptr_t>(request.get());
}

class ContentProvider : public CefResourceManager::Provider {
 public:
  ContentProvider(const std::string& url,
                  const std::string& content,
                  const std::string& mime_type)
      : url_(url), content_(content), mime_type_(mime_type) {}

  // Matches only the exact URL as left by the URL filter; any other URL passes to the next
  // provider.
  bool OnRequest(scoped_refptr<CefResourceManager::Request> request) override {
    if (request->url() != url_)
      return false;
    // An empty MIME type given at construction is resolved per request with the resolver captured
    // when the request began.
    std::string mime = mime_type_;
    if (mime.empty())
      mime = request->mime_type_resolver()(request->url());
    CefRefPtr<CefStreamReader> stream = CefStreamReader::CreateForData(
        const_cast<char*>(content_.data()), content_.size());
    request->Continue(new CefStreamResourceHandler(mime, stream));
    return true;
  }

 private:
  const std::string url_;
  const std::string content_;
  const std::string mime_type_;
};

class DirectoryProvider : public CefResourceManager::Provider {
 public:
  DirectoryProvider(const std::string& url_path,
                    const std::string& directory_path)
      : url_path_(url_path), directory_path_(directory_path) {
    if (url_path_.empty() || url_path_.back() != '/')
      url_path_ += '/';
    // Trailing slashes are trimmed, but a lone "/" is kept so the root directory still joins as
    // "/name".
    while (directory_path_.size() > 1 && directory_path_.back() == '/')
      directory_path_.pop_back();
  }

  bool OnRequest(scoped_refptr<CefResourceManager::Request> request) override {
    const std::string& url = request->url();
    if (url.compare(0, url_path_.size(), url_path_) != 0)
      return false;
    // Decoding happens before the ".." check, so "%2E%2E" is caught; path separators stay escaped,
    // so "%2F" cannot introduce a new segment.
    std::string relative =
        CefURIDecode(url.substr(url_path_.size()), true,
                     static_cast<cef_uri_unescape_rule_t>(
                         UU_SPACES |
                         UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS))
            .ToString();
    // An empty remainder (the directory itself) or a climbing path is declined rather than
    // stopped, so later providers still get it.
    if (relative.empty() || ClimbsOut(relative))
      return false;
    CefRefPtr<CefStreamReader> stream =
        CefStreamReader::CreateForFile(directory_path_ + "/" + relative);
    // A file that cannot be opened is taken with Continue(nullptr), which Advance treats as
    // passing the request on to the next provider.
    if (!stream) {
      request->Continue(nullptr);
      return true;
    }
    request->Continue(new CefStreamResourceHandler(
        request->mime_type_resolver()(url), stream));
    return true;
  }

 private:
  // True when a ".." segment could leave the directory.
  static bool ClimbsOut(const std::string& path) {
    // Splits on both '/' and '\' and tests each segment for exactly "..": "a/../b" is true,
    // "a/.../b" and "a..b" are false. Running to start == size also checks the final segment.
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find_first_of("/\\", start);
      if (end == std::string::npos)
        end = path.size();
      if (path.compare(start, end - start, "..") == 0 && end - start == 2)
        return true;
      start = end + 1;
    }
    return false;
  }

  std::string url_path_;
  std::string directory_path_;
};

}  // namespace

// Held by shared_ptr so a RequestState can keep a removed provider alive long enough for
// OnRequestCanceled.
struct CefResourceManager::ProviderEntry {
  std::unique_ptr<Provider> provider;
  int order = 0;
  // Assigned from next_sequence on the IO thread; it breaks ties between equal orders so they are
  // asked in insertion order.
  uint64_t sequence = 0;
  std::string identifier;
};

class CefResourceManager::RequestState {
 public:
  enum class Answer { kNone, kContinue, kStop };

  // Weak so Requests that outlive the manager turn their answers into no-ops.
  std::weak_ptr<Impl> impl;
  CefRefPtr<CefBrowser> browser;
  CefRefPtr<CefFrame> frame;
  CefRefPtr<CefRequest> request;
  CefRefPtr<CefRequestCallback> callback;
  uint64_t key = 0;
  std::string url;
  // The filter and resolver are copied when the request begins, so setter calls made mid-request
  // do not affect it.
  UrlFilter url_filter;
  MimeTypeResolver mime_type_resolver;

  // The provider asked last: its place in the order, and the Request it got
  // (null once answered).
  bool started = false;
  // Together with started, a cursor: the next provider asked is the first one sorted strictly
  // after (order, sequence), which stays correct when providers are added or removed between asks.
  int order = 0;
  uint64_t sequence = 0;
  std::shared_ptr<ProviderEntry> entry;
  // Identifies the one Request whose answer still counts; Answered ignores any other, and clearing
  // it makes earlier Requests stale.
  Request* current = nullptr;
  // An answer given while the provider's OnRequest still runs.
  bool in_call = false;
  // answer and handler hold an answer given while in_call is true, for Advance to act on once
  // OnRequest returns.
  Answer answer = Answer::kNone;
  CefRefPtr<CefResourceHandler> handler;
};

struct CefResourceManager::Impl {
  void Advance(std::shared_ptr<RequestState> state);
  void Answered(std::shared_ptr<RequestState> state,
                Request* request,
                RequestState::Answer answer,
                CefRefPtr<CefResourceHandler> handler);
  void Done(std::shared_ptr<RequestState> state,
            CefRefPtr<CefResourceHandler> handler);

  std::mutex mutex;
  // Sorted by (order, sequence).
  std::vector<std::shared_ptr<ProviderEntry>> providers;
  uint64_t next_sequence = 0;
  // Requests still being routed, keyed by KeyOf; a restart under the same key replaces the entry.
  std::map<uint64_t, std::shared_ptr<RequestState>> pending;
  // Handlers chosen but not yet collected by GetResourceHandler; each is removed when handed out.
  std::map<uint64_t, CefRefPtr<CefResourceHandler>> handlers;
  UrlFilter url_filter;
  MimeTypeResolver mime_type_resolver;
};

void CefResourceManager::Impl::Advance(std::shared_ptr<RequestState> state) {
  while (true) {
    std::shared_ptr<ProviderEntry> entry;
    CefRefPtr<Request> request;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Providers are sorted, so the first candidate past the cursor is the next to ask. With
      // cursor (0,1) and entries (0,1), (0,2), (50,3), it picks (0,2).
      for (const auto& candidate : providers) {
        if (!state->started || candidate->order > state->order ||
            (candidate->order == state->order &&
             candidate->sequence > state->sequence)) {
          entry = candidate;
          break;
        }
      }
      if (entry) {
        state->started = true;
        state->order = entry->order;
        state->sequence = entry->sequence;
        state->entry = entry;
        // A fresh Request per ask, so an answer through an earlier one fails the current check in
        // Answered.
        request = new Request(state, state->url, state->url_filter,
                              state->mime_type_resolver);
        state->current = request.get();
        state->in_call = true;
        state->answer = RequestState::Answer::kNone;
        state->handler = nullptr;
      }
    }
    // No provider left: the callback is released with no handler, so the engine loads the request
    // normally.
    if (!entry) {
      Done(state, nullptr);
      return;
    }
    // Called without the lock because the provider may answer at once, and Answered takes the
    // lock.
    bool taken = entry->provider->OnRequest(request);
    RequestState::Answer answer;
    CefRefPtr<CefResourceHandler> handler;
    {
      std::lock_guard<std::mutex> lock(mutex);
      state->in_call = false;
      answer = state->answer;
      handler = state->handler;
      state->handler = nullptr;
      // Declining wins over any answer given during the call; clearing current also makes a later
      // answer through this Request stale.
      if (!taken) {
        // Whatever it said, a provider that declined passes the request on.
        if (state->current == request.get())
          state->current = nullptr;
        continue;
      }
    }
    // The provider keeps the Request; its later Continue or Stop resumes routing through Answered.
    if (answer == RequestState::Answer::kNone)
      return;  // The provider answers later.
    if (answer == RequestState::Answer::kStop) {
      Done(state, nullptr);
      return;
    }
    // Continue with a null handler falls out of this test and loops to the next provider.
    if (handler) {
      Done(state, handler);
      return;
    }
  }
}

void CefResourceManager::Impl::Answered(std::shared_ptr<RequestState> state,
                                        Request* request,
                                        RequestState::Answer answer,
                                        CefRefPtr<CefResourceHandler> handler) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // current is cleared on each answer, on decline and on removal, so a second Continue or Stop
    // through the same Request ends here.
    if (state->current != request)
      return;  // Stale: answered already, or the provider was removed.
    state->current = nullptr;
    // Inside OnRequest the answer is only recorded; Advance reads it after the call, which avoids
    // re-entering Advance from the provider.
    if (state->in_call) {
      state->answer = answer;
      state->handler = handler;
      return;
    }
  }
  if (answer == RequestState::Answer::kStop)
    Done(state, nullptr);
  else if (handler)
    Done(state, handler);
  else
    Advance(state);
}

void CefResourceManager::Impl::Done(std::shared_ptr<RequestState> state,
                                    CefRefPtr<CefResourceHandler> handler) {
  CefRefPtr<CefRequestCallback> callback;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = pending.find(state->key);
    // A restart may have put a newer state under the same key; only this state's own entry is
    // erased.
    if (it != pending.end() && it->second == state)
      pending.erase(it);
    if (handler)
      handlers[state->key] = handler;
    // Swapping the callback out means it is run once, even if Done is reached twice for this
    // state.
    callback.swap(state->callback);
    state->entry = nullptr;
    state->browser = nullptr;
    state->frame = nullptr;
  }
  // Runs outside the lock and always allows the load, also after Stop; Stop only means no handler
  // comes from the manager.
  if (callback)
    callback->Continue(true);
}

// ---------------------------------------------------------------------------

CefResourceManager::Request::Request(std::shared_ptr<RequestState> state,
                                     const std::string& url,
                                     UrlFilter url_filter,
                                     MimeTypeResolver mime_type_resolver)
    : state_(std::move(state)),
      url_(url),
      url_filter_(std::move(url_filter)),
      mime_type_resolver_(std::move(mime_type_resolver)) {}

CefResourceManager::Request::~Request() = default;

// Both accessors return null once the request has finished, because Done releases the browser and
// frame.
CefRefPtr<CefBrowser> CefResourceManager::Request::browser() const {
  return state_->browser;
}

CefRefPtr<CefFrame> CefResourceManager::Request::frame() const {
  return state_->frame;
}

CefRefPtr<CefRequest> CefResourceManager::Request::request() const {
  return state_->request;
}

void CefResourceManager::Request::Continue(
    CefRefPtr<CefResourceHandler> handler) {
  // The reference keeps the Request alive until the posted task has run.
  CefRefPtr<Request> self = this;
  RunOnIOThread([self, handler] {
    // When the manager is gone the weak pointer fails and the answer is dropped.
    if (auto impl = self->state_->impl.lock()) {
      impl->Answered(self->state_, self.get(),
                     RequestState::Answer::kContinue, handler);
    }
  });
}

void CefResourceManager::Request::Stop() {
  CefRefPtr<Request> self = this;
  RunOnIOThread([self] {
    if (auto impl = self->state_->impl.lock()) {
      impl->Answered(self->state_, self.get(), RequestState::Answer::kStop,
                     nullptr);
    }
  });
}

// ---------------------------------------------------------------------------

CefResourceManager::CefResourceManager() : impl_(std::make_shared<Impl>()) {
  // The defaults also come back when a setter is given an empty function.
  impl_->url_filter = StripQueryAndFragment;
  impl_->mime_type_resolver = DefaultMimeType;
}

CefResourceManager::~CefResourceManager() = default;

void CefResourceManager::RunOnIO(std::function<void()> task) {
  RunOnIOThread(std::move(task));
}

void CefResourceManager::AddContentProvider(const std::string& url,
                                            const std::string& content,
                                            const std::string& mime_type,
                                            int order,
                                            const std::string& identifier) {
  AddProvider(new ContentProvider(url, content, mime_type), order, identifier);
}

void CefResourceManager::AddDirectoryProvider(const std::string& url_path,
                                              const std::string& directory_path,
                                              int order,
                                              const std::string& identifier) {
  AddProvider(new DirectoryProvider(url_path, directory_path), order,
              identifier);
}

void CefResourceManager::AddProvider(Provider* provider,
                                     int order,
                                     const std::string& identifier) {
  // A null provider is ignored.
  if (!provider)
    return;
  auto entry = std::make_shared<ProviderEntry>();
  entry->provider.reset(provider);
  entry->order = order;
  entry->identifier = identifier;
  auto impl = impl_;
  RunOnIO([impl, entry] {
    std::lock_guard<std::mutex> lock(impl->mutex);
    // The sequence is taken under the lock where the entry is inserted; with upper_bound it lands
    // after every entry of equal order, keeping the vector sorted by (order, sequence).
    entry->sequence = impl->next_sequence++;
    auto it = std::upper_bound(
        impl->providers.begin(), impl->providers.end(), entry,
        [](const std::shared_ptr<ProviderEntry>& a,
           const std::shared_ptr<ProviderEntry>& b) {
          return a->order < b->order ||
                 (a->order == b->order && a->sequence < b->sequence);
        });
    impl->providers.insert(it, entry);
  });
}

void CefResourceManager::RemoveProviders(const std::string& identifier) {
  auto impl = impl_;
  RunOnIO([impl, identifier] {
    std::vector<std::shared_ptr<RequestState>> moved;
    std::vector<std::pair<std::shared_ptr<ProviderEntry>, CefRefPtr<Request>>>
        canceled;
    {
      std::lock_guard<std::mutex> lock(impl->mutex);
      auto removed = [&identifier](const std::shared_ptr<ProviderEntry>& e) {
        return e->identifier == identifier;
      };
      impl->providers.erase(std::remove_if(impl->providers.begin(),
                                           impl->providers.end(), removed),
                            impl->providers.end());
      // Only states waiting on a removed provider outside its OnRequest are moved on; one inside
      // the call is settled by Advance when it returns.
      for (auto& pending : impl->pending) {
        auto& state = pending.second;
        if (state->entry && state->entry->identifier == identifier &&
            state->current && !state->in_call) {
          canceled.emplace_back(state->entry, state->current);
          state->current = nullptr;
          moved.push_back(state);
        }
      }
    }
    // Cancel notices run outside the lock; each entry still owns its provider here even though it
    // has left the list.
    for (auto& item : canceled)
      item.first->provider->OnRequestCanceled(item.second);
    // Entries are released before routing resumes.
    canceled.clear();
    // Advance resumes from the cursor, i.e. with the provider after the removed one.
    for (auto& state : moved)
      impl->Advance(state);
  });
}

void CefResourceManager::RemoveAllProviders() {
  auto impl = impl_;
  RunOnIO([impl] {
    std::vector<std::shared_ptr<RequestState>> moved;
    std::vector<std::pair<std::shared_ptr<ProviderEntry>, CefRefPtr<Request>>>
        canceled;
    {
      std::lock_guard<std::mutex> lock(impl->mutex);
      impl->providers.clear();
      for (auto& pending : impl->pending) {
        auto& state = pending.second;
        // Same as RemoveProviders but for every waiting state; with the list empty, each such
        // Advance ends in Done with no handler.
        if (state->entry && state->current && !state->in_call) {
          canceled.emplace_back(state->entry, state->current);
          state->current = nullptr;
          moved.push_back(state);
        }
      }
    }
    for (auto& item : canceled)
      item.first->provider->OnRequestCanceled(item.second);
    canceled.clear();
    for (auto& state : moved)
      impl->Advance(state);
  });
}

void CefResourceManager::SetMimeTypeResolver(const MimeTypeResolver& resolver) {
  auto impl = impl_;
  // An empty resolver restores DefaultMimeType; the new one applies to requests started
  // afterwards.
  MimeTypeResolver value = resolver ? resolver : MimeTypeResolver(DefaultMimeType);
  RunOnIO([impl, value] {
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->mime_type_resolver = value;
  });
}

void CefResourceManager::SetUrlFilter(const UrlFilter& filter) {
  auto impl = impl_;
  UrlFilter value = filter ? filter : UrlFilter(StripQueryAndFragment);
  RunOnIO([impl, value] {
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->url_filter = value;
  });
}

cef_return_value_t CefResourceManager::OnBeforeResourceLoad(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    CefRefPtr<CefRequest> request,
    CefRefPtr<CefRequestCallback> callback) {
  // Without a request or callback the load goes on without the manager.
  if (!request || !callback)
    return RV_CONTINUE;
  auto state = std::make_shared<RequestState>();
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // No providers: the load continues at once and the callback is never used.
    if (impl_->providers.empty())
      return RV_CONTINUE;
    state->url_filter = impl_->url_filter;
    state->mime_type_resolver = impl_->mime_type_resolver;
  }
  state->impl = impl_;
  state->browser = browser;
  state->frame = frame;
  state->request = request;
  state->callback = callback;
  state->key = KeyOf(request);
  // The filter runs outside the lock, since it may call back into the manager.
  state->url = state->url_filter(request->GetURL().ToString());
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A request asked again (a restart) starts over.
    impl_->handlers.erase(state->key);
    impl_->pending[state->key] = state;
  }
  // Advance may finish synchronously, so the callback can already have been answered when
  // RV_CONTINUE_ASYNC is returned.
  impl_->Advance(state);
  return RV_CONTINUE_ASYNC;
}

CefRefPtr<CefResourceHandler> CefResourceManager::GetResourceHandler(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    CefRefPtr<CefRequest> request) {
  if (!request)
    return nullptr;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Found by the same key as OnBeforeResourceLoad used; erased so each handler is handed out once,
  // and a second call returns null.
  auto it = impl_->handlers.find(KeyOf(request));
  if (it == impl_->handlers.end())
    return nullptr;
  CefRefPtr<CefResourceHandler> handler = it->second;
  impl_->handlers.erase(it);
  return handler;
}
