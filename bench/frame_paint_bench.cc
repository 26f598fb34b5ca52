// Where a 1920x1080 paint of the output window goes: the program's frame
// renderer (upload, draw) and the buffer swap, each phase finished before
// the next is timed (glFinish), so the counters split the cost that
// player_bench measures as one OnPaint.
//
//   - Program: a window of the platform layer with the program's pixel
//     format through WGL (16 depth bits and no stencil, as asked; the
//     renderer clears the depth buffer every frame);
//   - NoDepth: the same renderer calls on a plain GLX window without depth
//     or stencil buffer, which shows what that buffer costs: with one bound,
//     Mesa's llvmpipe neither drops the drawing that the opaque page quad
//     covers nor takes its fast path for untextured rectangles;
//   - PageQuadOnly: the page's textured quad alone, the least any frame
//     costs Mesa.
//
// Counters are milliseconds per frame: wall time of each phase, and the
// CPU time of the whole process (cpu_ms, which a busy machine disturbs
// less). Run under a display of at
// least 1920x1080:
//   Xvfb :70 -screen 0 1920x1200x24 -nolisten tcp &
//   DISPLAY=:70 build/bench/frame_paint_bench
#include <benchmark/benchmark.h>

// Before GL's headers, which define APIENTRY only when nobody has yet.
#include <windows.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <time.h>

#include <chrono>
#include <functional>
#include <vector>

#include "browser/osr/frame_renderer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// CPU time of the whole process (Mesa rasterises on threads of its own).
double ProcessCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since)
      .count();
}

// Binds and unbinds the context around renderer calls, and swaps.
struct Surface {
  std::function<bool()> bind;
  std::function<void()> unbind;
  std::function<bool()> swap;
};

// Full frames of a changing colour through the renderer; the phases go to
// the state's counters.
void PaintFrames(benchmark::State& state, const Surface& surface) {
  client::FrameRenderer renderer{client::RendererSettings()};
  if (!surface.bind()) {
    state.SkipWithError("cannot bind the GL context");
    return;
  }
  renderer.InitializeGl();
  surface.unbind();
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  const CefRenderHandler::RectList whole = {CefRect(0, 0, kWidth, kHeight)};
  double upload = 0, draw = 0, swap = 0, cpu = 0;
  uint32_t shade = 0;
  for (auto _ : state) {
    state.PauseTiming();
    shade = (shade + 0x010305) & 0xFFFFFF;
    std::fill(pixels.begin(), pixels.end(), 0xFF000000u | shade);
    state.ResumeTiming();
    const double cpu_at_start = ProcessCpuMs();
    if (!surface.bind()) {
      state.SkipWithError("cannot bind the GL context");
      break;
    }
    auto started = Clock::now();
    renderer.UploadPaint(PET_VIEW, whole, pixels.data(), kWidth, kHeight);
    glFinish();
    upload += Ms(started);
    started = Clock::now();
    renderer.DrawFrame();
    glFinish();
    draw += Ms(started);
    surface.unbind();
    started = Clock::now();
    if (!surface.swap()) {
      state.SkipWithError("swap failed");
      break;
    }
    swap += Ms(started);
    cpu += ProcessCpuMs() - cpu_at_start;
  }
  if (surface.bind()) {
    renderer.ReleaseTexture();
    surface.unbind();
  }
  const double frames = static_cast<double>(state.iterations());
  if (frames > 0) {
    state.counters["upload_ms"] = upload / frames;
    state.counters["draw_ms"] = draw / frames;
    state.counters["swap_ms"] = swap / frames;
    state.counters["cpu_ms"] = cpu / frames;
  }
}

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

void BM_Program(benchmark::State& state) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"FramePaintBench";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, L"FramePaintBench", L"frame paint bench",
                              WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                              nullptr, nullptr, nullptr, nullptr);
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
    PIXELFORMATDESCRIPTOR got{};
    DescribePixelFormat(hdc, format, sizeof(got), &got);
    state.counters["depth_bits"] = got.cDepthBits;
    state.counters["stencil_bits"] = got.cStencilBits;
    Surface surface{[&] { return wglMakeCurrent(hdc, context) == TRUE; },
                    [] { wglMakeCurrent(nullptr, nullptr); },
                    [&] { return SwapBuffers(hdc) == TRUE; }};
    PaintFrames(state, surface);
    wglDeleteContext(context);
  }
  if (hdc)
    ReleaseDC(hwnd, hdc);
  if (hwnd)
    DestroyWindow(hwnd);
  Pump();
  UnregisterClassW(L"FramePaintBench", nullptr);
}
BENCHMARK(BM_Program)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// A plain GLX window of the full size without depth or stencil buffer, and
// a context for it; |ok| is false (and |error| says why) when there is none.
struct PlainGlxWindow {
  PlainGlxWindow() {
    display = XOpenDisplay(nullptr);
    if (!display) {
      error = "needs DISPLAY";
      return;
    }
    int attributes[] = {GLX_RGBA,     GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8,
                        GLX_GREEN_SIZE, 8,              GLX_BLUE_SIZE, 8,
                        0};
    visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    int depth_bits = -1;
    if (visual)
      glXGetConfig(display, visual, GLX_DEPTH_SIZE, &depth_bits);
    if (!visual || depth_bits != 0) {
      error = "no GLX visual without a depth buffer";
      return;
    }
    XSetWindowAttributes window_attributes{};
    colormap = XCreateColormap(display, DefaultRootWindow(display),
                               visual->visual, AllocNone);
    window_attributes.colormap = colormap;
    window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, kWidth,
                           kHeight, 0, visual->depth, InputOutput,
                           visual->visual, CWColormap, &window_attributes);
    XMapWindow(display, window);
    XSync(display, False);
    context = glXCreateContext(display, visual, nullptr, True);
    if (!context)
      error = "no GLX context";
  }
  ~PlainGlxWindow() {
    if (context)
      glXDestroyContext(display, context);
    if (window)
      XDestroyWindow(display, window);
    if (colormap)
      XFreeColormap(display, colormap);
    if (visual)
      XFree(visual);
    if (display)
      XCloseDisplay(display);
  }
  bool ok() const { return error == nullptr; }

  Display* display = nullptr;
  XVisualInfo* visual = nullptr;
  Colormap colormap = 0;
  ::Window window = 0;
  GLXContext context = nullptr;
  const char* error = nullptr;
};

void BM_NoDepth(benchmark::State& state) {
  PlainGlxWindow glx;
  if (!glx.ok()) {
    state.SkipWithError(glx.error);
    return;
  }
  Surface surface{
      [&] {
        return glXMakeCurrent(glx.display, glx.window, glx.context) == True;
      },
      [&] { glXMakeCurrent(glx.display, 0, nullptr); },
      [&] {
        // Mesa's software path swaps through a bound context only.
        glXMakeCurrent(glx.display, glx.window, glx.context);
        glXSwapBuffers(glx.display, glx.window);
        glXMakeCurrent(glx.display, 0, nullptr);
        return true;
      }};
  PaintFrames(state, surface);
}
BENCHMARK(BM_NoDepth)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// The floor under any frame: the one textured 1920x1080 quad that shows the
// page, drawn as the renderer draws it (nearest filter, modulate, no depth
// buffer, texture uploaded once), with nothing else: no upload, clear,
// background or swap. What Mesa takes for it bounds what a paint can take.
void BM_PageQuadOnly(benchmark::State& state) {
  PlainGlxWindow glx;
  if (!glx.ok() || !glXMakeCurrent(glx.display, glx.window, glx.context)) {
    state.SkipWithError(glx.ok() ? "cannot bind the GL context" : glx.error);
    return;
  }
  static const GLfloat kQuad[] = {0, 1, -1, -1, 0, 1, 1, 1,  -1, 0,
                                  1, 0, 1,  1,  0, 0, 0, -1, 1,  0};
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFF3060A0u);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_BGRA,
               GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  glViewport(0, 0, kWidth, kHeight);
  glInterleavedArrays(GL_T2F_V3F, 0, kQuad);
  glFinish();
  double cpu = 0;
  for (auto _ : state) {
    const double cpu_at_start = ProcessCpuMs();
    glEnable(GL_TEXTURE_2D);
    glDrawArrays(GL_QUADS, 0, 4);
    glDisable(GL_TEXTURE_2D);
    glFinish();
    cpu += ProcessCpuMs() - cpu_at_start;
  }
  glDeleteTextures(1, &texture);
  glXMakeCurrent(glx.display, 0, nullptr);
  if (state.iterations() > 0)
    state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PageQuadOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
