// Storing an object pointer in a window's user data.
#pragma once

#include "windows.h"

namespace client {

// Stores `ptr` in the user data of `hwnd`. A store that fails ends the
// process with a fatal check record.
void SetUserDataPtr(HWND hwnd, void* ptr);

// The pointer stored in the user data of `hwnd`, cast to T (null if none).
template <typename T>
T GetUserDataPtr(HWND hwnd) {
  return reinterpret_cast<T>(GetWindowLongPtrW(hwnd, GWL_USERDATA));
}

}  // namespace client
