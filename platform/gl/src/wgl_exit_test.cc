// Processes that end right after their first GL window or frame: exit tears
// down the GL driver's own state (LLVM's static objects with Mesa's software
// renderer), so nothing of this layer may still use the driver then, on any
// thread. Each case runs in a fresh child process (a death test in the
// "threadsafe" style re-executes this program), which must exit with its own
// code, neither hanging nor crashing in the exit path.
// GoogleTest first: Xlib's None macro would rename one of its internals.
#include <gtest/gtest.h>

// Before GL's headers, which define APIENTRY only when nobody has yet.
#include "windows.h"

#include <GL/gl.h>

#include <cstdlib>
#include <thread>

namespace {

constexpr wchar_t kClass[] = L"WglExitTest";
constexpr int kExitCode = 7;

HWND MakeOwnDcWindow() {
  WNDCLASSW wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);
  return CreateWindowExW(0, kClass, L"wgl exit test", WS_POPUP | WS_VISIBLE, 0,
                         0, 32, 32, nullptr, nullptr, nullptr, nullptr);
}

// A first frame as the program draws one; its context stays current.
void DrawFirstFrame() {
  HWND hwnd = MakeOwnDcWindow();
  if (!hwnd)
    std::_Exit(2);
  HDC hdc = GetDC(hwnd);
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.cDepthBits = 16;
  const int format = ChoosePixelFormat(hdc, &pfd);
  if (!format || !SetPixelFormat(hdc, format, &pfd))
    std::_Exit(3);
  HGLRC context = wglCreateContext(hdc);
  if (!context || !wglMakeCurrent(hdc, context))
    std::_Exit(4);
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  SwapBuffers(hdc);
}

TEST(WglExitTest, ExitRightAfterTheFirstGlWindowEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*run)();
  } cases[] = {
      {"exit right after the window",
       [] {
         if (!MakeOwnDcWindow())
           std::_Exit(2);
         std::exit(kExitCode);
       }},
      {"exit with the frame's context current",
       [] {
         DrawFirstFrame();
         std::exit(kExitCode);
       }},
      // The program's UI thread is not always the main thread; exit ends
      // that thread's contexts on the way.
      {"exit from a thread that is not main",
       [] {
         std::thread([] {
           DrawFirstFrame();
           std::exit(kExitCode);
         }).join();
       }},
      // Without a display the window fails as before and nothing waits.
      {"exit without a display",
       [] {
         unsetenv("DISPLAY");
         if (MakeOwnDcWindow())
           std::_Exit(2);
         std::exit(kExitCode);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several times: the driver's threads are at a different point at each.
    for (int round = 0; round < 3; ++round)
      EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(kExitCode), "");
  }
}

}  // namespace
