// Mutual exclusion helpers for code written against the engine API.
//
// base::Lock is re-entrant: the thread that holds it may take it again (each
// Acquire needs its Release). Code written for this API relies on that when a
// locked operation calls another locked operation of the same object.

#ifndef QUILLON_CEF_INCLUDE_BASE_CEF_LOCK_H_
#define QUILLON_CEF_INCLUDE_BASE_CEF_LOCK_H_

#include <mutex>

#include "base/cef_macros.h"

namespace base {

class Lock {
 public:
  Lock() = default;

  void Acquire() { mutex_.lock(); }
  void Release() { mutex_.unlock(); }
  // Takes the lock only if that needs no waiting; true when taken.
  bool Try() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;

  DISALLOW_COPY_AND_ASSIGN(Lock);
};

// Holds |lock| for the lifetime of the scope.
class AutoLock {
 public:
  explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~AutoLock() { lock_.Release(); }

 private:
  Lock& lock_;

  DISALLOW_COPY_AND_ASSIGN(AutoLock);
};

// Gives up a held |lock| for the lifetime of the scope. With a re-entrant lock
// this undoes one Acquire only, so the caller must hold it exactly once for
// other threads to get in.
class AutoUnlock {
 public:
  explicit AutoUnlock(Lock& lock) : lock_(lock) { lock_.Release(); }
  ~AutoUnlock() { lock_.Acquire(); }

 private:
  Lock& lock_;

  DISALLOW_COPY_AND_ASSIGN(AutoUnlock);
};

}  // namespace base

// Gives a class a re-entrant lock of its own:
//   class Foo : public CefBaseRefCounted {
//     void Bar() { base::AutoLock lock_scope(lock_); ... }  or
//     void Baz() { AutoLock lock_scope(this); ... }
//     IMPLEMENT_LOCKING(Foo);
//   };
// Ends in the private section.
#define IMPLEMENT_LOCKING(ClassName)                                          \
 public:                                                                      \
  class AutoLock {                                                            \
   public:                                                                    \
    explicit AutoLock(const ClassName* base) : base_(base) { base_->Lock(); } \
    ~AutoLock() { base_->Unlock(); }                                          \
                                                                              \
   private:                                                                   \
    const ClassName* base_;                                                   \
    AutoLock(const AutoLock&) = delete;                                       \
    void operator=(const AutoLock&) = delete;                                 \
  };                                                                          \
  void Lock() const {                                                         \
    lock_.Acquire();                                                          \
  }                                                                           \
  void Unlock() const {                                                       \
    lock_.Release();                                                          \
  }                                                                           \
                                                                              \
 private:                                                                     \
  mutable base::Lock lock_

#endif  // QUILLON_CEF_INCLUDE_BASE_CEF_LOCK_H_
