#include "backend/chromium/chromium_fetch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "backend/chromium/chromium_questions.h"
#include "backend/chromium/net_errors.h"
#include "backend/chromium/page_bridge_script.h"
#include "base/cef_logging.h"
#include "cef_request.h"
#include "cef_response.h"
#include "cef_task.h"
#include "engine/external_launcher.h"
#include "engine/request_context_impl.h"
#include "engine/request_pipeline.h"
#include "engine/ssl_impl.h"

extern char** environ;

namespace cef_internal {

using json = nlohmann::json;

namespace {

// The reserved internal origin of custom schemes: <host>.<scheme> + this.
constexpr char kInternalSuffix[] = ".scheme.quillon.invalid";

// Tries of credentials for one request before the server's answer stands:
// the program answers the same way every time, so a wrong pair would loop.
constexpr int kMaxAuthTries = 3;

// Bodies above this size are passed on unread (a filter never sees them).
constexpr double kMaxBodyBytes = 32.0 * 1024 * 1024;

// A network body reaches the pipeline in pieces of this size, as it would
// come off a socket, so a response filter works piece by piece.
constexpr size_t kBodyPiece = 16 * 1024;

// Readers of DevTools messages that never throw (the build has no
// exceptions).
const json& Member(const json& object, const char* key) {
  static const json* const kNull = new json();
  if (!object.is_object())
    return *kNull;
  auto it = object.find(key);
  return it == object.end() ? *kNull : *it;
}

std::string StringOf(const json& object, const char* key) {
  const json& value = Member(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

double NumberOf(const json& object, const char* key, double fallback) {
  const json& value = Member(object, key);
  return value.is_number() ? value.get<double>() : fallback;
}

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string SchemeOf(const std::string& url) {
  std::string scheme, host;
  SplitSchemeAndHost(url, &scheme, &host);
  return scheme;
}

bool IsDnsLabelText(const std::string& text, bool allow_dots) {
  if (text.empty() || text.front() == '-' || text.back() == '-' ||
      text.front() == '.' || text.back() == '.') {
    return false;
  }
  for (char c : text) {
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '-' ||
          (allow_dots && c == '.'))) {
      return false;
    }
  }
  return true;
}

// Headers of a DevTools request ({"Name": "value"}) as a multimap.
std::multimap<std::string, std::string> HeadersFromObject(const json& headers) {
  std::multimap<std::string, std::string> out;
  if (!headers.is_object())
    return out;
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (it.value().is_string())
      out.emplace(it.key(), it.value().get<std::string>());
  }
  return out;
}

// Response headers of Fetch ([{"name", "value"}]) or Network ({name: value}).
CefResponse::HeaderMap ResponseHeaders(const json& headers) {
  CefResponse::HeaderMap out;
  if (headers.is_array()) {
    for (const json& h : headers)
      out.emplace(StringOf(h, "name"), StringOf(h, "value"));
  } else if (headers.is_object()) {
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      if (!it.value().is_string())
        continue;
      // Network joins repeated headers with new lines.
      std::string value = it.value().get<std::string>();
      size_t start = 0;
      while (true) {
        size_t end = value.find('\n', start);
        out.emplace(it.key(), value.substr(start, end == std::string::npos
                                                      ? std::string::npos
                                                      : end - start));
        if (end == std::string::npos)
          break;
        start = end + 1;
      }
    }
  }
  return out;
}

std::string HeaderValue(const CefResponse::HeaderMap& headers,
                        const std::string& name) {
  const std::string want = Lower(name);
  for (const auto& h : headers) {
    if (Lower(h.first.ToString()) == want)
      return h.second.ToString();
  }
  return std::string();
}

CefRefPtr<CefResponse> MakeResponse(int status,
                                    const std::string& status_text,
                                    const CefResponse::HeaderMap& headers,
                                    const std::string& mime_hint) {
  CefRefPtr<CefResponse> response = CefResponse::Create();
  response->SetStatus(status);
  response->SetStatusText(status_text);
  response->SetHeaderMap(headers);
  std::string mime = mime_hint;
  if (mime.empty()) {
    mime = HeaderValue(headers, "content-type");
    size_t semicolon = mime.find(';');
    if (semicolon != std::string::npos)
      mime.resize(semicolon);
    while (!mime.empty() && mime.back() == ' ')
      mime.pop_back();
  }
  response->SetMimeType(Lower(mime));
  return response;
}

std::string PostDataOf(CefRefPtr<CefRequest> request) {
  CefRefPtr<CefPostData> post = request->GetPostData();
  if (!post)
    return std::string();
  CefPostData::ElementVector elements;
  post->GetElements(elements);
  std::string out;
  for (const auto& element : elements) {
    if (element->GetType() != PDE_TYPE_BYTES)
      continue;
    std::string bytes(element->GetBytesCount(), '\0');
    if (!bytes.empty())
      bytes.resize(element->GetBytes(bytes.size(), &bytes[0]));
    out += bytes;
  }
  return out;
}

std::multimap<std::string, std::string> HeadersOf(
    CefRefPtr<CefRequest> request) {
  CefRequest::HeaderMap map;
  request->GetHeaderMap(map);
  std::multimap<std::string, std::string> out;
  for (const auto& h : map)
    out.emplace(h.first.ToString(), h.second.ToString());
  return out;
}

// Header names Fetch must not be given for a body it did not produce: the
// body handed over is whole and decoded.
bool IsBodyFramingHeader(const std::string& name) {
  const std::string lower = Lower(name);
  return lower == "content-length" || lower == "content-encoding" ||
         lower == "transfer-encoding";
}

json FulfillHeaders(CefRefPtr<CefResponse> response, size_t body_size) {
  CefResponse::HeaderMap headers;
  response->GetHeaderMap(headers);
  json out = json::array();
  bool has_type = false;
  for (const auto& h : headers) {
    const std::string name = h.first.ToString();
    if (IsBodyFramingHeader(name))
      continue;
    if (Lower(name) == "content-type")
      has_type = true;
    out.push_back({{"name", name}, {"value", h.second.ToString()}});
  }
  const std::string mime = response->GetMimeType().ToString();
  if (!has_type && !mime.empty())
    out.push_back({{"name", "Content-Type"}, {"value", mime}});
  out.push_back(
      {{"name", "Content-Length"}, {"value", std::to_string(body_size)}});
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pure helpers

std::string FetchBase64Encode(std::string_view data) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    uint32_t v = (static_cast<uint8_t>(data[i]) << 16) |
                 (static_cast<uint8_t>(data[i + 1]) << 8) |
                 static_cast<uint8_t>(data[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < data.size()) {
    uint32_t v = static_cast<uint8_t>(data[i]) << 16;
    if (i + 1 < data.size())
      v |= static_cast<uint8_t>(data[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool FetchBase64Decode(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  size_t pad = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=') {
      pad++;
      continue;
    } else {
      return false;
    }
    if (pad)
      return false;  // data after padding
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return pad <= 2 && (text.size() % 4 == 0 || pad == 0);
}

cef_resource_type_t ResourceTypeFromDevTools(const std::string& type,
                                             bool main_frame) {
  if (type == "Document")
    return main_frame ? RT_MAIN_FRAME : RT_SUB_FRAME;
  if (type == "Stylesheet")
    return RT_STYLESHEET;
  if (type == "Script")
    return RT_SCRIPT;
  if (type == "Image")
    return RT_IMAGE;
  if (type == "Font")
    return RT_FONT_RESOURCE;
  if (type == "Media")
    return RT_MEDIA;
  if (type == "XHR" || type == "Fetch")
    return RT_XHR;
  if (type == "Ping")
    return RT_PING;
  if (type == "Prefetch")
    return RT_PREFETCH;
  if (type == "CSPViolationReport")
    return RT_CSP_REPORT;
  return RT_SUB_RESOURCE;
}

bool HostAndPortOf(const std::string& url, std::string* host, int* port) {
  std::string scheme;
  SplitSchemeAndHost(url, &scheme, host);
  if (host->empty())
    return false;
  *port = scheme == "https" || scheme == "wss" ? 443 : 80;
  size_t start = url.find("://");
  if (start == std::string::npos)
    return true;
  start += 3;
  std::string authority = url.substr(
      start, url.find_first_of("/?#", start) - std::min(url.size(), start));
  size_t at = authority.rfind('@');
  if (at != std::string::npos)
    authority = authority.substr(at + 1);
  size_t colon = authority.rfind(':');
  size_t bracket = authority.rfind(']');
  if (colon != std::string::npos &&
      (bracket == std::string::npos || colon > bracket) &&
      colon + 1 < authority.size()) {
    *port = atoi(authority.c_str() + colon + 1);
  }
  return true;
}

std::string ResolveLocation(const std::string& base,
                            const std::string& location) {
  if (location.empty())
    return base;
  if (!SchemeOf(location).empty())
    return location;
  const std::string scheme = SchemeOf(base);
  if (location.compare(0, 2, "//") == 0)
    return scheme + ":" + location;
  size_t authority = base.find("://");
  if (authority == std::string::npos)
    return location;
  size_t path = base.find_first_of("/?#", authority + 3);
  const std::string origin =
      path == std::string::npos ? base : base.substr(0, path);
  if (location[0] == '/')
    return origin + location;
  std::string dir = path == std::string::npos
                        ? std::string("/")
                        : base.substr(path, base.find_first_of("?#", path) -
                                                std::min(base.size(), path));
  if (location[0] == '?' || location[0] == '#') {
    return origin + dir + location;
  }
  dir = dir.substr(0, dir.rfind('/') + 1);
  return origin + dir + location;
}

bool IsChromiumScheme(const std::string& scheme) {
  static const char* const kSchemes[] = {
      "http",   "https",      "ws",           "wss",         "ftp",
      "file",   "data",       "about",        "blob",        "filesystem",
      "chrome", "javascript", "chrome-error", "view-source", "devtools"};
  for (const char* known : kSchemes) {
    if (scheme == known)
      return true;
  }
  return false;
}

std::string CustomSchemeToInternalUrl(const std::string& url) {
  std::string scheme, host;
  SplitSchemeAndHost(url, &scheme, &host);
  if (scheme.empty() || IsChromiumScheme(scheme) ||
      !IsDnsLabelText(scheme, false) || !IsDnsLabelText(host, true)) {
    return std::string();
  }
  const size_t start = scheme.size() + 3;  // "scheme://"
  if (url.compare(scheme.size(), 3, "://") != 0)
    return std::string();
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(
      start, end == std::string::npos ? std::string::npos : end - start);
  if (authority.find('@') != std::string::npos)
    return std::string();  // no user info on the internal origin
  std::string port;
  size_t colon = authority.find(':');
  if (colon != std::string::npos)
    port = authority.substr(colon);
  std::string rest = end == std::string::npos ? "/" : url.substr(end);
  if (rest[0] != '/')
    rest = "/" + rest;
  return "http://" + host + "." + scheme + kInternalSuffix + port + rest;
}

std::string InternalToCustomSchemeUrl(const std::string& url) {
  std::string scheme, host;
  SplitSchemeAndHost(url, &scheme, &host);
  const std::string suffix = kInternalSuffix;
  if (scheme != "http" || host.size() <= suffix.size() ||
      host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return url;
  }
  std::string inner = host.substr(0, host.size() - suffix.size());
  size_t dot = inner.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return url;
  const std::string custom_scheme = inner.substr(dot + 1);
  const std::string custom_host = inner.substr(0, dot);
  size_t start = url.find("://") + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(
      start, end == std::string::npos ? std::string::npos : end - start);
  std::string port;
  size_t colon = authority.rfind(':');
  if (colon != std::string::npos)
    port = authority.substr(colon);
  return custom_scheme + "://" + custom_host + port +
         (end == std::string::npos ? "/" : url.substr(end));
}

bool IsServedCustomScheme(const std::string& scheme, const std::string& host) {
  if (scheme.empty() || IsChromiumScheme(scheme))
    return false;
  return GetCustomScheme(scheme, nullptr) ||
         FindSchemeHandlerFactory(nullptr, scheme, host) != nullptr;
}

std::string UrlForChromium(const std::string& url) {
  std::string scheme, host;
  SplitSchemeAndHost(url, &scheme, &host);
  if (!IsServedCustomScheme(scheme, host))
    return url;
  std::string internal = CustomSchemeToInternalUrl(url);
  return internal.empty() ? url : internal;
}

bool IsSafeExternalUrl(const std::string& url) {
  if (url.empty() || SchemeOf(url).empty())
    return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F)
      return false;
  }
  return true;  // a URL with a scheme never starts with '-'
}

bool OpenWithDesktop(const std::string& url) {
  if (!IsSafeExternalUrl(url))
    return false;
  std::string program = "xdg-open";
  std::vector<char*> argv = {&program[0], const_cast<char*>(url.c_str()),
                             nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own: the opener outlives nothing of ours.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    fprintf(stderr, "chromium: xdg-open could not be started (%d)\n", rc);
    return false;
  }
  // Reaped in the background: no zombie stays.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

// ---------------------------------------------------------------------------
// ChromiumFetch

// What IO-thread sinks send through; cut when the fetch layer goes.
struct ChromiumFetch::Link {
  std::mutex lock;
  DevToolsClient* devtools = nullptr;

  void Send(const std::string& method,
            json params,
            const std::string& session_id) {
    std::lock_guard<std::mutex> hold(lock);
    if (devtools)
      devtools->Send(method, std::move(params), session_id, nullptr);
  }
};

// One paused request the pipeline is deciding or the network is answering.
struct ChromiumFetch::Pending {
  CefRefPtr<RequestJob> job;
  std::shared_ptr<FetchSink> sink;
  std::string network_id;
  std::string url;
  std::string frame_key;
  bool is_navigation = false;
  // Continued without response interception: Network events report it.
  bool network_only = false;
  bool response_reported = false;
  int auth_tries = 0;
};

struct ChromiumFetch::View {
  int view_id = 0;
  // For the session of an out-of-process frame: the view it belongs to.
  int owner = 0;
  std::string session_id;
  std::vector<int> subscriptions;
  // frame id -> parent frame id, from Page.frameAttached.
  std::map<std::string, std::string> parents;
  // Fetch request id -> request.
  std::map<std::string, Pending> requests;
  // Network request id -> Fetch request id.
  std::map<std::string, std::string> by_network_id;
  // "host|code" the program let through.
  std::set<std::string> allowed_certificates;
  // frame key -> the pipeline's error of its last failed navigation.
  std::map<std::string, int> navigation_errors;
  // frame key -> navigations the program (or a page) started in it so far.
  std::map<std::string, int> navigations_started;
  // Certificate questions (Security.certificateError event ids) not
  // answered yet, with the frame whose navigation asked.
  std::map<int, std::string> open_certificate_questions;

  // The program's main-frame navigation, from the ask until its document
  // commits (see MainNavigationAsked).
  bool asking = false;
  // Its URL as Chromium sees it, without the fragment.
  std::string asked_url;
  // Network id of its document request (a navigation's network id is its
  // loader id, kept across redirects); empty until the request is seen.
  std::string asked_loader;
  // Its response came: the document may commit any moment now.
  bool asked_response = false;
  // It asks for the document shown (an address entered again): its request
  // is to be checked with the server, not answered from the cache.
  bool asked_again = false;
  // Loader ids of the main-frame documents requested last, and those of
  // them that were on their way when the program asked: such a document
  // committing is not the asked one.
  std::vector<std::string> recent_loaders;
  std::set<std::string> loaders_before_ask;
  // Main-frame navigations as Network.requestWillBeSent announced them
  // (before their requests pause), the last few only.
  struct Started {
    std::string loader;
    // By the page (a script, a link, a form) rather than by the browser.
    bool by_page = false;
    // The document whose script started it, without the fragment: the URL
    // of the script that set the location (an inline script's is its
    // document's); empty when not told.
    std::string initiator;
  };
  std::vector<Started> started_by_page;
  // URLs that the document shown asked to go to since the ask
  // (Page.frameRequestedNavigation). Such a navigation may also start only
  // once the asked page committed (Chromium queues it behind the commit):
  // one page-started request of each is dropped up to the new page's load
  // event.
  std::multiset<std::string> replaced_page_urls;
  // The main frame's document (its URL), and the documents the program's
  // navigation replaces: the one shown at the ask and any that committed
  // meanwhile. A renderer that is being swapped out may start a navigation
  // without announcing it; its Referer still names its document.
  std::string main_url;
  std::set<std::string> replaced_documents;
  // Once the asked document committed: the documents it replaced, kept up
  // to the next main-frame commit of another document (a navigation such a
  // document started before it went may reach us any time later, also
  // after the new page's load), the asked document's URL and loader id.
  std::set<std::string> old_documents;
  std::string new_document;
  std::string new_loader;
};

// The pipeline's outcome of one paused request. RequestSink calls come on the
// IO thread; the Mark* calls come from the UI thread before the matching job
// call (which the job posts to IO), so IO sees them in time.
class ChromiumFetch::FetchSink : public RequestSink {
 public:
  FetchSink(std::shared_ptr<Link> link,
            std::weak_ptr<int> alive,
            ChromiumFetch* fetch,
            int view_id,
            const BackendRequest& request,
            const std::string& session_id,
            const std::string& request_id,
            bool may_read_body)
      : link_(std::move(link)),
        alive_(std::move(alive)),
        fetch_(fetch),
        view_id_(view_id),
        original_(request),
        session_id_(session_id),
        request_id_(request_id),
        may_read_body_(may_read_body) {}

  // UI thread.
  void MarkResponsePaused(const std::string& body, bool body_read) {
    std::lock_guard<std::mutex> hold(lock_);
    response_paused_ = true;
    network_body_ = body;
    body_read_ = body_read;
  }
  void MarkNetworkRedirect(const std::string& location) {
    std::lock_guard<std::mutex> hold(lock_);
    response_paused_ = true;
    network_location_ = location;
  }
  // |error|: the code the job is told; 0 when Chromium already ended the
  // request itself.
  void MarkNetworkFailed(int error = 0) {
    std::lock_guard<std::mutex> hold(lock_);
    network_failed_ = true;
    network_error_ = error;
  }
  bool sent_to_network() const { return sent_.load(); }
  bool reads_body() const { return may_read_body_; }

  // RequestSink (IO thread):
  void OnSendToNetwork(CefRefPtr<CefRequest> request) override {
    if (sent_.exchange(true)) {
      // A restart after the response: Fetch cannot send a held request
      // again, so the request ends here.
      LOG(WARNING) << "chromium: a restarted request cannot be sent again";
      Answer("Fetch.failRequest", {{"errorReason", "Failed"}});
      return;
    }
    json params = json::object();
    const std::string url = request->GetURL().ToString();
    if (url != original_.url)
      params["url"] = UrlForChromium(url);
    const std::string method = request->GetMethod().ToString();
    if (!method.empty() && method != original_.method)
      params["method"] = method;
    const std::string post = PostDataOf(request);
    if (post != original_.post_data)
      params["postData"] = FetchBase64Encode(post);
    std::multimap<std::string, std::string> headers = HeadersOf(request);
    if (headers != original_.headers) {
      json list = json::array();
      for (const auto& h : headers)
        list.push_back({{"name", h.first}, {"value", h.second}});
      params["headers"] = std::move(list);
    }
    params["interceptResponse"] = may_read_body_;
    Answer("Fetch.continueRequest", std::move(params));
  }

  void OnResponseStarted(CefRefPtr<CefResponse> response) override {
    response_ = response;
  }

  void OnResponseData(const void* data, size_t size) override {
    body_.append(static_cast<const char*>(data), size);
  }

  void OnRedirect(const CefString& new_url) override {
    redirect_ = new_url.ToString();
  }

  void OnComplete(cef_errorcode_t error) override {
    bool paused, body_read, failed;
    int network_error;
    std::string network_body, location;
    {
      std::lock_guard<std::mutex> hold(lock_);
      paused = response_paused_;
      body_read = body_read_;
      failed = network_failed_;
      network_error = network_error_;
      network_body.swap(network_body_);
      location = network_location_;
    }
    const bool from_network = sent_.load();
    if (!redirect_.empty()) {
      if (from_network && paused && redirect_ == location) {
        Answer("Fetch.continueRequest", json::object());  // follow it
      } else {
        json headers = json::array(
            {{{"name", "Location"}, {"value", UrlForChromium(redirect_)}},
             {{"name", "Content-Length"}, {"value", "0"}}});
        Answer("Fetch.fulfillRequest",
               {{"responseCode", 302}, {"responseHeaders", headers}});
      }
    } else if (error != ERR_NONE) {
      if (failed && paused && network_error && error == network_error) {
        // The network's own failure, unchanged: Chromium ends the request
        // with its exact error, which Fetch's few reasons would blur.
        Answer("Fetch.continueRequest", json::object());
      } else if (!failed || paused) {
        Answer("Fetch.failRequest",
               {{"errorReason", std::string(FetchReasonFromNetError(error))}});
      }
      if (original_.is_navigation && !failed)
        NoteNavigationError(error);
    } else if (from_network) {
      if (paused && (!body_read || body_ == network_body)) {
        // Nothing changed it: the network's answer goes on as it came.
        Answer("Fetch.continueRequest", json::object());
      } else if (paused) {
        Fulfill();
      }
    } else {
      Fulfill();
    }
    Done();
  }

 private:
  void Fulfill() {
    CefRefPtr<CefResponse> response = response_;
    if (!response)
      response = CefResponse::Create();
    json params = {{"responseCode",
                    response->GetStatus() > 0 ? response->GetStatus() : 200},
                   {"responseHeaders", FulfillHeaders(response, body_.size())},
                   {"body", FetchBase64Encode(body_)}};
    const std::string phrase = response->GetStatusText().ToString();
    if (!phrase.empty())
      params["responsePhrase"] = phrase;
    Answer("Fetch.fulfillRequest", std::move(params));
    body_.clear();
  }

  void Answer(const std::string& method, json params) {
    params["requestId"] = request_id_;
    link_->Send(method, std::move(params), session_id_);
  }

  void NoteNavigationError(cef_errorcode_t error) {
    std::weak_ptr<int> alive = alive_;
    ChromiumFetch* fetch = fetch_;
    const int view_id = view_id_;
    const std::string key = original_.frame_key;
    CefPostTask(TID_UI, CefCreateClosureTask([=] {
                  if (!alive.expired())
                    fetch->RecordNavigationError(view_id, key, error);
                }));
  }

  void Done() {
    std::weak_ptr<int> alive = alive_;
    ChromiumFetch* fetch = fetch_;
    const int view_id = view_id_;
    const std::string id = request_id_;
    CefPostTask(TID_UI, CefCreateClosureTask([=] {
                  if (!alive.expired())
                    fetch->Forget(view_id, id);
                }));
  }

  const std::shared_ptr<Link> link_;
  const std::weak_ptr<int> alive_;
  ChromiumFetch* const fetch_;
  const int view_id_;
  const BackendRequest original_;
  const std::string session_id_;
  const std::string request_id_;
  const bool may_read_body_;
  std::atomic<bool> sent_{false};

  std::mutex lock_;
  // Guarded by |lock_|.
  bool response_paused_ = false;
  bool body_read_ = false;
  bool network_failed_ = false;
  int network_error_ = 0;
  std::string network_body_;
  std::string network_location_;

  // IO thread only.
  CefRefPtr<CefResponse> response_;
  std::string body_;
  std::string redirect_;
};

// A navigation of a scheme Chromium does not load: only the pipeline's
// verdict matters (an external protocol ends with ERR_UNKNOWN_URL_SCHEME).
class ChromiumFetch::ExternalSink : public RequestSink {
 public:
  ExternalSink(std::weak_ptr<int> alive,
               ChromiumFetch* fetch,
               int view_id,
               BackendFrame frame)
      : alive_(std::move(alive)),
        fetch_(fetch),
        view_id_(view_id),
        frame_(std::move(frame)) {}

  void OnSendToNetwork(CefRefPtr<CefRequest> request) override {
    // OnBeforeResourceLoad turned it into a URL Chromium can load.
    new_url_ = request->GetURL().ToString();
  }
  void OnResponseStarted(CefRefPtr<CefResponse> response) override {
    served_ = true;
  }
  void OnResponseData(const void* data, size_t size) override {}
  void OnRedirect(const CefString& new_url) override {
    new_url_ = new_url.ToString();
  }
  void OnComplete(cef_errorcode_t error) override {
    std::weak_ptr<int> alive = alive_;
    ChromiumFetch* fetch = fetch_;
    const int view_id = view_id_;
    const BackendFrame frame = frame_;
    std::string next = new_url_;
    if (next.empty() && served_ && error == ERR_NONE) {
      // A handler of the program answered the URL: load it again through
      // the internal origin, where the same handler serves Chromium.
      next = CustomSchemeToInternalUrl(frame.url);
      if (next.empty())
        error = ERR_UNKNOWN_URL_SCHEME;
    }
    CefPostTask(TID_UI, CefCreateClosureTask([=] {
                  if (alive.expired())
                    return;
                  View* view = fetch->FindView(view_id);
                  if (!view)
                    return;
                  if (!next.empty()) {
                    fetch->Send(
                        view, "Page.navigate",
                        {{"url", UrlForChromium(next)}, {"frameId", frame.key}},
                        nullptr);
                    return;
                  }
                  const cef_errorcode_t code =
                      error == ERR_NONE ? ERR_UNKNOWN_URL_SCHEME : error;
                  fetch->client_->OnFrameLoadError(
                      fetch->ReportedViewId(view_id), frame, code,
                      NetErrorFullName(code), frame.url);
                }));
  }

 private:
  const std::weak_ptr<int> alive_;
  ChromiumFetch* const fetch_;
  const int view_id_;
  const BackendFrame frame_;
  // IO thread only.
  std::string new_url_;
  bool served_ = false;
};

ChromiumFetch::ChromiumFetch(BackendClient* client,
                             DevToolsClient* devtools,
                             const std::string& instance_dir)
    : client_(client),
      link_(std::make_shared<Link>()),
      alive_(std::make_shared<int>(0)) {
  link_->devtools = devtools;
  SetExternalProtocolLauncher(
      [](const std::string& url) { OpenWithDesktop(url); });
  std::shared_ptr<Link> link = link_;
  questions_ = std::make_unique<ChromiumQuestions>(
      [link](const std::string& method, json params,
             const std::string& session_id,
             DevToolsClient::ResultCallback callback) {
        std::lock_guard<std::mutex> hold(link->lock);
        if (link->devtools) {
          link->devtools->Send(method, std::move(params), session_id,
                               std::move(callback));
        }
      },
      [link](const std::string& method, const std::string& session_id,
             DevToolsClient::EventCallback callback) {
        std::lock_guard<std::mutex> hold(link->lock);
        return link->devtools ? link->devtools->Subscribe(method, session_id,
                                                          std::move(callback))
                              : 0;
      },
      instance_dir);
}

ChromiumFetch::~ChromiumFetch() {
  SetExternalProtocolLauncher(nullptr);
  std::vector<int> ids;
  for (const auto& view : views_)
    ids.push_back(view.first);
  for (int id : ids)
    DetachView(id);
  std::lock_guard<std::mutex> hold(link_->lock);
  if (link_->devtools) {
    for (int subscription : questions_->browser_subscriptions())
      link_->devtools->Unsubscribe(subscription);
  }
  link_->devtools = nullptr;
  // Its answers check their own liveness; nothing can be sent any more.
  questions_.reset();
}

ChromiumFetch::View* ChromiumFetch::FindView(int view_id) {
  auto it = views_.find(view_id);
  return it == views_.end() ? nullptr : it->second.get();
}

int ChromiumFetch::ReportedViewId(int view_id) {
  View* view = FindView(view_id);
  return view && view->owner ? view->owner : view_id;
}

void ChromiumFetch::Send(
    View* view,
    const std::string& method,
    json params,
    std::function<void(View*, const DevToolsResult&)> callback) {
  DevToolsClient::ResultCallback done;
  if (callback) {
    std::weak_ptr<int> alive = alive_;
    const int view_id = view->view_id;
    done = [this, alive, view_id, callback](const DevToolsResult& result) {
      if (alive.expired())
        return;
      if (View* v = FindView(view_id))
        callback(v, result);
    };
  }
  std::lock_guard<std::mutex> hold(link_->lock);
  if (link_->devtools) {
    link_->devtools->Send(method, std::move(params), view->session_id,
                          std::move(done));
  }
}

void ChromiumFetch::Subscribe(View* view,
                              const std::string& method,
                              void (ChromiumFetch::*handler)(View*,
                                                             const json&)) {
  std::weak_ptr<int> alive = alive_;
  const int view_id = view->view_id;
  std::lock_guard<std::mutex> hold(link_->lock);
  if (!link_->devtools)
    return;
  view->subscriptions.push_back(link_->devtools->Subscribe(
      method, view->session_id,
      [this, alive, view_id, handler](const DevToolsEvent& event) {
        if (alive.expired())
          return;
        if (View* v = FindView(view_id))
          (this->*handler)(v, event.params);
      }));
}

void ChromiumFetch::AttachView(int view_id, const std::string& session_id) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (FindView(view_id))
    return;
  auto owned = std::make_unique<View>();
  View* view = owned.get();
  view->view_id = view_id;
  view->session_id = session_id;
  views_[view_id] = std::move(owned);
  AttachSession(view);
  // Certificate errors come to us instead of failing at once (the page's
  // session covers its frames: frame sessions refuse the domain).
  Send(view, "Security.enable", json::object(), nullptr);
  Send(view, "Security.setOverrideCertificateErrors", {{"override", true}},
       nullptr);
  for (int subscription : questions_->AttachView(view_id, session_id))
    view->subscriptions.push_back(subscription);
}

void ChromiumFetch::AttachFrameSession(int view_id,
                                       const std::string& session_id) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (!FindView(view_id))
    return;
  auto owned = std::make_unique<View>();
  View* view = owned.get();
  view->view_id = next_frame_session_--;
  view->owner = view_id;
  view->session_id = session_id;
  // The frame's own attachment (and its parent) was seen by the session
  // of its parent document.
  for (const auto& entry : views_) {
    if (entry.first == view_id || entry.second->owner == view_id) {
      view->parents.insert(entry.second->parents.begin(),
                           entry.second->parents.end());
    }
  }
  views_[view->view_id] = std::move(owned);
  AttachSession(view);
}

void ChromiumFetch::DetachFrameSession(const std::string& session_id) {
  for (const auto& entry : views_) {
    if (entry.second->owner && entry.second->session_id == session_id)
      return DetachView(entry.first);
  }
}

void ChromiumFetch::AttachSession(View* view) {
  Subscribe(view, "Fetch.requestPaused", &ChromiumFetch::OnRequestPaused);
  Subscribe(view, "Fetch.authRequired", &ChromiumFetch::OnAuthRequired);
  Subscribe(view, "Security.certificateError",
            &ChromiumFetch::OnCertificateError);
  Subscribe(view, "Page.frameAttached", &ChromiumFetch::OnFrameAttached);
  Subscribe(view, "Page.frameRequestedNavigation",
            &ChromiumFetch::OnFrameRequestedNavigation);
  Subscribe(view, "Network.responseReceived",
            &ChromiumFetch::OnNetworkResponse);
  Subscribe(view, "Network.loadingFinished", &ChromiumFetch::OnNetworkFinished);
  Subscribe(view, "Network.loadingFailed", &ChromiumFetch::OnNetworkFailed);
  Subscribe(view, "Page.frameNavigated", &ChromiumFetch::OnFrameNavigated);
  Subscribe(view, "Page.navigatedWithinDocument",
            &ChromiumFetch::OnNavigatedWithinDocument);
  Subscribe(view, "Page.loadEventFired", &ChromiumFetch::OnLoadEventFired);
  Subscribe(view, "Network.requestWillBeSent",
            &ChromiumFetch::OnNetworkRequest);
  Subscribe(view, "Runtime.executionContextCreated",
            &ChromiumFetch::OnExecutionContextCreated);

  // Every request, held before it leaves (and before any DNS lookup).
  Send(view, "Fetch.enable",
       {{"patterns",
         json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})},
        {"handleAuthRequests", true}},
       nullptr);
}

void ChromiumFetch::DetachView(int view_id) {
  View* view = FindView(view_id);
  if (!view)
    return;
  std::vector<int> frame_sessions;
  for (const auto& entry : views_) {
    if (entry.second->owner == view_id)
      frame_sessions.push_back(entry.first);
  }
  for (int key : frame_sessions)
    DetachView(key);
  {
    std::lock_guard<std::mutex> hold(link_->lock);
    if (link_->devtools) {
      for (int subscription : view->subscriptions)
        link_->devtools->Unsubscribe(subscription);
    }
  }
  questions_->DetachView(view_id);
  // Requests still in the pipeline end quietly.
  for (auto& request : view->requests) {
    if (request.second.job)
      request.second.job->Cancel();
  }
  views_.erase(view_id);
}

void ChromiumFetch::Forget(int view_id, const std::string& request_id) {
  View* view = FindView(view_id);
  if (!view)
    return;
  auto it = view->requests.find(request_id);
  if (it == view->requests.end())
    return;
  if (!it->second.network_id.empty())
    view->by_network_id.erase(it->second.network_id);
  view->requests.erase(it);
}

void ChromiumFetch::RecordNavigationError(int view_id,
                                          const std::string& frame_key,
                                          int error) {
  if (View* view = FindView(view_id))
    view->navigation_errors[frame_key] = error;
}

int ChromiumFetch::TakeNavigationError(int view_id,
                                       const std::string& frame_key) {
  View* view = FindView(view_id);
  if (!view)
    return 0;
  auto it = view->navigation_errors.find(frame_key);
  if (it == view->navigation_errors.end())
    return 0;
  int error = it->second;
  view->navigation_errors.erase(it);
  return error;
}

// Requests --------------------------------------------------------------------

void ChromiumFetch::OnRequestPaused(View* view, const json& params) {
  // The page bridge answers (or refuses) every request to its host itself;
  // none reaches the pipeline or the network.
  if (IsPageBridgeUrl(StringOf(Member(params, "request"), "url")))
    return;
  if (Member(params, "responseStatusCode").is_number() ||
      Member(params, "responseErrorReason").is_string()) {
    OnResponseStage(view, params);
  } else {
    OnRequestStage(view, params);
  }
}

void ChromiumFetch::OnRequestStage(View* view, const json& params) {
  const std::string request_id = StringOf(params, "requestId");
  const json& request = Member(params, "request");
  const std::string type = StringOf(params, "resourceType");
  const std::string frame_id = StringOf(params, "frameId");
  auto parent = view->parents.find(frame_id);
  const std::string parent_id =
      parent == view->parents.end() ? std::string() : parent->second;
  if (type == "Document" && parent_id.empty() &&
      IsReplacedPageNavigation(
          view, StringOf(params, "networkId"), StringOf(request, "url"),
          StringOf(Member(request, "headers"), "Referer"))) {
    VLOG(1) << "chromium: dropped a navigation of the page being replaced: "
            << StringOf(request, "url");
    Send(view, "Fetch.failRequest",
         {{"requestId", request_id}, {"errorReason", "Aborted"}}, nullptr);
    return;
  }

  BackendRequest r;
  r.frame_key = frame_id;
  r.parent_frame_key = parent_id;
  r.is_navigation = type == "Document";
  r.resource_type = ResourceTypeFromDevTools(type, parent_id.empty());
  r.transition_type = parent_id.empty() ? TT_EXPLICIT : TT_AUTO_SUBFRAME;
  // The program sees custom-scheme URLs, never the internal origin.
  const std::string chromium_url = StringOf(request, "url");
  r.url = InternalToCustomSchemeUrl(chromium_url +
                                    StringOf(request, "urlFragment"));
  r.method = StringOf(request, "method");
  r.headers = HeadersFromObject(Member(request, "headers"));
  const json& entries = Member(request, "postDataEntries");
  if (entries.is_array()) {
    for (const json& entry : entries) {
      std::string bytes;
      if (FetchBase64Decode(StringOf(entry, "bytes"), &bytes))
        r.post_data += bytes;
    }
  } else {
    r.post_data = StringOf(request, "postData");
  }
  auto referrer = r.headers.find("Referer");
  if (referrer != r.headers.end())
    r.referrer = InternalToCustomSchemeUrl(referrer->second);

  // Streams and media may never end: their bodies are not read.
  const bool may_read_body = type != "Media" && type != "EventSource" &&
                             type != "WebSocket" && type != "Ping";
  auto sink =
      std::make_shared<FetchSink>(link_, alive_, this, view->view_id, r,
                                  view->session_id, request_id, may_read_body);
  Pending pending;
  pending.sink = sink;
  pending.network_id = StringOf(params, "networkId");
  pending.url = r.url;
  pending.frame_key = frame_id;
  pending.is_navigation = r.is_navigation;
  pending.network_only = !may_read_body;
  if (!pending.network_id.empty())
    view->by_network_id[pending.network_id] = request_id;
  view->requests[request_id] = pending;

  if (r.is_navigation && parent_id.empty() && view->asking &&
      view->asked_again &&
      chromium_url.substr(0, chromium_url.find('#')) == view->asked_url) {
    // As a browser does when its address is entered again: the cache may
    // answer only once the server said the document is unchanged. The sink
    // keeps Chromium's own headers, so the added one goes out.
    view->asked_again = false;
    r.headers.emplace("Cache-Control", "max-age=0");
  }
  const int view_id = view->view_id;
  CefRefPtr<RequestJob> job =
      client_ ? client_->OnBeforeRequest(ReportedViewId(view_id), r, sink)
              : nullptr;
  view = FindView(view_id);
  if (!view)
    return;
  if (!job) {
    // Nobody can decide (the view is closing).
    Forget(view_id, request_id);
    Send(view, "Fetch.failRequest",
         {{"requestId", request_id}, {"errorReason", "Aborted"}}, nullptr);
    return;
  }
  auto it = view->requests.find(request_id);
  if (it != view->requests.end())
    it->second.job = job;
}

void ChromiumFetch::OnResponseStage(View* view, const json& params) {
  const std::string request_id = StringOf(params, "requestId");
  auto it = view->requests.find(request_id);
  if (it == view->requests.end() || !it->second.job) {
    // Not ours to decide (it ended meanwhile): let it go.
    Send(view, "Fetch.continueRequest", {{"requestId", request_id}}, nullptr);
    return;
  }
  Pending& pending = it->second;
  CefRefPtr<RequestJob> job = pending.job;
  std::shared_ptr<FetchSink> sink = pending.sink;
  pending.response_reported = true;

  const std::string error_reason = StringOf(params, "responseErrorReason");
  if (!error_reason.empty()) {
    const int error = NetErrorFromFetchReason(error_reason);
    sink->MarkNetworkFailed(error);
    sink->MarkResponsePaused(std::string(), false);
    job->OnNetworkComplete(static_cast<cef_errorcode_t>(error));
    return;
  }
  const int status =
      static_cast<int>(NumberOf(params, "responseStatusCode", 0));
  const CefResponse::HeaderMap headers =
      ResponseHeaders(Member(params, "responseHeaders"));
  CefRefPtr<CefResponse> response =
      MakeResponse(status, StringOf(params, "responseStatusText"), headers, "");
  const std::string location = HeaderValue(headers, "location");
  if (status >= 300 && status < 400 && !location.empty()) {
    const std::string target = InternalToCustomSchemeUrl(
        ResolveLocation(UrlForChromium(pending.url), location));
    sink->MarkNetworkRedirect(target);
    job->OnNetworkRedirect(response, target);
    return;
  }
  const std::string disposition =
      Lower(HeaderValue(headers, "content-disposition"));
  if (view->asking && !pending.network_id.empty() &&
      pending.network_id == view->asked_loader &&
      (status == 204 || status == 205 ||
       disposition.find("attachment") != std::string::npos)) {
    // No document comes of it: the page shown stays and is its own again.
    EndAskedNavigation(view, false);
  }
  const std::string length = HeaderValue(headers, "content-length");
  const bool read_body =
      sink->reads_body() && status != 204 && status != 304 &&
      disposition.find("attachment") == std::string::npos &&
      (length.empty() || atof(length.c_str()) <= kMaxBodyBytes);
  if (!read_body) {
    sink->MarkResponsePaused(std::string(), false);
    job->OnNetworkResponse(response);
    job->OnNetworkComplete(ERR_NONE);
    return;
  }
  Send(view, "Fetch.getResponseBody", {{"requestId", request_id}},
       [job, sink, response](View*, const DevToolsResult& result) {
         std::string body;
         bool ok = result.ok;
         if (ok) {
           body = StringOf(result.result, "body");
           if (Member(result.result, "base64Encoded").is_boolean() &&
               Member(result.result, "base64Encoded").get<bool>()) {
             std::string decoded;
             ok = FetchBase64Decode(body, &decoded);
             body.swap(decoded);
           }
         }
         if (!ok) {
           // No body to filter: the response goes on as it is.
           sink->MarkResponsePaused(std::string(), false);
           job->OnNetworkResponse(response);
           job->OnNetworkComplete(ERR_NONE);
           return;
         }
         sink->MarkResponsePaused(body, true);
         job->OnNetworkResponse(response);
         for (size_t at = 0; at < body.size(); at += kBodyPiece) {
           job->OnNetworkData(body.data() + at,
                              std::min(kBodyPiece, body.size() - at));
         }
         job->OnNetworkComplete(ERR_NONE);
       });
}

void ChromiumFetch::OnNetworkResponse(View* view, const json& params) {
  if (view->asking && !view->asked_loader.empty() &&
      StringOf(params, "requestId") == view->asked_loader) {
    view->asked_response = true;
  }
  auto id = view->by_network_id.find(StringOf(params, "requestId"));
  if (id == view->by_network_id.end())
    return;
  auto it = view->requests.find(id->second);
  if (it == view->requests.end() || !it->second.job ||
      !it->second.network_only || it->second.response_reported) {
    return;
  }
  it->second.response_reported = true;
  const json& response = Member(params, "response");
  it->second.job->OnNetworkResponse(
      MakeResponse(static_cast<int>(NumberOf(response, "status", 0)),
                   StringOf(response, "statusText"),
                   ResponseHeaders(Member(response, "headers")),
                   StringOf(response, "mimeType")));
}

void ChromiumFetch::OnNetworkFinished(View* view, const json& params) {
  auto id = view->by_network_id.find(StringOf(params, "requestId"));
  if (id == view->by_network_id.end())
    return;
  auto it = view->requests.find(id->second);
  if (it == view->requests.end() || !it->second.job ||
      !it->second.network_only) {
    return;
  }
  if (!it->second.response_reported)
    it->second.job->OnNetworkResponse(CefResponse::Create());
  it->second.job->OnNetworkComplete(ERR_NONE);
}

void ChromiumFetch::OnNetworkFailed(View* view, const json& params) {
  if (view->asking && !view->asked_loader.empty() &&
      StringOf(params, "requestId") == view->asked_loader) {
    EndAskedNavigation(view, false);
  }
  auto id = view->by_network_id.find(StringOf(params, "requestId"));
  if (id == view->by_network_id.end())
    return;
  auto it = view->requests.find(id->second);
  if (it == view->requests.end() || !it->second.job ||
      !it->second.sink->sent_to_network()) {
    return;
  }
  // Failed in the network after we let it go (no name, refused, reset...).
  it->second.sink->MarkNetworkFailed();
  const bool canceled = Member(params, "canceled").is_boolean() &&
                        Member(params, "canceled").get<bool>();
  const int code =
      canceled ? ERR_ABORTED : NetErrorFromName(StringOf(params, "errorText"));
  it->second.job->OnNetworkComplete(static_cast<cef_errorcode_t>(code));
}

// Questions
// ---------------------------------------------------------------------

void ChromiumFetch::OnAuthRequired(View* view, const json& params) {
  const std::string request_id = StringOf(params, "requestId");
  const json& challenge = Member(params, "authChallenge");
  const bool is_proxy = StringOf(challenge, "source") == "Proxy";
  std::string frame_key = StringOf(params, "frameId");
  auto it = view->requests.find(request_id);
  int tries = 0;
  if (it != view->requests.end()) {
    tries = ++it->second.auth_tries;
    if (frame_key.empty())
      frame_key = it->second.frame_key;
  }
  if (tries > kMaxAuthTries) {
    // The same answer failed already: the server's own answer stands.
    Send(view, "Fetch.continueWithAuth",
         {{"requestId", request_id},
          {"authChallengeResponse", {{"response", "CancelAuth"}}}},
         nullptr);
    return;
  }
  std::string host;
  int port = 0;
  std::string origin = StringOf(challenge, "origin");
  if (!HostAndPortOf(origin, &host, &port))
    HostAndPortOf(StringOf(Member(params, "request"), "url"), &host, &port);
  std::string scheme = Lower(StringOf(challenge, "scheme"));
  std::shared_ptr<Link> link = link_;
  const std::string session_id = view->session_id;
  client_->OnAuthRequired(
      ReportedViewId(view->view_id), frame_key, is_proxy, host, port,
      StringOf(challenge, "realm"), scheme,
      [link, session_id, request_id](bool ok, const CefString& user,
                                     const CefString& password) {
        json answer = {{"response", ok ? "ProvideCredentials" : "CancelAuth"}};
        if (ok) {
          answer["username"] = user.ToString();
          answer["password"] = password.ToString();
        }
        link->Send("Fetch.continueWithAuth",
                   {{"requestId", request_id},
                    {"authChallengeResponse", std::move(answer)}},
                   session_id);
      });
}

void ChromiumFetch::OnCertificateError(View* view, const json& params) {
  const int event_id = static_cast<int>(NumberOf(params, "eventId", 0));
  const std::string chromium_url = StringOf(params, "requestURL");
  const std::string url = InternalToCustomSchemeUrl(chromium_url);
  const int code = NetErrorFromName(StringOf(params, "errorType"));
  std::string host;
  int port = 0;
  HostAndPortOf(url, &host, &port);
  const std::string key =
      host + ":" + std::to_string(port) + "|" + std::to_string(code);
  if (view->allowed_certificates.count(key)) {
    Send(view, "Security.handleCertificateError",
         {{"eventId", event_id}, {"action", "continue"}}, nullptr);
    return;
  }
  // Only a page's own document asks the program, as a browser asks its user
  // only for the page; a sub-resource of a certificate nobody allowed fails.
  std::string frame_key;
  bool is_document = false;
  for (const auto& request : view->requests) {
    if (request.second.is_navigation &&
        UrlForChromium(request.second.url) == chromium_url) {
      is_document = true;
      frame_key = request.second.frame_key;
      break;
    }
  }
  if (!is_document || !IsCertificateError(code)) {
    Send(view, "Security.handleCertificateError",
         {{"eventId", event_id}, {"action", "cancel"}}, nullptr);
    return;
  }
  // Chromium's certificate error event carries no certificate (and
  // Network.getCertificate does not answer while the request waits on this
  // question), so the program gets one without names rather than names made
  // up from the URL.
  CefRefPtr<CefSSLInfo> info = CreateSSLInfo(
      static_cast<cef_cert_status_t>(CertStatusFromNetError(code)),
      CreateX509Certificate(CertificateData()));
  std::weak_ptr<int> alive = alive_;
  const int view_id = view->view_id;
  const int started = view->navigations_started[frame_key];
  view->open_certificate_questions[event_id] = frame_key;
  client_->OnCertificateError(
      ReportedViewId(view_id), frame_key, static_cast<cef_errorcode_t>(code),
      url, info,
      [this, alive, view_id, event_id, key, frame_key, code,
       started](bool allow) {
        if (alive.expired())
          return;
        View* v = FindView(view_id);
        if (!v)
          return;
        if (allow) {
          v->allowed_certificates.insert(key);
        } else if (v->navigations_started[frame_key] == started) {
          // Chromium ends the refused navigation as aborted; it failed on
          // the certificate. One the program replaced meanwhile (its error
          // page, loaded while answering) was aborted by that navigation,
          // and Chromium drops the refusal of a navigation already gone.
          v->navigation_errors[frame_key] = code;
        }
        // Refused already when another navigation of the frame started.
        if (v->open_certificate_questions.erase(event_id)) {
          Send(v, "Security.handleCertificateError",
               {{"eventId", event_id},
                {"action", allow ? "continue" : "cancel"}},
               nullptr);
        }
      });
}

void ChromiumFetch::RefuseCertificateQuestions(View* view,
                                               const std::string& frame_key) {
  // A navigation of the main frame replaces every frame's.
  const bool main = !view->owner && !view->parents.count(frame_key);
  for (auto it = view->open_certificate_questions.begin();
       it != view->open_certificate_questions.end();) {
    if (!main && it->second != frame_key) {
      ++it;
      continue;
    }
    // Chromium drops the question once the navigation that asked it is
    // replaced, and takes no answer after that: the refusal goes first.
    Send(view, "Security.handleCertificateError",
         {{"eventId", it->first}, {"action", "cancel"}}, nullptr);
    it = view->open_certificate_questions.erase(it);
  }
}

// Navigations
// -------------------------------------------------------------------

void ChromiumFetch::OnFrameAttached(View* view, const json& params) {
  view->parents[StringOf(params, "frameId")] =
      StringOf(params, "parentFrameId");
}

bool ChromiumFetch::InterceptNavigation(int view_id,
                                        const std::string& frame_key,
                                        std::string* url) {
  View* view = FindView(view_id);
  if (view) {
    // A code kept from an earlier navigation of the frame is not this one's.
    view->navigation_errors.erase(frame_key);
    ++view->navigations_started[frame_key];
    RefuseCertificateQuestions(view, frame_key);
  }
  std::string scheme, host;
  SplitSchemeAndHost(*url, &scheme, &host);
  if (!view || scheme.empty() || IsChromiumScheme(scheme))
    return false;
  if (IsServedCustomScheme(scheme, host)) {
    std::string internal = CustomSchemeToInternalUrl(*url);
    if (!internal.empty()) {
      *url = internal;
      return false;
    }
  }
  RunExternal(view, frame_key, *url);
  return true;
}

void ChromiumFetch::OnFrameRequestedNavigation(View* view, const json& params) {
  // A page's own navigation (a link, a script) to a scheme Chromium drops.
  std::string url = StringOf(params, "url");
  const std::string frame_id = StringOf(params, "frameId");
  if (StringOf(params, "disposition") != "currentTab" &&
      !StringOf(params, "disposition").empty()) {
    return;  // New windows are the pop-up path's.
  }
  if (view->asking && !view->owner && !view->parents.count(frame_id)) {
    // The document the program's navigation replaces wants to go elsewhere
    // (the new one only runs once it committed, which ends the asking).
    view->replaced_page_urls.insert(url.substr(0, url.find('#')));
  }
  if (!InterceptNavigation(view->view_id, frame_id, &url) &&
      url != StringOf(params, "url")) {
    Send(view, "Page.navigate", {{"url", url}, {"frameId", frame_id}}, nullptr);
  }
}

void ChromiumFetch::RunExternal(View* view,
                                const std::string& frame_key,
                                const std::string& url) {
  auto parent = view->parents.find(frame_key);
  BackendFrame frame;
  frame.key = frame_key;
  frame.parent_key =
      parent == view->parents.end() ? std::string() : parent->second;
  frame.url = url;
  BackendRequest r;
  r.frame_key = frame_key;
  r.parent_frame_key = frame.parent_key;
  r.is_navigation = true;
  r.resource_type = frame.parent_key.empty() ? RT_MAIN_FRAME : RT_SUB_FRAME;
  r.transition_type = TT_EXPLICIT;
  r.url = url;
  auto sink =
      std::make_shared<ExternalSink>(alive_, this, view->view_id, frame);
  CefRefPtr<RequestJob> job =
      client_ ? client_->OnBeforeRequest(ReportedViewId(view->view_id), r, sink)
              : nullptr;
  if (!job && client_) {
    client_->OnFrameLoadError(ReportedViewId(view->view_id), frame, ERR_ABORTED,
                              NetErrorFullName(ERR_ABORTED), url);
  }
}

}  // namespace cef_internal

namespace cef_internal {

// The program's navigation against the page's own ----------------------------

void ChromiumFetch::MainNavigationAsked(int view_id, const std::string& url) {
  View* view = FindView(view_id);
  if (!view)
    return;
  view->asking = true;
  view->replaced_documents.clear();
  if (!view->main_url.empty())
    view->replaced_documents.insert(view->main_url);
  // A refresh loads the document shown again.
  view->asked_url = url.empty() ? view->main_url : UrlForChromium(url);
  view->asked_url.resize(std::min(view->asked_url.size(),
                                  view->asked_url.find('#')));
  view->asked_again = !url.empty() && !view->main_url.empty() &&
                      view->asked_url ==
                          view->main_url.substr(0, view->main_url.find('#'));
  view->asked_loader.clear();
  view->asked_response = false;
  view->loaders_before_ask.clear();
  view->loaders_before_ask.insert(view->recent_loaders.begin(),
                                  view->recent_loaders.end());
  view->replaced_page_urls.clear();
}

bool ChromiumFetch::IsReplacedPageNavigation(View* view,
                                             const std::string& network_id,
                                             const std::string& url,
                                             const std::string& referrer) {
  if (view->owner || network_id.empty())
    return false;  // an out-of-process frame's session has no main frame
  // A redirect of a request seen already is that request.
  if (std::find(view->recent_loaders.begin(), view->recent_loaders.end(),
                network_id) != view->recent_loaders.end()) {
    return false;
  }
  constexpr size_t kRecentLoaders = 8;
  if (view->recent_loaders.size() == kRecentLoaders)
    view->recent_loaders.erase(view->recent_loaders.begin());
  view->recent_loaders.push_back(network_id);

  int by_page = -1;  // not known
  std::string initiator;
  for (const auto& started : view->started_by_page) {
    if (started.loader == network_id) {
      by_page = started.by_page ? 1 : 0;
      initiator = started.initiator;
    }
  }
  auto announced = view->replaced_page_urls.find(url);
  const bool was_announced = announced != view->replaced_page_urls.end();

  // The document that started it, when its URL says which: the script's
  // stack names it in full, and so does a Referer that is no bare origin.
  // Such a navigation from a replaced document is dropped whenever it comes
  // (while the asked one commits, or after its load); one from the new
  // document is the new page's own.
  const std::string& new_document =
      view->asking ? view->asked_url : view->new_document;
  auto replaced = [&](const std::string& document) {
    return !document.empty() && document != new_document &&
           (view->replaced_documents.count(document) ||
            view->old_documents.count(document));
  };
  if (by_page == 1 && !initiator.empty() && initiator == new_document &&
      !view->replaced_documents.count(new_document) &&
      !view->old_documents.count(new_document)) {
    // Its script runs: the asked document committed (its Page events may
    // come later than this request).
    if (view->asking)
      EndAskedNavigation(view, true);
    return false;
  }
  const bool full_referrer =
      !referrer.empty() && referrer != OriginOf(referrer) + "/";
  // A navigation that a renderer being swapped out started is told as the
  // browser's, without a stack: only its Referer names its document. The
  // program's own may carry a Referer it was given, and a history entry its
  // old one (the document itself, for a page that loaded itself again).
  const bool may_be_asked =
      view->asking && url == view->asked_url && by_page != 1;
  if ((by_page != 0 && replaced(initiator)) ||
      (!may_be_asked && full_referrer && replaced(referrer) &&
       (by_page == 1 || url != referrer))) {
    if (was_announced)
      view->replaced_page_urls.erase(announced);
    return true;
  }
  // The Referer names the document that started the navigation: in full
  // within its origin, as the bare origin across origins (the default
  // referrer policy).
  bool from_replaced = false;
  for (const std::string& document : view->replaced_documents) {
    const std::string origin = OriginOf(document);
    if (referrer == document ||
        (!origin.empty() && referrer == origin + "/" &&
         OriginOf(url) != origin)) {
      from_replaced = true;
    }
  }
  if (!view->asking) {
    // After the asked page committed, up to its load event: what the old
    // page announced, or started unannounced while being swapped out (a
    // script of the new page is named as the initiator; a refresh gives the
    // new page the old one's URL).
    if (from_replaced && by_page != 1)
      return true;
    if (by_page == 0 || !was_announced)
      return false;
    view->replaced_page_urls.erase(announced);
    return true;
  }
  if (by_page == 1 || (by_page == -1 && was_announced)) {
    if (was_announced)
      view->replaced_page_urls.erase(announced);
    return true;
  }
  if (url == view->asked_url) {
    view->asked_loader = network_id;
    return false;
  }
  // Not of the page's script, but its Referer says the old page started it
  // (its renderer is being swapped out and announces nothing).
  if (from_replaced)
    return true;
  // Started by the browser (the program's own, under a URL Chromium wrote
  // otherwise), or of unknown origin: the first such is the asked
  // navigation. An unknown one that is not goes on as well: dropping the
  // program's navigation would be the worse mistake.
  if (view->asked_loader.empty() || by_page == 0)
    view->asked_loader = network_id;
  return false;
}

void ChromiumFetch::EndAskedNavigation(View* view, bool committed) {
  if (committed) {
    view->old_documents.insert(view->replaced_documents.begin(),
                               view->replaced_documents.end());
    view->new_document = view->asked_url;
    view->new_loader = view->asked_loader;
  } else {
    view->old_documents.clear();
    view->new_document.clear();
    view->new_loader.clear();
  }
  view->asking = false;
  view->asked_loader.clear();
  view->asked_response = false;
  view->loaders_before_ask.clear();
  // With a commit, navigations the old page announced are still dropped up
  // to the new page's load event (see replaced_page_urls). Without one the
  // old page stays and its navigations are its own.
  if (!committed) {
    view->replaced_page_urls.clear();
    view->replaced_documents.clear();
  }
}

void ChromiumFetch::OnNetworkRequest(View* view, const json& params) {
  if (view->owner)
    return;
  const std::string loader = StringOf(params, "loaderId");
  if (StringOf(params, "type") != "Document") {
    // A sub-resource of the asked document: it committed.
    if (view->asking && !view->asked_loader.empty() &&
        loader == view->asked_loader) {
      EndAskedNavigation(view, true);
    }
    return;
  }
  if (view->parents.count(StringOf(params, "frameId")) ||
      !Member(params, "redirectResponse").is_null()) {
    return;
  }
  const json& initiator = Member(params, "initiator");
  const std::string type = StringOf(initiator, "type");
  View::Started started;
  started.loader = StringOf(params, "requestId");
  started.by_page = !type.empty() && type != "other";
  // The innermost frame that has a URL, of the stack or of the stacks that
  // scheduled it (a timer's callback).
  for (const json* stack = &Member(initiator, "stack");
       stack->is_object() && started.initiator.empty();
       stack = &Member(*stack, "parent")) {
    const json& frames = Member(*stack, "callFrames");
    if (!frames.is_array())
      continue;
    for (const json& frame : frames) {
      started.initiator = StringOf(frame, "url");
      if (!started.initiator.empty())
        break;
    }
  }
  if (started.initiator.empty())
    started.initiator = StringOf(initiator, "url");
  started.initiator.resize(
      std::min(started.initiator.size(), started.initiator.find('#')));
  constexpr size_t kStartedKept = 16;
  if (view->started_by_page.size() == kStartedKept)
    view->started_by_page.erase(view->started_by_page.begin());
  view->started_by_page.push_back(std::move(started));
}

void ChromiumFetch::OnExecutionContextCreated(View* view, const json& params) {
  // The main world of a new main-frame document after the asked response:
  // the asked page (Page.frameNavigated may not come for the first page of a
  // view, whose Page domain is still being enabled).
  const json& aux = Member(Member(params, "context"), "auxData");
  if (view->owner || !view->asking || !view->asked_response ||
      !Member(aux, "isDefault").is_boolean() ||
      !Member(aux, "isDefault").get<bool>() ||
      view->parents.count(StringOf(aux, "frameId"))) {
    return;
  }
  EndAskedNavigation(view, true);
}

void ChromiumFetch::OnFrameNavigated(View* view, const json& params) {
  const json& frame = Member(params, "frame");
  if (view->owner || !StringOf(frame, "parentId").empty())
    return;
  view->main_url = StringOf(frame, "url");
  if (!view->asking) {
    // Another document than the asked one: what the replaced documents
    // started is long over (the newer navigation took the frame).
    if (StringOf(frame, "loaderId") != view->new_loader ||
        view->new_loader.empty()) {
      view->old_documents.clear();
      view->new_document.clear();
      view->new_loader.clear();
    }
    return;
  }
  // Whatever commits now and was not on its way before the ask is the asked
  // document (or its error page): the page's own were dropped. One that made
  // no request (data:, about:blank) has no loader id of ours.
  if (view->loaders_before_ask.count(StringOf(frame, "loaderId")))
    view->replaced_documents.insert(view->main_url);
  else
    EndAskedNavigation(view, true);
}

void ChromiumFetch::OnNavigatedWithinDocument(View* view, const json& params) {
  // An asked URL that differs from the page's only in the fragment commits
  // no new document.
  if (view->owner || !view->asking || view->asked_url.empty() ||
      view->parents.count(StringOf(params, "frameId"))) {
    return;
  }
  const std::string url = StringOf(params, "url");
  if (url.substr(0, url.find('#')) == view->asked_url)
    EndAskedNavigation(view, false);
}

void ChromiumFetch::OnLoadEventFired(View* view, const json& params) {
  // The main frame's page loaded: the page the program replaced is long gone.
  if (!view->asking) {
    view->replaced_page_urls.clear();
    view->replaced_documents.clear();
  }
}

}  // namespace cef_internal
