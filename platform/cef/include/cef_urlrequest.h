// CefURLRequest: an HTTP(S) request made by the program outside any browser,
// and CefURLRequestClient, which receives its progress and result.
//
// Create() must be called on a thread the engine serves (normally the UI
// thread). The transfer runs on a thread of its own; every client call is
// made on the thread that created the request, in order: download data and
// progress as they come, then OnRequestComplete exactly once (also after
// Cancel). The request follows redirects. Cookies of the global cookie
// manager are sent, and cookies the server sets are saved there, only with
// UR_FLAG_ALLOW_CACHED_CREDENTIALS. Every request uses the global request
// context for now, whatever context is passed.

#ifndef QUILLON_CEF_INCLUDE_CEF_URLREQUEST_H_
#define QUILLON_CEF_INCLUDE_CEF_URLREQUEST_H_

#include <cstddef>
#include <cstdint>

#include "cef_auth_callback.h"
#include "cef_base.h"
#include "cef_request.h"
#include "cef_request_context.h"
#include "cef_response.h"
#include "internal/cef_types_net.h"

class CefURLRequestClient;

class CefURLRequest : public virtual CefBaseRefCounted {
 public:
  typedef cef_urlrequest_status_t Status;
  typedef cef_errorcode_t ErrorCode;

  // Starts |request| (copied; later changes to it do not count). A null
  // |request_context| means the global one. Null when the calling thread is
  // not served by the engine or the arguments are missing.
  static CefRefPtr<CefURLRequest> Create(
      CefRefPtr<CefRequest> request,
      CefRefPtr<CefURLRequestClient> client,
      CefRefPtr<CefRequestContext> request_context);

  // The request as sent (read only).
  virtual CefRefPtr<CefRequest> GetRequest() = 0;
  virtual CefRefPtr<CefURLRequestClient> GetClient() = 0;
  // UR_IO_PENDING until OnRequestComplete; then UR_SUCCESS (any HTTP status),
  // UR_FAILED or UR_CANCELED.
  virtual Status GetRequestStatus() = 0;
  // ERR_NONE unless the request failed or was cancelled (ERR_ABORTED).
  virtual ErrorCode GetRequestError() = 0;
  // The response once its headers arrived (read only when complete); null
  // before.
  virtual CefRefPtr<CefResponse> GetResponse() = 0;
  // Stops the request; OnRequestComplete follows with UR_CANCELED unless it
  // has already been called. No data or progress is reported after Cancel.
  virtual void Cancel() = 0;
};

class CefURLRequestClient : public virtual CefBaseRefCounted {
 public:
  // The request has ended; see GetRequestStatus and GetRequestError.
  virtual void OnRequestComplete(CefRefPtr<CefURLRequest> request) = 0;
  // Bytes of the body sent so far and in all (only with
  // UR_FLAG_REPORT_UPLOAD_PROGRESS).
  virtual void OnUploadProgress(CefRefPtr<CefURLRequest> request,
                                int64_t current,
                                int64_t total) {}
  // Bytes received so far and in all (-1 when the length is unknown).
  virtual void OnDownloadProgress(CefRefPtr<CefURLRequest> request,
                                  int64_t current,
                                  int64_t total) {}
  // A piece of the response body (not with UR_FLAG_NO_DOWNLOAD_DATA).
  virtual void OnDownloadData(CefRefPtr<CefURLRequest> request,
                              const void* data,
                              size_t data_length) {}
  // The server (or proxy, |isProxy|) asks for credentials. Return true and
  // call |callback| (now or later) to answer; false to take the 401/407
  // response as it is.
  virtual bool GetAuthCredentials(bool isProxy,
                                  const CefString& host,
                                  int port,
                                  const CefString& realm,
                                  const CefString& scheme,
                                  CefRefPtr<CefAuthCallback> callback) {
    return false;
  }
};

#endif  // QUILLON_CEF_INCLUDE_CEF_URLREQUEST_H_
