#include "shared/window_user_data.h"

#include "base/cef_logging.h"

namespace client {

void SetUserDataPtr(HWND hwnd, void* ptr) {
  // A previous value of 0 is only an error when the last error says so.
  SetLastError(ERROR_SUCCESS);
  LONG_PTR result = SetWindowLongPtrW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(ptr));
  CHECK(result != 0 || GetLastError() == ERROR_SUCCESS);
}

}  // namespace client
