// The response to a request: status, MIME type, headers and net error.
// Writable when made with Create() or handed to a resource handler's
// GetResponseHeaders; read-only when the engine reports a received response.

#ifndef QUILLON_CEF_INCLUDE_CEF_RESPONSE_H_
#define QUILLON_CEF_INCLUDE_CEF_RESPONSE_H_

#include <map>

#include "cef_base.h"
#include "internal/cef_types_net.h"

class CefResponse : public virtual CefBaseRefCounted {
 public:
  typedef std::multimap<CefString, CefString> HeaderMap;

  // Status 0, no headers, no error.
  static CefRefPtr<CefResponse> Create();

  virtual bool IsReadOnly() = 0;

  // A non-zero error fails the request with that code.
  virtual cef_errorcode_t GetError() = 0;
  virtual void SetError(cef_errorcode_t error) = 0;

  virtual int GetStatus() = 0;
  virtual void SetStatus(int status) = 0;

  virtual CefString GetStatusText() = 0;
  virtual void SetStatusText(const CefString& statusText) = 0;

  virtual CefString GetMimeType() = 0;
  virtual void SetMimeType(const CefString& mimeType) = 0;

  // The first value of header |name| (any case), or empty.
  virtual CefString GetHeader(const CefString& name) = 0;

  virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
  virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_RESPONSE_H_
