// Decisions the program takes about the requests of a browser. Implemented by
// the program and returned by CefClient::GetRequestHandler. Every method has a
// default that lets the engine go on as if no handler were there. The thread
// of each call is given with it.
//
// Order for one request: OnBeforeBrowse (navigations only), then
// OnBeforeResourceLoad, GetResourceHandler, OnResourceRedirect /
// OnResourceResponse, GetResourceResponseFilter, OnResourceLoadComplete.

#ifndef QUILLON_CEF_INCLUDE_CEF_REQUEST_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_REQUEST_HANDLER_H_

#include <cstdint>
#include <vector>

#include "cef_auth_callback.h"
#include "cef_base.h"
#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_request.h"
#include "cef_request_callback.h"
#include "cef_resource_handler.h"
#include "cef_response.h"
#include "cef_response_filter.h"
#include "cef_ssl_info.h"
#include "cef_x509_certificate.h"
#include "internal/cef_types_net.h"


// Answers OnSelectClientCertificate. Any thread; only the first answer counts.
class CefSelectClientCertificateCallback : public virtual CefBaseRefCounted {
 public:
  // Uses |cert|, or no certificate when it is null.
  virtual void Select(CefRefPtr<CefX509Certificate> cert) = 0;
};

class CefRequestHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_return_value_t ReturnValue;
  typedef cef_termination_status_t TerminationStatus;
  typedef cef_urlrequest_status_t URLRequestStatus;
  typedef cef_window_open_disposition_t WindowOpenDisposition;
  typedef cef_errorcode_t ErrorCode;
  typedef std::vector<CefRefPtr<CefX509Certificate>> X509CertificateList;

  // UI thread. A navigation of |frame| is about to start; true cancels it
  // (the frame reports ERR_ABORTED). |is_redirect| for a server redirect.
  virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                              CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefRequest> request,
                              bool is_redirect) {
    return false;
  }

  // UI thread. A link asks for another tab or window (middle click, ...);
  // true cancels that.
  virtual bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                const CefString& target_url,
                                WindowOpenDisposition target_disposition,
                                bool user_gesture) {
    return false;
  }

  // IO thread. Before any request is sent: |request| may be changed (URL,
  // headers, ...). RV_CONTINUE goes on, RV_CANCEL fails it with ERR_ABORTED,
  // RV_CONTINUE_ASYNC waits for |callback|.
  virtual ReturnValue OnBeforeResourceLoad(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefRequestCallback> callback) {
    return RV_CONTINUE;
  }

  // IO thread. A handler to serve |request| from inside the process, or null
  // to let scheme handler factories and then the network answer it.
  virtual CefRefPtr<CefResourceHandler> GetResourceHandler(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request) {
    return nullptr;
  }

  // IO thread. The request is redirected to |new_url|, which may be changed.
  virtual void OnResourceRedirect(CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request,
                                  CefRefPtr<CefResponse> response,
                                  CefString& new_url) {}

  // IO thread. The response headers have arrived. Changing |request| and
  // returning true restarts the request with the changes.
  virtual bool OnResourceResponse(CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefRequest> request,
                                  CefRefPtr<CefResponse> response) {
    return false;
  }

  // IO thread. A filter for the body of |response|, or null for none.
  virtual CefRefPtr<CefResponseFilter> GetResourceResponseFilter(
      CefRefPtr<CefBrowser> browser,
      CefRefPtr<CefFrame> frame,
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefResponse> response) {
    return nullptr;
  }

  // IO thread. The request has ended with |status| after
  // |received_content_length| body bytes (after filtering).
  virtual void OnResourceLoadComplete(CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefRequest> request,
                                      CefRefPtr<CefResponse> response,
                                      URLRequestStatus status,
                                      int64_t received_content_length) {}

  // IO thread. A server or proxy asks for credentials. Return true and answer
  // |callback| (now or later); false cancels the request.
  virtual bool GetAuthCredentials(CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame,
                                  bool isProxy,
                                  const CefString& host,
                                  int port,
                                  const CefString& realm,
                                  const CefString& scheme,
                                  CefRefPtr<CefAuthCallback> callback) {
    return false;
  }

  // IO thread. A page asks for |new_size| bytes of persistent storage. Return
  // true and answer |callback|; false refuses.
  virtual bool OnQuotaRequest(CefRefPtr<CefBrowser> browser,
                              const CefString& origin_url,
                              int64_t new_size,
                              CefRefPtr<CefRequestCallback> callback) {
    return false;
  }

  // UI thread. |url| has a scheme the engine cannot load; set
  // |allow_os_execution| to let the operating system open it.
  virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser,
                                   const CefString& url,
                                   bool& allow_os_execution) {}

  // UI thread. The certificate of |request_url| is not valid (|cert_error|).
  // Return true and answer |callback| to decide; false cancels the request.
  virtual bool OnCertificateError(CefRefPtr<CefBrowser> browser,
                                  ErrorCode cert_error,
                                  const CefString& request_url,
                                  CefRefPtr<CefSSLInfo> ssl_info,
                                  CefRefPtr<CefRequestCallback> callback) {
    return false;
  }

  // UI thread. The server asks for a client certificate. Return true and
  // answer |callback|; false lets the engine pick (the first certificate, or
  // none).
  virtual bool OnSelectClientCertificate(
      CefRefPtr<CefBrowser> browser,
      bool isProxy,
      const CefString& host,
      int port,
      const X509CertificateList& certificates,
      CefRefPtr<CefSelectClientCertificateCallback> callback) {
    return false;
  }

  // UI thread. A plug-in process ended unexpectedly.
  virtual void OnPluginCrashed(CefRefPtr<CefBrowser> browser,
                               const CefString& plugin_path) {}

  // UI thread. The browser's render view is ready for use.
  virtual void OnRenderViewReady(CefRefPtr<CefBrowser> browser) {}

  // UI thread. The browser's render process ended unexpectedly.
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                         TerminationStatus status) {}
};

#endif  // QUILLON_CEF_INCLUDE_CEF_REQUEST_HANDLER_H_
