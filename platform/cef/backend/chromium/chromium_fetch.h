// The network side of the Chromium back end: every request of every view is
// held by the DevTools Fetch domain and decided by the engine core's request
// pipeline (BackendClient::OnBeforeRequest); authentication, certificate
// errors, custom schemes and external protocols are put to the program here
// too; downloads and geolocation go to ChromiumQuestions, owned here.
//
// How a request goes:
//   Fetch.requestPaused (request stage) -> OnBeforeRequest -> the pipeline
//   decides (on IO) and tells our sink:
//     - served in-process (resource handler, resource manager, scheme
//       handler factory): Fetch.fulfillRequest with its status, headers and
//       (filtered) body;
//     - failed or cancelled: Fetch.failRequest;
//     - to the network: Fetch.continueRequest with the changes
//       OnBeforeResourceLoad made (URL, method, headers, post data); the
//       response stage then hands the real response and body to the pipeline
//       (response filter, OnResourceResponse) and the request goes on
//       unchanged when nothing changed the body, or is fulfilled with the
//       filtered body otherwise.
//   Fetch.requestPaused comes before any DNS lookup, so a host that does not
//   resolve (the test origin) is answered without one.
//   Bodies of media, event streams and attachments are not read (they may be
//   endless or huge): such responses reach the pipeline without a body and go
//   on unchanged.
//
// Custom schemes: Chromium drops navigations of schemes it does not know.
// A scheme the program declared (OnRegisterCustomSchemes) or serves with a
// scheme handler factory is therefore carried on a reserved internal http
// origin, client://tests/a.html <->
// http://tests.client.scheme.quillon.invalid/a.html
// (".invalid" never resolves), translated on the way to Chromium and back,
// so the program only ever sees the custom-scheme URL. Any other unknown
// scheme is an external protocol: the pipeline asks OnProtocolExecution, an
// allowed URL goes to the desktop ("xdg-open URL", no shell), and the load
// fails with ERR_UNKNOWN_URL_SCHEME (-302).
//
// Threads: the class itself lives on the UI thread (DevTools events arrive
// there). The pipeline's sinks run on the IO thread and send their answers
// through a shared link that ~ChromiumFetch cuts, so nothing is sent once the
// back end stopped.
//
// Credentials never reach a log: the DevTools client redacts
// Fetch.continueWithAuth, and nothing here prints them.

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_FETCH_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_FETCH_H_

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/chromium/devtools_client.h"
#include "engine/backend.h"

namespace cef_internal {

// Pure helpers, any thread.

// Base64 of |data| (standard alphabet, padded) and back; Decode is false on
// bad input.
std::string FetchBase64Encode(std::string_view data);
bool FetchBase64Decode(std::string_view text, std::string* out);

// The engine's resource type of a Fetch/Network resource type name
// ("Document", "Image", ...); a document of a sub-frame is RT_SUB_FRAME.
cef_resource_type_t ResourceTypeFromDevTools(const std::string& type,
                                             bool main_frame);

// Host and port of an origin or URL ("http://a:81/x" -> "a", 81; the
// scheme's default port when none is given). False when it has no host.
bool HostAndPortOf(const std::string& url, std::string* host, int* port);

// |location| (a Location header) made absolute against |base|.
std::string ResolveLocation(const std::string& base,
                            const std::string& location);

// Schemes Chromium loads itself.
bool IsChromiumScheme(const std::string& scheme);

// The internal http URL that carries |url| of a custom scheme, or empty
// when |url| cannot be carried (no "//" host, a scheme or host that is no
// DNS label). InternalToCustomSchemeUrl undoes it and returns any other URL
// unchanged.
std::string CustomSchemeToInternalUrl(const std::string& url);
std::string InternalToCustomSchemeUrl(const std::string& url);

// True when the engine serves |scheme| itself through the internal origin:
// a declared custom scheme or one with a registered scheme handler factory.
bool IsServedCustomScheme(const std::string& scheme, const std::string& host);

// The URL Chromium is asked to load for |url| (a served custom scheme
// becomes the internal origin; anything else stays).
std::string UrlForChromium(const std::string& url);

// A URL that may be handed to the desktop: a valid scheme, no control
// characters or spaces, and nothing that a program could take for an option.
bool IsSafeExternalUrl(const std::string& url);

// Starts "xdg-open |url|" (found in PATH) without a shell, detached; the
// child is reaped. False when |url| is not safe or the start failed.
bool OpenWithDesktop(const std::string& url);

class ChromiumQuestions;

class ChromiumFetch {
 public:
  // |client| and |devtools| outlive this object; |instance_dir| is
  // Chromium's instance folder (accepted downloads are fetched there).
  ChromiumFetch(BackendClient* client,
                DevToolsClient* devtools,
                const std::string& instance_dir);
  ~ChromiumFetch();

  ChromiumFetch(const ChromiumFetch&) = delete;
  ChromiumFetch& operator=(const ChromiumFetch&) = delete;

  // A new view's session: subscribes to its events and enables the Fetch
  // and Security domains. Call before its first navigation.
  void AttachView(int view_id, const std::string& session_id);
  void DetachView(int view_id);
  // The session of an out-of-process frame of the view (its own renderer):
  // its requests are held and reported as the view's. Dropped with the
  // view, or by DetachFrameSession when the frame's target goes.
  void AttachFrameSession(int view_id, const std::string& session_id);
  void DetachFrameSession(const std::string& session_id);

  // Before the back end navigates |frame_key| of the view to |*url|: a
  // served custom scheme is rewritten to the internal origin (false: go on
  // with Page.navigate); an external protocol is handled here (true: do not
  // navigate).
  bool InterceptNavigation(int view_id,
                           const std::string& frame_key,
                           std::string* url);

  // The program asked the view's main frame to load anew (a URL, a history
  // entry's for a move through the history, empty for a refresh); call just
  // before the back end asks Chromium. Until the asked
  // document commits (or its navigation ends without one), main-frame
  // navigations that the document shown starts are dropped: Chromium would
  // commit such a navigation right after the asked page and so replace it.
  // One that names the replaced document as its starter (the script's stack,
  // a full Referer) is dropped also when it comes after the commit, up to
  // the next document the frame commits. Navigations the new document makes
  // itself go on.
  void MainNavigationAsked(int view_id, const std::string& url);

  // The code of the last request of |frame_key| that the pipeline failed,
  // taken out (0 when none): Chromium only knows the nearest Fetch reason.
  int TakeNavigationError(int view_id, const std::string& frame_key);

 private:
  struct Link;
  struct Pending;
  struct View;
  class FetchSink;
  class ExternalSink;

  View* FindView(int view_id);
  // The program's view id of |view_id| (a frame session's is its view's).
  int ReportedViewId(int view_id);
  // Subscriptions and domains of a page or frame session.
  void AttachSession(View* view);
  void Subscribe(View* view,
                 const std::string& method,
                 void (ChromiumFetch::*handler)(View*, const nlohmann::json&));
  void Send(View* view,
            const std::string& method,
            nlohmann::json params,
            std::function<void(View*, const DevToolsResult&)> callback);

  void OnRequestPaused(View* view, const nlohmann::json& params);
  void OnRequestStage(View* view, const nlohmann::json& params);
  void OnResponseStage(View* view, const nlohmann::json& params);
  void OnAuthRequired(View* view, const nlohmann::json& params);
  void OnCertificateError(View* view, const nlohmann::json& params);
  // Refuses the certificate questions that a navigation of |frame_key|
  // makes moot, before it starts.
  void RefuseCertificateQuestions(View* view, const std::string& frame_key);
  void OnFrameAttached(View* view, const nlohmann::json& params);
  void OnFrameRequestedNavigation(View* view, const nlohmann::json& params);
  void OnNetworkResponse(View* view, const nlohmann::json& params);
  void OnNetworkFinished(View* view, const nlohmann::json& params);
  void OnNetworkFailed(View* view, const nlohmann::json& params);
  void OnFrameNavigated(View* view, const nlohmann::json& params);
  void OnNavigatedWithinDocument(View* view, const nlohmann::json& params);
  void OnLoadEventFired(View* view, const nlohmann::json& params);
  void OnNetworkRequest(View* view, const nlohmann::json& params);
  void OnExecutionContextCreated(View* view, const nlohmann::json& params);

  // True when a main-frame document request (|network_id|, |url|, its
  // Referer |referrer|) comes from the document that the program's
  // navigation replaces and must be dropped.
  bool IsReplacedPageNavigation(View* view,
                                const std::string& network_id,
                                const std::string& url,
                                const std::string& referrer);
  // The program's navigation ended: it committed (|committed|) or ended
  // without a document.
  void EndAskedNavigation(View* view, bool committed);

  // Runs a navigation of an external protocol through the pipeline and
  // reports how it ended.
  void RunExternal(View* view,
                   const std::string& frame_key,
                   const std::string& url);
  // A request of |view| ended; its bookkeeping goes.
  void Forget(int view_id, const std::string& request_id);
  void RecordNavigationError(int view_id,
                             const std::string& frame_key,
                             int error);

  BackendClient* const client_;
  std::shared_ptr<Link> link_;
  // Expires with this object: answers that come later are dropped.
  std::shared_ptr<int> alive_;
  // Page sessions by view id; frame sessions by negative keys of their own.
  std::map<int, std::unique_ptr<View>> views_;
  int next_frame_session_ = -1;
  // Downloads and geolocation (chromium_questions.h).
  std::unique_ptr<ChromiumQuestions> questions_;
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_FETCH_H_
