// Requests as the engine hands them to the program: URL, method, referrer,
// headers, post data, flags and what the request loads.
//
// A request made with Create() is writable. Once the engine sends a request on
// its way (for example after OnBeforeResourceLoad has decided), it becomes
// read-only: setters then change nothing. Objects may be used on any thread,
// one at a time.

#ifndef QUILLON_CEF_INCLUDE_CEF_REQUEST_H_
#define QUILLON_CEF_INCLUDE_CEF_REQUEST_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "cef_base.h"
#include "internal/cef_types_net.h"

class CefPostData;
class CefPostDataElement;

class CefRequest : public virtual CefBaseRefCounted {
 public:
  // Header names are matched without regard to case by the *ByName calls;
  // the map keeps them as they were given.
  typedef std::multimap<CefString, CefString> HeaderMap;
  typedef cef_referrer_policy_t ReferrerPolicy;
  typedef cef_resource_type_t ResourceType;
  typedef cef_transition_type_t TransitionType;

  // A new writable request: empty URL, method "GET", no headers.
  static CefRefPtr<CefRequest> Create();

  virtual bool IsReadOnly() = 0;

  virtual CefString GetURL() = 0;
  virtual void SetURL(const CefString& url) = 0;

  // "GET" by default, "POST" once post data is set on a "GET" request.
  virtual CefString GetMethod() = 0;
  virtual void SetMethod(const CefString& method) = 0;

  // An empty |referrer_url| removes the referrer. The referrer is kept out of
  // the header map.
  virtual void SetReferrer(const CefString& referrer_url,
                           ReferrerPolicy policy) = 0;
  virtual CefString GetReferrerURL() = 0;
  virtual ReferrerPolicy GetReferrerPolicy() = 0;

  virtual CefRefPtr<CefPostData> GetPostData() = 0;
  virtual void SetPostData(CefRefPtr<CefPostData> postData) = 0;

  virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
  // Replaces every header. A "Referer" entry is taken as the referrer instead.
  virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;

  // The first value of the header |name| (any case), or empty.
  virtual CefString GetHeaderByName(const CefString& name) = 0;
  // Sets header |name|; with |overwrite| every existing value of that name is
  // replaced, otherwise an existing header is left alone.
  virtual void SetHeaderByName(const CefString& name,
                               const CefString& value,
                               bool overwrite) = 0;

  // URL, method, post data and headers at once.
  virtual void Set(const CefString& url,
                   const CefString& method,
                   CefRefPtr<CefPostData> postData,
                   const HeaderMap& headerMap) = 0;

  // cef_urlrequest_flags_t bits.
  virtual int GetFlags() = 0;
  virtual void SetFlags(int flags) = 0;

  virtual CefString GetFirstPartyForCookies() = 0;
  virtual void SetFirstPartyForCookies(const CefString& url) = 0;

  // Set by the engine; RT_SUB_RESOURCE and TT_EXPLICIT for a request made by
  // Create().
  virtual ResourceType GetResourceType() = 0;
  virtual TransitionType GetTransitionType() = 0;

  // Unique within the browser process; 0 until the engine sends the request.
  virtual uint64_t GetIdentifier() = 0;
};

// The body of a request: an ordered list of elements.
class CefPostData : public virtual CefBaseRefCounted {
 public:
  typedef std::vector<CefRefPtr<CefPostDataElement>> ElementVector;

  static CefRefPtr<CefPostData> Create();

  virtual bool IsReadOnly() = 0;
  // True when the engine left out parts it could not hand over (such as
  // blobs); such a body cannot be sent again as it is.
  virtual bool HasExcludedElements() = 0;

  virtual size_t GetElementCount() = 0;
  virtual void GetElements(ElementVector& elements) = 0;

  // False when |element| is not in the list or the data is read-only.
  virtual bool RemoveElement(CefRefPtr<CefPostDataElement> element) = 0;
  // False when the data is read-only or |element| is null.
  virtual bool AddElement(CefRefPtr<CefPostDataElement> element) = 0;
  virtual void RemoveElements() = 0;
};

// One part of a request body: nothing, bytes or a file.
class CefPostDataElement : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefPostDataElement> Create();

  virtual bool IsReadOnly() = 0;

  virtual void SetToEmpty() = 0;
  virtual void SetToFile(const CefString& fileName) = 0;
  // Copies |size| bytes from |bytes|.
  virtual void SetToBytes(size_t size, const void* bytes) = 0;

  virtual cef_postdataelement_type_t GetType() = 0;
  virtual CefString GetFile() = 0;
  virtual size_t GetBytesCount() = 0;
  // Copies up to |size| bytes into |bytes|; returns the count copied.
  virtual size_t GetBytes(size_t size, void* bytes) = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_REQUEST_H_
