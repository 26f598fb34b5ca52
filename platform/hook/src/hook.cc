// The hook table behind easyhook.h and hook/hook_point.h.
//
// Records are never freed: a thread may have read a point's `active` record
// just before the hook was removed and still be about to look at it, and
// handles keep pointing at their record after removal. One small record per
// install is the whole cost.

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "easyhook.h"
#include "hook/hook_point.h"

// Bounds of the section that holds every hook point linked into the program
// (defined by the linker; null when no hookable function is linked in).
extern "C" {
extern hook::HookPoint __start_quillon_hook_points[] __attribute__((weak));
extern hook::HookPoint __stop_quillon_hook_points[] __attribute__((weak));
}

namespace hook {

struct HookRecord {
  HookPoint* point = nullptr;
  void* detour = nullptr;
  void* callback = nullptr;
  // Threads that have passed the `active` check and may be in the detour.
  std::atomic<int> in_flight{0};
  std::atomic<bool> removed{false};

  std::mutex acl_mutex;
  // A new hook has an empty inclusive list: it intercepts no thread yet.
  bool acl_exclusive = false;
  std::vector<ULONG> acl;

  bool AppliesTo(ULONG thread_id) {
    std::lock_guard<std::mutex> lock(acl_mutex);
    bool named = std::find(acl.begin(), acl.end(), thread_id) != acl.end();
    return acl_exclusive ? !named : named;
  }
};

namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable drained;
  std::vector<HookRecord*> records;  // every record ever made
  std::vector<HookRecord*> pending;  // removed, possibly still in use
};

// Never destroyed: detours may still run while the process exits.
Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// The hook points the calling thread is inside of, innermost last. Nesting
// deeper than this is not intercepted rather than overflowing.
constexpr int kMaxFrames = 32;
struct Frame {
  HookPoint* point;
  HookRecord* record;
};
thread_local Frame t_frames[kMaxFrames];
thread_local int t_depth = 0;

ULONG CurrentThreadId() {
  return static_cast<ULONG>(gettid());
}

void Release(HookRecord* record) {
  record->in_flight.fetch_sub(1, std::memory_order_seq_cst);
  if (record->removed.load(std::memory_order_seq_cst)) {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.drained.notify_all();
  }
}

int OwnFrames(const HookRecord* record) {
  int n = 0;
  for (int i = 0; i < t_depth; ++i)
    n += t_frames[i].record == record;
  return n;
}

HookPoint* FindPoint(void* entry_point) {
  if (!__start_quillon_hook_points)
    return nullptr;
  for (HookPoint* p = __start_quillon_hook_points;
       p < __stop_quillon_hook_points; ++p) {
    if (p->entry() == entry_point)
      return p;
  }
  return nullptr;
}

// Registry lock held.
HookRecord* FindRecord(const Registry& registry, TRACED_HOOK_HANDLE handle) {
  if (!handle || !handle->Link)
    return nullptr;
  for (HookRecord* record : registry.records) {
    if (record == handle->Link)
      return record;
  }
  return nullptr;
}

// Registry lock held.
void Remove(Registry& registry, HookRecord* record) {
  if (record->removed.load())
    return;
  // `removed` first: a thread that got past `active` but not yet into the
  // detour sees it and backs out (see DetourCall::Enter).
  record->removed.store(true, std::memory_order_seq_cst);
  HookRecord* expected = record;
  record->point->active.compare_exchange_strong(expected, nullptr);
  registry.pending.push_back(record);
}

NTSTATUS SetAcl(ULONG* thread_ids,
                ULONG count,
                TRACED_HOOK_HANDLE handle,
                bool exclusive) {
  if (count > MAX_ACE_COUNT || (count > 0 && !thread_ids))
    return STATUS_INVALID_PARAMETER;
  Registry& registry = GetRegistry();
  HookRecord* record;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    record = FindRecord(registry, handle);
  }
  if (!record)
    return STATUS_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(record->acl_mutex);
  record->acl.assign(thread_ids, thread_ids + count);
  record->acl_exclusive = exclusive;
  return STATUS_SUCCESS;
}

}  // namespace

void DetourCall::Enter(HookPoint* point) {
  // The barrier: a detour calling its own entry point reaches the original.
  for (int i = 0; i < t_depth; ++i) {
    if (t_frames[i].point == point)
      return;
  }
  HookRecord* record = point->active.load(std::memory_order_acquire);
  if (!record)
    return;
  // Announce the call before checking `removed`, so that a remover that set
  // `removed` before this check is sure to see the count (both seq_cst).
  record->in_flight.fetch_add(1, std::memory_order_seq_cst);
  if (record->removed.load(std::memory_order_seq_cst) ||
      t_depth == kMaxFrames || !record->AppliesTo(CurrentThreadId())) {
    Release(record);
    return;
  }
  t_frames[t_depth++] = {point, record};
  record_ = record;
  detour_ = record->detour;
}

void DetourCall::Leave() {
  --t_depth;
  Release(record_);
}

}  // namespace hook

using hook::HookPoint;
using hook::HookRecord;

NTSTATUS LhInstallHook(void* entry_point,
                       void* hook_proc,
                       void* callback,
                       TRACED_HOOK_HANDLE out_handle) {
  if (!out_handle)
    return STATUS_INVALID_PARAMETER_4;
  out_handle->Link = nullptr;
  if (!entry_point)
    return STATUS_INVALID_PARAMETER_1;
  if (!hook_proc)
    return STATUS_INVALID_PARAMETER_2;
  HookPoint* point = hook::FindPoint(entry_point);
  if (!point)
    return STATUS_NOT_SUPPORTED;

  hook::Registry& registry = hook::GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (point->active.load())
    return STATUS_ALREADY_REGISTERED;
  auto* record = new HookRecord;
  record->point = point;
  record->detour = hook_proc;
  record->callback = callback;
  registry.records.push_back(record);
  point->active.store(record, std::memory_order_release);
  out_handle->Link = record;
  return STATUS_SUCCESS;
}

NTSTATUS LhSetInclusiveACL(ULONG* thread_ids,
                           ULONG count,
                           TRACED_HOOK_HANDLE handle) {
  return hook::SetAcl(thread_ids, count, handle, /*exclusive=*/false);
}

NTSTATUS LhSetExclusiveACL(ULONG* thread_ids,
                           ULONG count,
                           TRACED_HOOK_HANDLE handle) {
  return hook::SetAcl(thread_ids, count, handle, /*exclusive=*/true);
}

NTSTATUS LhIsThreadIntercepted(TRACED_HOOK_HANDLE handle,
                               ULONG thread_id,
                               BOOL* result) {
  if (!result)
    return STATUS_INVALID_PARAMETER_3;
  hook::Registry& registry = hook::GetRegistry();
  HookRecord* record;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    record = hook::FindRecord(registry, handle);
  }
  if (!record)
    return STATUS_INVALID_HANDLE;
  *result = !record->removed.load() && record->AppliesTo(thread_id);
  return STATUS_SUCCESS;
}

NTSTATUS LhUninstallHook(TRACED_HOOK_HANDLE handle) {
  if (!handle)
    return STATUS_INVALID_PARAMETER_1;
  hook::Registry& registry = hook::GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  HookRecord* record = hook::FindRecord(registry, handle);
  if (!record)
    return STATUS_INVALID_HANDLE;
  hook::Remove(registry, record);
  return STATUS_SUCCESS;
}

NTSTATUS LhUninstallAllHooks() {
  hook::Registry& registry = hook::GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (HookRecord* record : registry.records)
    hook::Remove(registry, record);
  return STATUS_SUCCESS;
}

NTSTATUS LhWaitForPendingRemovals() {
  hook::Registry& registry = hook::GetRegistry();
  std::unique_lock<std::mutex> lock(registry.mutex);
  // The caller's own calls into a removed detour cannot end while it waits
  // here, so they are not waited for.
  registry.drained.wait(lock, [&registry] {
    for (HookRecord* record : registry.pending) {
      if (record->in_flight.load() > hook::OwnFrames(record))
        return false;
    }
    return true;
  });
  registry.pending.clear();
  return STATUS_SUCCESS;
}

NTSTATUS LhBarrierGetCallback(void** callback) {
  if (!callback)
    return STATUS_INVALID_PARAMETER_1;
  if (hook::t_depth == 0)
    return STATUS_NOT_SUPPORTED;
  *callback = hook::t_frames[hook::t_depth - 1].record->callback;
  return STATUS_SUCCESS;
}
