// CefRequest, CefPostData, CefPostDataElement and CefResponse.
//
// Each object guards its fields with a lock: the engine hands requests
// between the UI and IO threads, and the program may keep references.

#include "request_impl.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "string_conversions.h"

namespace cef_internal {
namespace {

// Header names are compared ASCII case-blind by lowering both UTF-16 strings. For example,
// "Referer", "referer" and "REFERER" all match one another.
bool SameHeaderName(const CefString& a, const CefString& b) {
  return AsciiLower(a.str16()) == AsciiLower(b.str16());
}

// The lower-case name of the one header that a request keeps in referrer_ and never in headers_.
const char16_t kReferer[] = u"referer";

// One part of a request body: empty, bytes or a file name. Each SetTo call clears the other kind's
// data, so only one kind is held at a time. While the element is read-only, every SetTo call is
// silently ignored.
class PostDataElementImpl : public CefPostDataElement {
 public:
  PostDataElementImpl() = default;

  bool IsReadOnly() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return read_only_;
  }
  void SetToEmpty() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_only_)
      return;
    type_ = PDE_TYPE_EMPTY;
    bytes_.clear();
    file_.clear();
  }
  void SetToFile(const CefString& fileName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_only_)
      return;
    type_ = PDE_TYPE_FILE;
    bytes_.clear();
    file_ = fileName;
  }
  void SetToBytes(size_t size, const void* bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_only_)
      return;
    type_ = PDE_TYPE_BYTES;
    file_.clear();
    // A null pointer or a zero size still sets the type to bytes, but with no data. For example,
    // SetToBytes(4, nullptr) leaves a byte count of 0.
    if (bytes && size) {
      const char* p = static_cast<const char*>(bytes);
      bytes_.assign(p, p + size);
    } else {
      bytes_.clear();
    }
  }
  cef_postdataelement_type_t GetType() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return type_;
  }
  CefString GetFile() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return file_;
  }
  size_t GetBytesCount() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size();
  }
  // Copies at most size bytes from the start and returns how many were copied. With 5 bytes held,
  // a size of 3 copies 3 and a size of 8 copies 5. A null buffer gives 0 whatever size says.
  size_t GetBytes(size_t size, void* bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!bytes)
      return 0;
    size_t n = std::min(size, bytes_.size());
    if (n)
      memcpy(bytes, bytes_.data(), n);
    return n;
  }

  void SetReadOnly(bool read_only) {
    std::lock_guard<std::mutex> lock(mutex_);
    read_only_ = read_only;
  }
  // The new element has the same contents, but read_only_ keeps its default of false, so a copy is
  // always writable.
  CefRefPtr<PostDataElementImpl> Copy() {
    std::lock_guard<std::mutex> lock(mutex_);
    CefRefPtr<PostDataElementImpl> copy = new PostDataElementImpl();
    copy->type_ = type_;
    copy->bytes_ = bytes_;
    copy->file_ = file_;
    return copy;
  }

 private:
  std::mutex mutex_;
  bool read_only_ = false;
  cef_postdataelement_type_t type_ = PDE_TYPE_EMPTY;
  std::vector<char> bytes_;
  CefString file_;

  IMPLEMENT_REFCOUNTING(PostDataElementImpl);
};

// An ordered list of shared element references, with two flags: the read-only switch and the
// excluded marker that the engine sets.
class PostDataImpl : public CefPostData {
 public:
  bool IsReadOnly() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return read_only_;
  }
  bool HasExcludedElements() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return has_excluded_;
  }
  size_t GetElementCount() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return elements_.size();
  }
  // Copies the vector of references, not the elements. A change made to a returned element shows
  // in this post data too.
  void GetElements(ElementVector& elements) override {
    std::lock_guard<std::mutex> lock(mutex_);
    elements = elements_;
  }
  // Elements are found by pointer identity, and only the first match is removed. The result is
  // false when the list is read-only, the element is null or it is absent.
  bool RemoveElement(CefRefPtr<CefPostDataElement> element) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_only_ || !element)
      return false;
    auto it = std::find(elements_.begin(), elements_.end(), element);
    if (it == elements_.end())
      return false;
    elements_.erase(it);
    return true;
  }
  // There is no duplicate check, so the same element can be added twice.
  bool AddElement(CefRefPtr<CefPostDataElement> element) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_only_ || !element)
      return false;
    elements_.push_back(element);
    return true;
  }
  void RemoveElements() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_only_)
      elements_.clear();
  }

  // The switch is passed on to each element made by this engine. Elements from other
  // implementations cannot be switched and stay as they are. Each element's lock is taken while
  // this object's lock is held.
  void SetReadOnly(bool read_only) {
    std::lock_guard<std::mutex> lock(mutex_);
    read_only_ = read_only;
    for (auto& element : elements_) {
      auto* impl = dynamic_cast<PostDataElementImpl*>(element.get());
      if (impl)
        impl->SetReadOnly(read_only);
    }
  }
  void SetHasExcluded(bool excluded) {
    std::lock_guard<std::mutex> lock(mutex_);
    has_excluded_ = excluded;
  }
  // Elements made by this engine are copied one by one; any others are shared by reference.
  // has_excluded_ carries over, but read_only_ does not, so the copy is writable.
  CefRefPtr<PostDataImpl> Copy() {
    std::lock_guard<std::mutex> lock(mutex_);
    CefRefPtr<PostDataImpl> copy = new PostDataImpl();
    copy->has_excluded_ = has_excluded_;
    for (auto& element : elements_) {
      auto* impl = dynamic_cast<PostDataElementImpl*>(element.get());
      if (impl)
        copy->elements_.push_back(impl->Copy());
      else
        copy->elements_.push_back(element);
    }
    return copy;
  }

 private:
  std::mutex mutex_;
  bool read_only_ = false;
  bool has_excluded_ = false;
  ElementVector elements_;

  IMPLEMENT_REFCOUNTING(PostDataImpl);
};

// A request whose Referer is kept in referrer_, apart from headers_. Every public setter does
// nothing while the request is read-only. The engine-only setters below work either way.
class RequestImpl : public CefRequest {
 public:
  bool IsReadOnly() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return read_only_;
  }
  CefString GetURL() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return url_;
  }
  void SetURL(const CefString& url) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_only_)
      url_ = url;
  }
  CefString GetMethod() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return method_;
  }
  void SetMethod(const CefString& method) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_only_)
      method_ = method;
  }
  void SetReferrer(const CefString& referrer_url,
                   ReferrerPolicy policy) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_only_)
      return;
    referrer_ = referrer_url;
    referrer_policy_ = policy;
  }
  CefString GetReferrerURL() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return referrer_;
  }
  ReferrerPolicy GetReferrerPolicy() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return referrer_policy_;
  }
  CefRefPtr<CefPostData> GetPostData() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return post_data_;
  }
  void SetPostData(CefRefPtr<CefPostData> postData) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_only_)
      SetPostDataLocked(postData);
  }
  void GetHeaderMap(HeaderMap& headerMap) override {
    std::lock_guard<std::mutex> lock(mutex_);
    headerMap = headers_;
  }
  void SetHeaderMap(const HeaderMap& headerMap) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_only_)
      SetHeaderMapLocked(headerMap);
  }
  // Referer is answered from referrer_. Any other name gets the first header, in map order, whose
  // name matches without regard to case. An empty string means no match.
  CefString GetHeaderByName(const CefString& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (SameHeaderName(name, kReferer))
      return referrer_;
    for (const auto& entry : headers_) {
      if (SameHeaderName(entry.first, name))
        return entry.second;
    }
    return CefString();
  }
  // Without overwrite, an existing header of that name stays and nothing is added. With overwrite,
  // every header of that name goes and one is added under the name as given. For example, with two
  // X-Multi headers, overwrite removes both and adds one "x-multi". Referer is set without
  // overwrite only when it is empty.
  void SetHeaderByName(const CefString& name,
                       const CefString& value,
                       bool overwrite) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_only_ || name.empty())
      return;
    if (SameHeaderName(name, kReferer)) {
      if (overwrite || referrer_.empty())
        referrer_ = value;
      return;
    }
    bool found = false;
    // erase returns the next iterator, so the loop advances by hand only when nothing was erased.
    for (auto it = headers_.begin(); it != headers_.end();) {
      if (SameHeaderName(it->first, name)) {
        found = true;
        if (overwrite) {
          it = headers_.erase(it);
          continue;
        }
      }
      ++it;
    }
    if (!found || overwrite)
      headers_.emplace(name, value);
  }
  // The method is stored before the body, so SetPostDataLocked sees the new method. Set("u",
  // "GET", data, map) with non-null data ends with method POST. A Referer in the map updates
  // referrer_ but leaves the policy unchanged.
  void Set(const CefString& url,
           const CefString& method,
           CefRefPtr<CefPostData> postData,
           const HeaderMap& headerMap) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (read_only_)
      return;
    url_ = url;
    method_ = method;
    SetPostDataLocked(postData);
    SetHeaderMapLocked(headerMap);
  }
  int GetFlags() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return flags_;
  }
  void SetFlags(int flags) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_only_)
      flags_ = flags;
  }
  CefString GetFirstPartyForCookies() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_party_;
  }
  void SetFirstPartyForCookies(const CefString& url) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_only_)
      first_party_ = url;
  }
  ResourceType GetResourceType() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return resource_type_;
  }
  TransitionType GetTransitionType() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return transition_type_;
  }
  uint64_t GetIdentifier() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return identifier_;
  }

  // Engine side.
  void SetReadOnly(bool read_only) {
    std::lock_guard<std::mutex> lock(mutex_);
    read_only_ = read_only;
    // Freezing the request freezes a body made by this engine as well, so a reference the program
    // kept cannot change the body either.
    auto* data = dynamic_cast<PostDataImpl*>(post_data_.get());
    if (data)
      data->SetReadOnly(read_only);
  }
  void SetResourceType(cef_resource_type_t type) {
    std::lock_guard<std::mutex> lock(mutex_);
    resource_type_ = type;
  }
  void SetTransitionType(cef_transition_type_t type) {
    std::lock_guard<std::mutex> lock(mutex_);
    transition_type_ = type;
  }
  void SetIdentifier(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    identifier_ = id;
  }
  // Copies every field, including the engine-set identifier and the resource and transition types.
  // A body made by this engine is copied deeply; another body is shared. read_only_ is not copied,
  // so the copy is writable.
  CefRefPtr<RequestImpl> Copy() {
    std::lock_guard<std::mutex> lock(mutex_);
    CefRefPtr<RequestImpl> copy = new RequestImpl();
    copy->url_ = url_;
    copy->method_ = method_;
    copy->referrer_ = referrer_;
    copy->referrer_policy_ = referrer_policy_;
    auto* data = dynamic_cast<PostDataImpl*>(post_data_.get());
    if (data)
      copy->post_data_ = data->Copy();
    else
      copy->post_data_ = post_data_;
    copy->headers_ = headers_;
    copy->flags_ = flags_;
    copy->first_party_ = first_party_;
    copy->resource_type_ = resource_type_;
    copy->transition_type_ = transition_type_;
    copy->identifier_ = identifier_;
    return copy;
  }

 private:
  // The comparison is exact, so only "GET" becomes "POST". Setting a null body leaves the method
  // as it is, so it does not go back to GET.
  void SetPostDataLocked(CefRefPtr<CefPostData> data) {
    post_data_ = data;
    // A body turns the default method into POST, as forms do.
    if (data && method_ == CefString("GET"))
      method_ = "POST";
  }
  // The map replaces every header. A Referer entry goes to referrer_ instead. A map without
  // Referer leaves referrer_ unchanged.
  void SetHeaderMapLocked(const HeaderMap& map) {
    headers_.clear();
    for (const auto& entry : map) {
      if (SameHeaderName(entry.first, kReferer))
        referrer_ = entry.second;
      else
        headers_.insert(entry);
    }
  }

  std::mutex mutex_;
  bool read_only_ = false;
  CefString url_;
  CefString method_ = "GET";
  CefString referrer_;
  ReferrerPolicy referrer_policy_ = REFERRER_POLICY_DEFAULT;
  CefRefPtr<CefPostData> post_data_;
  HeaderMap headers_;
  int flags_ = UR_FLAG_NONE;
  CefString first_party_;
  ResourceType resource_type_ = RT_SUB_RESOURCE;
  TransitionType transition_type_ = TT_EXPLICIT;
  uint64_t identifier_ = 0;

  IMPLEMENT_REFCOUNTING(RequestImpl);
};

// A response keeps its headers exactly as given, duplicates included, with no Referer handling.
// Like a request, it ignores every public setter while it is read-only.
class ResponseImpl : public CefResponse {
 public:
  bool IsReadOnly() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return read_only_;
  }
  cef_errorcode_t GetError() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }
  void SetError(cef_errorcode_t error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_only_)
      error_ = error;
  }
  int GetStatus() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
  }
  void SetStatus(int status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_only_)
      status_ = status;
  }
  CefString GetStatusText() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_text_;
  }
  void SetStatusText(const CefString& statusText) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_only_)
      status_text_ = statusText;
  }
  CefString GetMimeType() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return mime_type_;
  }
  void SetMimeType(const CefString& mimeType) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_only_)
      mime_type_ = mimeType;
  }
  // Returns the first match in map order. With two Set-Cookie entries, that is the one inserted
  // first.
  CefString GetHeader(const CefString& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : headers_) {
      if (SameHeaderName(entry.first, name))
        return entry.second;
    }
    return CefString();
  }
  void GetHeaderMap(HeaderMap& headerMap) override {
    std::lock_guard<std::mutex> lock(mutex_);
    headerMap = headers_;
  }
  void SetHeaderMap(const HeaderMap& headerMap) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!read_only_)
      headers_ = headerMap;
  }

  void SetReadOnly(bool read_only) {
    std::lock_guard<std::mutex> lock(mutex_);
    read_only_ = read_only;
  }

 private:
  std::mutex mutex_;
  bool read_only_ = false;
  cef_errorcode_t error_ = ERR_NONE;
  int status_ = 0;
  CefString status_text_;
  CefString mime_type_;
  HeaderMap headers_;

  IMPLEMENT_REFCOUNTING(ResponseImpl);
};

}  // namespace

// Each engine helper uses dynamic_cast, so null and objects from other implementations give a null
// pointer and are left alone.
void SetRequestReadOnly(CefRefPtr<CefRequest> request, bool read_only) {
  auto* impl = dynamic_cast<RequestImpl*>(request.get());
  if (impl)
    impl->SetReadOnly(read_only);
}

void SetRequestResourceType(CefRefPtr<CefRequest> request,
                            cef_resource_type_t type) {
  auto* impl = dynamic_cast<RequestImpl*>(request.get());
  if (impl)
    impl->SetResourceType(type);
}

void SetRequestTransitionType(CefRefPtr<CefRequest> request,
                              cef_transition_type_t type) {
  auto* impl = dynamic_cast<RequestImpl*>(request.get());
  if (impl)
    impl->SetTransitionType(type);
}

void SetRequestIdentifier(CefRefPtr<CefRequest> request, uint64_t id) {
  auto* impl = dynamic_cast<RequestImpl*>(request.get());
  if (impl)
    impl->SetIdentifier(id);
}

// fetch_add returns the value before the increment: the first call gives 1, the next 2. The atomic
// counter keeps identifiers distinct across threads, and 0 stays the default of a request that
// never got one.
uint64_t NextRequestIdentifier() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

// A request made by this engine gets a full Copy. Null gives null. Any other request is rebuilt
// through the public interface. That copy does not carry the resource type, transition type or
// identifier, and it shares the body by reference.
CefRefPtr<CefRequest> CopyRequest(CefRefPtr<CefRequest> request) {
  auto* impl = dynamic_cast<RequestImpl*>(request.get());
  if (impl)
    return impl->Copy();
  if (!request)
    return nullptr;
  CefRefPtr<CefRequest> copy = CefRequest::Create();
  CefRequest::HeaderMap headers;
  request->GetHeaderMap(headers);
  copy->Set(request->GetURL(), request->GetMethod(), request->GetPostData(),
            headers);
  // Set already took a Referer from the header map; SetReferrer after it also brings over the
  // policy.
  copy->SetReferrer(request->GetReferrerURL(), request->GetReferrerPolicy());
  copy->SetFlags(request->GetFlags());
  copy->SetFirstPartyForCookies(request->GetFirstPartyForCookies());
  return copy;
}

void SetResponseReadOnly(CefRefPtr<CefResponse> response, bool read_only) {
  auto* impl = dynamic_cast<ResponseImpl*>(response.get());
  if (impl)
    impl->SetReadOnly(read_only);
}

void SetPostDataHasExcluded(CefRefPtr<CefPostData> data, bool excluded) {
  auto* impl = dynamic_cast<PostDataImpl*>(data.get());
  if (impl)
    impl->SetHasExcluded(excluded);
}

}  // namespace cef_internal

// static
CefRefPtr<CefRequest> CefRequest::Create() {
  // New requests start writable, with method GET, no body, identifier 0 and the default types.
  return new cef_internal::RequestImpl();
}

// static
CefRefPtr<CefPostData> CefPostData::Create() {
  return new cef_internal::PostDataImpl();
}

// static
CefRefPtr<CefPostDataElement> CefPostDataElement::Create() {
  return new cef_internal::PostDataElementImpl();
}

// static
CefRefPtr<CefResponse> CefResponse::Create() {
  return new cef_internal::ResponseImpl();
}
