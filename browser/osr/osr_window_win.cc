/*
 * Runs a windowless engine browser inside a native child window: it creates the window and the
 * browser, draws the engine's paints with OpenGL, and turns window messages into engine mouse,
 * key, focus and IME calls. Public entry points reached off the UI thread repost themselves to it.
 * Each posted task holds a CefRefPtr, so the object outlives the task. The object is reference
 * counted and deleted on the UI thread. self_ref_ keeps it alive from browser creation until
 * OnBeforeClose. The window finds the object through its user data, and window_gone_ settles which
 * of DestroyNativeWindow and WM_NCDESTROY lets go of the window.
 */
#include "browser/osr/osr_window_win.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/cef_logging.h"
#include "browser/main_message_loop.h"
#include "browser/osr/input_modifiers.h"
#include "cef_task.h"
#include "shared/geometry_util.h"
#include "shared/window_user_data.h"

namespace client {
namespace {

// Registered once by RegisterOsrClass and shared by every window this class creates.
const wchar_t kWindowClassName[] = L"Client_OsrWindow";
// Written to the debugger output each time CreateBrowserV2 runs on the UI thread, as a marker in
// the debug log.
const wchar_t kCreateBrowserV2Line[] =
    L"############################################## CreateBrowserV2() "
    L"#########################################################\n";

// Redraws that the window asks for itself are coalesced to one per period.
const int kRenderDelayMs = 33;

// The executable has no icon resource of this number; the class gets none.
const int kSmallIconResource = 108;

// Messages routed to OnMouseEvent. WM_MOUSELEAVE arrives only after TrackMouseEvent, which
// OnMouseEvent requests on the first move.
bool IsMouseMessage(UINT message) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_MOUSELEAVE:
      return true;
  }
  return false;
}

// Messages routed to OnKeyEvent. Key messages not listed here fall through to the switch in
// OsrWndProc and then to DefWindowProcW.
bool IsKeyMessage(UINT message) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      return true;
  }
  return false;
}

// The largest view side, in device pixels: past an 8K screen either way.
const int64_t kMaxViewExtent = 16384;

// right - left (or bottom - top) without overflow, within 0..kMaxViewExtent.
LONG ClampedExtent(LONG from, LONG to) {
  // The difference is taken in 64 bits, so from = INT32_MIN with to = INT32_MAX gives 4294967295
  // instead of overflowing.
  int64_t extent = static_cast<int64_t>(to) - static_cast<int64_t>(from);
  // The far edge must stay a LONG as well.
  const int64_t room = static_cast<int64_t>(INT32_MAX) - from;
  // For example, from 0 to 100000 gives 16384, and from 100 to 50 gives -50.
  extent = std::min(extent, std::min(kMaxViewExtent, room));
  // Negative results, from inverted rectangles, become 0, so the window is created with zero size
  // instead of failing.
  return static_cast<LONG>(std::max<int64_t>(extent, 0));
}

// Copies each edge unchanged; the clamping happens later, in CreateNativeWindow.
RECT RecordRectToRect(const RecordRect& r) {
  RECT rect;
  rect.left = r.left;
  rect.top = r.top;
  rect.right = r.right;
  rect.bottom = r.bottom;
  return rect;
}

}  // namespace

// scale_ is read from the screen once, here; later changes arrive only through SetScaleFactor.
// Every handle starts null and every flag starts false.
OsrWindowWin::OsrWindowWin(Delegate* delegate, const RendererSettings& settings)
    : delegate_(delegate),
      renderer_(settings),
      settings_(settings),
      hwnd_(nullptr),
      hdc_(nullptr),
      hglrc_(nullptr),
      placement_{0, 0, 0, 0},
      scale_(ScreenScaleFactor()),
      drag_op_(DRAG_OPERATION_NONE),
      popup_pass_(false),
      render_queued_(false),
      view_hidden_(false),
      drag_prev_{0, 0},
      drag_cur_{0, 0},
      rotating_(false),
      leave_tracked_(false),
      series_x_(0),
      series_y_(0),
      series_button_(MBT_LEFT),
      series_count_(0),
      series_time_(0),
      press_on_page_(false),
      window_gone_(false),
      abandoned_(false),
      frames_shown_(0) {
  // Without a record (the plain path) the page gets no input.
  memset(&command_record_, 0, sizeof(command_record_));
}

// The browser reference is dropped after the window and GL resources are gone.
OsrWindowWin::~OsrWindowWin() {
  // A window whose browser never came (or never closed) goes with the object,
  // so that its user data never points at freed memory.
  if (hwnd_ || hdc_)
    DestroyNativeWindow();
  browser_ = nullptr;
}

void OsrWindowWin::AddRef() const {
  ref_count_.AddRef();
}

// When the count reaches zero, deletion is done on the UI thread, where the window, DC and GL
// context are used. The posted closure captures a raw pointer because no reference is left to
// hold.
bool OsrWindowWin::Release() const {
  if (!ref_count_.Release())
    return false;
  const OsrWindowWin* self = this;
  if (CefCurrentlyOn(TID_UI) ||
      !CefPostTask(TID_UI, CefCreateClosureTask([self] { delete self; }))) {
    // On the UI thread, or with no UI thread left to go to.
    delete self;
  }
  return true;
}

bool OsrWindowWin::HasOneRef() const {
  return ref_count_.HasOneRef();
}

bool OsrWindowWin::HasAtLeastOneRef() const {
  return ref_count_.HasAtLeastOneRef();
}

void OsrWindowWin::CreateBrowser(HWND parent,
                                 const RECT& rect,
                                 CefRefPtr<ClientHandlerOsr> handler,
                                 const CefBrowserSettings& settings,
                                 CefRefPtr<CefRequestContext> request_context,
                                 const std::string& start_url) {
  // Off the UI thread, the call is reposted with every argument captured by value and a reference
  // that keeps the object alive until the task runs.
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<OsrWindowWin> self(this);
    CefPostTask(TID_UI,
                CefCreateClosureTask([self, parent, rect, handler, settings,
                                      request_context, start_url] {
                  self->CreateBrowser(parent, rect, handler, settings,
                                      request_context, start_url);
                }));
    return;
  }
  // The window must exist first, because CreateEngineBrowser passes hwnd_ to the engine as the
  // parent of the windowless browser.
  CreateNativeWindow(parent, rect);
  CreateEngineBrowser(handler, settings, request_context, start_url);
}

void OsrWindowWin::CreateBrowserV2(HWND parent,
                                   CefRefPtr<ClientHandlerOsr> handler,
                                   const CefBrowserSettings& settings,
                                   CefRefPtr<CefRequestContext> request_context,
                                   const CommandRecord* record) {
  // A null record is ignored on either thread, and nothing is created.
  if (!record)
    return;
  if (!CefCurrentlyOn(TID_UI)) {
    // The record is copied now: the caller's may change before the task runs.
    CommandRecord copy;
    memcpy(&copy, record, sizeof(copy));
    CefRefPtr<OsrWindowWin> self(this);
    CefPostTask(TID_UI, CefCreateClosureTask([self, parent, handler, settings,
                                              request_context, copy] {
                  self->CreateBrowserV2(parent, handler, settings,
                                        request_context, &copy);
                }));
    return;
  }
  OutputDebugStringW(kCreateBrowserV2Line);
  // The stored record replaces the zeroed one set by the constructor, and later input checks read
  // this copy, not the caller's.
  memcpy(&command_record_, record, sizeof(command_record_));
  // The record's rectangle may be inverted or huge; CreateNativeWindow clamps it.
  CreateNativeWindow(parent, RecordRectToRect(command_record_.rect));
  CreateEngineBrowser(handler, settings, request_context,
                      CefString(RecordString(command_record_.url)));
}

void OsrWindowWin::ShowAsPopup(HWND parent, const RECT& rect) {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<OsrWindowWin> self(this);
    CefPostTask(TID_UI, CefCreateClosureTask([self, parent, rect] {
                  self->ShowAsPopup(parent, rect);
                }));
    return;
  }
  // Only a popup whose browser exists is shown this way.
  if (!browser_)
    return;
  // A popup's browser already exists, so only the window is made. WasResized makes the engine ask
  // GetViewRect again, which now reads the new placement_.
  CreateNativeWindow(parent, rect);
  browser_->GetHost()->WasResized();
  ShowView();
}

void OsrWindowWin::ShowView() {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<OsrWindowWin> self(this);
    CefPostTask(TID_UI, CefCreateClosureTask([self] { self->ShowView(); }));
    return;
  }
  if (!browser_)
    return;
  // A window made with WS_VISIBLE is already shown, so this only undoes an explicit hide.
  if (hwnd_ && !IsWindowVisible(hwnd_))
    ShowWindow(hwnd_, SW_SHOW);
  CefRefPtr<CefBrowserHost> host = browser_->GetHost();
  if (!host)
    return;
  // WasHidden(false) is sent only after HideView marked the view hidden. A fresh browser gets only
  // the focus event.
  if (view_hidden_) {
    host->WasHidden(false);
    view_hidden_ = false;
  }
  host->SendFocusEvent(true);
}

void OsrWindowWin::HideView() {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<OsrWindowWin> self(this);
    CefPostTask(TID_UI, CefCreateClosureTask([self] { self->HideView(); }));
    return;
  }
  if (!browser_)
    return;
  CefRefPtr<CefBrowserHost> host = browser_->GetHost();
  if (!host)
    return;
  host->SendFocusEvent(false);
  // Repeated HideView calls resend the focus loss but tell the engine about hiding just once.
  if (!view_hidden_)
    host->WasHidden(true);
  view_hidden_ = true;
}

void OsrWindowWin::SetViewBounds(int x, int y, size_t width, size_t height) {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<OsrWindowWin> self(this);
    CefPostTask(TID_UI, CefCreateClosureTask([self, x, y, width, height] {
                  self->SetViewBounds(x, y, width, height);
                }));
    return;
  }
  // The engine is not told here. A size change sends WM_SIZE, and OnSize updates placement_ and
  // calls WasResized.
  if (hwnd_) {
    SetWindowPos(hwnd_, nullptr, x, y, static_cast<int>(width),
                 static_cast<int>(height), SWP_NOZORDER);
  }
}

void OsrWindowWin::FocusView() {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<OsrWindowWin> self(this);
    CefPostTask(TID_UI, CefCreateClosureTask([self] { self->FocusView(); }));
    return;
  }
  if (hwnd_)
    ::SetFocus(hwnd_);
}

void OsrWindowWin::SetScaleFactor(float scale) {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<OsrWindowWin> self(this);
    CefPostTask(TID_UI, CefCreateClosureTask(
                            [self, scale] { self->SetScaleFactor(scale); }));
    return;
  }
  // An equal scale is an exact float match and does nothing, so the engine is not asked to re-lay
  // out.
  if (scale == scale_)
    return;
  scale_ = scale;
  if (browser_) {
    CefRefPtr<CefBrowserHost> host = browser_->GetHost();
    if (host) {
      // Screen info first, so that GetScreenInfo reports the new device_scale_factor, then a
      // resize so that GetViewRect's logical size is recomputed with it.
      host->NotifyScreenInfoChanged();
      host->WasResized();
    }
  }
}

// No thread hop: the closure posted by NotifyNativeWindowCreated reads delegate_ again when it
// runs.
void OsrWindowWin::DetachDelegate() {
  delegate_ = nullptr;
}

void OsrWindowWin::Abandon() {
  if (!CefCurrentlyOn(TID_UI)) {
    CefRefPtr<OsrWindowWin> self(this);
    CefPostTask(TID_UI, CefCreateClosureTask([self] { self->Abandon(); }));
    return;
  }
  // The flag is set even before the browser exists, and OnAfterCreated closes a late browser
  // because of it.
  abandoned_ = true;
  if (browser_) {
    CefRefPtr<CefBrowserHost> host = browser_->GetHost();
    // A forced close. OnBeforeClose then destroys the window and drops self_ref_.
    if (host)
      host->CloseBrowser(true);
  }
}

void OsrWindowWin::CreateNativeWindow(HWND parent, const RECT& requested) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // The rectangle comes from another process: an inverted one makes an empty
  // view, an enormous one is cut to what a frame can be.
  RECT rect = requested;
  // Only the far edges move. For example, left 10 with right 5 becomes right 10, which gives a
  // zero-width window.
  rect.right = rect.left + ClampedExtent(rect.left, rect.right);
  rect.bottom = rect.top + ClampedExtent(rect.top, rect.bottom);
  // Only the first call registers the class, so later windows get the first window's background
  // colour.
  RegisterOsrClass(settings_.clear_color);
  hwnd_ = CreateWindowExW(
      0, kWindowClassName, nullptr,
      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect.left,
      rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
      GetModuleHandleW(nullptr), nullptr);
  // A failed window creation ends the process, because the user data, the IME handler and the
  // browser all need hwnd_.
  CHECK(hwnd_);
  // Reset because an earlier window of this object may have set it; otherwise the paint and render
  // paths would drop every frame.
  window_gone_ = false;
  placement_ = rect;
  // Messages sent during CreateWindowExW come before this link, and OsrWndProc hands any message
  // it finds no object for to DefWindowProcW.
  SetUserDataPtr(hwnd_, this);
  // A new handler for each window, bound to this hwnd and replacing any handler of an earlier
  // window.
  ime_handler_.reset(new OsrImeHandlerWin(hwnd_));
  // The delegate hears of the window only after the user data and the IME handler are set up.
  NotifyNativeWindowCreated(hwnd_);
}

void OsrWindowWin::DestroyNativeWindow() {
  DCHECK(CefCurrentlyOn(TID_UI));
  // GL goes first, while the window and its DC still exist, so the texture can be released in a
  // current context.
  TearDownGl();
  // The window procedure's WM_NCDESTROY then finds window_gone set and lets
  // go of the window.
  window_gone_ = true;
  if (hwnd_ && IsWindow(hwnd_))
    DestroyWindow(hwnd_);
  // The IME handler goes after the window, since it was bound to that window.
  ime_handler_.reset();
  // Cleared here as well, for the case where the parent already destroyed the window and
  // WM_NCDESTROY left hwnd_ set.
  hwnd_ = nullptr;
}

void OsrWindowWin::CreateEngineBrowser(
    CefRefPtr<ClientHandlerOsr> handler,
    const CefBrowserSettings& settings,
    CefRefPtr<CefRequestContext> request_context,
    const CefString& url) {
  CefWindowInfo window_info;
  // The browser renders off screen, with hwnd_ as its parent for screen and input purposes;
  // blend_page comes from the renderer settings.
  window_info.SetAsWindowless(hwnd_, settings_.blend_page);
  // The handler reaches this object by a plain pointer until the browser has
  // closed; keep alive until then.
  self_ref_ = this;
  if (!CefBrowserHost::CreateBrowser(window_info, handler.get(), url, settings,
                                     request_context)) {
    LOG(ERROR) << "osr: the engine did not take the browser request";
    self_ref_ = nullptr;  // Never the last reference: the caller holds one.
  }
}

void OsrWindowWin::NotifyNativeWindowCreated(HWND hwnd) {
  MainMessageLoop* loop = MainMessageLoop::Instance();
  // With no main loop, or already on the main thread, the delegate is called directly.
  if (!loop || loop->OnMainThread()) {
    if (delegate_)
      delegate_->NativeWindowCreated(hwnd);
    return;
  }
  // The delegate is read on the main thread, where it is also cleared.
  CefRefPtr<OsrWindowWin> self(this);
  // The reference captured here keeps the object alive until the main thread runs the closure.
  loop->PostClosure([self, hwnd] {
    if (self->delegate_)
      self->delegate_->NativeWindowCreated(hwnd);
  });
}

// static
void OsrWindowWin::RegisterOsrClass(uint32_t clear_color) {
  // The brush of the first window's settings serves every later window.
  static bool registered = false;
  if (registered)
    return;
  registered = true;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wcex;
  memset(&wcex, 0, sizeof(wcex));
  wcex.cbSize = sizeof(wcex);
  // CS_OWNDC gives each window its own persistent DC, so the pixel format set on hdc_ stays with
  // it between GetDC calls.
  wcex.style = CS_OWNDC;
  wcex.lpfnWndProc = OsrWndProc;
  wcex.hInstance = instance;
  wcex.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Only the low 24 bits are used, as red, green and blue bytes: 0x00336699 gives RGB(0x33, 0x66,
  // 0x99). The top byte is ignored.
  wcex.hbrBackground =
      CreateSolidBrush(RGB((clear_color >> 16) & 0xFF,
                           (clear_color >> 8) & 0xFF, clear_color & 0xFF));
  wcex.lpszClassName = kWindowClassName;
  wcex.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(kSmallIconResource));
  RegisterClassExW(&wcex);
}

bool OsrWindowWin::SetUpGl() {
  DCHECK(CefCurrentlyOn(TID_UI));
  // Set up once per window. A later call only reports whether the context exists, so a context
  // that failed once is not tried again while hdc_ is set.
  if (hdc_)
    return hglrc_ != nullptr;
  hdc_ = GetDC(hwnd_);
  PIXELFORMATDESCRIPTOR pfd;
  memset(&pfd, 0, sizeof(pfd));
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.cDepthBits = 16;
  pfd.iLayerType = PFD_MAIN_PLANE;
  // A double-buffered RGBA format with 24 colour bits and 16 depth bits. Windows allows a window's
  // pixel format to be set only once, which is one reason for the guard above.
  const int format = ChoosePixelFormat(hdc_, &pfd);
  SetPixelFormat(hdc_, format, &pfd);
  hglrc_ = wglCreateContext(hdc_);
  if (!hglrc_) {
    LOG(ERROR) << "osr: no GL context for the window (error " << GetLastError()
               << ")";
    return false;
  }
  // The context is current only while the renderer initialises, and each draw makes it current
  // again.
  wglMakeCurrent(hdc_, hglrc_);
  renderer_.InitializeGl();
  wglMakeCurrent(nullptr, nullptr);
  return true;
}

void OsrWindowWin::TearDownGl() {
  if (!hdc_)
    return;
  // The texture is released only if the window is still alive and the context can be made current;
  // otherwise only the context is deleted.
  if (!window_gone_ && hglrc_) {
    if (wglMakeCurrent(hdc_, hglrc_)) {
      renderer_.ReleaseTexture();
      wglMakeCurrent(nullptr, nullptr);
    }
  }
  // The context goes even when the window went first; it does not need it.
  if (hglrc_)
    wglDeleteContext(hglrc_);
  // ReleaseDC needs the window, so it is skipped once the window is gone; the fields are cleared
  // either way.
  if (hwnd_ && IsWindow(hwnd_))
    ReleaseDC(hwnd_, hdc_);
  hdc_ = nullptr;
  hglrc_ = nullptr;
}

void OsrWindowWin::ScheduleRender() {
  DCHECK(CefCurrentlyOn(TID_UI));
  // At most one render is pending. Ten rotation moves within 33 ms cause a single draw.
  if (render_queued_)
    return;
  render_queued_ = true;
  CefRefPtr<OsrWindowWin> self(this);
  CefPostDelayedTask(TID_UI,
                     CefCreateClosureTask([self] { self->RenderNow(); }),
                     kRenderDelayMs);
}

void OsrWindowWin::RenderNow() {
  DCHECK(CefCurrentlyOn(TID_UI));
  // Cleared first, so a request made after this point schedules a new render even if this one
  // returns early.
  render_queued_ = false;
  if (window_gone_ || !hwnd_)
    return;
  if (!SetUpGl())
    return;
  if (!wglMakeCurrent(hdc_, hglrc_))
    return;
  renderer_.DrawFrame();
  wglMakeCurrent(nullptr, nullptr);
  // Swapped after the context is released; SwapBuffers works on the DC, not on the current
  // context.
  SwapBuffers(hdc_);
  ++frames_shown_;
}

void OsrWindowWin::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  DCHECK(CefCurrentlyOn(TID_UI));
  browser_ = browser;
  // Abandon ran before the engine delivered the browser, so the browser is closed at once, and
  // OnBeforeClose then tears down.
  if (abandoned_) {
    // The owner went before the browser came: it is not wanted any more.
    browser->GetHost()->CloseBrowser(true);
    return;
  }
  // Posted rather than called, so ShowView runs after this callback returns and finds browser_
  // already set.
  if (hwnd_) {
    CefRefPtr<OsrWindowWin> self(this);
    CefPostTask(TID_UI, CefCreateClosureTask([self] { self->ShowView(); }));
  }
}

void OsrWindowWin::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // The last reference may be the one this object holds on itself.
  CefRefPtr<OsrWindowWin> keep_alive(this);
  CefRefPtr<CefBrowserHost> host = browser->GetHost();
  CefRefPtr<CefClient> client = host ? host->GetClient() : nullptr;
  if (client) {
    // The only client this window ever hands to the engine.
    static_cast<ClientHandlerOsr*>(client.get())->DetachOsrDelegate();
  }
  // browser_ is cleared before the window is destroyed, so the messages sent during destruction
  // reach no engine host.
  browser_ = nullptr;
  DestroyNativeWindow();
  self_ref_ = nullptr;
}

bool OsrWindowWin::GetRootScreenRect(CefRefPtr<CefBrowser> browser,
                                     CefRect& rect) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // No root screen rectangle is given, and rect is left untouched.
  return false;
}

bool OsrWindowWin::GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) {
  DCHECK(CefCurrentlyOn(TID_UI));
  rect.x = 0;
  rect.y = 0;
  // The view always starts at 0, 0. Its size is the window's device-pixel client size converted to
  // logical pixels with scale_.
  rect.width = ToLogicalPx(placement_.right - placement_.left, scale_);
  rect.height = ToLogicalPx(placement_.bottom - placement_.top, scale_);
  return true;
}

bool OsrWindowWin::GetScreenPoint(CefRefPtr<CefBrowser> browser,
                                  int view_x,
                                  int view_y,
                                  int& screen_x,
                                  int& screen_y) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (!IsWindow(hwnd_))
    return false;
  // The reverse of GetViewRect: logical view coordinates go to device pixels, then to the screen.
  POINT point = {ToDevicePx(view_x, scale_), ToDevicePx(view_y, scale_)};
  ClientToScreen(hwnd_, &point);
  screen_x = point.x;
  screen_y = point.y;
  return true;
}

bool OsrWindowWin::GetScreenInfo(CefRefPtr<CefBrowser> browser,
                                 CefScreenInfo& screen_info) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (!IsWindow(hwnd_))
    return false;
  CefRect view_rect;
  GetViewRect(browser, view_rect);
  // The view rectangle doubles as the screen and as its available area, so the engine sees a
  // screen the size of the view.
  screen_info.device_scale_factor = scale_;
  screen_info.rect = view_rect;
  screen_info.available_rect = view_rect;
  return true;
}

void OsrWindowWin::OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (!show) {
    // The view under the popup shows again once it is repainted.
    renderer_.PopupShown(false);
    // The view is repainted so that the area the popup covered in the texture is drawn again.
    browser->GetHost()->Invalidate(PET_VIEW);
  }
  renderer_.PopupShown(show);
}

void OsrWindowWin::OnPopupSize(CefRefPtr<CefBrowser> browser,
                               const CefRect& rect) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // The popup rectangle is kept in device pixels, the same units as the mouse coordinates that
  // IsOverPopup tests.
  renderer_.PopupResized(ToDevicePx(rect, scale_));
}

void OsrWindowWin::OnPaint(CefRefPtr<CefBrowser> browser,
                           CefRenderHandler::PaintElementType type,
                           const CefRenderHandler::RectList& dirty_rects,
                           const void* buffer,
                           int width,
                           int height) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (window_gone_ || !hwnd_)
    return;
  // Invalidate(PET_POPUP) below makes the engine call OnPaint again before the outer call returns.
  // That nested call only uploads the popup, and the outer call then draws both.
  if (popup_pass_) {
    // The nested popup repaint: the outer call draws and swaps.
    renderer_.UploadPaint(type, dirty_rects, buffer, width, height);
    return;
  }
  // GL is set up lazily, on the first paint after the window exists.
  if (!SetUpGl())
    return;
  if (!wglMakeCurrent(hdc_, hglrc_))
    return;
  renderer_.UploadPaint(type, dirty_rects, buffer, width, height);
  // A view paint overwrites the popup's area in the texture, so the popup is repainted on top only
  // while it has a nonempty area.
  if (type == PET_VIEW && renderer_.popup_area().width > 0 &&
      renderer_.popup_area().height > 0) {
    // The view paint covered the popup in the texture; the engine repaints
    // the popup synchronously, into the nested call above.
    popup_pass_ = true;
    browser->GetHost()->Invalidate(PET_POPUP);
    popup_pass_ = false;
  }
  // One draw and swap per outer paint, after the view and any popup are both uploaded.
  renderer_.DrawFrame();
  wglMakeCurrent(nullptr, nullptr);
  SwapBuffers(hdc_);
  ++frames_shown_;
}

void OsrWindowWin::OnCursorChange(CefRefPtr<CefBrowser> browser,
                                  CefCursorHandle cursor,
                                  CefRenderHandler::CursorType type,
                                  const CefCursorInfo& custom_cursor_info) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (!IsWindow(hwnd_))
    return;
  // The class cursor is set as well as the current one, so the default WM_SETCURSOR handling keeps
  // showing the engine's cursor.
  SetClassLongPtrW(hwnd_, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
  SetCursor(cursor);
}

bool OsrWindowWin::StartDragging(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefDragData> drag_data,
    CefRenderHandler::DragOperationsMask allowed_ops,
    int x,
    int y) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // The window is no drag source: the engine cancels the page's drag.
  return false;
}

void OsrWindowWin::UpdateDragCursor(CefRefPtr<CefBrowser> browser,
                                    CefRenderHandler::DragOperation operation) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // Stored only; the window does not act on it.
  drag_op_ = operation;
}

void OsrWindowWin::OnImeCompositionRangeChanged(
    CefRefPtr<CefBrowser> browser,
    const CefRange& selection_range,
    const CefRenderHandler::RectList& character_bounds) {
  DCHECK(CefCurrentlyOn(TID_UI));
  if (!ime_handler_)
    return;
  // The engine's boxes are logical pixels, the window's device pixels.
  std::vector<CefRect> boxes;
  boxes.reserve(character_bounds.size());
  for (const CefRect& box : character_bounds)
    boxes.push_back(ToDevicePx(box, scale_));
  // selection_range is passed through unchanged; only the boxes are converted.
  ime_handler_->SetCompositionGeometry(selection_range, boxes);
}

// static
LRESULT CALLBACK OsrWindowWin::OsrWndProc(HWND hwnd,
                                          UINT message,
                                          WPARAM wparam,
                                          LPARAM lparam) {
  DCHECK(CefCurrentlyOn(TID_UI));
  // No object is found for messages that arrive before CreateNativeWindow links the window or
  // after WM_NCDESTROY unlinks it.
  OsrWindowWin* self = GetUserDataPtr<OsrWindowWin*>(hwnd);
  if (!self)
    return DefWindowProcW(hwnd, message, wparam, lparam);

  if (IsMouseMessage(message)) {
    // With input off, mouse and key messages still reach DefWindowProcW; only the engine misses
    // them.
    if (self->InputEnabled())
      self->OnMouseEvent(message, wparam, lparam);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  if (IsKeyMessage(message)) {
    if (self->InputEnabled())
      self->OnKeyEvent(message, wparam, lparam);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  switch (message) {
    case WM_IME_SETCONTEXT:
      self->OnImeSetContext(message, wparam, lparam);
      // These three messages return without DefWindowProcW. For WM_IME_COMPOSITION this means the
      // system does not turn the result into WM_IME_CHAR messages, which would type the text a
      // second time through OnKeyEvent.
      return 0;
    case WM_IME_STARTCOMPOSITION:
      self->OnImeStartComposition();
      return 0;
    case WM_IME_COMPOSITION:
      self->OnImeComposition(lparam);
      return 0;
    case WM_IME_ENDCOMPOSITION:
      self->OnImeCancelComposition();
      // After the page's composition is cancelled, the default procedure also sees the end of the
      // composition.
      break;
    case WM_SIZE:
      self->OnSize();
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      self->OnFocus(message == WM_SETFOCUS);
      break;
    case WM_PAINT:
      self->OnPaintMessage();
      return 0;
    case WM_ERASEBKGND:
      // Returning 0 skips the class brush; before a browser exists the background is still erased.
      if (self->OnEraseBackground())
        return 0;
      break;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
      // During a shift-drag rotation the capture loss is not passed on, since the page never got
      // that press.
      self->OnCaptureLost();
      break;
    case WM_NCDESTROY:
      // Two orders end here. If the parent's destruction came first, the window is only marked
      // gone and the user data stays. If DestroyNativeWindow set the flag first, the link and
      // hwnd_ are cleared.
      if (!self->window_gone_) {
        // The parent destroys the window first: from now on frames are
        // dropped, and DestroyNativeWindow finds no window left.
        self->window_gone_ = true;
        return 0;
      }
      SetUserDataPtr(hwnd, nullptr);
      self->hwnd_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void OsrWindowWin::OnSize() {
  // The client rectangle always has left and top at 0, so placement_ keeps only the size from here
  // on.
  GetClientRect(hwnd_, &placement_);
  if (browser_)
    browser_->GetHost()->WasResized();
}

void OsrWindowWin::OnFocus(bool set_focus) {
  // A composition does not outlive the focus: what it shows is kept.
  if (!set_focus && ime_handler_)
    ime_handler_->FinishComposition();
  if (browser_)
    browser_->GetHost()->SendFocusEvent(set_focus);
}

void OsrWindowWin::OnPaintMessage() {
  PAINTSTRUCT ps;
  // The paint pair validates the update region, so Windows stops resending WM_PAINT; the actual
  // drawing comes back through OnPaint.
  BeginPaint(hwnd_, &ps);
  EndPaint(hwnd_, &ps);
  // The engine repaints the whole view.
  if (browser_)
    browser_->GetHost()->Invalidate(PET_VIEW);
}

bool OsrWindowWin::OnEraseBackground() {
  // Once a browser draws into the window, erasing would only flicker.
  return browser_ != nullptr;
}

void OsrWindowWin::OnCaptureLost() {
  if (rotating_)
    return;
  if (browser_)
    browser_->GetHost()->SendCaptureLostEvent();
}

bool OsrWindowWin::ClickSeriesCancelled(int x, int y, double now) const {
  // The series breaks on moving more than half the double-click rectangle on either axis, or on a
  // gap longer than the double-click time. With SM_CXDOUBLECLK at 4, a move of 3 pixels breaks it.
  return std::abs(series_x_ - x) > GetSystemMetrics(SM_CXDOUBLECLK) / 2 ||
         std::abs(series_y_ - y) > GetSystemMetrics(SM_CYDOUBLECLK) / 2 ||
         (now - series_time_) > static_cast<double>(GetDoubleClickTime());
}

bool OsrWindowWin::IsOverPopup(int x, int y) const {
  const CefRect& popup = renderer_.popup_area();
  // The right and bottom edges are excluded, so a popup of width 0 never matches.
  return x >= popup.x && x < popup.x + popup.width && y >= popup.y &&
         y < popup.y + popup.height;
}

int OsrWindowWin::PopupOffsetX() const {
  // The popup is drawn at popup_area but lives at popup_engine_area in the engine, so points over
  // the drawn popup are shifted by this difference.
  return renderer_.popup_engine_area().x - renderer_.popup_area().x;
}

int OsrWindowWin::PopupOffsetY() const {
  return renderer_.popup_engine_area().y - renderer_.popup_area().y;
}

void OsrWindowWin::ApplyPopupOffset(int* x, int* y) const {
  if (IsOverPopup(*x, *y)) {
    *x += PopupOffsetX();
    *y += PopupOffsetY();
  }
}

// Keeps a click series for click counts, starts and ends the shift-drag rotation, and forwards the
// rest to the host in logical pixels, with points over a moved popup shifted into its engine
// position.
void OsrWindowWin::OnMouseEvent(UINT message, WPARAM wparam, LPARAM lparam) {
  CefRefPtr<CefBrowserHost> host = browser_ ? browser_->GetHost() : nullptr;
  const double now = static_cast<double>(GetMessageTime());
  bool cancel_previous_click = false;

  if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN ||
      message == WM_MBUTTONDOWN || message == WM_MOUSEMOVE ||
      message == WM_MOUSELEAVE) {
    const int x = GET_X_LPARAM(lparam);
    const int y = GET_Y_LPARAM(lparam);
    // Button releases are not tested, so a release always keeps the count of its press.
    cancel_previous_click = ClickSeriesCancelled(x, y, now);
    // Only moves and leaves clear the series; a press that breaks it starts a new one below.
    if ((message == WM_MOUSEMOVE || message == WM_MOUSELEAVE) &&
        cancel_previous_click) {
      series_count_ = 0;
      series_x_ = 0;
      series_y_ = 0;
      series_time_ = 0;
    }
  }

  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      // A click ends a running composition first, keeping what it shows,
      // so that the page never sees the click amid a composition.
      if (ime_handler_)
        ime_handler_->FinishComposition();
      ::SetCapture(hwnd_);
      ::SetFocus(hwnd_);
      int x = GET_X_LPARAM(lparam);
      int y = GET_Y_LPARAM(lparam);
      // A shift press goes to the rotation path and neither extends nor restarts the click series.
      if (wparam & MK_SHIFT) {
        // Shift-drag rotates the drawing instead of reaching the page.
        rotating_ = true;
        drag_prev_.x = drag_cur_.x = x;
        drag_prev_.y = drag_cur_.y = y;
        break;
      }
      const CefBrowserHost::MouseButtonType button =
          message == WM_LBUTTONDOWN
              ? MBT_LEFT
              : (message == WM_RBUTTONDOWN ? MBT_RIGHT : MBT_MIDDLE);
      // Two left presses close in place and time give a count of 2, a double click. A right press
      // after a left one starts again at 1.
      if (!cancel_previous_click && button == series_button_) {
        ++series_count_;
      } else {
        series_count_ = 1;
        series_x_ = x;
        series_y_ = y;
      }
      series_time_ = now;
      series_button_ = button;
      if (host) {
        // Tested before the offset is applied, against the drawn popup position.
        press_on_page_ = !IsOverPopup(x, y);
        ApplyPopupOffset(&x, &y);
        CefMouseEvent event;
        event.x = ToLogicalPx(x, scale_);
        event.y = ToLogicalPx(y, scale_);
        event.modifiers = GetCefMouseModifiers(wparam);
        host->SendMouseClickEvent(event, button, false, series_count_);
      }
      break;
    }

    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      if (GetCapture() == hwnd_)
        ReleaseCapture();
      if (rotating_) {
        rotating_ = false;
        renderer_.set_angle_x(0);
        renderer_.set_angle_y(0);
        ScheduleRender();
        break;
      }
      int x = GET_X_LPARAM(lparam);
      int y = GET_Y_LPARAM(lparam);
      if (host) {
        // A press on the page that ends on a popup the renderer moved is
        // dropped.
        if (press_on_page_ && IsOverPopup(x, y) &&
            (PopupOffsetX() || PopupOffsetY()))
          break;
        const CefBrowserHost::MouseButtonType button =
            message == WM_LBUTTONUP
                ? MBT_LEFT
                : (message == WM_RBUTTONUP ? MBT_RIGHT : MBT_MIDDLE);
        ApplyPopupOffset(&x, &y);
        CefMouseEvent event;
        event.x = ToLogicalPx(x, scale_);
        event.y = ToLogicalPx(y, scale_);
        event.modifiers = GetCefMouseModifiers(wparam);
        // The release carries the same count as the press that started it.
        host->SendMouseClickEvent(event, button, true, series_count_);
      }
      break;
    }

    case WM_MOUSEMOVE: {
      int x = GET_X_LPARAM(lparam);
      int y = GET_Y_LPARAM(lparam);
      if (rotating_) {
        drag_cur_.x = x;
        drag_cur_.y = y;
        // Each axis turns by minus the pixel delta: moving 5 pixels right lowers angle_x by 5.
        renderer_.set_angle_x(renderer_.angle_x() -
                              static_cast<float>(drag_cur_.x - drag_prev_.x));
        renderer_.set_angle_y(renderer_.angle_y() -
                              static_cast<float>(drag_cur_.y - drag_prev_.y));
        drag_prev_ = drag_cur_;
        ScheduleRender();
        break;
      }
      // One leave request at a time. WM_MOUSELEAVE clears the flag, so the next move requests it
      // again.
      if (!leave_tracked_) {
        TRACKMOUSEEVENT tme;
        tme.cbSize = sizeof(TRACKMOUSEEVENT);
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = hwnd_;
        tme.dwHoverTime = 0;
        TrackMouseEvent(&tme);
        leave_tracked_ = true;
      }
      if (host) {
        ApplyPopupOffset(&x, &y);
        CefMouseEvent event;
        event.x = ToLogicalPx(x, scale_);
        event.y = ToLogicalPx(y, scale_);
        event.modifiers = GetCefMouseModifiers(wparam);
        host->SendMouseMoveEvent(event, false);
      }
      break;
    }

    case WM_MOUSELEAVE: {
      // Windows has ended the leave request by sending this message.
      leave_tracked_ = false;
      if (host) {
        POINT point;
        // A leave carries the cursor's current position in client coordinates; no popup offset is
        // applied.
        GetCursorPos(&point);
        ScreenToClient(hwnd_, &point);
        CefMouseEvent event;
        event.x = ToLogicalPx(point.x, scale_);
        event.y = ToLogicalPx(point.y, scale_);
        event.modifiers = GetCefMouseModifiers(wparam);
        host->SendMouseMoveEvent(event, true);
      }
      break;
    }

    case WM_MOUSEWHEEL: {
      if (!host)
        break;
      // The point is in screen coordinates.
      POINT point = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      // The wheel message goes to the focused window, so it is forwarded only when the cursor is
      // actually over this one.
      if (WindowFromPoint(point) != hwnd_)
        break;
      ScreenToClient(hwnd_, &point);
      const int delta = GET_WHEEL_DELTA_WPARAM(wparam);
      int x = point.x;
      int y = point.y;
      ApplyPopupOffset(&x, &y);
      CefMouseEvent event;
      event.x = ToLogicalPx(x, scale_);
      event.y = ToLogicalPx(y, scale_);
      event.modifiers = GetCefMouseModifiers(wparam);
      // The high bit of GetKeyState is set while the key is held down.
      if (GetKeyState(VK_SHIFT) & 0x8000)
        host->SendMouseWheelEvent(event, delta, 0);  // Shift scrolls sideways.
      else
        host->SendMouseWheelEvent(event, 0, delta);
      break;
    }
  }
}

// Nothing is sent without a browser. Each message becomes a single engine key event.
void OsrWindowWin::OnKeyEvent(UINT message, WPARAM wparam, LPARAM lparam) {
  if (!browser_)
    return;
  CefKeyEvent event;
  event.windows_key_code = static_cast<int>(wparam);
  // The whole lParam, with repeat count, scan code and flags, is passed as the native code.
  event.native_key_code = static_cast<int>(lparam);
  event.is_system_key = message == WM_SYSCHAR || message == WM_SYSKEYDOWN ||
                        message == WM_SYSKEYUP;
  // Key-down messages become raw key-downs, key-ups become key-ups, and WM_CHAR or WM_SYSCHAR
  // become char events.
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
    event.type = KEYEVENT_RAWKEYDOWN;
  else if (message == WM_KEYUP || message == WM_SYSKEYUP)
    event.type = KEYEVENT_KEYUP;
  else
    event.type = KEYEVENT_CHAR;
  event.modifiers = GetCefKeyboardModifiers(wparam, lparam);
  if (event.type == KEYEVENT_CHAR) {
    // The engine types what the character fields carry; a char event without
    // them would type nothing.
    event.character = static_cast<char16_t>(wparam);
    event.unmodified_character = static_cast<char16_t>(wparam);
    // A character is no virtual key: 'b' (0x62) is not the keypad's 2, and
    // no character comes from a left or right side.
    event.modifiers &=
        ~(EVENTFLAG_IS_KEY_PAD | EVENTFLAG_IS_LEFT | EVENTFLAG_IS_RIGHT);
  }
  browser_->GetHost()->SendKeyEvent(event);
}

void OsrWindowWin::OnImeSetContext(UINT message, WPARAM wparam, LPARAM lparam) {
  // The input method must not draw a composition window of its own: the
  // page shows the composition.
  DefWindowProcW(hwnd_, message, wparam,
                 lparam & ~static_cast<LPARAM>(ISC_SHOWUICOMPOSITIONWINDOW));
  if (ime_handler_)
    ime_handler_->PlaceCandidateWindow();
}

void OsrWindowWin::OnImeStartComposition() {
  if (!ime_handler_)
    return;
  ime_handler_->PlaceCandidateWindow();
  // Any state left from an earlier composition is cleared before the new one starts.
  ime_handler_->ClearCompositionState();
}

void OsrWindowWin::OnImeComposition(LPARAM lparam) {
  if (!browser_ || !ime_handler_)
    return;
  // Typing is off by the record: IME text is dropped like keys, and the
  // input method does not keep composing for nobody.
  if (!InputEnabled()) {
    // The composition is aborted, so the input method stops composing text that would never reach
    // the page.
    ime_handler_->AbortComposition();
    return;
  }
  CefRefPtr<CefBrowserHost> host = browser_->GetHost();
  // The engine's "no range" is UINT32_MAX in its int fields.
  const CefRange no_range(static_cast<int>(UINT32_MAX), static_cast<int>(UINT32_MAX));
  std::wstring text;
  // One message may carry both a result and a new composition, so the result is committed first
  // and the composition is then set from the same lparam.
  if (ime_handler_->TakeResultText(lparam, &text)) {
    host->ImeCommitText(text, no_range, 0);
    ime_handler_->ClearCompositionState();
  }
  std::vector<CefCompositionUnderline> underlines;
  int cursor_pos = 0;
  if (ime_handler_->TakeCompositionText(lparam, &text, &underlines, &cursor_pos)) {
    // The selection's end counts UTF-16 units, as the cursor does.
    const int length = ToUtf16Offset(text, static_cast<int>(text.size()));
    host->ImeSetComposition(text, underlines, no_range,
                            CefRange(cursor_pos, cursor_pos + length));
    // The anchor is one before the cursor. A cursor at 0 gives -1, which, as the tests show, still
    // places the window on the first character.
    ime_handler_->SetCandidateAnchor(cursor_pos - 1);
    ime_handler_->PlaceCandidateWindow();
  } else {
    // With no composition text, as after a commit that empties the composition, the page's
    // composition is cancelled too.
    OnImeCancelComposition();
  }
}

void OsrWindowWin::OnImeCancelComposition() {
  if (!browser_ || !ime_handler_)
    return;
  // Both the page and the handler drop their composition state, whether the end came from the
  // input method or from an empty update.
  browser_->GetHost()->ImeCancelComposition();
  ime_handler_->ClearCompositionState();
}

}  // namespace client
