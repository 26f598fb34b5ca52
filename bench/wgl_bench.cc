// What the WGL layer itself adds to a paint: the output window's sequence
// (make current, draw, release, SwapBuffers with no context current) on a
// window so small that drawing and the buffer copy cost next to nothing,
// against the same sequence on plain GLX (context bound once, swap only).
// The difference is the layer's X round trips and context switches.
//
// Run under a display:
//   Xvfb :70 -screen 0 1280x1024x24 -nolisten tcp &
//   DISPLAY=:70 build/bench/wgl_bench
#include <benchmark/benchmark.h>

// Before GL's headers, which define APIENTRY only when nobody has yet.
#include <windows.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace {

constexpr int kSize = 16;

PIXELFORMATDESCRIPTOR ProgramDescriptor() {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.cDepthBits = 16;
  pfd.iLayerType = PFD_MAIN_PLANE;
  return pfd;
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    DispatchMessageW(&msg);
}

// The off-screen window's paint sequence through WGL.
void BM_WglPaintSequence(benchmark::State& state) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"WglBench";
  RegisterClassW(&wc);
  HWND hwnd =
      CreateWindowExW(0, L"WglBench", L"wgl bench", WS_POPUP | WS_VISIBLE, 0, 0,
                      kSize, kSize, nullptr, nullptr, nullptr, nullptr);
  HDC hdc = hwnd ? GetDC(hwnd) : nullptr;
  const PIXELFORMATDESCRIPTOR pfd = ProgramDescriptor();
  const int format = hdc ? ChoosePixelFormat(hdc, &pfd) : 0;
  HGLRC context = nullptr;
  if (format && SetPixelFormat(hdc, format, &pfd))
    context = wglCreateContext(hdc);
  if (!context) {
    state.SkipWithError("no GL context (needs DISPLAY)");
  } else {
    Pump();
    for (auto _ : state) {
      if (!wglMakeCurrent(hdc, context)) {
        state.SkipWithError("wglMakeCurrent failed");
        break;
      }
      glClear(GL_COLOR_BUFFER_BIT);
      wglMakeCurrent(nullptr, nullptr);
      if (!SwapBuffers(hdc)) {
        state.SkipWithError("SwapBuffers failed");
        break;
      }
    }
    wglDeleteContext(context);
  }
  if (hdc)
    ReleaseDC(hwnd, hdc);
  if (hwnd)
    DestroyWindow(hwnd);
  Pump();
  UnregisterClassW(L"WglBench", nullptr);
}
BENCHMARK(BM_WglPaintSequence)->Unit(benchmark::kMicrosecond);

// The least a GLX program does for the same frame.
void BM_PlainGlxPaint(benchmark::State& state) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("needs DISPLAY");
    return;
  }
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_DEPTH_SIZE, 16, 0};
  XVisualInfo* visual =
      glXChooseVisual(display, DefaultScreen(display), attributes);
  if (!visual) {
    XCloseDisplay(display);
    state.SkipWithError("no GLX visual");
    return;
  }
  XSetWindowAttributes window_attributes{};
  window_attributes.colormap = XCreateColormap(
      display, DefaultRootWindow(display), visual->visual, AllocNone);
  ::Window window = XCreateWindow(
      display, DefaultRootWindow(display), 0, 0, kSize, kSize, 0, visual->depth,
      InputOutput, visual->visual, CWColormap, &window_attributes);
  XMapWindow(display, window);
  GLXContext context = glXCreateContext(display, visual, nullptr, True);
  glXMakeCurrent(display, window, context);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    glXSwapBuffers(display, window);
  }
  glXMakeCurrent(display, 0, nullptr);
  glXDestroyContext(display, context);
  XDestroyWindow(display, window);
  XFreeColormap(display, window_attributes.colormap);
  XFree(visual);
  XCloseDisplay(display);
}
BENCHMARK(BM_PlainGlxPaint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
