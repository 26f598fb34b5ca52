// The platform layer's demo: a window drawn with OpenGL 1.1 through WGL,
// the way the off-screen browser window draws its frames, then a screenshot
// of what the display shows.
//
//   win32_demo [OUTPUT.png]
#include <GL/gl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win32/screenshot.h"
#include "windows.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;

LRESULT CALLBACK DemoProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_ERASEBKGND)
    return 1;  // GL paints every pixel.
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// A BGRA "page": a white sheet with a dark bar and coloured squares, as an
// engine frame would arrive.
std::vector<uint32_t> MakeFrame(int w, int h) {
  std::vector<uint32_t> frame(static_cast<size_t>(w) * h, 0xFFFFFFFF);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t& p = frame[static_cast<size_t>(y) * w + x];
      if (y < h / 8)
        p = 0xFF203040;
      else if (((x / 32) + (y / 32)) % 2 == 0 && y > h / 4)
        p = (x < w / 2) ? 0xFF2080E0 : 0xFFE08020;
    }
  }
  return frame;
}

void Draw(const std::vector<uint32_t>& frame, GLuint texture) {
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Background gradient: red at the bottom, blue at the top.
  glBegin(GL_QUADS);
  glColor4f(1, 0, 0, 1);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glColor4f(0, 0, 1, 1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
  glColor4f(1, 1, 1, 1);
  // The frame as a texture on a slightly rotated, inset quad.
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth / 2, kHeight / 2, 0, GL_BGRA,
               GL_UNSIGNED_INT_8_8_8_8_REV, frame.data());
  glRotatef(8, 0, 0, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex2f(-0.7f, -0.7f);
  glTexCoord2f(1, 1);
  glVertex2f(0.7f, -0.7f);
  glTexCoord2f(1, 0);
  glVertex2f(0.7f, 0.7f);
  glTexCoord2f(0, 0);
  glVertex2f(-0.7f, 0.7f);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string output = argc > 1 ? argv[1] : "win32_demo.png";
  WNDCLASSW wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DemoProc;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"QuillonDemo";
  if (!RegisterClassW(&wc)) {
    fprintf(stderr, "demo: cannot register the window class\n");
    return 1;
  }
  HWND hwnd = CreateWindowExW(0, L"QuillonDemo", L"Quillon platform demo", WS_POPUP | WS_VISIBLE,
                              40, 40, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) {
    fprintf(stderr, "demo: cannot create the window (is there a display?)\n");
    return 1;
  }
  HDC hdc = GetDC(hwnd);
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.cDepthBits = 16;
  pfd.iLayerType = PFD_MAIN_PLANE;
  int format = ChoosePixelFormat(hdc, &pfd);
  if (!format || !SetPixelFormat(hdc, format, &pfd)) {
    fprintf(stderr, "demo: no OpenGL pixel format for the window\n");
    return 1;
  }
  HGLRC context = wglCreateContext(hdc);
  if (!context || !wglMakeCurrent(hdc, context)) {
    fprintf(stderr, "demo: cannot create an OpenGL context\n");
    return 1;
  }
  printf("demo: OpenGL %s on %s\n", glGetString(GL_VERSION), glGetString(GL_RENDERER));
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  std::vector<uint32_t> frame = MakeFrame(kWidth / 2, kHeight / 2);

  // Draw on every paint for a moment, as a program would, then look.
  DWORD start = GetTickCount();
  MSG msg;
  int frames = 0;
  while (GetTickCount() - start < 300) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    wglMakeCurrent(hdc, context);
    Draw(frame, texture);
    wglMakeCurrent(nullptr, nullptr);
    SwapBuffers(hdc);
    ++frames;
    Sleep(16);
  }
  std::string error;
  if (!win32::CaptureWindowPng(hwnd, output, &error)) {
    fprintf(stderr, "demo: %s\n", error.c_str());
    return 1;
  }
  printf("demo: drew %d frames; screenshot written to %s\n", frames, output.c_str());
  wglMakeCurrent(hdc, context);
  glDeleteTextures(1, &texture);
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
  ReleaseDC(hwnd, hdc);
  DestroyWindow(hwnd);
  return 0;
}
