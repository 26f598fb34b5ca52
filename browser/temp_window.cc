/*
 * Creates the one hidden parent window: the constructor registers a class that uses the default
 * window procedure, makes a 1x1 window and records itself in a file-level pointer that the static
 * Handle reads, and the destructor clears that pointer and destroys the window.
 */
#include "browser/temp_window.h"

#include "base/cef_logging.h"

namespace client {
namespace {

const wchar_t kWndClass[] = L"Client_TempWindow";
TempParentWindow* g_temp_window = nullptr;

}  // namespace

TempParentWindow::TempParentWindow() : hwnd_(nullptr) {
  DCHECK(!g_temp_window);
  g_temp_window = this;

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.lpszClassName = kWndClass;
  RegisterClassExW(&wc);

  // Never shown.
  hwnd_ = CreateWindowW(kWndClass, 0, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 1, 1, nullptr,
                        nullptr, instance, nullptr);
  CHECK(hwnd_);
}

TempParentWindow::~TempParentWindow() {
  g_temp_window = nullptr;
  DCHECK(hwnd_);
  DestroyWindow(hwnd_);
}

// static
HWND TempParentWindow::Handle() {
  DCHECK(g_temp_window);
  return g_temp_window->hwnd_;
}

}  // namespace client
