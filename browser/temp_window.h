// A hidden top-level window that parents windowed popup browsers until a root
// window adopts them. Exactly one exists while the root-window manager does;
// created and destroyed on the main thread.
#pragma once

#include "windows.h"

namespace client {

class TempParentWindow {
 public:
  // Made and destroyed by the root-window manager.
  TempParentWindow();
  ~TempParentWindow();

  // The handle of the single instance.
  static HWND Handle();

 private:
  HWND hwnd_;

  TempParentWindow(const TempParentWindow&) = delete;
  TempParentWindow& operator=(const TempParentWindow&) = delete;
};

}  // namespace client
