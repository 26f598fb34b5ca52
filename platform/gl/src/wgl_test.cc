// GoogleTest first: Xlib's None macro would rename one of its internals.
#include <gtest/gtest.h>

// Before GL's headers, which define APIENTRY only when nobody has yet.
#include "windows.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "win32/pump_until.h"
#include "x11_internal.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// The descriptor the program's off-screen window asks for.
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

struct Rgb {
  int r;
  int g;
  int b;
};

::testing::AssertionResult Near(const Rgb& expected, const Rgb& actual) {
  if (std::abs(expected.r - actual.r) <= 1 &&
      std::abs(expected.g - actual.g) <= 1 &&
      std::abs(expected.b - actual.b) <= 1) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "expected (" << expected.r << "," << expected.g << "," << expected.b
         << ") got (" << actual.r << "," << actual.g << "," << actual.b << ")";
}

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    DispatchMessageW(&msg);
}

// Visible pop-ups of this process, and a connection of the test's own to
// read their pixels back from the X server.
class WglTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, x_) << "needs DISPLAY";
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = kClass;
    ASSERT_TRUE(RegisterClassW(&wc));
  }

  void TearDown() override {
    wglMakeCurrent(nullptr, nullptr);
    for (HWND hwnd : windows_) {
      if (IsWindow(hwnd))
        DestroyWindow(hwnd);
    }
    Pump();
    UnregisterClassW(kClass, nullptr);
    if (x_)
      XCloseDisplay(x_);
  }

  HWND MakeWindow() {
    // Near the bottom right corner, away from the other tests' windows.
    const int screen = DefaultScreen(x_);
    const int slot = static_cast<int>(windows_.size() % 3);
    HWND hwnd = CreateWindowExW(0, kClass, L"wgl test", WS_POPUP | WS_VISIBLE,
                                DisplayWidth(x_, screen) - 300 + 70 * slot,
                                DisplayHeight(x_, screen) - 160, kWidth,
                                kHeight, nullptr, nullptr, nullptr, nullptr);
    if (!hwnd)
      return nullptr;
    windows_.push_back(hwnd);
    // Tests running beside this one put their windows on the same screen;
    // backing store keeps this window's pixels readable under theirs.
    XSetWindowAttributes attributes{};
    attributes.backing_store = WhenMapped;
    XChangeWindowAttributes(x_, win32::XWindowOf(hwnd), CWBackingStore,
                            &attributes);
    XSync(x_, False);
    const bool viewable = win32::testing::PumpUntil(
        [&] {
          XWindowAttributes attributes;
          return XGetWindowAttributes(x_, win32::XWindowOf(hwnd),
                                      &attributes) &&
                 attributes.map_state == IsViewable;
        },
        5);
    Pump();
    return viewable ? hwnd : nullptr;
  }

  // Sets the program's pixel format on the window; 0 on failure.
  static int SetProgramFormat(HDC hdc) {
    const PIXELFORMATDESCRIPTOR pfd = ProgramDescriptor();
    const int format = ChoosePixelFormat(hdc, &pfd);
    if (!format || !SetPixelFormat(hdc, format, &pfd))
      return 0;
    return format;
  }

  // Clears the window's back buffer the way the program draws: make
  // current, draw, release, then swap.
  static bool ClearAndSwap(HDC hdc, HGLRC context, float r, float g, float b) {
    if (!wglMakeCurrent(hdc, context))
      return false;
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!wglMakeCurrent(nullptr, nullptr))
      return false;
    return SwapBuffers(hdc) != FALSE;
  }

  Rgb PixelAt(HWND hwnd, int x, int y) {
    XImage* image =
        XGetImage(x_, win32::XWindowOf(hwnd), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
      ADD_FAILURE() << "XGetImage failed";
      return {-1, -1, -1};
    }
    const unsigned long pixel = XGetPixel(image, 0, 0);
    auto channel = [&](unsigned long mask) {
      const int shift = __builtin_ctzl(mask);
      return static_cast<int>(((pixel & mask) >> shift) * 255 /
                              (mask >> shift));
    };
    Rgb rgb{channel(image->red_mask), channel(image->green_mask),
            channel(image->blue_mask)};
    XDestroyImage(image);
    return rgb;
  }

  struct VisualShape {
    bool known = false;
    int depth = 0;
    int visual_class = 0;
    unsigned long red = 0, green = 0, blue = 0;
    bool operator==(const VisualShape& o) const {
      return known == o.known && depth == o.depth &&
             visual_class == o.visual_class && red == o.red &&
             green == o.green && blue == o.blue;
    }
  };

  VisualShape ShapeOf(VisualID id) {
    VisualShape shape;
    XVisualInfo wanted{};
    wanted.visualid = id;
    int n = 0;
    XVisualInfo* info = XGetVisualInfo(x_, VisualIDMask, &wanted, &n);
    if (info && n > 0) {
      shape = {true,           info->depth,      info->c_class,
               info->red_mask, info->green_mask, info->blue_mask};
    }
    if (info)
      XFree(info);
    return shape;
  }

  bool IsMesa() {
    const char* vendor = glXGetClientString(x_, GLX_VENDOR);
    return vendor && std::string(vendor).find("Mesa") != std::string::npos &&
           !getenv("LIBGL_ALWAYS_INDIRECT");
  }

  static constexpr const wchar_t* kClass = L"WglTestWindow";
  Display* x_ = nullptr;
  std::vector<HWND> windows_;
};

TEST_F(WglTest, PixelFormatsFollowTheWindowVisualAndAreSetOnce) {
  HWND hwnd = MakeWindow();
  ASSERT_NE(nullptr, hwnd);
  HDC hdc = GetDC(hwnd);
  ASSERT_NE(nullptr, hdc);

  const PIXELFORMATDESCRIPTOR asked = ProgramDescriptor();
  const int format = ChoosePixelFormat(hdc, &asked);
  ASSERT_GT(format, 0);
  PIXELFORMATDESCRIPTOR pfd{};
  const int count = DescribePixelFormat(hdc, format, sizeof(pfd), &pfd);
  ASSERT_GE(count, format);
  EXPECT_EQ(count, DescribePixelFormat(hdc, 1, 0, nullptr));
  const DWORD needed =
      PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  EXPECT_EQ(needed, pfd.dwFlags & needed);
  EXPECT_EQ(PFD_TYPE_RGBA, pfd.iPixelType);
  EXPECT_GE(pfd.cColorBits, 24);
  EXPECT_GE(pfd.cDepthBits, 16);
  EXPECT_EQ(8, pfd.cRedBits);
  EXPECT_EQ(8, pfd.cGreenBits);
  EXPECT_EQ(8, pfd.cBlueBits);
  EXPECT_EQ(sizeof(pfd), pfd.nSize);
  EXPECT_EQ(0, DescribePixelFormat(hdc, 0, sizeof(pfd), &pfd));
  EXPECT_EQ(0, DescribePixelFormat(hdc, count + 1, sizeof(pfd), &pfd));

  // Format n is GLX config n - 1 of the screen. The chosen one draws with a
  // visual of the window's shape (depth, class, colour masks): the window's
  // own, or on Mesa one whose config fits the request better.
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(x_, win32::XWindowOf(hwnd), &attributes));
  const VisualID window_visual = XVisualIDFromVisual(attributes.visual);
  int config_count = 0;
  GLXFBConfig* configs = glXGetFBConfigs(x_, DefaultScreen(x_), &config_count);
  ASSERT_EQ(count, config_count);
  auto visual_of = [&](int n) {
    int id = 0;
    glXGetFBConfigAttrib(x_, configs[n - 1], GLX_VISUAL_ID, &id);
    return static_cast<VisualID>(id);
  };
  const VisualShape window_shape = ShapeOf(window_visual);
  ASSERT_TRUE(window_shape.known);
  EXPECT_EQ(window_shape, ShapeOf(visual_of(format)));
  // No colour or ancillary buffer beyond the asked ones when the screen
  // has a config without them that draws into the window.
  const bool mesa = IsMesa();
  bool exact_exists = false;
  for (int n = 1; n <= count; ++n) {
    int depth = 0, stencil = 0, doubled = 0;
    glXGetFBConfigAttrib(x_, configs[n - 1], GLX_DEPTH_SIZE, &depth);
    glXGetFBConfigAttrib(x_, configs[n - 1], GLX_STENCIL_SIZE, &stencil);
    glXGetFBConfigAttrib(x_, configs[n - 1], GLX_DOUBLEBUFFER, &doubled);
    const VisualID visual = visual_of(n);
    if (depth == 16 && stencil == 0 && doubled && visual &&
        (visual == window_visual || (mesa && ShapeOf(visual) == window_shape)))
      exact_exists = true;
  }
  if (exact_exists) {
    EXPECT_EQ(16, pfd.cDepthBits);
    EXPECT_EQ(0, pfd.cStencilBits);
  }
  // A format of a visual of another shape (or of another visual at all,
  // where GL is not Mesa's), or one that cannot draw to windows, is
  // refused.
  int foreign = 0;
  for (int n = 1; n <= count && !foreign; ++n) {
    const VisualID visual = visual_of(n);
    if (visual && visual != window_visual &&
        (!mesa || !(ShapeOf(visual) == window_shape)))
      foreign = n;
  }
  XFree(configs);
  ASSERT_GT(foreign, 0);
  EXPECT_FALSE(SetPixelFormat(hdc, foreign, &asked));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT), GetLastError());
  EXPECT_FALSE(SetPixelFormat(hdc, count + 1, &asked));

  // Nothing in colour-index mode draws on a true-colour window.
  PIXELFORMATDESCRIPTOR indexed = asked;
  indexed.iPixelType = PFD_TYPE_COLORINDEX;
  EXPECT_EQ(0, ChoosePixelFormat(hdc, &indexed));

  EXPECT_EQ(0, GetPixelFormat(hdc));
  ASSERT_TRUE(SetPixelFormat(hdc, format, &asked));
  EXPECT_EQ(format, GetPixelFormat(hdc));
  // The format belongs to the window: a second DC sees it, setting the same
  // one again is harmless, another one is refused.
  HDC second = GetDC(hwnd);
  EXPECT_EQ(format, GetPixelFormat(second));
  EXPECT_TRUE(SetPixelFormat(second, format, &asked));
  EXPECT_FALSE(SetPixelFormat(second, foreign, &asked));
  EXPECT_EQ(format, GetPixelFormat(hdc));
  EXPECT_EQ(1, ReleaseDC(hwnd, second));

  // The screen takes no pixel format.
  HDC screen = GetDC(nullptr);
  EXPECT_GT(ChoosePixelFormat(screen, &asked), 0);
  EXPECT_FALSE(SetPixelFormat(screen, format, &asked));
  EXPECT_EQ(nullptr, wglCreateContext(screen));
  EXPECT_EQ(1, ReleaseDC(nullptr, screen));
  EXPECT_EQ(1, ReleaseDC(hwnd, hdc));
}

// Each request gets a format that has what it asks for, whose buffers are
// the ones the context really draws with, and whose drawing reaches the
// window, also when the format's visual is not the window's own.
TEST_F(WglTest, ChosenFormatsHaveTheAskedBuffersAndDraw) {
  struct Case {
    BYTE depth;
    BYTE stencil;
    BYTE alpha;
    DWORD extra_flags;
    Rgb colour;
  };
  const Case cases[] = {
      {16, 0, 0, 0, {255, 0, 0}},   {0, 0, 0, PFD_DEPTH_DONTCARE, {0, 255, 0}},
      {24, 8, 0, 0, {0, 0, 255}},   {0, 0, 8, 0, {255, 255, 0}},
      {24, 0, 0, 0, {0, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "depth " << int(c.depth) << " stencil " << int(c.stencil)
                 << " alpha " << int(c.alpha));
    HWND hwnd = MakeWindow();
    ASSERT_NE(nullptr, hwnd);
    HDC hdc = GetDC(hwnd);
    PIXELFORMATDESCRIPTOR asked = ProgramDescriptor();
    asked.cDepthBits = c.depth;
    asked.cStencilBits = c.stencil;
    asked.cAlphaBits = c.alpha;
    asked.dwFlags |= c.extra_flags;
    const int format = ChoosePixelFormat(hdc, &asked);
    ASSERT_GT(format, 0);
    PIXELFORMATDESCRIPTOR got{};
    ASSERT_GT(DescribePixelFormat(hdc, format, sizeof(got), &got), 0);
    EXPECT_TRUE(got.dwFlags & PFD_DOUBLEBUFFER);
    if (!(c.extra_flags & PFD_DEPTH_DONTCARE)) {
      EXPECT_GE(got.cDepthBits, c.depth);
    }
    EXPECT_GE(got.cStencilBits, c.stencil);
    EXPECT_GE(got.cAlphaBits, c.alpha);
    ASSERT_TRUE(SetPixelFormat(hdc, format, &asked));
    HGLRC context = wglCreateContext(hdc);
    ASSERT_NE(nullptr, context);

    ASSERT_TRUE(wglMakeCurrent(hdc, context));
    GLint depth_bits = -1, stencil_bits = -1;
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    glGetIntegerv(GL_STENCIL_BITS, &stencil_bits);
    EXPECT_EQ(got.cDepthBits, depth_bits);
    EXPECT_EQ(got.cStencilBits, stencil_bits);
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    ASSERT_TRUE(ClearAndSwap(hdc, context, c.colour.r / 255.0f,
                             c.colour.g / 255.0f, c.colour.b / 255.0f));
    EXPECT_TRUE(Near(c.colour, PixelAt(hwnd, 5, 5)));
    EXPECT_TRUE(Near(c.colour, PixelAt(hwnd, kWidth - 1, kHeight - 1)));

    EXPECT_TRUE(wglDeleteContext(context));
    EXPECT_EQ(1, ReleaseDC(hwnd, hdc));
  }
}

TEST_F(WglTest, ClearedColourReachesTheScreenAfterTheSwap) {
  HWND hwnd = MakeWindow();
  ASSERT_NE(nullptr, hwnd);
  HDC hdc = GetDC(hwnd);
  ASSERT_NE(nullptr, hdc);
  // No context before the window has a pixel format.
  EXPECT_EQ(nullptr, wglCreateContext(hdc));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PIXEL_FORMAT), GetLastError());
  ASSERT_GT(SetProgramFormat(hdc), 0);
  HGLRC context = wglCreateContext(hdc);
  ASSERT_NE(nullptr, context);

  ASSERT_TRUE(wglMakeCurrent(hdc, context));
  EXPECT_EQ(context, wglGetCurrentContext());
  EXPECT_EQ(hdc, wglGetCurrentDC());
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0.0f, 0.5f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Swapping with the context current.
  ASSERT_TRUE(SwapBuffers(hdc));
  for (auto [x, y] : std::vector<std::pair<int, int>>{
           {0, 0}, {kWidth - 1, kHeight - 1}, {30, 20}})
    EXPECT_TRUE(Near({0, 128, 255}, PixelAt(hwnd, x, y))) << x << "," << y;
  ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(nullptr, wglGetCurrentContext());
  EXPECT_EQ(nullptr, wglGetCurrentDC());

  // Swapping after the context was released, as the program does.
  ASSERT_TRUE(ClearAndSwap(hdc, context, 1.0f, 0.25f, 0.0f));
  EXPECT_TRUE(Near({255, 64, 0}, PixelAt(hwnd, 10, 10)));
  EXPECT_EQ(nullptr, wglGetCurrentContext());

  EXPECT_TRUE(wglDeleteContext(context));
  EXPECT_EQ(1, ReleaseDC(hwnd, hdc));
}

TEST_F(WglTest, WindowsKeepTheirOwnPixels) {
  HWND first = MakeWindow();
  HWND second = MakeWindow();
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  HDC first_dc = GetDC(first);
  HDC second_dc = GetDC(second);
  ASSERT_GT(SetProgramFormat(first_dc), 0);
  ASSERT_GT(SetProgramFormat(second_dc), 0);
  HGLRC first_context = wglCreateContext(first_dc);
  HGLRC second_context = wglCreateContext(second_dc);
  ASSERT_NE(nullptr, first_context);
  ASSERT_NE(nullptr, second_context);

  ASSERT_TRUE(ClearAndSwap(first_dc, first_context, 0.0f, 0.5f, 1.0f));
  ASSERT_TRUE(ClearAndSwap(second_dc, second_context, 1.0f, 0.0f, 0.0f));
  EXPECT_TRUE(Near({0, 128, 255}, PixelAt(first, 5, 5)));
  EXPECT_TRUE(Near({255, 0, 0}, PixelAt(second, 5, 5)));

  // Redrawing one leaves the other alone, also when the other window's
  // context is current while the first one swaps.
  ASSERT_TRUE(wglMakeCurrent(first_dc, first_context));
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(wglMakeCurrent(second_dc, second_context));
  ASSERT_TRUE(SwapBuffers(first_dc));
  EXPECT_TRUE(Near({255, 255, 255}, PixelAt(first, 5, 5)));
  EXPECT_TRUE(Near({255, 0, 0}, PixelAt(second, 5, 5)));
  // The borrowed swap put the thread's own binding back: drawing goes on
  // in the second window.
  EXPECT_EQ(second_context, wglGetCurrentContext());
  EXPECT_EQ(second_dc, wglGetCurrentDC());
  EXPECT_EQ(win32::XWindowOf(second), glXGetCurrentDrawable());
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(SwapBuffers(second_dc));
  EXPECT_TRUE(Near({0, 255, 0}, PixelAt(second, 5, 5)));
  EXPECT_TRUE(Near({255, 255, 255}, PixelAt(first, 5, 5)));

  // One context may draw on both windows, which share a pixel format.
  ASSERT_TRUE(ClearAndSwap(second_dc, first_context, 0.0f, 0.0f, 1.0f));
  EXPECT_TRUE(Near({0, 0, 255}, PixelAt(second, 5, 5)));
  EXPECT_TRUE(Near({255, 255, 255}, PixelAt(first, 5, 5)));

  EXPECT_TRUE(wglDeleteContext(first_context));
  EXPECT_TRUE(wglDeleteContext(second_context));
  ReleaseDC(first, first_dc);
  ReleaseDC(second, second_dc);
}

TEST_F(WglTest, DestroyedWindowFailsCleanly) {
  HWND hwnd = MakeWindow();
  ASSERT_NE(nullptr, hwnd);
  HDC hdc = GetDC(hwnd);
  ASSERT_GT(SetProgramFormat(hdc), 0);
  HGLRC context = wglCreateContext(hdc);
  ASSERT_NE(nullptr, context);
  ASSERT_TRUE(ClearAndSwap(hdc, context, 0.0f, 0.5f, 1.0f));

  ASSERT_TRUE(DestroyWindow(hwnd));
  Pump();
  EXPECT_FALSE(wglMakeCurrent(hdc, context));
  EXPECT_EQ(nullptr, wglGetCurrentContext());
  EXPECT_FALSE(SwapBuffers(hdc));
  EXPECT_EQ(0, GetPixelFormat(hdc));
  EXPECT_EQ(nullptr, wglCreateContext(hdc));
  EXPECT_TRUE(wglDeleteContext(context));
  EXPECT_EQ(1, ReleaseDC(hwnd, hdc));

  // The window goes away while its context is current.
  HWND other = MakeWindow();
  ASSERT_NE(nullptr, other);
  HDC other_dc = GetDC(other);
  ASSERT_GT(SetProgramFormat(other_dc), 0);
  HGLRC other_context = wglCreateContext(other_dc);
  ASSERT_TRUE(wglMakeCurrent(other_dc, other_context));
  ASSERT_TRUE(DestroyWindow(other));
  Pump();
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_FALSE(SwapBuffers(other_dc));
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(other_context));
  EXPECT_EQ(1, ReleaseDC(other, other_dc));
}

TEST_F(WglTest, NullAndStaleHandlesFail) {
  HWND hwnd = MakeWindow();
  ASSERT_NE(nullptr, hwnd);
  HDC hdc = GetDC(hwnd);
  ASSERT_GT(SetProgramFormat(hdc), 0);
  HGLRC context = wglCreateContext(hdc);
  ASSERT_NE(nullptr, context);
  const PIXELFORMATDESCRIPTOR pfd = ProgramDescriptor();

  EXPECT_EQ(0, ChoosePixelFormat(nullptr, &pfd));
  EXPECT_EQ(0, ChoosePixelFormat(hdc, nullptr));
  EXPECT_FALSE(SetPixelFormat(nullptr, 1, &pfd));
  EXPECT_EQ(0, GetPixelFormat(nullptr));
  EXPECT_EQ(0, DescribePixelFormat(nullptr, 1, 0, nullptr));
  EXPECT_FALSE(SwapBuffers(nullptr));
  EXPECT_EQ(nullptr, wglCreateContext(nullptr));
  EXPECT_FALSE(wglDeleteContext(nullptr));
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));

  // A failed make-current leaves the thread without a current context.
  ASSERT_TRUE(wglMakeCurrent(hdc, context));
  EXPECT_FALSE(wglMakeCurrent(nullptr, context));
  EXPECT_EQ(nullptr, wglGetCurrentContext());
  ASSERT_TRUE(wglMakeCurrent(hdc, context));
  EXPECT_FALSE(wglMakeCurrent(hdc, reinterpret_cast<HGLRC>(0x1234)));
  EXPECT_EQ(nullptr, wglGetCurrentContext());

  // Deleting the current context releases it first.
  ASSERT_TRUE(wglMakeCurrent(hdc, context));
  EXPECT_TRUE(wglDeleteContext(context));
  EXPECT_EQ(nullptr, wglGetCurrentContext());
  EXPECT_EQ(nullptr, glXGetCurrentContext());
  EXPECT_FALSE(wglDeleteContext(context));
  EXPECT_FALSE(wglMakeCurrent(hdc, context));

  // A released DC is stale too.
  HGLRC fresh = wglCreateContext(hdc);
  ASSERT_NE(nullptr, fresh);
  ASSERT_EQ(1, ReleaseDC(hwnd, hdc));
  EXPECT_FALSE(wglMakeCurrent(hdc, fresh));
  EXPECT_FALSE(SwapBuffers(hdc));
  EXPECT_EQ(0, GetPixelFormat(hdc));
  EXPECT_TRUE(wglDeleteContext(fresh));
}

TEST_F(WglTest, ContextsAndDcsStayWithTheirThreads) {
  HWND hwnd = MakeWindow();
  ASSERT_NE(nullptr, hwnd);
  HDC hdc = GetDC(hwnd);
  ASSERT_GT(SetProgramFormat(hdc), 0);
  HGLRC context = wglCreateContext(hdc);
  ASSERT_TRUE(wglMakeCurrent(hdc, context));

  std::thread([&] {
    // This thread's DC of the same window sees its format and can have its
    // own context; the main thread's DC and current context are not usable.
    EXPECT_FALSE(wglMakeCurrent(hdc, context));
    EXPECT_FALSE(SwapBuffers(hdc));
    HDC own = GetDC(hwnd);
    ASSERT_NE(nullptr, own);
    EXPECT_GT(GetPixelFormat(own), 0);
    EXPECT_FALSE(wglMakeCurrent(own, context));
    EXPECT_FALSE(wglDeleteContext(context));
    EXPECT_EQ(static_cast<DWORD>(ERROR_BUSY), GetLastError());
    HGLRC own_context = wglCreateContext(own);
    ASSERT_NE(nullptr, own_context);
    EXPECT_TRUE(ClearAndSwap(own, own_context, 1.0f, 0.0f, 1.0f));
    EXPECT_TRUE(wglDeleteContext(own_context));
    EXPECT_EQ(1, ReleaseDC(hwnd, own));
  }).join();
  EXPECT_TRUE(Near({255, 0, 255}, PixelAt(hwnd, 3, 3)));

  // Still current here.
  EXPECT_EQ(context, wglGetCurrentContext());
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(SwapBuffers(hdc));
  EXPECT_TRUE(Near({0, 0, 0}, PixelAt(hwnd, 3, 3)));
  EXPECT_TRUE(wglDeleteContext(context));

  // A thread that ends takes its contexts (current or not) with it.
  HGLRC current_at_exit = nullptr;
  HGLRC idle_at_exit = nullptr;
  std::thread([&] {
    HDC own = GetDC(hwnd);
    current_at_exit = wglCreateContext(own);
    idle_at_exit = wglCreateContext(own);
    EXPECT_TRUE(wglMakeCurrent(own, current_at_exit));
    glClear(GL_COLOR_BUFFER_BIT);
  }).join();
  ASSERT_NE(nullptr, current_at_exit);
  ASSERT_NE(nullptr, idle_at_exit);
  EXPECT_FALSE(wglDeleteContext(current_at_exit));
  EXPECT_FALSE(wglDeleteContext(idle_at_exit));
  // This thread's own drawing and swapping go on.
  HGLRC again = wglCreateContext(hdc);
  ASSERT_TRUE(ClearAndSwap(hdc, again, 0.0f, 1.0f, 1.0f));
  EXPECT_TRUE(Near({0, 255, 255}, PixelAt(hwnd, 3, 3)));
  EXPECT_TRUE(wglDeleteContext(again));
  EXPECT_EQ(1, ReleaseDC(hwnd, hdc));
}

}  // namespace
