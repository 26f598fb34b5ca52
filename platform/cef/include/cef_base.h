// Reference counting of engine objects.
//
// Every engine interface derives from CefBaseRefCounted. Objects are shared
// through CefRefPtr and die when their last reference is released, on the
// thread that releases it. Classes of the program implement the counting with
// IMPLEMENT_REFCOUNTING:
//
//   class MyHandler : public CefLoadHandler {
//     ...
//     IMPLEMENT_REFCOUNTING(MyHandler);
//   };
//
// Counts are atomic, so references may be taken and dropped on any thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_BASE_H_
#define QUILLON_CEF_INCLUDE_CEF_BASE_H_

#include <atomic>

#include "base/cef_lock.h"
#include "base/cef_macros.h"
#include "internal/cef_ptr.h"
#include "internal/cef_string.h"
#include "internal/cef_types.h"

class CefBaseRefCounted {
 public:
  // Adds a reference.
  virtual void AddRef() const = 0;
  // Drops a reference; true when that was the last one and the object has
  // been deleted (the caller must not touch it afterwards).
  virtual bool Release() const = 0;
  // True when exactly one reference is held.
  virtual bool HasOneRef() const = 0;
  // True when one or more references are held.
  virtual bool HasAtLeastOneRef() const = 0;

 protected:
  virtual ~CefBaseRefCounted() {}
};

// The atomic counter behind IMPLEMENT_REFCOUNTING. Release() returns true when
// the count reached zero; deleting the object is up to the caller.
class CefRefCount {
 public:
  CefRefCount() : count_(0) {}

  void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }

  bool Release() const {
    // acq_rel: the thread that deletes must see every write made by threads
    // that released before it.
    return count_.fetch_sub(1, std::memory_order_acq_rel) == 1;
  }

  bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }

  bool HasAtLeastOneRef() const {
    return count_.load(std::memory_order_acquire) >= 1;
  }

 private:
  mutable std::atomic<int> count_;

  DISALLOW_COPY_AND_ASSIGN(CefRefCount);
};

// Implements the CefBaseRefCounted methods inside the body of ClassName; the
// object deletes itself at its last Release(). Ends in the private section.
#define IMPLEMENT_REFCOUNTING(ClassName)          \
 public:                                          \
  void AddRef() const override {                  \
    cef_ref_count_.AddRef();                      \
  }                                               \
  bool Release() const override {                 \
    if (cef_ref_count_.Release()) {               \
      delete static_cast<const ClassName*>(this); \
      return true;                                \
    }                                             \
    return false;                                 \
  }                                               \
  bool HasOneRef() const override {               \
    return cef_ref_count_.HasOneRef();            \
  }                                               \
  bool HasAtLeastOneRef() const override {        \
    return cef_ref_count_.HasAtLeastOneRef();     \
  }                                               \
                                                  \
 private:                                         \
  CefRefCount cef_ref_count_

// A non-virtual reference-counted base for internal classes that are not
// engine interfaces:
//   class Foo : public CefRefCountedThreadSafe<Foo> { ... };
// T's destructor must be reachable from here (public, or this a friend).
template <class T>
class CefRefCountedThreadSafe {
 public:
  void AddRef() const { ref_count_.AddRef(); }
  void Release() const {
    if (ref_count_.Release())
      delete static_cast<const T*>(this);
  }
  bool HasOneRef() const { return ref_count_.HasOneRef(); }
  bool HasAtLeastOneRef() const { return ref_count_.HasAtLeastOneRef(); }

 protected:
  CefRefCountedThreadSafe() = default;
  ~CefRefCountedThreadSafe() = default;

 private:
  CefRefCount ref_count_;

  DISALLOW_COPY_AND_ASSIGN(CefRefCountedThreadSafe);
};

#endif  // QUILLON_CEF_INCLUDE_CEF_BASE_H_
