// Questions a person at the screen would answer, put to the program instead:
// downloads (CefDownloadHandler) and geolocation (CefGeolocationHandler).
//
// Downloads: nothing is written before the program agreed. Chromium is told
// to deny every download (Browser.setDownloadBehavior "deny"): it reports it
// (Page.downloadWillBegin) and writes nothing, not even a partial file. The
// program's OnBeforeDownload then decides:
// - a callback dropped unanswered: nothing happens;
// - Continue(path, show_dialog true): there is no save dialog, and nobody at
//   an unattended screen to answer one, so the download is cancelled with a
//   log line and reported cancelled;
// - Continue(path, show_dialog false): the engine fetches the URL itself in
//   the page's frame (Network.loadNetworkResource, the page's cookies
//   included), into downloads/ of the instance folder, and moves the file to
//   |path| when it is whole (empty: the suggested name in the user's
//   download folder).
// OnDownloadUpdated follows every step of a fetch; its Cancel cancels. Pause
// and Resume are not offered here and are ignored (logged).
//
// Geolocation: a document script keeps the page's geolocation calls until
// the program's OnRequestGeolocationPermission answered through a DevTools
// binding; the answer becomes Chromium's real permission for the page's
// origin (Browser.setPermission granted/denied) before the page's call runs,
// so a refusal is Chromium's own PERMISSION_DENIED. A page that calls the
// binding itself only asks the same question again.
//
// Threads: UI only (DevTools events arrive there); program callbacks may be
// answered on any thread and are posted back.

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_QUESTIONS_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_QUESTIONS_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/chromium/devtools_client.h"
#include "engine/download_item_impl.h"

namespace cef_internal {

// The folder downloads go to when the program names none: $XDG_DOWNLOAD_DIR,
// else $HOME/Downloads, else /tmp.
std::string DefaultDownloadFolder();

// The origin of |url| ("https://a:8443"), as Browser.setPermission takes it.
std::string OriginOf(const std::string& url);

class ChromiumQuestions {
 public:
  // |devtools| outlives this object (the owner cuts it before it goes).
  using Sender = std::function<void(const std::string& method,
                                    nlohmann::json params,
                                    const std::string& session_id,
                                    DevToolsClient::ResultCallback callback)>;
  using Subscriber = std::function<int(const std::string& method,
                                       const std::string& session_id,
                                       DevToolsClient::EventCallback callback)>;

  // Accepted downloads are fetched into a folder inside |instance_dir|
  // (instance_folder.h, removed however the process ends); with none, they
  // are cancelled.
  ChromiumQuestions(Sender send,
                    Subscriber subscribe,
                    const std::string& instance_dir);
  ~ChromiumQuestions();

  ChromiumQuestions(const ChromiumQuestions&) = delete;
  ChromiumQuestions& operator=(const ChromiumQuestions&) = delete;

  // Subscriptions made here, for the owner to drop.
  const std::vector<int>& browser_subscriptions() const {
    return browser_subscriptions_;
  }

  // A view's session, before its first navigation; returns its
  // subscriptions (dropped by the owner with the view's own).
  std::vector<int> AttachView(int view_id, const std::string& session_id);
  void DetachView(int view_id);

 private:
  struct Download;

  void OnDownloadWillBegin(int view_id,
                           const std::string& session_id,
                           const nlohmann::json& params);
  void OnBindingCalled(int view_id,
                       const std::string& session_id,
                       const nlohmann::json& params);

  void Accept(const std::string& guid,
              const std::string& path,
              bool show_dialog);
  void Refuse(const std::string& guid);
  void CancelByProgram(const std::string& guid);
  // Fetches an accepted download into the instance folder.
  void Fetch(Download* download);
  void OnResource(const std::string& guid, const DevToolsResult& result);
  void ReadMore(Download* download);
  void OnRead(const std::string& guid, const DevToolsResult& result);
  // Moves a whole download into place and reports it.
  void Finish(Download* download);
  // Ends a download that is not whole (its partial file goes) and reports
  // it cancelled; |why| is logged when not empty.
  void Cancel(Download* download, const std::string& why);
  // Closes the stream and the partial file, and removes the latter.
  void Discard(Download* download);
  void Report(Download* download);
  void AnswerGeolocation(int view_id,
                         const std::string& session_id,
                         int context_id,
                         int page_id,
                         const std::string& url,
                         bool allow);

  Sender send_;
  Subscriber subscribe_;
  std::shared_ptr<int> alive_;
  std::string instance_dir_;
  std::vector<int> browser_subscriptions_;
  std::map<std::string, std::unique_ptr<Download>> downloads_;
  uint32_t next_download_id_ = 1;
  int next_geolocation_id_ = 1;
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_QUESTIONS_H_
