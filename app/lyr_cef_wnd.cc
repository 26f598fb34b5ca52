#include "app/lyr_cef_wnd.h"

#include <cstring>

#include "app/client_request_context_handler.h"
#include "browser/browser_window_osr_win.h"
#include "browser/main_message_loop.h"
#include "browser/recovery_url.h"
#include "cef_frame.h"

namespace client {
namespace {

const wchar_t kTitlePrefix[] = L"Vistrel Player I - Quillon";

const wchar_t kCreateLine[] = L"############################################## CREATE_CEF_BROWSER #########################################################\n";
const wchar_t kRefreshLine[] = L"############################################## REFRESH_CEF_BROWSER #########################################################\n";
const wchar_t kChangeUrlLine[] = L"############################################## CHANGEURL_CEF_BROWSER #########################################################\n";
const wchar_t kDestroyLine[] = L"############################################## DESTROY_CEF_BROWSER #########################################################\n";
const wchar_t kOnTimerLine[] = L"############################################## OnTimer() #########################################################\n";
const wchar_t kUrlLineFormat[] = L"########################################## URL : %s ##############################################\n";

}  // namespace

BEGIN_MESSAGE_MAP(LyrCefWnd, CWnd)
  ON_WM_COPYDATA()
  ON_WM_TIMER()
  ON_WM_CLOSE()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

LyrCefWnd::LyrCefWnd() : scroll_window_start(0), player_window(nullptr) {
  memset(&record, 0, sizeof(record));
}

LyrCefWnd::~LyrCefWnd() {
  request_context = nullptr;
  browser_window.reset();
  // CWnd's destructor destroys the native window if it still exists.
}

bool LyrCefWnd::CreateCommandWindow(const CString& identifier) {
  LPCTSTR class_name =
      AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, LoadCursorW(nullptr, IDC_ARROW),
                          static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), nullptr);
  if (!class_name) {
    OutputDebugStringW(L"Make CefWnd fail to get class name\n");
    return false;
  }
  CString title;
  title.Format(L"%s_%s", kTitlePrefix, static_cast<LPCWSTR>(identifier));
  // A zero-sized tool window: invisible on screen and absent from task bars.
  if (!CreateEx(WS_EX_TOOLWINDOW, class_name, title, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                0, 0, 0, nullptr, nullptr, nullptr)) {
    OutputDebugStringW(L"Make CefWnd fail to create winodw\n");
    return false;
  }
  return true;
}

LRESULT LyrCefWnd::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
    case WM_DESTROY:
      // With a live browser, close it first; the window goes when it is gone.
      if (HideAndClose())
        return 0;
      break;
    case WM_KEYDOWN:
      // Escape belongs to the player.
      if (wparam == VK_ESCAPE && player_window)
        ::PostMessageW(player_window, WM_KEYDOWN, VK_ESCAPE, 0);
      break;
  }
  return CWnd::WindowProc(message, wparam, lparam);
}

BOOL LyrCefWnd::OnCopyData(CWnd* pWnd, COPYDATASTRUCT* pCopyDataStruct) {
  if (!pCopyDataStruct) {
    OutputDebugStringW(L"WM_COPYDATA: no data structure, ignored\n");
    return CWnd::OnCopyData(pWnd, pCopyDataStruct);
  }
  switch (pCopyDataStruct->dwData) {
    case CMD_CREATE:
      if (!pCopyDataStruct->lpData) {
        OutputDebugStringW(L"CREATE_CEF_BROWSER: no payload, ignored\n");
        return 0;
      }
      // The record must have arrived whole; a shorter one changes nothing.
      if (pCopyDataStruct->cbData < sizeof(record)) {
        OutputDebugStringW(L"CREATE_CEF_BROWSER: payload shorter than the record, ignored\n");
        break;
      }
      memcpy(&record, pCopyDataStruct->lpData, sizeof(record));
      OutputDebugStringW(kCreateLine);
      SetTimer(TIMER_CREATE, 10, nullptr);
      break;
    case CMD_REFRESH:
      OutputDebugStringW(kRefreshLine);
      SetTimer(TIMER_REFRESH, 10, nullptr);
      break;
    case CMD_CHANGEURL:
      if (!pCopyDataStruct->lpData) {
        OutputDebugStringW(L"CHANGEURL_CEF_BROWSER: no payload, ignored\n");
        return 0;
      }
      if (pCopyDataStruct->cbData < kChangeUrlPayloadBytes) {
        OutputDebugStringW(L"CHANGEURL_CEF_BROWSER: payload shorter than the URL field, ignored\n");
        break;
      }
      OutputDebugStringW(kChangeUrlLine);
      memcpy(record.url, static_cast<const char*>(pCopyDataStruct->lpData) + offsetof(CommandRecord, url),
             sizeof(record.url));
      SetTimer(TIMER_CHANGEURL, 10, nullptr);
      break;
    case CMD_DESTROY:
      OutputDebugStringW(kDestroyLine);
      SetTimer(TIMER_DESTROY, 10, nullptr);
      break;
    default: {
      CString line;
      line.Format(L"WM_COPYDATA: unknown command code %llu, ignored\n",
                  static_cast<unsigned long long>(pCopyDataStruct->dwData));
      OutputDebugStringW(line);
      break;
    }
  }
  return CWnd::OnCopyData(pWnd, pCopyDataStruct);
}

void LyrCefWnd::OnTimer(UINT_PTR nIDEvent) {
  switch (nIDEvent) {
    case TIMER_CREATE: {
      KillTimer(TIMER_CREATE);
      if (record.parent_window) {
        HWND parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(record.parent_window));
        if (::IsWindow(parent)) {
          SetParent(CWnd::FromHandle(parent));
          player_window = parent;
        } else {
          // A player window that is gone (or never was) leaves the command
          // window where it is.
          OutputDebugStringW(L"CREATE_CEF_BROWSER: the parent window does not exist\n");
        }
        // From here on the record names this window as the browser's parent.
        record.parent_window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_hWnd));
      }
      OutputDebugStringW(kOnTimerLine);
      CreateBrowserStep();
      break;
    }
    case TIMER_REFRESH:
      KillTimer(TIMER_REFRESH);
      ReloadStep(false);
      break;
    case TIMER_CHANGEURL:
      KillTimer(TIMER_CHANGEURL);
      ReloadStep(true);
      break;
    case TIMER_DESTROY:
      KillTimer(TIMER_DESTROY);
      DestroyStep();
      break;
    case TIMER_SCROLL:
      // Ten seconds after the last address change the position is free.
      if (GetTickCount() >= scroll_window_start + 10000)
        KillTimer(TIMER_SCROLL);
      if (browser_window && browser_window->ClientHandlerRef())
        browser_window->ClientHandlerRef()->ApplyScrollPosition();
      break;
  }
  CWnd::OnTimer(nIDEvent);
}

void LyrCefWnd::CreateBrowserStep() {
  RecordRect& rect = record.rect;
  if (IsAllZero(rect)) {
    OutputDebugStringW(
        L"CREATE_CEF_BROWSER: the rectangle is all zero; no browser is "
        L"created\n");
    return;
  }
  // The rectangle comes from another process: any four numbers.
  const RecordRectSize size = SizeOfRecordRect(rect);
  if (size.inverted)
    OutputDebugStringW(L"CREATE_CEF_BROWSER: the rectangle is inverted; its size is taken as 0\n");
  if (size.clamped) {
    CString line;
    line.Format(
        L"CREATE_CEF_BROWSER: the rectangle's size %lldx%lld is more than a "
        L"browser can be; cut to %dx%d\n",
        static_cast<long long>(size.asked_width),
        static_cast<long long>(size.asked_height), size.width, size.height);
    OutputDebugStringW(line);
  }
  const int width = size.width;
  const int height = size.height;
  // The player places its own window; the browser fills this one from its origin.
  MoveWindow(0, 0, width, height, FALSE);
  rect.right = width;
  rect.bottom = height;
  rect.left = 0;
  rect.top = 0;

  // A browser window from an earlier create command is replaced. Destroying
  // it closes its engine browser, which from then on reaches neither it nor
  // this window.
  RendererSettings settings;
  settings.blend_page = false;
  settings.outline_updates = false;
  settings.clear_color = 0xFFFFFFFF;
  browser_window.reset(new BrowserWindowOsrWin(this, &record, settings));

  if (!request_context) {
    // Storage shared with the global context, with a handler of its own.
    request_context = CefRequestContext::CreateContext(CefRequestContext::GetGlobalContext(),
                                                             new ClientRequestContextHandler);
  }
  if (browser_window)
    browser_window->CreateBrowserV2(m_hWnd, &record, CefBrowserSettings(), request_context);
}

void LyrCefWnd::ReloadStep(bool change) {
  if (!browser_window || browser_window->IsClosing())
    return;
  CefRefPtr<CefBrowser> browser = browser_window->CurrentBrowser();
  OutputDebugStringW(L"RefreshCefBrowser\n");
  if (!browser)
    return;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  if (!frame)
    return;
  CefString url;
  if (change) {
    url = CefString(RecordString(record.url));
  } else {
    // After a failed load or a crashed renderer, start over from the record.
    CefString current = frame->GetURL();
    bool failed = current == recovery_url || (!error_page_url.empty() && current == error_page_url);
    url = failed ? CefString(RecordString(record.url)) : current;
  }
  frame->LoadURL(url);
  CString line;
  line.Format(kUrlLineFormat, url.ToWString().c_str());
  OutputDebugStringW(line);
}

void LyrCefWnd::DestroyStep() {
  if (HideAndClose())
    return;  // The window goes when the engine reports the browser closed.
  if (browser_window && browser_window->IsClosing()) {
    OutputDebugStringW(
        L"DESTROY_CEF_BROWSER: the browser is already closing\n");
    return;
  }
  // Nothing will report a close: a destroy ends the process all the same.
  if (browser_window) {
    // Its engine browser is still being made; the abandoned output window
    // closes it if it arrives before the engine stops.
    OutputDebugStringW(
        L"DESTROY_CEF_BROWSER: the browser does not exist yet; it is abandoned "
        L"and the command window destroyed\n");
    browser_window.reset();
  } else {
    OutputDebugStringW(
        L"DESTROY_CEF_BROWSER: no browser window; the command window is "
        L"destroyed\n");
  }
  // WM_DESTROY quits the main loop, and the process tears down.
  DestroyWindow();
}

bool LyrCefWnd::HideAndClose() {
  if (!browser_window || browser_window->IsClosing())
    return false;
  SetParent(nullptr);
  ShowWindow(SW_HIDE);
  CefRefPtr<CefBrowser> browser = browser_window->CurrentBrowser();
  if (!browser)
    return false;
  browser->GetHost()->CloseBrowser(false);
  return true;
}

void LyrCefWnd::OnClose() {
  CWnd::OnClose();
}

void LyrCefWnd::OnDestroy() {
  CWnd::OnDestroy();
  if (MainMessageLoop::Instance())
    MainMessageLoop::Instance()->QuitLoop();
}

void LyrCefWnd::BrowserCreated(CefRefPtr<CefBrowser> browser) {}

void LyrCefWnd::BrowserWindowGone() {
  browser_window.reset();
  if (::IsWindow(m_hWnd))
    PostMessage(WM_DESTROY, 0, 0);
  else if (MainMessageLoop::Instance())
    MainMessageLoop::Instance()->QuitLoop();
}

void LyrCefWnd::AddressChanged(const std::string& url) {
  // Each new address starts a new ten-second scroll enforcement.
  KillTimer(TIMER_SCROLL);
  scroll_window_start = GetTickCount();
  SetTimer(TIMER_SCROLL, 100, nullptr);
}

void LyrCefWnd::TitleChanged(const std::string& title) {}

void LyrCefWnd::FullscreenChanged(bool fullscreen) {}

void LyrCefWnd::LoadingStateChanged(bool is_loading, bool can_go_back, bool can_go_forward) {}

void LyrCefWnd::DraggableRegionsChanged(const std::vector<CefDraggableRegion>& regions) {}

}  // namespace client
