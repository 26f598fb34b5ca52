// CefRefPtr: the smart pointer that holds one reference to an engine object.

#ifndef QUILLON_CEF_INCLUDE_INTERNAL_CEF_PTR_H_
#define QUILLON_CEF_INCLUDE_INTERNAL_CEF_PTR_H_

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

// Holds one reference to a T, which is anything with AddRef() and Release()
// (normally a CefBaseRefCounted). Taking a raw pointer adds a reference;
// destruction or reassignment gives it back.
//
// The pointer converts implicitly to T*, so it tests as a bool, compares with
// nullptr, raw pointers and other CefRefPtrs by address, orders std::set and
// std::map keys by address, and passes where a T* is expected. A CefRefPtr of a
// derived class converts to one of its base.
//
// A CefRefPtr object itself is not thread-safe (like any value); copies of it
// may be used and dropped on different threads because the counts are.
template <class T>
class CefRefPtr {
 public:
  typedef T element_type;

  CefRefPtr() : ptr_(nullptr) {}

  CefRefPtr(T* p) : ptr_(p) {  // NOLINT(runtime/explicit): implicit by design.
    if (ptr_)
      ptr_->AddRef();
  }

  CefRefPtr(const CefRefPtr<T>& r) : CefRefPtr(r.ptr_) {}

  template <typename U,
            typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
  CefRefPtr(const CefRefPtr<U>& r)  // NOLINT(runtime/explicit)
      : CefRefPtr(r.get()) {}

  CefRefPtr(CefRefPtr<T>&& r) noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }

  template <typename U,
            typename = std::enable_if_t<std::is_convertible<U*, T*>::value>>
  CefRefPtr(CefRefPtr<U>&& r) noexcept  // NOLINT(runtime/explicit)
      : ptr_(r.ptr_) {
    r.ptr_ = nullptr;
  }

  ~CefRefPtr() {
    if (ptr_)
      ptr_->Release();
  }

  T* get() const { return ptr_; }
  operator T*() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }

  CefRefPtr<T>& operator=(T* p) {
    // AddRef first so that assigning an object to itself cannot free it.
    if (p)
      p->AddRef();
    T* old = ptr_;
    ptr_ = p;
    if (old)
      old->Release();
    return *this;
  }

  CefRefPtr<T>& operator=(const CefRefPtr<T>& r) { return *this = r.ptr_; }

  template <typename U>
  CefRefPtr<T>& operator=(const CefRefPtr<U>& r) {
    return *this = r.get();
  }

  CefRefPtr<T>& operator=(CefRefPtr<T>&& r) noexcept {
    CefRefPtr<T>(std::move(r)).swap(*this);
    return *this;
  }

  template <typename U>
  CefRefPtr<T>& operator=(CefRefPtr<U>&& r) noexcept {
    CefRefPtr<T>(std::move(r)).swap(*this);
    return *this;
  }

  void swap(CefRefPtr<T>& r) noexcept { std::swap(ptr_, r.ptr_); }

 private:
  template <typename U>
  friend class CefRefPtr;

  T* ptr_;
};

template <class T>
void swap(CefRefPtr<T>& a, CefRefPtr<T>& b) noexcept {
  a.swap(b);
}

namespace std {
template <class T>
struct hash<CefRefPtr<T>> {
  size_t operator()(const CefRefPtr<T>& p) const {
    return std::hash<T*>()(p.get());
  }
};
}  // namespace std

#endif  // QUILLON_CEF_INCLUDE_INTERNAL_CEF_PTR_H_
