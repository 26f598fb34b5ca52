// Answers an authentication challenge (CefRequestHandler::GetAuthCredentials).
// May be called on any thread; only the first answer counts.

#ifndef QUILLON_CEF_INCLUDE_CEF_AUTH_CALLBACK_H_
#define QUILLON_CEF_INCLUDE_CEF_AUTH_CALLBACK_H_

#include "cef_base.h"

class CefAuthCallback : public virtual CefBaseRefCounted {
 public:
  // Retries the request with these credentials.
  virtual void Continue(const CefString& username,
                        const CefString& password) = 0;
  // Gives up: the request fails as the server answered it.
  virtual void Cancel() = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_AUTH_CALLBACK_H_
