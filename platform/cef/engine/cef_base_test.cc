/*
 * Tests for the reference-counting and locking base: IMPLEMENT_REFCOUNTING objects held raw or
 * through CefRefPtr, CefRefCountedThreadSafe, and IMPLEMENT_LOCKING. Tracked adds one to a shared
 * atomic in its destructor, so each test can check when an object dies by reading that counter.
 * Tests that share an object across threads use std::thread and join before checking.
 */
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

#include "cef_base.h"
#include "gtest/gtest.h"

namespace {

// Both interfaces inherit the counted base virtually, so Tracked has a single count whichever
// interface a pointer goes through.
class Interface : public virtual CefBaseRefCounted {
 public:
  virtual int Id() = 0;
};

class OtherInterface : public virtual CefBaseRefCounted {
 public:
  virtual int Other() = 0;
};

// Counts its own destructions so tests can see exactly when it dies.
class Tracked : public Interface, public OtherInterface {
 public:
  // |deaths| must outlive the object, since the destructor writes to it.
  Tracked(std::atomic<int>* deaths, int id) : deaths_(deaths), id_(id) {}
  int Id() override { return id_; }
  int Other() override { return -id_; }

 private:
  // Private, so only the last Release can delete the object.
  ~Tracked() override { deaths_->fetch_add(1); }

  std::atomic<int>* deaths_;
  int id_;

  IMPLEMENT_REFCOUNTING(Tracked);
};

TEST(RefCountingTest, ObjectDiesAtTheLastReleaseOnly) {
  std::atomic<int> deaths{0};
  Tracked* raw = new Tracked(&deaths, 1);
  raw->AddRef();
  EXPECT_TRUE(raw->HasOneRef());
  raw->AddRef();
  EXPECT_FALSE(raw->HasOneRef());
  EXPECT_TRUE(raw->HasAtLeastOneRef());
  // Release returns true only when it drops the last reference and deletes; here two are held, so
  // it returns false and the object lives.
  EXPECT_FALSE(raw->Release());
  EXPECT_EQ(0, deaths.load());
  EXPECT_TRUE(raw->HasOneRef());
  EXPECT_TRUE(raw->Release());
  EXPECT_EQ(1, deaths.load());
}

TEST(RefCountingTest, RefPtrCopiesMovesAndAssignments) {
  std::atomic<int> deaths{0};
  {
    CefRefPtr<Tracked> a = new Tracked(&deaths, 1);
    EXPECT_TRUE(a->HasOneRef());
    CefRefPtr<Tracked> b = a;
    EXPECT_FALSE(a->HasOneRef());
    CefRefPtr<Tracked> c = std::move(b);
    EXPECT_EQ(nullptr, b.get());
    EXPECT_EQ(a, c);
    EXPECT_FALSE(a->HasOneRef());
    c = nullptr;
    EXPECT_TRUE(a->HasOneRef());
    // Self-assignment must not drop the only reference.
    a = a.get();
    // |alias| names |a| itself, so the next line assigns a pointer to itself through a reference.
    CefRefPtr<Tracked>& alias = a;
    a = alias;
    EXPECT_TRUE(a->HasOneRef());
    EXPECT_EQ(1, (*a).Id());
    EXPECT_EQ(0, deaths.load());

    // Reassignment releases the old object at once.
    a = new Tracked(&deaths, 2);
    // The first object died on reassignment, before the scope ended; the second dies at the
    // closing brace, making two.
    EXPECT_EQ(1, deaths.load());
    EXPECT_EQ(2, a->Id());
  }
  EXPECT_EQ(2, deaths.load());
}

TEST(RefCountingTest, RefPtrConvertsToBasesAndCompares) {
  std::atomic<int> deaths{0};
  CefRefPtr<Tracked> object = new Tracked(&deaths, 7);
  // Both interfaces share one count through the virtual base.
  CefRefPtr<Interface> as_interface = object;
  CefRefPtr<OtherInterface> as_other = object;
  CefRefPtr<CefBaseRefCounted> as_base = object;
  EXPECT_EQ(7, as_interface->Id());
  EXPECT_EQ(-7, as_other->Other());
  EXPECT_FALSE(object->HasOneRef());

  CefRefPtr<Interface> moved = std::move(as_interface);
  // A move leaves the source empty, and the count is unchanged.
  EXPECT_EQ(nullptr, as_interface);
  EXPECT_TRUE(moved == object.get());
  EXPECT_FALSE(moved != object.get());

  CefRefPtr<Interface> empty;
  EXPECT_FALSE(empty);
  EXPECT_TRUE(empty == nullptr);
  EXPECT_TRUE(moved);
  EXPECT_TRUE(moved != nullptr);

  moved = nullptr;
  as_other = nullptr;
  as_base = nullptr;
  EXPECT_TRUE(object->HasOneRef());
  object = nullptr;
  EXPECT_EQ(1, deaths.load());
}

TEST(RefCountingTest, RefPtrKeysOrderByAddress) {
  std::atomic<int> deaths{0};
  std::vector<CefRefPtr<Tracked>> objects;
  for (int i = 0; i < 8; ++i)
    objects.push_back(new Tracked(&deaths, i));

  // The set orders by raw address; inserting objects[3] again finds it present, so the size stays
  // 8.
  std::set<CefRefPtr<Tracked>> set(objects.begin(), objects.end());
  set.insert(objects[3]);  // already present
  ASSERT_EQ(8u, set.size());
  Tracked* previous = nullptr;
  for (const auto& entry : set) {
    // Starting from null, each address must be strictly greater than the one before.
    EXPECT_LT(previous, entry.get());
    previous = entry.get();
  }

  std::map<CefRefPtr<Interface>, int> map;
  for (const auto& object : objects)
    map[object] = object->Id();
  EXPECT_EQ(5, map[objects[5]]);

  std::unordered_set<CefRefPtr<Tracked>> hashed(objects.begin(), objects.end());
  EXPECT_EQ(1u, hashed.count(objects[2]));

  // Each container holds its own references, so nothing dies until the last holder, |hashed|, is
  // cleared: 0 deaths, then 8.
  objects.clear();
  set.clear();
  map.clear();
  EXPECT_EQ(0, deaths.load());
  hashed.clear();
  EXPECT_EQ(8, deaths.load());
}

TEST(RefCountingTest, LastReleaseOnAnyThreadDeletesExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  for (int trial = 0; trial < 20; ++trial) {
    std::atomic<int> deaths{0};
    std::atomic<int> deleting_releases{0};
    // As the first test shows, a new object has no references until AddRef, so after the loop it
    // holds exactly kThreads.
    Tracked* raw = new Tracked(&deaths, trial);
    // Each thread owns one reference and drops it at the end, so whichever
    // thread finishes last must be the one that deletes.
    for (int i = 0; i < kThreads; ++i)
      raw->AddRef();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        // Spins until every thread is started, so the rounds overlap.
        while (!go.load()) {
        }
        for (int round = 0; round < kRounds; ++round) {
          // Each round adds and drops two references at once with the other threads, stressing the
          // shared count.
          CefRefPtr<Interface> extra = raw;
          CefRefPtr<Interface> copy = extra;
          // Every thread still holds its own reference here.
          ASSERT_EQ(0, deaths.load());
        }
        // Exactly one thread may see true; the checks after the joins expect one death and one
        // deleting release.
        if (raw->Release())
          deleting_releases.fetch_add(1);
      });
    }
    go.store(true);
    for (auto& thread : threads)
      thread.join();
    EXPECT_EQ(1, deaths.load());
    EXPECT_EQ(1, deleting_releases.load());
  }
}

class Counter : public CefRefCountedThreadSafe<Counter> {
 public:
  explicit Counter(bool* dead) : dead_(dead) {}

 private:
  // Lets the template's Release reach the private destructor.
  friend class CefRefCountedThreadSafe<Counter>;
  ~Counter() { *dead_ = true; }
  bool* dead_;
};

TEST(RefCountingTest, RefCountedThreadSafeWorksWithRefPtr) {
  bool dead = false;
  CefRefPtr<Counter> a = new Counter(&dead);
  CefRefPtr<Counter> b = a;
  EXPECT_FALSE(a->HasOneRef());
  a = nullptr;
  EXPECT_FALSE(dead);
  EXPECT_TRUE(b->HasOneRef());
  b = nullptr;
  EXPECT_TRUE(dead);
}

class Locked : public CefBaseRefCounted {
 public:
  // Takes the lock inside a locked call; the lock must allow that.
  int Outer() {
    // Takes the object's lock, then Inner takes the same lock again on the same thread: 41 + 1 =
    // 42.
    AutoLock lock_scope(this);
    return Inner() + 1;
  }
  int Inner() {
    base::AutoLock lock_scope(lock_);
    return 41;
  }
  // Tries the lock from another thread and releases it at once if taken, so the lock's state is
  // left as it was.
  bool TryFromOtherThread() {
    bool taken = false;
    std::thread([&] {
      taken = lock_.Try();
      if (taken)
        lock_.Release();
    }).join();
    return taken;
  }

  IMPLEMENT_REFCOUNTING(Locked);
  IMPLEMENT_LOCKING(Locked);
};

TEST(LockTest, LockIsReentrantAndExcludesOtherThreads) {
  CefRefPtr<Locked> locked = new Locked();
  EXPECT_EQ(42, locked->Outer());
  EXPECT_TRUE(locked->TryFromOtherThread());
  locked->Lock();
  // Locked twice, so it needs two Unlocks before another thread can take it.
  locked->Lock();
  EXPECT_FALSE(locked->TryFromOtherThread());
  locked->Unlock();
  EXPECT_FALSE(locked->TryFromOtherThread());
  locked->Unlock();
  EXPECT_TRUE(locked->TryFromOtherThread());
}

}  // namespace
