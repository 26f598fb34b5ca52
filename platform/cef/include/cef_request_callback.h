// Answers a request decision the program took asynchronously
// (OnBeforeResourceLoad returning RV_CONTINUE_ASYNC, OnCertificateError,
// OnQuotaRequest). May be called on any thread; only the first answer counts.
// A callback released without an answer counts as Cancel().

#ifndef QUILLON_CEF_INCLUDE_CEF_REQUEST_CALLBACK_H_
#define QUILLON_CEF_INCLUDE_CEF_REQUEST_CALLBACK_H_

#include "cef_base.h"

class CefRequestCallback : public virtual CefBaseRefCounted {
 public:
  // |allow| true lets the request go on; false cancels it.
  virtual void Continue(bool allow) = 0;
  virtual void Cancel() = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_REQUEST_CALLBACK_H_
