// Serves one request from inside the process (custom schemes, the resource
// manager, the program's own handlers). Implemented by the program.
//
// All methods are called on the IO thread. The engine calls ProcessRequest
// once, then GetResponseHeaders once, then ReadResponse until it reports the
// end, an error or the request is cancelled (Cancel). The callbacks handed over
// may be called on any thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_RESOURCE_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_RESOURCE_HANDLER_H_

#include <cstdint>

#include "cef_base.h"
#include "cef_callback.h"
#include "cef_cookie.h"
#include "cef_request.h"
#include "cef_response.h"

class CefResourceHandler : public virtual CefBaseRefCounted {
 public:
  // Starts the request. Return true and call |callback|->Continue() (now or
  // later) once the response headers are known, or |callback|->Cancel() to
  // fail the request; return false to cancel it at once.
  virtual bool ProcessRequest(CefRefPtr<CefRequest> request,
                              CefRefPtr<CefCallback> callback) = 0;

  // Fills |response| (status, status text, MIME type, headers; SetError to
  // fail). |response_length| is the body size, or -1 when unknown (read until
  // ReadResponse ends it). A non-empty |redirectUrl| redirects the request
  // there instead.
  virtual void GetResponseHeaders(CefRefPtr<CefResponse> response,
                                  int64_t& response_length,
                                  CefString& redirectUrl) = 0;

  // Copies up to |bytes_to_read| bytes into |data_out| and sets |bytes_read|.
  // Return true with |bytes_read| > 0 for data; true with |bytes_read| 0 to
  // wait for |callback|->Continue() (the engine asks again then); false at the
  // end of the body or on failure.
  virtual bool ReadResponse(void* data_out,
                            int bytes_to_read,
                            int& bytes_read,
                            CefRefPtr<CefCallback> callback) = 0;

  // Whether the cookies of the request and the response may be used.
  virtual bool CanGetCookie(const CefCookie& cookie) { return true; }
  virtual bool CanSetCookie(const CefCookie& cookie) { return true; }

  // The request was cancelled; stop any pending work.
  virtual void Cancel() = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_RESOURCE_HANDLER_H_
