// The frame renderer on a real GL context (Mesa under Xvfb): uploads, popup
// placement and clipping, blending and the update outline, read back as pixels.
#include "browser/osr/frame_renderer.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "windows.h"

namespace client {
namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 100;

class FrameRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"FrameRendererTest";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, L"FrameRendererTest", L"", WS_POPUP | WS_VISIBLE, 900, 600, kWidth,
                            kHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hwnd_) << "these tests need an X display";
    hdc_ = GetDC(hwnd_);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cDepthBits = 16;
    pfd.iLayerType = PFD_MAIN_PLANE;
    ASSERT_TRUE(SetPixelFormat(hdc_, ChoosePixelFormat(hdc_, &pfd), &pfd));
    context_ = wglCreateContext(hdc_);
    ASSERT_TRUE(context_);
    ASSERT_TRUE(wglMakeCurrent(hdc_, context_));
  }

  void TearDown() override {
    wglMakeCurrent(nullptr, nullptr);
    if (context_)
      wglDeleteContext(context_);
    if (hwnd_) {
      ReleaseDC(hwnd_, hdc_);
      DestroyWindow(hwnd_);
    }
  }

  // The drawn pixel at (x, y) from the top-left, as 0xRRGGBB.
  uint32_t Pixel(int x, int y) {
    uint32_t p = 0;
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &p);
    return p & 0xFFFFFF;
  }

  static std::vector<uint32_t> Solid(int w, int h, uint32_t argb) {
    return std::vector<uint32_t>(static_cast<size_t>(w) * h, argb);
  }

  void FullPaint(FrameRenderer* renderer, const std::vector<uint32_t>& frame) {
    renderer->UploadPaint(PET_VIEW, {CefRect(0, 0, kWidth, kHeight)}, frame.data(), kWidth,
                          kHeight);
  }

  HWND hwnd_ = nullptr;
  HDC hdc_ = nullptr;
  HGLRC context_ = nullptr;
};

TEST_F(FrameRendererTest, NothingIsDrawnBeforeTheFirstViewPaint) {
  FrameRenderer renderer{RendererSettings()};
  renderer.InitializeGl();
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  renderer.DrawFrame();
  EXPECT_EQ(Pixel(10, 10), 0x00FF00u);
  renderer.ReleaseTexture();
}

TEST_F(FrameRendererTest, FullAndDirtyUploadsKeepTheBufferTopAtTheTop) {
  FrameRenderer renderer{RendererSettings()};
  // Top half red, bottom half blue: row 0 of the buffer is the top.
  std::vector<uint32_t> frame = Solid(kWidth, kHeight, 0xFF0000FF);
  for (int y = 0; y < kHeight / 2; ++y)
    for (int x = 0; x < kWidth; ++x)
      frame[y * kWidth + x] = 0xFFFF0000;
  // The first paint uploads everything even with a small dirty rectangle.
  renderer.UploadPaint(PET_VIEW, {CefRect(0, 0, 1, 1)}, frame.data(), kWidth, kHeight);
  renderer.DrawFrame();
  EXPECT_EQ(Pixel(5, 5), 0xFF0000u);
  EXPECT_EQ(Pixel(5, kHeight - 5), 0x0000FFu);

  // Same size: only the dirty rectangle is taken from the new buffer.
  std::vector<uint32_t> black = Solid(kWidth, kHeight, 0xFF000000);
  renderer.UploadPaint(PET_VIEW, {CefRect(10, 10, 20, 20)}, black.data(), kWidth, kHeight);
  renderer.DrawFrame();
  EXPECT_EQ(Pixel(15, 15), 0x000000u);
  EXPECT_EQ(Pixel(29, 29), 0x000000u);
  EXPECT_EQ(Pixel(30, 30), 0xFF0000u);
  EXPECT_EQ(Pixel(50, 5), 0xFF0000u);

  // Two rectangles that together cover the view replace all of it.
  std::vector<uint32_t> green = Solid(kWidth, kHeight, 0xFF00FF00);
  renderer.UploadPaint(PET_VIEW,
                       {CefRect(0, 0, kWidth, kHeight / 2),
                        CefRect(0, kHeight / 2, kWidth, kHeight / 2)},
                       green.data(), kWidth, kHeight);
  renderer.DrawFrame();
  EXPECT_EQ(Pixel(15, 15), 0x00FF00u);
  EXPECT_EQ(Pixel(kWidth - 1, kHeight - 1), 0x00FF00u);
  EXPECT_EQ(renderer.frame_width(), kWidth);
  renderer.ReleaseTexture();
}

TEST_F(FrameRendererTest, PopupsAreMovedIntoTheViewAndCut) {
  FrameRenderer renderer{RendererSettings()};
  FullPaint(&renderer, Solid(kWidth, kHeight, 0xFFFFFFFF));
  struct Case {
    CefRect engine;
    int x, y;
  } cases[] = {
      {CefRect(150, 20, 100, 50), 100, 20},  // Past the right edge: moved left.
      {CefRect(-20, -5, 100, 50), 0, 0},     // Off the top-left: moved in.
      {CefRect(50, 80, 30, 40), 50, 60},     // Past the bottom.
      {CefRect(10, 10, 300, 40), 0, 10},     // Wider than the view: at 0.
  };
  for (const Case& c : cases) {
    renderer.PopupResized(c.engine);
    EXPECT_EQ(renderer.popup_area().x, c.x);
    EXPECT_EQ(renderer.popup_area().y, c.y);
    EXPECT_EQ(renderer.popup_area().width, c.engine.width);
    EXPECT_EQ(renderer.popup_engine_area(), c.engine);
  }
  // A zero width keeps the previous rectangles.
  renderer.PopupResized(CefRect(5, 5, 0, 10));
  EXPECT_EQ(renderer.popup_area().x, 0);
  EXPECT_EQ(renderer.popup_engine_area(), CefRect(10, 10, 300, 40));

  // A popup paint that would pass the right edge is cut there.
  renderer.PopupResized(CefRect(150, 20, 100, 50));
  std::vector<uint32_t> popup = Solid(100, 50, 0xFF0000FF);
  renderer.UploadPaint(PET_POPUP, {CefRect(0, 0, 100, 50)}, popup.data(), 100, 50);
  renderer.DrawFrame();
  EXPECT_EQ(Pixel(99, 30), 0xFFFFFFu);
  EXPECT_EQ(Pixel(100, 30), 0x0000FFu);
  EXPECT_EQ(Pixel(kWidth - 1, 69), 0x0000FFu);
  EXPECT_EQ(Pixel(150, 70), 0xFFFFFFu);

  // Hidden: the rectangles go and a popup paint is ignored.
  renderer.PopupShown(false);
  EXPECT_TRUE(renderer.popup_area().IsEmpty());
  EXPECT_TRUE(renderer.popup_engine_area().IsEmpty());
  FullPaint(&renderer, Solid(kWidth, kHeight, 0xFFFFFFFF));
  std::vector<uint32_t> red = Solid(100, 50, 0xFFFF0000);
  renderer.UploadPaint(PET_POPUP, {CefRect(0, 0, 100, 50)}, red.data(), 100, 50);
  renderer.DrawFrame();
  EXPECT_EQ(Pixel(120, 30), 0xFFFFFFu);
  renderer.ReleaseTexture();
}

TEST_F(FrameRendererTest, OutlineFramesTheFirstDirtyRectangle) {
  RendererSettings settings;
  settings.outline_updates = true;
  FrameRenderer renderer(settings);
  std::vector<uint32_t> white = Solid(kWidth, kHeight, 0xFFFFFFFF);
  FullPaint(&renderer, white);
  renderer.UploadPaint(PET_VIEW, {CefRect(40, 20, 50, 30), CefRect(0, 0, 5, 5)}, white.data(),
                       kWidth, kHeight);
  renderer.DrawFrame();
  // The outline's vertices lie on pixel boundaries (left x + 1, right x +
  // width, top y, bottom y + height - 1); which of the two rows or columns
  // beside a boundary a line lights is the GL implementation's choice.
  auto red_near = [&](int x0, int y0, int x1, int y1) {
    return Pixel(x0, y0) == 0xFF0000u || Pixel(x1, y1) == 0xFF0000u;
  };
  EXPECT_TRUE(red_near(40, 35, 41, 35));  // Left edge.
  EXPECT_TRUE(red_near(89, 35, 90, 35));  // Right edge.
  EXPECT_TRUE(red_near(60, 19, 60, 20));  // Top edge.
  EXPECT_TRUE(red_near(60, 48, 60, 49) || Pixel(60, 50) == 0xFF0000u);  // Bottom edge.
  EXPECT_EQ(Pixel(39, 35), 0xFFFFFFu);  // Outside, left.
  EXPECT_EQ(Pixel(60, 35), 0xFFFFFFu);  // Inside: untouched.
  EXPECT_EQ(Pixel(2, 2), 0xFFFFFFu);    // The second dirty rectangle is not outlined.
  renderer.ReleaseTexture();
}

TEST_F(FrameRendererTest, TransparentPageShowsTheBackgroundWhenBlended) {
  RendererSettings settings;
  settings.blend_page = true;
  FrameRenderer renderer(settings);
  // Fully transparent (premultiplied zero) page pixels.
  FullPaint(&renderer, Solid(kWidth, kHeight, 0x00000000));
  renderer.DrawFrame();
  // Red at the bottom and blue at the top of the background gradient.
  uint32_t bottom = Pixel(kWidth / 2, kHeight - 1);
  uint32_t top = Pixel(kWidth / 2, 0);
  EXPECT_GT((bottom >> 16) & 0xFF, 0xF0u);
  EXPECT_LT(bottom & 0xFF, 0x10u);
  EXPECT_GT(top & 0xFF, 0xF0u);
  EXPECT_LT((top >> 16) & 0xFF, 0x10u);

  // Without blending the same page is opaque black.
  FrameRenderer opaque{RendererSettings()};
  FullPaint(&opaque, Solid(kWidth, kHeight, 0x00000000));
  opaque.DrawFrame();
  EXPECT_EQ(Pixel(kWidth / 2, kHeight - 1), 0x000000u);
  renderer.ReleaseTexture();
  opaque.ReleaseTexture();
}

}  // namespace
}  // namespace client
