// Geolocation permission: the callback through which a
// CefGeolocationHandler grants or denies a page's request.

#ifndef QUILLON_CEF_INCLUDE_CEF_GEOLOCATION_H_
#define QUILLON_CEF_INCLUDE_CEF_GEOLOCATION_H_

#include "cef_base.h"

// May be kept and called later, on any thread; only the first call counts.
class CefGeolocationCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(bool allow) = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_GEOLOCATION_H_
