// The application object and the entry that runs it.

#include <cstdio>
#include <vector>

#include "afxwin.h"
#include "ole_internal.h"
#include "utf8.h"

// The framework's own string id for the application's title.
#define AFX_IDS_APP_TITLE 0xE000

namespace {

// Set by the application object's constructor during static
// initialisation; read afterwards from any thread.
CWinApp* g_app = nullptr;

bool NeedsQuotes(const std::wstring& argument) {
  // An empty argument needs quotes so it stays a separate argument; so does one holding blanks or
  // a quote.
  return argument.empty() ||
         argument.find_first_of(L" \t\n\v\"") != std::wstring::npos;
}

void AppendQuoted(std::wstring* out, const std::wstring& argument) {
  if (!NeedsQuotes(argument)) {
    out->append(argument);
    return;
  }
  out->push_back(L'"');
  // Backslashes are only counted until the next character shows whether they sit before a quote.
  // For example, a\"b becomes "a\\\"b", where one backslash before the quote turns into three. In
  // x y\, the trailing backslash is doubled before the closing quote, giving "x y\\".
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are escaped, and so is the quote.
      out->append(backslashes * 2 + 1, L'\\');
    } else {
      out->append(backslashes, L'\\');
    }
    backslashes = 0;
    out->push_back(c);
  }
  // Backslashes before the closing quote are escaped.
  out->append(backslashes * 2, L'\\');
  out->push_back(L'"');
}

// The file name of argv[0] without its directory and extension.
std::wstring ExeName(const char* argv0) {
  // A null argv[0] gives an empty name.
  if (!argv0)
    return std::wstring();
  std::wstring path =
      afx_internal::Utf8ToWide(argv0, std::char_traits<char>::length(argv0));
  size_t slash = path.find_last_of(L"/\\");
  std::wstring name =
      slash == std::wstring::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind(L'.');
  // The dot > 0 check keeps a name that starts with a dot whole. For example, a path ending in
  // app.exe gives app.
  if (dot != std::wstring::npos && dot > 0)
    name.resize(dot);
  return name;
}

}  // namespace

std::wstring AfxQuoteCommandLine(int argc, const wchar_t* const* argv) {
  std::wstring line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0)
      line.push_back(L' ');
    // A null entry is written as an empty argument, which NeedsQuotes turns into "".
    AppendQuoted(&line, argv[i] ? std::wstring(argv[i]) : std::wstring());
  }
  return line;
}

CWinThread::CWinThread()
    : m_pMainWnd(nullptr), m_nThreadID(::GetCurrentThreadId()), m_msgCur() {}

CWinThread::~CWinThread() = default;

BOOL CWinThread::InitInstance() {
  return TRUE;
}

int CWinThread::Run() {
  for (;;) {
    // GetMessageW returns 0 for WM_QUIT and leaves that message in m_msgCur, so wParam becomes the
    // exit code.
    BOOL got = ::GetMessageW(&m_msgCur, nullptr, 0, 0);
    if (got == 0)
      break;
    if (got == -1) {
      std::fprintf(
          stderr,
          "mfc: GetMessageW failed (error %u); leaving the message loop\n",
          ::GetLastError());
      // A failure is recorded as a WM_QUIT with wParam -1, so Run and ExitInstance both report -1.
      m_msgCur = MSG{};
      m_msgCur.message = WM_QUIT;
      m_msgCur.wParam = static_cast<WPARAM>(-1);
      break;
    }
    if (!PreTranslateMessage(&m_msgCur)) {
      ::TranslateMessage(&m_msgCur);
      ::DispatchMessageW(&m_msgCur);
    }
  }
  return static_cast<int>(m_msgCur.wParam);
}

int CWinThread::ExitInstance() {
  // InitInstance failure leaves m_msgCur zeroed by AfxWinMain, so the result is then 0.
  return m_msgCur.message == WM_QUIT ? static_cast<int>(m_msgCur.wParam) : 0;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  // From the target up through its parents, as long as the windows are
  // children (a top-level window's parent is another process's window at
  // most, or the desktop).
  for (HWND hwnd = msg->hwnd; hwnd;) {
    if (CWnd* wnd = CWnd::FromHandlePermanent(hwnd)) {
      if (wnd->PreTranslateMessage(msg))
        return TRUE;
    }
    if (!(static_cast<DWORD>(::GetWindowLongW(hwnd, GWL_STYLE)) & WS_CHILD))
      break;
    hwnd = ::GetParent(hwnd);
  }
  return FALSE;
}

CWinApp::CWinApp(LPCTSTR app_name)
    : m_hInstance(nullptr),
      m_lpCmdLine(nullptr),
      m_nCmdShow(SW_SHOWDEFAULT),
      m_pszAppName(nullptr),
      m_pszExeName(nullptr),
      m_pszRegistryKey(nullptr),
      m_pszProfileName(nullptr) {
  // The first object constructed stays the application; later ones only print a warning.
  if (g_app) {
    std::fprintf(stderr,
                 "mfc: more than one application object; the first one runs\n");
  } else {
    g_app = this;
  }
  if (app_name) {
    app_name_ = app_name;
    m_pszAppName = app_name_.c_str();
  }
  // Taken from the still-empty command_line_, this already points at a terminated empty string
  // before AfxWinMain runs.
  m_lpCmdLine = &command_line_[0];
}

CWinApp::~CWinApp() {
  // Only the registered object clears g_app, so destroying a rejected second object leaves the
  // first in place.
  if (g_app == this)
    g_app = nullptr;
}

BOOL CWinApp::InitInstance() {
  return TRUE;
}

int CWinApp::ExitInstance() {
  return CWinThread::ExitInstance();
}

void CWinApp::SetRegistryKey(LPCTSTR key) {
  // A null key changes nothing. The profile name is a copy of the application name at the time of
  // this call, or empty when there is none yet.
  if (!key)
    return;
  registry_key_ = key;
  m_pszRegistryKey = registry_key_.c_str();
  profile_name_ = m_pszAppName ? m_pszAppName : L"";
  m_pszProfileName = profile_name_.c_str();
}

void CWinApp::SetRegistryKey(UINT key_string_id) {
  CString key;
  // A failed load leaves the key and profile settings unchanged.
  if (key.LoadString(key_string_id))
    SetRegistryKey(key.GetString());
}

void CWinApp::EnableTaskbarInteraction(BOOL enable) {
  taskbar_interaction_ = enable ? TRUE : FALSE;
}

int AfxWinMain(int argc, char** argv) {
  CWinApp* app = g_app;
  if (!app) {
    std::fprintf(stderr, "mfc: the program defines no application object\n");
    return -1;
  }
  // These fields are set again here because the constructor ran during static initialisation.
  // Clearing m_msgCur makes ExitInstance answer 0 when Run never runs.
  app->m_nThreadID = ::GetCurrentThreadId();
  app->m_hInstance = ::GetModuleHandleW(nullptr);
  app->m_nCmdShow = SW_SHOWDEFAULT;
  app->m_msgCur = MSG{};

  std::vector<std::wstring> arguments;
  // argv[0] is left out of the command line; it only gives the executable name below.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    arguments.push_back(
        afx_internal::Utf8ToWide(arg, std::char_traits<char>::length(arg)));
  }
  std::vector<const wchar_t*> pointers;
  for (const std::wstring& argument : arguments)
    pointers.push_back(argument.c_str());
  app->command_line_ =
      AfxQuoteCommandLine(static_cast<int>(pointers.size()), pointers.data());
  // Pointed again after the assignment, since the new string's buffer replaces the one the old
  // pointer used.
  app->m_lpCmdLine = &app->command_line_[0];

  app->exe_name_ = ExeName(argc > 0 ? argv[0] : nullptr);
  app->m_pszExeName = app->exe_name_.c_str();
  if (!app->m_pszAppName) {
    CString title;
    // The title resource takes precedence; without it the executable name becomes the application
    // name.
    app->app_name_ = title.LoadString(AFX_IDS_APP_TITLE) ? title.GetString()
                                                         : app->exe_name_;
    app->m_pszAppName = app->app_name_.c_str();
  }

  int exit_code;
  if (!app->InitInstance()) {
    exit_code = app->ExitInstance();
  } else {
    // Run's return value is not used: ExitInstance reads the same wParam from m_msgCur.
    app->Run();
    exit_code = app->ExitInstance();
  }
  // Runs on every path after ExitInstance, whether or not InitInstance succeeded.
  afx_internal::TerminateThreadOle();
  return exit_code;
}

CWinApp* AfxGetApp() {
  return g_app;
}

CWinThread* AfxGetThread() {
  // Only the application's own thread has a thread object.
  return g_app && g_app->m_nThreadID == ::GetCurrentThreadId() ? g_app
                                                               : nullptr;
}

CWnd* AfxGetMainWnd() {
  return g_app ? g_app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
  // Before AfxWinMain fills m_hInstance, or with no application object at all, the module handle
  // of the executable is used.
  if (g_app && g_app->m_hInstance)
    return g_app->m_hInstance;
  return ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() {
  return AfxGetInstanceHandle();
}
