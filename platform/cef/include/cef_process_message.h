// CefProcessMessage: a named list of values sent between the browser process
// and the renderer host process (CefBrowser::SendProcessMessage, received by
// OnProcessMessageReceived of the client or the render-process handler).
//
// A received message and its argument list are read-only; Copy() gives a
// writable message. Arguments cross the process boundary by value, binary
// values included. Threads: one message must be used by one thread at a time.

#ifndef QUILLON_CEF_INCLUDE_CEF_PROCESS_MESSAGE_H_
#define QUILLON_CEF_INCLUDE_CEF_PROCESS_MESSAGE_H_

#include "cef_base.h"
#include "cef_values.h"
#include "internal/cef_types_renderer.h"

typedef cef_process_id_t CefProcessId;

class CefProcessMessage : public virtual CefBaseRefCounted {
 public:
  // A new writable message with an empty argument list; null for an empty
  // name.
  static CefRefPtr<CefProcessMessage> Create(const CefString& name);

  virtual bool IsValid() = 0;
  virtual bool IsReadOnly() = 0;
  // A writable deep copy.
  virtual CefRefPtr<CefProcessMessage> Copy() = 0;
  virtual CefString GetName() = 0;
  // The arguments, edited in place (read-only for a received message).
  virtual CefRefPtr<CefListValue> GetArgumentList() = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_PROCESS_MESSAGE_H_
