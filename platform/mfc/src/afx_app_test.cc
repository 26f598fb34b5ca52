/*
 * These tests run AfxWinMain against one global TestApp. Its mode decides what InitInstance does:
 * fail, post a quit code, open a main window that closes itself, or post keys through a child
 * window. Reset must run before each RunApp call, because it sets the mode, clears the counters
 * and destroys windows left by the previous test. The tests check the order InitInstance, Run,
 * ExitInstance, how the exit code is chosen, how PreTranslateMessage routes keys, and how
 * arguments are quoted into m_lpCmdLine.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "afxwin.h"

namespace {

// A private message above WM_USER, reaching OnPing only through the ON_MESSAGE entry in KeyWnd's
// map.
constexpr UINT kPing = WM_USER + 10;

class KeyWnd : public CWnd {
 public:
  bool eat_keys = false;
  int keys_seen_first = 0;  // By PreTranslateMessage.
  int keys_handled = 0;     // By OnKeyDown.
  int pings = 0;

  // Returning TRUE consumes the key before dispatch, so OnKeyDown of the target window never runs.
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN && eat_keys) {
      ++keys_seen_first;
      return TRUE;
    }
    return FALSE;
  }

 protected:
  afx_msg void OnKeyDown(UINT, UINT, UINT) { ++keys_handled; }
  afx_msg LRESULT OnPing(WPARAM, LPARAM) {
    ++pings;
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(KeyWnd, CWnd)
ON_WM_KEYDOWN()
ON_MESSAGE(kPing, &KeyWnd::OnPing)
END_MESSAGE_MAP()

class TestApp : public CWinApp {
 public:
  enum class Mode { kFail, kQuitSeven, kMainWindow, kPreTranslate };

  Mode mode = Mode::kFail;
  int exit_bias = 0;
  int init_calls = 0;
  int run_calls = 0;
  int exit_calls = 0;
  // -100 marks that the base ExitInstance has not run yet.
  int base_exit_value = -100;
  std::wstring command_line_seen;
  HINSTANCE instance_seen = nullptr;
  std::unique_ptr<KeyWnd> parent;
  std::unique_ptr<KeyWnd> child;

  BOOL InitInstance() override {
    ++init_calls;
    // These are recorded before the base InitInstance runs, so the tests see them even when it
    // fails.
    command_line_seen = m_lpCmdLine;
    instance_seen = m_hInstance;
    if (!CWinApp::InitInstance())
      return FALSE;
    switch (mode) {
      case Mode::kFail:
        return FALSE;
      case Mode::kQuitSeven:
        ::PostQuitMessage(7);
        return TRUE;
      case Mode::kMainWindow: {
        parent.reset(new KeyWnd);
        if (!parent->CreateEx(0, AfxRegisterWndClass(0), L"main", WS_POPUP, 0,
                              0, 10, 10, nullptr, nullptr)) {
          return FALSE;
        }
        m_pMainWnd = parent.get();
        // Closing the main window must end the loop with code 0 and clear m_pMainWnd and the
        // window handle.
        parent->PostMessage(WM_CLOSE);
        return TRUE;
      }
      case Mode::kPreTranslate: {
        parent.reset(new KeyWnd);
        child.reset(new KeyWnd);
        parent->eat_keys = true;
        if (!parent->CreateEx(0, AfxRegisterWndClass(0), L"parent", WS_POPUP, 0,
                              0, 50, 50, nullptr, nullptr) ||
            !child->CreateEx(0, AfxRegisterWndClass(0), L"child", WS_CHILD, 0,
                             0, 10, 10, parent->m_hWnd, nullptr)) {
          return FALSE;
        }
        // The key goes to the child, yet the parent's PreTranslateMessage eats it. The ping passes
        // through to OnPing. The test expects both before the loop returns 3.
        child->PostMessage(WM_KEYDOWN, 'A', 1);
        child->PostMessage(kPing);
        ::PostQuitMessage(3);
        return TRUE;
      }
    }
    // Reached only for a mode outside the enumerators.
    return FALSE;
  }

  int Run() override {
    ++run_calls;
    return CWinApp::Run();
  }

  int ExitInstance() override {
    ++exit_calls;
    base_exit_value = CWinApp::ExitInstance();
    // The bias shows that the exit code came through this override. kFail with bias 5 returns 0 +
    // 5 = 5.
    return base_exit_value + exit_bias;
  }

  void Reset(Mode new_mode, int bias) {
    mode = new_mode;
    exit_bias = bias;
    init_calls = run_calls = exit_calls = 0;
    base_exit_value = -100;
    // The child is destroyed before its parent.
    child.reset();
    parent.reset();
  }

  // The program's application class has an empty map, like this one.
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
END_MESSAGE_MAP()

TestApp the_app;

// As with a C main, argv ends in a null entry that argc does not count.
int RunApp(std::vector<const char*> args) {
  std::vector<char*> argv;
  for (const char* a : args)
    argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  return AfxWinMain(static_cast<int>(args.size()), argv.data());
}

TEST(AfxWinMainTest, InitInstanceFalseReturnsExitInstanceValue) {
  the_app.Reset(TestApp::Mode::kFail, 5);
  EXPECT_EQ(5, RunApp({"/opt/vistrel/quillon", "1234"}));
  EXPECT_EQ(1, the_app.init_calls);
  EXPECT_EQ(0, the_app.run_calls);
  EXPECT_EQ(1, the_app.exit_calls);
  EXPECT_EQ(0, the_app.base_exit_value) << "no WM_QUIT was taken";
  EXPECT_EQ(L"1234", the_app.command_line_seen);
  EXPECT_EQ(::GetModuleHandleW(nullptr), the_app.instance_seen);
  EXPECT_EQ(&the_app, AfxGetApp());
  EXPECT_EQ(&the_app, AfxGetThread());
  EXPECT_EQ(::GetModuleHandleW(nullptr), AfxGetInstanceHandle());
  EXPECT_STREQ(L"quillon", the_app.m_pszExeName);
  EXPECT_STREQ(L"quillon", the_app.m_pszAppName);
}

TEST(AfxWinMainTest, RunUntilQuitThenExitInstance) {
  the_app.Reset(TestApp::Mode::kQuitSeven, 0);
  EXPECT_EQ(7, RunApp({"quillon"}));
  EXPECT_EQ(1, the_app.init_calls);
  EXPECT_EQ(1, the_app.run_calls);
  EXPECT_EQ(1, the_app.exit_calls);
  EXPECT_EQ(7, the_app.base_exit_value);
  EXPECT_EQ(L"", the_app.command_line_seen);
}

TEST(AfxWinMainTest, DestroyingTheMainWindowEndsTheLoop) {
  the_app.Reset(TestApp::Mode::kMainWindow, 0);
  EXPECT_EQ(0, RunApp({"quillon"}));
  EXPECT_EQ(1, the_app.run_calls);
  EXPECT_EQ(nullptr, the_app.m_pMainWnd);
  ASSERT_NE(nullptr, the_app.parent);
  EXPECT_EQ(nullptr, the_app.parent->m_hWnd);
}

TEST(AfxWinMainTest, PreTranslateMessageWalksUpToTheParent) {
  the_app.Reset(TestApp::Mode::kPreTranslate, 0);
  EXPECT_EQ(3, RunApp({"quillon"}));
  ASSERT_NE(nullptr, the_app.child);
  EXPECT_EQ(1, the_app.parent->keys_seen_first);
  EXPECT_EQ(0, the_app.child->keys_handled) << "the parent took the key first";
  EXPECT_EQ(1, the_app.child->pings) << "other messages are dispatched";
  the_app.Reset(TestApp::Mode::kFail, 0);  // Destroys the windows.
}

TEST(AfxWinMainTest, CommandLineIsQuotedLikeWindows) {
  the_app.Reset(TestApp::Mode::kFail, 0);
  RunApp({"quillon", "a b", "", "q\"x", "tail\\", "c:\\dir with space\\",
          "--type=renderer"});
  EXPECT_EQ(
      L"\"a b\" \"\" \"q\\\"x\" tail\\ \"c:\\dir with space\\\\\" "
      L"--type=renderer",
      the_app.command_line_seen);
  EXPECT_STREQ(the_app.command_line_seen.c_str(), the_app.m_lpCmdLine);

  // UTF-8 arguments arrive as wide characters.
  RunApp({"quillon", "caf\xC3\xA9"});
  EXPECT_EQ(L"caf\u00E9", the_app.command_line_seen);
}

// x\"y is quoted because of the quote. Its backslash before the quote doubles and the quote gets
// its own escape, giving "x\\\"y". Backslashes not followed by a quote stay single.
TEST(AfxQuoteCommandLineTest, Table) {
  struct Case {
    std::vector<const wchar_t*> args;
    const wchar_t* expected;
  } cases[] = {
      {{}, L""},
      {{L"plain"}, L"plain"},
      {{L"two words"}, L"\"two words\""},
      {{L"tab\there"}, L"\"tab\there\""},
      {{L""}, L"\"\""},
      {{L"say \"hi\""}, L"\"say \\\"hi\\\"\""},
      {{L"back\\\\slash"}, L"back\\\\slash"},
      {{L"end with space\\"}, L"\"end with space\\\\\""},
      {{L"x\\\"y"}, L"\"x\\\\\\\"y\""},
      {{L"a", L"b c", L"d"}, L"a \"b c\" d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, AfxQuoteCommandLine(static_cast<int>(c.args.size()),
                                              c.args.data()));
  }
}

TEST(CWinAppTest, RegistryKeyAndTaskbarSettings) {
  the_app.Reset(TestApp::Mode::kFail, 0);
  RunApp({"quillon"});
  std::wstring key = L"Norvek Pelvaro Player for CEF";
  // The key is copied, and the profile name comes from the executable name.
  the_app.SetRegistryKey(key.c_str());
  key.assign(key.size(), L'x');  // The application keeps its own copy.
  EXPECT_STREQ(L"Norvek Pelvaro Player for CEF", the_app.m_pszRegistryKey);
  EXPECT_STREQ(L"quillon", the_app.m_pszProfileName);
  EXPECT_TRUE(the_app.IsTaskbarInteractionEnabled());
  the_app.EnableTaskbarInteraction(FALSE);
  EXPECT_FALSE(the_app.IsTaskbarInteractionEnabled());
}

}  // namespace
