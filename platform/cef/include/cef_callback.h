// Generic callbacks handed to the program by asynchronous engine calls. Each
// may be called on any thread; only the first answer counts.

#ifndef QUILLON_CEF_INCLUDE_CEF_CALLBACK_H_
#define QUILLON_CEF_INCLUDE_CEF_CALLBACK_H_

#include "cef_base.h"

// Resumes or stops an operation that the program answered asynchronously.
class CefCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue() = 0;
  virtual void Cancel() = 0;
};

// Told when an asynchronous operation of the engine has finished. Implemented
// by the program.
class CefCompletionCallback : public virtual CefBaseRefCounted {
 public:
  virtual void OnComplete() = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_CALLBACK_H_
