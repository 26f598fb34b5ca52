// CefStringVisitor: receives a string produced asynchronously (a frame's
// source or text). Implemented by the program; called on the UI thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_STRING_VISITOR_H_
#define QUILLON_CEF_INCLUDE_CEF_STRING_VISITOR_H_

#include "cef_base.h"

class CefStringVisitor : public virtual CefBaseRefCounted {
 public:
  virtual void Visit(const CefString& string) = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_STRING_VISITOR_H_
