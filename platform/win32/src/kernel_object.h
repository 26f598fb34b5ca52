// Private to the platform layer: kernel objects behind HANDLEs.
#pragma once

#include <memory>

#include "windows.h"

namespace win32 {

// Something a handle can name. Thread-safe: any thread may use a handle.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Waits up to `milliseconds` (INFINITE for ever) for the object to be
  // signalled: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (last error set).
  virtual DWORD Wait(DWORD milliseconds) = 0;
};

// Makes a new handle that keeps `object` alive until CloseHandle.
HANDLE NewHandle(std::shared_ptr<KernelObject> object);

// The object behind `handle`, or null (ERROR_INVALID_HANDLE set) when the
// handle is not open.
std::shared_ptr<KernelObject> ObjectFromHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> ObjectFromHandleAs(HANDLE handle) {
  std::shared_ptr<T> object =
      std::dynamic_pointer_cast<T>(ObjectFromHandle(handle));
  if (!object)
    SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace win32
