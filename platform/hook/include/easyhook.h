// The API-hooking library: routes calls of a hookable entry point of the
// platform layer (see hook/hook_point.h) through a detour, for the threads
// an access list selects.
//
// A hook intercepts no thread until an access list is set on it, so a caller
// can install it and then choose its threads without a window in which the
// wrong threads are intercepted. LhSetExclusiveACL with an empty list makes it
// intercept every thread.
//
// Every function is thread-safe. A removed hook stops intercepting new calls
// at once; calls already inside its detour run on, and
// LhWaitForPendingRemovals waits for them.
#pragma once

#include "win32/base_types.h"

#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#define STATUS_INVALID_HANDLE ((NTSTATUS)0xC0000008L)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)
#define STATUS_NO_MEMORY ((NTSTATUS)0xC0000017L)
#define STATUS_NOT_SUPPORTED ((NTSTATUS)0xC00000BBL)
#define STATUS_INVALID_PARAMETER_1 ((NTSTATUS)0xC00000EFL)
#define STATUS_INVALID_PARAMETER_2 ((NTSTATUS)0xC00000F0L)
#define STATUS_INVALID_PARAMETER_3 ((NTSTATUS)0xC00000F1L)
#define STATUS_INVALID_PARAMETER_4 ((NTSTATUS)0xC00000F2L)
#define STATUS_ALREADY_REGISTERED ((NTSTATUS)0xC0000718L)

#ifndef NT_SUCCESS
#define NT_SUCCESS(status) (((NTSTATUS)(status)) >= 0)
#endif

// Most thread ids an access list can hold.
#define MAX_ACE_COUNT 128

// Identifies an installed hook. The caller owns the structure; the library
// fills `Link` on a successful install and never frees what it points to, so
// a handle stays safe to pass after its hook has been removed.
typedef struct _HOOK_TRACE_INFO {
  void* Link;
} HOOK_TRACE_INFO, *TRACED_HOOK_HANDLE;

// Installs `hook_proc` as the detour of `entry_point`, which must be the
// address of a hookable function of the process (for example the address that
// GetProcAddress gives for "CreateProcessA" in "kernel32.dll"). `hook_proc`
// must have the entry point's signature. `callback` is kept for the detour
// (LhBarrierGetCallback). Fails with a negative status for null arguments
// (STATUS_INVALID_PARAMETER_n), an entry point that is not hookable
// (STATUS_NOT_SUPPORTED) or one that already has a hook
// (STATUS_ALREADY_REGISTERED); `out_handle->Link` is then null.
NTSTATUS LhInstallHook(void* entry_point,
                       void* hook_proc,
                       void* callback,
                       TRACED_HOOK_HANDLE out_handle);

// Access lists, by the thread ids GetCurrentThreadId returns. Inclusive: the
// hook intercepts only the named threads. Exclusive: it intercepts every
// thread except the named ones. Each call replaces the previous list.
NTSTATUS LhSetInclusiveACL(ULONG* thread_ids,
                           ULONG count,
                           TRACED_HOOK_HANDLE handle);
NTSTATUS LhSetExclusiveACL(ULONG* thread_ids,
                           ULONG count,
                           TRACED_HOOK_HANDLE handle);

// Sets `*result` to whether the hook intercepts calls made on `thread_id`.
NTSTATUS LhIsThreadIntercepted(TRACED_HOOK_HANDLE handle,
                               ULONG thread_id,
                               BOOL* result);

// Removes one hook; removing a hook that is already gone succeeds.
NTSTATUS LhUninstallHook(TRACED_HOOK_HANDLE handle);
// Removes every hook of the process.
NTSTATUS LhUninstallAllHooks();
// Returns once no thread other than the caller runs inside the detour of a
// removed hook.
NTSTATUS LhWaitForPendingRemovals();

// Inside a detour: the `callback` its hook was installed with. Fails with
// STATUS_NOT_SUPPORTED when the calling thread is inside no detour.
NTSTATUS LhBarrierGetCallback(void** callback);
