/*
 * Tests CWnd: creation that attaches the object before the first message, and the message-map
 * search from the derived class to the base. It also covers unpacking of handler parameters,
 * destruction order, timers, subclassing of windows from other classes, wrapper objects for
 * foreign handles, windows on several threads, and AfxRegisterWndClass naming. BaseWnd and
 * DerivedWnd record what their handlers see in public fields and in the log. The tests drive them
 * through SendMessage, PostMessage and message loops and then read those fields. Create wraps
 * CreateEx with a framework-registered class whose procedure is AfxWndProc.
 */
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "afxwin.h"

namespace {

constexpr UINT kPing = WM_USER + 1;      // Mapped by the base class only.
constexpr UINT kShared = WM_USER + 2;    // Mapped by both classes.
constexpr UINT kNested = WM_USER + 3;    // Handled with Default().
constexpr UINT kUnmapped = WM_USER + 4;  // Mapped by nobody.
// Answered with 77 by PlainWindowProc alone, so it shows when Default() reaches a foreign class's
// procedure.
constexpr UINT kClassAnswer = WM_USER + 5;

// Registered during static initialisation and matched with ON_REGISTERED_MESSAGE in DerivedWnd's
// map.
const UINT g_registered = RegisterWindowMessageW(L"QuillonAfxWndTestMessage");

class BaseWnd : public CWnd {
 public:
  std::vector<std::string> log;
  HWND hwnd_seen_in_create = nullptr;

 protected:
  // Records m_hWnd inside WM_CREATE to show the handle is already attached while creation messages
  // arrive.
  afx_msg int OnCreate(LPCREATESTRUCT cs) {
    log.push_back("base create");
    hwnd_seen_in_create = m_hWnd;
    return CWnd::OnCreate(cs);
  }
  // The result is 100 plus wparam, so kPing with 5 returns 105 and shows the base handler ran.
  afx_msg LRESULT OnPing(WPARAM wparam, LPARAM) {
    log.push_back("base ping");
    return 100 + static_cast<LRESULT>(wparam);
  }
  afx_msg LRESULT OnShared(WPARAM, LPARAM) {
    log.push_back("base shared");
    return 1;
  }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
ON_WM_CREATE()
ON_MESSAGE(kPing, &BaseWnd::OnPing)
ON_MESSAGE(kShared, &BaseWnd::OnShared)
END_MESSAGE_MAP()

class DerivedWnd : public BaseWnd {
 public:
  bool swallow_close = false;
  UINT first_message = 0;
  bool post_nc_destroy_ran = false;
  // Starts non-null, so reading null later proves PostNcDestroy ran after the handle was detached.
  HWND hwnd_in_post_nc_destroy = reinterpret_cast<HWND>(1);
  // When set, PostNcDestroy deletes the object, which sets the flag.
  std::atomic<bool>* deleted_flag = nullptr;
  CWnd* copydata_sender = nullptr;
  std::vector<UINT_PTR> timer_ids;
  // Starts outside the values the tests send, so a WM_SIZE that never arrives shows up.
  UINT size_type = 99;
  int size_cx = -1;
  int size_cy = -1;
  UINT key = 0, key_repeat = 0, key_flags = 0;
  CWnd* focus_other = nullptr;
  int paints = 0;
  // Timer 1 counts this down; final_ticks counts timer 2's ticks up to 2.
  int ticks_wanted = 3;
  int final_ticks = 0;

  // Setting the flag lets a test see that PostNcDestroy deleted the object.
  ~DerivedWnd() override {
    if (deleted_flag)
      *deleted_flag = true;
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    // Only the first message is kept; CreateExAttachesBeforeTheFirstMessage expects WM_NCCREATE.
    if (!first_message)
      first_message = message;
    // Returning before the base WindowProc keeps WM_CLOSE from ever reaching the message map.
    if (message == WM_CLOSE && swallow_close) {
      log.push_back("close swallowed");
      return 0;
    }
    return BaseWnd::WindowProc(message, wparam, lparam);
  }
  void PostNcDestroy() override {
    post_nc_destroy_ran = true;
    hwnd_in_post_nc_destroy = m_hWnd;
    // Only objects given a flag delete themselves. The stack objects in the other tests leave it
    // null and must not be deleted.
    if (deleted_flag)
      delete this;
  }

  afx_msg LRESULT OnShared(WPARAM, LPARAM) {
    log.push_back("derived shared");
    return 2;
  }
  afx_msg LRESULT OnRegistered(WPARAM wparam, LPARAM) {
    log.push_back("registered");
    return 300 + static_cast<LRESULT>(wparam);
  }
  afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data) {
    copydata_sender = sender;
    // dwData 1 answers TRUE and 2 answers FALSE. Any other code goes to the base handler, whose
    // default processing gives 0.
    if (data && data->dwData == 1)
      return TRUE;
    if (data && data->dwData == 2)
      return FALSE;
    return CWnd::OnCopyData(sender, data);
  }
  afx_msg void OnClose() {
    log.push_back("close");
    CWnd::OnClose();  // Default(): destroys the window.
  }
  afx_msg void OnDestroy() {
    log.push_back("destroy");
    CWnd::OnDestroy();
  }
  afx_msg void OnTimer(UINT_PTR id) {
    timer_ids.push_back(id);
    // With ticks_wanted 3, timer 1 is killed on its third tick and timer 2 starts at 20 ms. Timer
    // 2's second tick kills it and posts the quit that ends the test loop, giving {1, 1, 1, 2, 2}.
    if (id == 1 && --ticks_wanted == 0) {
      KillTimer(1);
      SetTimer(2, 20, nullptr);
    } else if (id == 2 && ++final_ticks == 2) {
      KillTimer(2);
      PostQuitMessage(0);
    }
    CWnd::OnTimer(id);
  }
  afx_msg void OnSize(UINT type, int cx, int cy) {
    // The type comes from wparam, and cx and cy from the low and high words of lparam.
    size_type = type;
    size_cx = cx;
    size_cy = cy;
  }
  afx_msg void OnKeyDown(UINT k, UINT repeat, UINT flags) {
    // The repeat count comes from lparam's low word and the flags from its high word.
    key = k;
    key_repeat = repeat;
    key_flags = flags;
  }
  // The handle in wparam arrives as the CWnd the framework maps it to, or null for a zero handle.
  afx_msg void OnSetFocus(CWnd* old_focus) { focus_other = old_focus; }
  afx_msg void OnKillFocus(CWnd* new_focus) { focus_other = new_focus; }
  afx_msg void OnPaint() {
    ++paints;
    CWnd::OnPaint();
  }
  // Sends a nested message whose handler uses Default(), then lets
  // Default() apply the WM_SETTEXT: the outer message must be restored.
  afx_msg LRESULT OnSetText(WPARAM, LPARAM) {
    SendMessage(kNested, 0, 0);
    return Default();
  }
  afx_msg LRESULT OnNested(WPARAM, LPARAM) {
    // Default() here must apply kNested, not the WM_SETTEXT that is still being handled outside
    // it.
    log.push_back("nested");
    return Default();
  }

  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedWnd, BaseWnd)
ON_MESSAGE(kShared, &DerivedWnd::OnShared)
ON_REGISTERED_MESSAGE(g_registered, &DerivedWnd::OnRegistered)
ON_WM_COPYDATA()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_SIZE()
ON_WM_KEYDOWN()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_PAINT()
ON_MESSAGE(WM_SETTEXT, &DerivedWnd::OnSetText)
ON_MESSAGE(kNested, &DerivedWnd::OnNested)
END_MESSAGE_MAP()

bool Create(CWnd* wnd, LPCTSTR title = L"afx test", DWORD style = WS_POPUP) {
  // Creates a 40x30 window with no parent or menu at the origin, using a class registered with
  // default parameters. It returns whether CreateEx succeeded.
  return wnd->CreateEx(0, AfxRegisterWndClass(0), title, style, 0, 0, 40, 30,
                       nullptr, nullptr) != FALSE;
}

TEST(AfxWndTest, CreateExAttachesBeforeTheFirstMessage) {
  DerivedWnd wnd;
  ASSERT_TRUE(Create(&wnd));
  ASSERT_NE(nullptr, wnd.m_hWnd);
  EXPECT_EQ(static_cast<UINT>(WM_NCCREATE), wnd.first_message);
  EXPECT_EQ(wnd.m_hWnd, wnd.hwnd_seen_in_create);
  EXPECT_EQ(&wnd, CWnd::FromHandle(wnd.m_hWnd));
  EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(wnd.m_hWnd));
  EXPECT_EQ(wnd.m_hWnd, wnd.GetSafeHwnd());
  // CreateEx refuses while the object is attached to a window.
  EXPECT_FALSE(wnd.CreateEx(0, AfxRegisterWndClass(0), L"again", WS_POPUP, 0, 0,
                            1, 1, nullptr, nullptr))
      << "an attached object cannot create a second window";
}

TEST(AfxWndTest, MessageMapChain) {
  DerivedWnd wnd;
  ASSERT_TRUE(Create(&wnd, L"before"));
  wnd.log.clear();

  EXPECT_EQ(2, wnd.SendMessage(kShared)) << "the derived class's entry wins";
  EXPECT_EQ(105, wnd.SendMessage(kPing, 5))
      << "the base class's map is searched next";
  EXPECT_EQ(307, wnd.SendMessage(g_registered, 7));
  // DefWindowProc answers 0 for the unmapped message, and the log shows no handler ran.
  EXPECT_EQ(0, wnd.SendMessage(kUnmapped))
      << "unmapped messages reach DefWindowProc";
  EXPECT_EQ(
      (std::vector<std::string>{"derived shared", "base ping", "registered"}),
      wnd.log);

  // WM_SETTEXT's handler nests another message that uses Default() before
  // calling Default() itself; DefWindowProc must see WM_SETTEXT then.
  EXPECT_EQ(TRUE,
            wnd.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"after")));
  CString title;
  wnd.GetWindowText(title);
  EXPECT_STREQ(L"after", title.GetString());
  // 5 is the length of "after", so Default() did apply the outer WM_SETTEXT.
  EXPECT_EQ(5, wnd.GetWindowTextLength());
  EXPECT_EQ("nested", wnd.log.back());

  wnd.SetWindowText(L"direct");
  wnd.GetWindowText(title);
  EXPECT_STREQ(L"direct", title.GetString());
}

TEST(AfxWndTest, HandlerParametersAreUnpacked) {
  DerivedWnd wnd;
  DerivedWnd other;
  ASSERT_TRUE(Create(&wnd));
  ASSERT_TRUE(Create(&other));

  // MAKELPARAM puts 300 in the low word (cx) and 200 in the high word (cy).
  wnd.SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(300, 200));
  EXPECT_EQ(static_cast<UINT>(SIZE_MAXIMIZED), wnd.size_type);
  EXPECT_EQ(300, wnd.size_cx);
  EXPECT_EQ(200, wnd.size_cy);

  // MAKELPARAM(2, 0x4001) puts a repeat count of 2 in the low word and flags of 0x4001 in the high
  // word.
  wnd.SendMessage(WM_KEYDOWN, VK_ESCAPE, MAKELPARAM(2, 0x4001));
  EXPECT_EQ(static_cast<UINT>(VK_ESCAPE), wnd.key);
  EXPECT_EQ(2u, wnd.key_repeat);
  EXPECT_EQ(0x4001u, wnd.key_flags);

  // The handle in wparam maps back to the other object, since that object owns its window.
  wnd.SendMessage(WM_SETFOCUS, reinterpret_cast<WPARAM>(other.m_hWnd));
  EXPECT_EQ(&other, wnd.focus_other);
  wnd.SendMessage(WM_KILLFOCUS, 0);
  EXPECT_EQ(nullptr, wnd.focus_other);

  wnd.SendMessage(WM_PAINT);
  EXPECT_EQ(1, wnd.paints);
}

TEST(AfxWndTest, CopyDataResultComesFromOnCopyData) {
  DerivedWnd wnd;
  DerivedWnd sender;
  ASSERT_TRUE(Create(&wnd));
  ASSERT_TRUE(Create(&sender));
  char payload[] = "record";
  COPYDATASTRUCT cds{1, sizeof(payload), payload};
  // The raw SendMessageW result is OnCopyData's BOOL, and the sender handle arrives as the
  // sender's object.
  EXPECT_EQ(TRUE, ::SendMessageW(wnd.m_hWnd, WM_COPYDATA,
                                 reinterpret_cast<WPARAM>(sender.m_hWnd),
                                 reinterpret_cast<LPARAM>(&cds)));
  EXPECT_EQ(&sender, wnd.copydata_sender);
  cds.dwData = 2;
  EXPECT_EQ(FALSE, ::SendMessageW(wnd.m_hWnd, WM_COPYDATA,
                                  reinterpret_cast<WPARAM>(sender.m_hWnd),
                                  reinterpret_cast<LPARAM>(&cds)));
  // Other codes take the default processing, which answers 0.
  cds.dwData = 9;
  // A zero wparam makes the sender null.
  EXPECT_EQ(0, ::SendMessageW(wnd.m_hWnd, WM_COPYDATA, 0,
                              reinterpret_cast<LPARAM>(&cds)));
  EXPECT_EQ(nullptr, wnd.copydata_sender);
}

TEST(AfxWndTest, CloseSwallowedByWindowProcThenDefaultDestroys) {
  DerivedWnd wnd;
  ASSERT_TRUE(Create(&wnd));
  HWND hwnd = wnd.m_hWnd;
  wnd.log.clear();

  wnd.swallow_close = true;
  // WindowProc swallows the close, so the window and its handle survive and only that entry is
  // logged.
  wnd.SendMessage(WM_CLOSE);
  EXPECT_TRUE(::IsWindow(hwnd));
  EXPECT_EQ(hwnd, wnd.m_hWnd);
  EXPECT_EQ((std::vector<std::string>{"close swallowed"}), wnd.log);

  wnd.swallow_close = false;
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(nullptr, wnd.m_hWnd);
  EXPECT_TRUE(wnd.post_nc_destroy_ran);
  EXPECT_EQ(nullptr, wnd.hwnd_in_post_nc_destroy)
      << "detached before PostNcDestroy";
  EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hwnd));
  EXPECT_EQ((std::vector<std::string>{"close swallowed", "close", "destroy"}),
            wnd.log);
}

TEST(AfxWndTest, PostNcDestroyMayDeleteTheObject) {
  std::atomic<bool> deleted{false};
  DerivedWnd* wnd = new DerivedWnd;
  wnd->deleted_flag = &deleted;
  ASSERT_TRUE(Create(wnd));
  HWND hwnd = wnd->m_hWnd;
  // The handle was copied beforehand because wnd is deleted inside this call; only the flag and
  // the copy are read afterwards.
  EXPECT_TRUE(wnd->DestroyWindow());
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(::IsWindow(hwnd));
}

// An object going out of scope with a live window destroys that window and drops its mapping.
TEST(AfxWndTest, DestructorDestroysALiveWindow) {
  HWND hwnd;
  {
    DerivedWnd wnd;
    ASSERT_TRUE(Create(&wnd));
    hwnd = wnd.m_hWnd;
    ASSERT_TRUE(::IsWindow(hwnd));
  }
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hwnd));
}

TEST(AfxWndTest, TimersThroughSetTimerAndKillTimer) {
  DerivedWnd wnd;
  ASSERT_TRUE(Create(&wnd));
  // SetTimer returns the requested id when the id is nonzero.
  ASSERT_EQ(1u, wnd.SetTimer(1, 5, nullptr));
  // A backstop so that a broken timer fails the test instead of hanging it.
  ASSERT_EQ(99u, wnd.SetTimer(99, 20000, nullptr));
  MSG msg;
  // GetMessageW returns 0 once the WM_QUIT posted from OnTimer arrives, which ends the loop
  // normally. The backstop's tick breaks the loop early instead.
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.wParam == 99)
      break;
    ::DispatchMessageW(&msg);
  }
  // Killed here because the loop normally ends before the backstop ever fires.
  wnd.KillTimer(99);
  // Timer 1 ticked three times and was killed; timer 2 then ticked twice
  // without timer 1 coming back.
  EXPECT_EQ((std::vector<UINT_PTR>{1, 1, 1, 2, 2}), wnd.timer_ids);
}

LRESULT CALLBACK PlainWindowProc(HWND hwnd,
                                 UINT message,
                                 WPARAM wparam,
                                 LPARAM lparam) {
  if (message == kClassAnswer)
    return 77;
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

LPCWSTR PlainClass() {
  // The static lambda registers the class once; the EXPECT repeats the result check on every call.
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &PlainWindowProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillonAfxPlainClass";
    return ::RegisterClassW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return L"QuillonAfxPlainClass";
}

TEST(AfxWndTest, WindowOfAnotherClassIsSubclassed) {
  DerivedWnd wnd;
  // The class is not a framework class, so CreateEx subclasses the window to route its messages
  // through the object's map.
  ASSERT_TRUE(wnd.CreateEx(0, PlainClass(), L"plain", WS_POPUP, 0, 0, 10, 10,
                           nullptr, nullptr));
  EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(wnd.m_hWnd));
  EXPECT_EQ(2, wnd.SendMessage(kShared))
      << "the object's map sees the messages";
  EXPECT_EQ(77, wnd.SendMessage(kClassAnswer))
      << "DefWindowProc is the class's procedure";

  // Detaching gives the window its own procedure back.
  HWND hwnd = wnd.Detach();
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(&PlainWindowProc),
            ::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  // After Detach, kShared goes to PlainWindowProc and DefWindowProc, which answer 0.
  EXPECT_EQ(0, ::SendMessageW(hwnd, kShared, 0, 0));
  ::DestroyWindow(hwnd);
}

TEST(AfxWndTest, ForeignHandlesAndSetParent) {
  HWND raw = ::CreateWindowExW(0, PlainClass(), L"raw parent", WS_POPUP, 0, 0,
                               200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, raw);
  // A handle no object owns gets a wrapper: the same one for repeated calls on this thread, but no
  // permanent entry.
  CWnd* wrapper = CWnd::FromHandle(raw);
  ASSERT_NE(nullptr, wrapper);
  EXPECT_EQ(raw, wrapper->m_hWnd);
  EXPECT_EQ(wrapper, CWnd::FromHandle(raw))
      << "one wrapper per handle and thread";
  EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(raw));
  EXPECT_EQ(nullptr, CWnd::FromHandle(nullptr));

  DerivedWnd child;
  ASSERT_TRUE(Create(&child));
  // SetParent returns the old parent as an object. The test expects the desktop for a popup
  // created without a parent.
  CWnd* previous = child.SetParent(CWnd::FromHandle(raw));
  ASSERT_NE(nullptr, previous);
  EXPECT_EQ(::GetDesktopWindow(), previous->m_hWnd);
  ASSERT_NE(nullptr, child.GetParent());
  EXPECT_EQ(raw, child.GetParent()->m_hWnd);

  // The window has WS_POPUP and no border styles, so its client area equals the 120x80 passed
  // here.
  child.MoveWindow(0, 0, 120, 80, FALSE);
  RECT client;
  child.GetClientRect(&client);
  EXPECT_EQ(120, client.right - client.left);
  EXPECT_EQ(80, client.bottom - client.top);

  // Removing the parent returns the raw window's wrapper, and the window then has no parent.
  previous = child.SetParent(nullptr);
  ASSERT_NE(nullptr, previous);
  EXPECT_EQ(raw, previous->m_hWnd);
  EXPECT_EQ(nullptr, ::GetParent(child.m_hWnd));

  // A wrapper never destroys its window.
  ::DestroyWindow(raw);
  EXPECT_FALSE(::IsWindow(raw));
}

TEST(AfxWndTest, ShowAndPostThroughTheObject) {
  DerivedWnd wnd;
  ASSERT_TRUE(Create(&wnd));
  // Create passes no WS_VISIBLE, so the window starts hidden.
  EXPECT_FALSE(wnd.IsWindowVisible());
  wnd.ShowWindow(SW_SHOW);
  EXPECT_TRUE(wnd.IsWindowVisible());
  wnd.ShowWindow(SW_HIDE);
  EXPECT_FALSE(wnd.IsWindowVisible());

  ASSERT_TRUE(wnd.PostMessage(kPing, 1));
  MSG msg;
  ASSERT_TRUE(::PeekMessageW(&msg, wnd.m_hWnd, kPing, kPing, PM_REMOVE));
  wnd.log.clear();
  // The posted message is removed with PeekMessageW, and dispatching it returns OnPing's 100 + 1.
  EXPECT_EQ(101, ::DispatchMessageW(&msg));
  EXPECT_EQ((std::vector<std::string>{"base ping"}), wnd.log);
}

// Windows on several threads, each with its own object: the handle map is
// shared, messages reach the right object on the window's own thread.
TEST(AfxWndTest, WindowsOnSeveralThreads) {
  constexpr int kThreads = 4;
  // Each slot is written by its own thread before the ready count goes up, and read by the main
  // thread only after the wait.
  struct Slot {
    std::unique_ptr<DerivedWnd> wnd;
    HWND hwnd = nullptr;
    DWORD thread_id = 0;
    bool created = false;
  };
  Slot slots[kThreads];
  std::mutex mutex;
  std::condition_variable cv;
  int ready = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread creates its window and signals. It then pumps messages until WM_QUIT and
    // destroys its object on its own thread.
    threads.emplace_back([&, i] {
      Slot& slot = slots[i];
      slot.wnd.reset(new DerivedWnd);
      slot.thread_id = ::GetCurrentThreadId();
      slot.created = Create(slot.wnd.get(), L"threaded");
      slot.hwnd = slot.wnd->m_hWnd;
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++ready;
      }
      cv.notify_all();
      if (!slot.created)
        return;
      MSG msg;
      while (::GetMessageW(&msg, nullptr, 0, 0) > 0)
        ::DispatchMessageW(&msg);
      slot.wnd.reset();
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Waits until every thread has filled its slot, so the loops below read finished slots.
    cv.wait(lock, [&] { return ready == kThreads; });
  }
  for (int i = 0; i < kThreads; ++i) {
    Slot& slot = slots[i];
    ASSERT_TRUE(slot.created);
    EXPECT_EQ(slot.wnd.get(), CWnd::FromHandlePermanent(slot.hwnd));
    // A cross-thread SendMessageW is handled on the window's own thread, and the object there
    // answers 100 + i.
    EXPECT_EQ(static_cast<LRESULT>(100 + i),
              ::SendMessageW(slot.hwnd, kPing, i, 0));
    EXPECT_EQ(slot.thread_id, ::GetWindowThreadProcessId(slot.hwnd, nullptr));
  }
  for (int i = 0; i < kThreads; ++i)
    ::PostThreadMessageW(slots[i].thread_id, WM_QUIT, 0, 0);
  for (std::thread& t : threads)
    t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_FALSE(::IsWindow(slots[i].hwnd));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(slots[i].hwnd));
  }
}

TEST(AfxRegisterWndClassTest, OneNamePerParameterSet) {
  HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
  HBRUSH white = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
  LPCTSTR a =
      AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, arrow, white, nullptr);
  ASSERT_NE(nullptr, a);
  // Generated class names start with "Afx:".
  EXPECT_EQ(0, wcsncmp(a, L"Afx:", 4)) << a;
  // The same parameters return the same pointer, not just an equal string.
  EXPECT_EQ(a,
            AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, arrow, white, nullptr))
      << "same parameters, same pointer";

  // Each entry differs from a in exactly one parameter and must get a name of its own.
  LPCTSTR others[] = {
      AfxRegisterWndClass(CS_HREDRAW, arrow, white, nullptr),
      AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, nullptr, white, nullptr),
      AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, arrow, nullptr, nullptr),
      AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW, arrow, white,
                          ::LoadIconW(nullptr, IDI_APPLICATION)),
  };
  std::vector<std::wstring> names = {a};
  for (LPCTSTR other : others) {
    ASSERT_NE(nullptr, other);
    for (const std::wstring& seen : names)
      EXPECT_NE(seen, other);
    names.push_back(other);
  }

  WNDCLASSW wc{};
  // The class registered under a must carry the given style, cursor and brush, with AfxWndProc as
  // its procedure.
  ASSERT_TRUE(::GetClassInfoW(AfxGetInstanceHandle(), a, &wc));
  EXPECT_EQ(static_cast<UINT>(CS_HREDRAW | CS_VREDRAW), wc.style);
  EXPECT_EQ(&AfxWndProc, wc.lpfnWndProc);
  EXPECT_EQ(arrow, wc.hCursor);
  EXPECT_EQ(white, wc.hbrBackground);
}

TEST(AfxRegisterWndClassTest, ConcurrentRegistrationsAgree) {
  constexpr int kThreads = 4;
  LPCTSTR results[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&results, i] {
      // No other test in this file passes this style combination, so the threads race on its first
      // registration.
      results[i] = AfxRegisterWndClass(CS_DBLCLKS | 0x100);
    });
  for (std::thread& t : threads)
    t.join();
  ASSERT_NE(nullptr, results[0]);
  for (LPCTSTR r : results)
    EXPECT_EQ(results[0], r);
}

}  // namespace
