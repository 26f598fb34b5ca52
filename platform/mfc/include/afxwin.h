// The application framework: the application object (CWinApp), window
// objects with message maps (CWnd), strings (CString) and the Afx* helpers,
// on top of the Windows layer.
//
// Threads: a CWnd belongs to the thread that created its window, like the
// window itself; the handle-to-object map is shared by the whole process and
// may be used from any thread. The application object runs on the thread
// that calls AfxWinMain (the main thread).
#pragma once

#include <cstdarg>
#include <string>
#include <type_traits>

#include "windows.h"

// Text macros: the program is Unicode-only, so every literal is wide.
#ifndef _T
#define QUILLON_AFX_WIDEN(x) L##x
#define _T(x) QUILLON_AFX_WIDEN(x)
#endif
#ifndef TEXT
#define TEXT(x) _T(x)
#endif

typedef CREATESTRUCTW* LPCREATESTRUCT;

// Marks message handlers in class bodies; has no effect.
#define afx_msg

// Debug checks. ASSERT and TRACE vanish from release builds; VERIFY always
// evaluates its expression and checks it in debug builds only.
void AfxAssertFailed(const char* file, int line, const char* expression);
template <typename... Args>
void AfxTrace(LPCWSTR format, const Args&... args);
#ifndef NDEBUG
#define ASSERT(f) \
  ((f) ? static_cast<void>(0) : ::AfxAssertFailed(__FILE__, __LINE__, #f))
#define VERIFY(f) ASSERT(f)
#define TRACE(...) ::AfxTrace(__VA_ARGS__)
#else
#define ASSERT(f) static_cast<void>(0)
#define VERIFY(f) static_cast<void>(f)
#define TRACE(...) static_cast<void>(0)
#endif

// ---------------------------------------------------------------------------
// Strings.
//
// CStringT<T> owns a NUL-terminated string of T. Narrow strings are UTF-8;
// converting between the two widths goes through UTF-8. Format and
// AppendFormat follow the Windows printf rules rather than the C library's:
// in a wide format %s takes a wide string and %S a narrow one (the other way
// round in a narrow format), %c is a character of the format's own width,
// %l means 32 bits, %I64/%ll 64 bits and %I/%z pointer size, and %p prints
// the pointer as zero-padded upper-case hex. A null string prints "(null)".
// A CStringT argument stands for its text, as it does on Windows; any other
// argument must be trivially copyable (pass std::wstring and the like as
// c_str()), which the compiler checks.
template <typename T>
class CStringT;

namespace afx_internal {

// One argument of Format as the C variable-argument list receives it.
template <typename A>
const A& VarArg(const A& arg) {
  static_assert(std::is_trivially_copyable<A>::value,
                "pass strings to Format as character pointers (c_str())");
  return arg;
}
template <typename C>
const C* VarArg(const CStringT<C>& text) {
  return text.GetString();
}

}  // namespace afx_internal

template <typename T>
class CStringT {
 public:
  typedef T XCHAR;
  typedef const T* PCXSTR;
  // The character type of the other width, for conversions.
  typedef typename std::conditional<sizeof(T) == 1, wchar_t, char>::type YCHAR;

  CStringT() = default;
  CStringT(const CStringT& other) = default;
  CStringT(CStringT&& other) = default;
  CStringT(const T* text) { Assign(text); }
  CStringT(const T* text, int length) { AssignN(text, length); }
  CStringT(const YCHAR* text) { AssignConverted(text); }
  CStringT(const YCHAR* text, int length);
  explicit CStringT(T ch, int repeat = 1) {
    if (repeat > 0)
      data_.assign(static_cast<size_t>(repeat), ch);
  }
  explicit CStringT(const std::basic_string<T>& text) : data_(text) {}
  ~CStringT() = default;

  CStringT& operator=(const CStringT& other) = default;
  CStringT& operator=(CStringT&& other) = default;
  CStringT& operator=(const T* text) {
    Assign(text);
    return *this;
  }
  CStringT& operator=(const YCHAR* text) {
    AssignConverted(text);
    return *this;
  }
  CStringT& operator=(T ch) {
    data_.assign(1, ch);
    return *this;
  }

  const T* GetString() const { return data_.c_str(); }
  operator const T*() const { return data_.c_str(); }
  int GetLength() const { return static_cast<int>(data_.size()); }
  bool IsEmpty() const { return data_.empty(); }
  void Empty() { data_.clear(); }
  T GetAt(int index) const { return data_[static_cast<size_t>(index)]; }
  void SetAt(int index, T ch) { data_[static_cast<size_t>(index)] = ch; }
  T operator[](int index) const { return GetAt(index); }

  // Direct writes: GetBuffer gives room for at least `min_length`
  // characters plus the terminator; ReleaseBuffer ends the write and takes
  // the new length (up to the first NUL when -1).
  T* GetBuffer(int min_length = 0);
  T* GetBufferSetLength(int length);
  void ReleaseBuffer(int new_length = -1);
  void Preallocate(int length) { data_.reserve(static_cast<size_t>(length)); }

  CStringT& operator+=(const CStringT& other) {
    data_ += other.data_;
    return *this;
  }
  CStringT& operator+=(const T* text) {
    if (text)
      data_ += text;
    return *this;
  }
  CStringT& operator+=(const YCHAR* text) { return *this += CStringT(text); }
  CStringT& operator+=(T ch) {
    data_ += ch;
    return *this;
  }
  void Append(const T* text) { *this += text; }
  void Append(const T* text, int length) { *this += CStringT(text, length); }
  void AppendChar(T ch) { data_ += ch; }

  friend CStringT operator+(const CStringT& a, const CStringT& b) {
    CStringT result(a);
    result += b;
    return result;
  }
  friend CStringT operator+(const CStringT& a, const T* b) {
    CStringT result(a);
    result += b;
    return result;
  }
  friend CStringT operator+(const T* a, const CStringT& b) {
    CStringT result(a);
    result += b;
    return result;
  }
  friend CStringT operator+(const CStringT& a, T b) {
    CStringT result(a);
    result += b;
    return result;
  }
  friend CStringT operator+(T a, const CStringT& b) {
    CStringT result(a);
    result += b;
    return result;
  }

  friend bool operator==(const CStringT& a, const CStringT& b) {
    return a.data_ == b.data_;
  }
  friend bool operator==(const CStringT& a, const T* b) {
    return a.Compare(b) == 0;
  }
  friend bool operator==(const T* a, const CStringT& b) {
    return b.Compare(a) == 0;
  }
  friend bool operator!=(const CStringT& a, const CStringT& b) {
    return !(a == b);
  }
  friend bool operator!=(const CStringT& a, const T* b) { return !(a == b); }
  friend bool operator!=(const T* a, const CStringT& b) { return !(a == b); }
  friend bool operator<(const CStringT& a, const CStringT& b) {
    return a.data_ < b.data_;
  }

  // Ordinal comparisons; a null pointer compares as the empty string.
  int Compare(const T* text) const;
  int CompareNoCase(const T* text) const;

  CStringT Left(int count) const;
  CStringT Right(int count) const;
  CStringT Mid(int first) const;
  CStringT Mid(int first, int count) const;
  // Index of the first match at or after `start`, or -1.
  int Find(T ch, int start = 0) const;
  int Find(const T* text, int start = 0) const;
  int ReverseFind(T ch) const;
  // Replaces every occurrence; returns how many were replaced.
  int Replace(const T* old_text, const T* new_text);
  int Replace(T old_ch, T new_ch);
  CStringT& MakeLower();
  CStringT& MakeUpper();
  CStringT& Trim();
  CStringT& TrimLeft();
  CStringT& TrimRight();

  template <typename... Args>
  void Format(const T* format, const Args&... args) {
    FormatUnchecked(format, afx_internal::VarArg(args)...);
  }
  // The format is string resource `format_id`.
  template <typename... Args>
  void Format(UINT format_id, const Args&... args) {
    CStringT format;
    format.LoadString(format_id);
    FormatUnchecked(format.GetString(), afx_internal::VarArg(args)...);
  }
  template <typename... Args>
  void AppendFormat(const T* format, const Args&... args) {
    AppendFormatUnchecked(format, afx_internal::VarArg(args)...);
  }
  void FormatV(const T* format, va_list args);
  void AppendFormatV(const T* format, va_list args);
  // The C variable-argument forms behind Format and AppendFormat.
  void FormatUnchecked(const T* format, ...);
  void AppendFormatUnchecked(const T* format, ...);

  // Loads string resource `id`; false (and the string unchanged) when the
  // program defines no such resource.
  BOOL LoadString(UINT id);

 private:
  void Assign(const T* text) {
    if (text)
      data_.assign(text);
    else
      data_.clear();
  }
  void AssignN(const T* text, int length) {
    if (text && length > 0)
      data_.assign(text, static_cast<size_t>(length));
    else
      data_.clear();
  }
  void AssignConverted(const YCHAR* text);

  std::basic_string<T> data_;
};

typedef CStringT<wchar_t> CStringW;
typedef CStringT<char> CStringA;
typedef CStringW CString;

template <typename... Args>
void AfxTrace(LPCWSTR format, const Args&... args) {
  CString text;
  text.Format(format, args...);
  ::OutputDebugStringW(text);
}

extern template class CStringT<wchar_t>;
extern template class CStringT<char>;

// ---------------------------------------------------------------------------
// Message maps.
//
// A class that handles messages puts DECLARE_MESSAGE_MAP() in its body and
// BEGIN_MESSAGE_MAP(Class, Base) ... END_MESSAGE_MAP() in its source file.
// Dispatch searches the class's own entries, then its base class's map, and
// so on; the first matching entry handles the message. Entries are lambdas
// compiled inside a static member function of the class, so handlers may be
// protected or private.

class CCmdTarget;
class CWnd;

struct AfxMessageMapEntry {
  UINT message;
  // For ON_REGISTERED_MESSAGE: the variable that holds the registered
  // message number, read at dispatch time (it is set during static
  // initialisation, possibly after the map was built).
  const UINT* registered_message;
  LRESULT (*handler)(CCmdTarget* target, WPARAM wparam, LPARAM lparam);
};

struct AfxMessageMap {
  const AfxMessageMap* (*base_map)();  // null for the root of the chain
  const AfxMessageMapEntry* entries;   // ends with a null handler
};

// clang-format off
#define DECLARE_MESSAGE_MAP()                            \
 protected:                                              \
  static const ::AfxMessageMap* GetThisMessageMap();     \
  const ::AfxMessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)             \
  const ::AfxMessageMap* theClass::GetMessageMap() const { \
    return GetThisMessageMap();                            \
  }                                                        \
  const ::AfxMessageMap* theClass::GetThisMessageMap() {   \
    using ThisClass [[maybe_unused]] = theClass;           \
    using TheBaseClass = baseClass;                        \
    static const ::AfxMessageMapEntry kEntries[] = {

#define END_MESSAGE_MAP()                                      \
    {0, nullptr, nullptr}};                                    \
    static const ::AfxMessageMap kMap = {                      \
        &TheBaseClass::GetThisMessageMap, kEntries};           \
    return &kMap;                                              \
  }

// Message map entries. Each names the handler its message calls.
#define QUILLON_AFX_ENTRY(msg, body)                                    \
  {msg, nullptr,                                                        \
   [](::CCmdTarget* target_, WPARAM wParam, LPARAM lParam) -> LRESULT { \
     ThisClass* self_ = static_cast<ThisClass*>(target_);               \
     (void)self_;                                                       \
     (void)wParam;                                                      \
     (void)lParam;                                                      \
     body                                                               \
   }},

#define QUILLON_AFX_HWND_ARG(w) \
  ::CWnd::FromHandle(reinterpret_cast<HWND>(w))

// BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data); its BOOL is the
// message result.
#define ON_WM_COPYDATA()                                        \
  QUILLON_AFX_ENTRY(WM_COPYDATA,                                \
      return static_cast<LRESULT>(self_->OnCopyData(            \
          QUILLON_AFX_HWND_ARG(wParam),                         \
          reinterpret_cast<COPYDATASTRUCT*>(lParam)));)
// void OnTimer(UINT_PTR id)
#define ON_WM_TIMER()                                           \
  QUILLON_AFX_ENTRY(WM_TIMER,                                   \
      self_->OnTimer(static_cast<UINT_PTR>(wParam));            \
      return 0;)
// void OnClose()
#define ON_WM_CLOSE() \
  QUILLON_AFX_ENTRY(WM_CLOSE, self_->OnClose(); return 0;)
// void OnDestroy()
#define ON_WM_DESTROY() \
  QUILLON_AFX_ENTRY(WM_DESTROY, self_->OnDestroy(); return 0;)
// int OnCreate(LPCREATESTRUCT cs); 0 goes on, -1 fails the creation.
#define ON_WM_CREATE()                                          \
  QUILLON_AFX_ENTRY(WM_CREATE,                                  \
      return static_cast<LRESULT>(self_->OnCreate(              \
          reinterpret_cast<LPCREATESTRUCT>(lParam)));)
// void OnSize(UINT type, int cx, int cy)
#define ON_WM_SIZE()                                            \
  QUILLON_AFX_ENTRY(WM_SIZE,                                    \
      self_->OnSize(static_cast<UINT>(wParam),                  \
                    static_cast<short>(LOWORD(lParam)),         \
                    static_cast<short>(HIWORD(lParam)));        \
      return 0;)
// void OnPaint()
#define ON_WM_PAINT() \
  QUILLON_AFX_ENTRY(WM_PAINT, self_->OnPaint(); return 0;)
// void OnKeyDown(UINT key, UINT repeat_count, UINT flags)
#define ON_WM_KEYDOWN()                                         \
  QUILLON_AFX_ENTRY(WM_KEYDOWN,                                 \
      self_->OnKeyDown(static_cast<UINT>(wParam),               \
                       LOWORD(lParam), HIWORD(lParam));         \
      return 0;)
// void OnSetFocus(CWnd* old_focus)
#define ON_WM_SETFOCUS()                                        \
  QUILLON_AFX_ENTRY(WM_SETFOCUS,                                \
      self_->OnSetFocus(QUILLON_AFX_HWND_ARG(wParam));          \
      return 0;)
// void OnKillFocus(CWnd* new_focus)
#define ON_WM_KILLFOCUS()                                       \
  QUILLON_AFX_ENTRY(WM_KILLFOCUS,                               \
      self_->OnKillFocus(QUILLON_AFX_HWND_ARG(wParam));         \
      return 0;)
// LRESULT (Class::*fn)(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn) \
  QUILLON_AFX_ENTRY(message, return (self_->*(memberFxn))(wParam, lParam);)
// Like ON_MESSAGE, for a message number held in a UINT variable that
// RegisterWindowMessage filled.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)           \
  {0, &(nMessageVariable),                                           \
   [](::CCmdTarget* target_, WPARAM wParam, LPARAM lParam) -> LRESULT { \
     return (static_cast<ThisClass*>(target_)->*(memberFxn))(wParam,  \
                                                             lParam); \
   }},
// clang-format on

// The root of every message map chain.
class CCmdTarget {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget() = default;

  // Finds the handler for `message` along the map chain and runs it.
  // Returns false when no map handles it.
  bool DispatchToMessageMap(UINT message,
                            WPARAM wparam,
                            LPARAM lparam,
                            LRESULT* result);

 protected:
  static const AfxMessageMap* GetThisMessageMap();
  virtual const AfxMessageMap* GetMessageMap() const;
};

// ---------------------------------------------------------------------------
// Windows.
//
// A CWnd is attached to at most one window. CreateEx attaches the object
// before the first message (WM_NCCREATE) reaches it; from then on every
// message goes to WindowProc. After WM_NCDESTROY the object is detached
// (m_hWnd becomes null) and PostNcDestroy runs; an object may delete itself
// there. Destroying a CWnd whose window still exists destroys the window.
class CWnd : public CCmdTarget {
 public:
  CWnd();
  ~CWnd() override;

  HWND m_hWnd;

  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return GetSafeHwnd(); }

  // The object attached to `hwnd`. For a window without one (another
  // process's, or one made without the framework) this is a temporary
  // wrapper owned by the calling thread and kept until the thread ends; it
  // never destroys the window. Null for a null handle.
  static CWnd* FromHandle(HWND hwnd);
  // The attached object only; null for windows without one.
  static CWnd* FromHandlePermanent(HWND hwnd);

  BOOL Attach(HWND hwnd);
  HWND Detach();

  virtual BOOL CreateEx(DWORD ex_style,
                        LPCTSTR class_name,
                        LPCTSTR window_name,
                        DWORD style,
                        int x,
                        int y,
                        int width,
                        int height,
                        HWND parent,
                        HMENU menu,
                        LPVOID param = nullptr);
  virtual BOOL CreateEx(DWORD ex_style,
                        LPCTSTR class_name,
                        LPCTSTR window_name,
                        DWORD style,
                        const RECT& rect,
                        CWnd* parent,
                        UINT id,
                        LPVOID param = nullptr);
  virtual BOOL Create(LPCTSTR class_name,
                      LPCTSTR window_name,
                      DWORD style,
                      const RECT& rect,
                      CWnd* parent,
                      UINT id);
  virtual BOOL DestroyWindow();

  UINT_PTR SetTimer(UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
  BOOL KillTimer(UINT_PTR id);

  // Returns the previous parent (a temporary wrapper when it has no object);
  // a null parent makes the window a top-level window again.
  CWnd* SetParent(CWnd* new_parent);
  CWnd* GetParent() const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
  BOOL ShowWindow(int cmd);
  BOOL IsWindowVisible() const;
  void GetClientRect(LPRECT rect) const;
  void GetWindowRect(LPRECT rect) const;
  void SetWindowText(LPCTSTR text);
  int GetWindowText(LPTSTR buffer, int max_count) const;
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const;
  // Returns the window that had the focus before.
  CWnd* SetFocus();
  BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  BOOL IsWindowEnabled() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  void Invalidate(BOOL erase = TRUE);
  void UpdateWindow();

  // Called by the application's message loop with each message for this
  // window or its children before it is translated and dispatched; true
  // means the message was handled and is not dispatched.
  virtual BOOL PreTranslateMessage(MSG* msg);

 protected:
  // Every message of the window comes here. The default runs the message
  // maps and falls back to DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual BOOL OnWndMsg(UINT message,
                        WPARAM wparam,
                        LPARAM lparam,
                        LRESULT* result);
  // The window's own procedure: DefWindowProcW for framework classes, the
  // class's procedure for windows of other classes.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  // DefWindowProc with the message this thread is handling right now.
  LRESULT Default();
  virtual void PostNcDestroy();

  // Base handlers: each does the default processing.
  afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnClose();
  afx_msg void OnDestroy();
  afx_msg int OnCreate(LPCREATESTRUCT create_struct);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg void OnKeyDown(UINT key, UINT repeat_count, UINT flags);
  afx_msg void OnSetFocus(CWnd* old_focus);
  afx_msg void OnKillFocus(CWnd* new_focus);

 private:
  friend struct AfxWindowAccess;

  // The class's own procedure when the window was subclassed after its
  // creation (its class is not a framework class); null otherwise.
  WNDPROC super_proc_ = nullptr;
};

// ---------------------------------------------------------------------------
// The application.

class CWinThread : public CCmdTarget {
 public:
  CWinThread();
  ~CWinThread() override;

  virtual BOOL InitInstance();
  // Runs the message loop until WM_QUIT; returns the WM_QUIT exit code.
  virtual int Run();
  // The exit code of the last WM_QUIT that Run took, 0 when none.
  virtual int ExitInstance();
  // Gives the windows from the message's target up to its top-level window
  // a chance to handle it first (CWnd::PreTranslateMessage).
  virtual BOOL PreTranslateMessage(MSG* msg);

  // When set, destroying this window ends the message loop.
  CWnd* m_pMainWnd;
  DWORD m_nThreadID;
  // The message Run is handling (after Run: the WM_QUIT that ended it).
  MSG m_msgCur;
};

// Exactly one object of a class derived from CWinApp exists, at namespace
// scope; its constructor makes it the application that AfxWinMain runs.
class CWinApp : public CWinThread {
 public:
  explicit CWinApp(LPCTSTR app_name = nullptr);
  ~CWinApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;

  // Remembers the key under which the profile would be kept; no profile is
  // ever written.
  void SetRegistryKey(LPCTSTR key);
  void SetRegistryKey(UINT key_string_id);
  // There is no task bar to talk to; the setting is only remembered.
  void EnableTaskbarInteraction(BOOL enable = TRUE);
  BOOL IsTaskbarInteractionEnabled() const { return taskbar_interaction_; }

  HINSTANCE m_hInstance;
  // The command line after the program name, arguments quoted as Windows
  // quotes them.
  LPTSTR m_lpCmdLine;
  int m_nCmdShow;
  LPCTSTR m_pszAppName;
  LPCTSTR m_pszExeName;
  LPCTSTR m_pszRegistryKey;
  LPCTSTR m_pszProfileName;

 private:
  friend int AfxWinMain(int argc, char** argv);

  std::wstring command_line_;
  std::wstring app_name_;
  std::wstring exe_name_;
  std::wstring registry_key_;
  std::wstring profile_name_;
  BOOL taskbar_interaction_ = TRUE;
};

// Runs the application object: fills m_hInstance and m_lpCmdLine from the
// arguments, calls InitInstance, then Run when it returned TRUE, then
// ExitInstance, whose value is the result. Returns -1 when the program
// defines no application object. The program's main() (quillon_mfc_main)
// calls this; tests call it directly.
int AfxWinMain(int argc, char** argv);

// Joins arguments into one Windows command line: an argument that is empty
// or holds blanks or quotes is quoted, with backslashes and quotes escaped
// so that the Windows command-line parser gives the same arguments back.
std::wstring AfxQuoteCommandLine(int argc, const wchar_t* const* argv);

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();

// Registers (once per distinct parameter set) a window class whose windows
// route their messages to the attached CWnd, and returns its generated name,
// which stays valid for the life of the process. Null when the class cannot
// be registered.
LPCTSTR AfxRegisterWndClass(UINT class_style,
                            HCURSOR cursor = nullptr,
                            HBRUSH background = nullptr,
                            HICON icon = nullptr);

// The window procedure of framework windows.
LRESULT CALLBACK AfxWndProc(HWND hwnd,
                            UINT message,
                            WPARAM wparam,
                            LPARAM lparam);

// Nobody can answer a message box here: the text goes to the debug output
// and standard error, and the result is the default button.
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT help_id = 0);
int AfxMessageBox(UINT string_id,
                  UINT type = MB_OK,
                  UINT help_id = static_cast<UINT>(-1));
