// Questions a person at the screen would answer, put to the program instead:
// downloads (CefDownloadHandler) and geolocation (CefGeolocationHandler).
//
// Downloads: Chromium saves every download under a private folder, named by
// its guid (Browser.setDownloadBehavior "allowAndName"), and reports it
// (Page.downloadWillBegin, Browser.downloadProgress). The program's
// OnBeforeDownload decides: Continue(path, show_dialog) moves the finished
// file to |path| (empty: the suggested name in the user's download folder);
// a callback dropped unanswered cancels it. Nobody is at an unattended
// screen to answer a save dialog, so show_dialog is not waited on: the file
// goes where the program said. OnDownloadUpdated follows every step; its
// Cancel cancels. Pause and Resume are not offered by Chromium here and are
// ignored (logged).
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

  // Downloads wait in a folder inside |profile_dir| (Chromium's profile, so
  // they go with a temporary profile however the process ends); a
  // temporary folder when it is empty.
  ChromiumQuestions(Sender send,
                    Subscriber subscribe,
                    const std::string& profile_dir);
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

  void OnDownloadWillBegin(int view_id, const nlohmann::json& params);
  void OnDownloadProgress(const nlohmann::json& params);
  void OnBindingCalled(int view_id,
                       const std::string& session_id,
                       const nlohmann::json& params);

  void Accept(const std::string& guid, const std::string& path);
  void Refuse(const std::string& guid);
  void CancelByProgram(const std::string& guid);
  // Moves a finished, accepted download into place and reports it.
  void Finish(Download* download);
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
  std::string folder_;
  std::vector<int> browser_subscriptions_;
  std::map<std::string, std::unique_ptr<Download>> downloads_;
  uint32_t next_download_id_ = 1;
  int next_geolocation_id_ = 1;
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_QUESTIONS_H_
