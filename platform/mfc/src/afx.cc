// Window class registration, message boxes and the debug helpers.

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "afxwin.h"

namespace {

// Pairs the lock with the set of class names that AfxRegisterWndClass has already handed out.
struct ClassRegistry {
  std::mutex mutex;
  // Node-based, so the names handed out keep their addresses.
  std::set<std::wstring> names;
};

ClassRegistry& Classes() {
  // The registry is allocated once and never deleted, so it is never destroyed and callers during
  // static destruction still find it.
  static ClassRegistry* registry = new ClassRegistry;
  return *registry;
}

}  // namespace

LPCTSTR AfxRegisterWndClass(UINT class_style,
                            HCURSOR cursor,
                            HBRUSH background,
                            HICON icon) {
  HINSTANCE instance = AfxGetInstanceHandle();
  CString name;
  // The name encodes the instance, style, cursor, brush and icon, so any two calls with the same
  // arguments resolve to the same class. The style is printed in hex, so style 0x20 appears as
  // "20".
  name.Format(L"Afx:%p:%x:%p:%p:%p", static_cast<void*>(instance), class_style,
              static_cast<void*>(cursor), static_cast<void*>(background),
              static_cast<void*>(icon));

  ClassRegistry& registry = Classes();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // A name already cached returns the same pointer as before, with no call into the window system.
  auto it = registry.names.find(name.GetString());
  if (it != registry.names.end())
    return it->c_str();

  WNDCLASSW existing{};
  // A class of this name that is already registered for the instance is reused as is and only
  // cached here.
  if (!::GetClassInfoW(instance, name, &existing)) {
    WNDCLASSW wc{};
    wc.style = class_style;
    wc.lpfnWndProc = &AfxWndProc;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    // On failure nothing is cached and nullptr is returned, so a later call with the same
    // arguments tries again.
    if (!::RegisterClassW(&wc)) {
      std::fprintf(stderr, "mfc: cannot register window class %ls (error %u)\n",
                   name.GetString(), ::GetLastError());
      return nullptr;
    }
  }
  // The set stores its own copy of the name, so the returned pointer stays valid after the local
  // CString is gone.
  return registry.names.insert(name.GetString()).first->c_str();
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT help_id) {
  CWinApp* app = AfxGetApp();
  CWnd* owner = AfxGetMainWnd();
  // Without an application or an application name, the caption is an empty string.
  LPCWSTR caption = app && app->m_pszAppName ? app->m_pszAppName : L"";
  // With no main window the box has no owner, and null text is shown as an empty string.
  return ::MessageBoxW(owner ? owner->m_hWnd : nullptr, text ? text : L"",
                       caption, type);
}

int AfxMessageBox(UINT string_id, UINT type, UINT help_id) {
  CString text;
  // A missing resource is only logged, and the box is still shown.
  if (!text.LoadString(string_id))
    std::fprintf(stderr, "mfc: message box text %u is not a string resource\n",
                 string_id);
  // A help id of static_cast<UINT>(-1) is replaced by the string id.
  return AfxMessageBox(text.GetString(), type,
                       help_id == static_cast<UINT>(-1) ? string_id : help_id);
}

void AfxAssertFailed(const char* file, int line, const char* expression) {
  char message[1024];
  // snprintf truncates long file names or expressions to fit the 1024-byte buffer rather than
  // overrunning it.
  std::snprintf(message, sizeof(message), "mfc: assertion failed: %s (%s:%d)\n",
                expression, file, line);
  ::OutputDebugStringA(message);
  std::abort();
}
