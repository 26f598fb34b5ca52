// Quillon as the player sees it: started with an identifier, found by its
// command window's title, driven with WM_COPYDATA commands from another
// process, and ended from outside. The browser itself is not needed here.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_record.h"
#include "test_server.h"
#include "windows.h"
#include "win32/pump_until.h"

extern char** environ;

namespace {

using e2e::RunCommand;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Banner(const std::string& word) {
  return std::string(46, '#') + " " + word + " " + std::string(57, '#') + "\n";
}

// One Quillon process with its debug output in a file of its own.
class QuillonProcess {
 public:
  explicit QuillonProcess(const std::string& id) : id_(id) {
    char dir[] = "/tmp/quillon-cmd-XXXXXX";
    dir_ = mkdtemp(dir);
    log_ = dir_ + "/debug.log";
    std::string env_entry = "QUILLON_DEBUG_OUTPUT=" + log_;
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("QUILLON_DEBUG_OUTPUT=", 0) != 0)
        env_strings.push_back(*e);
    }
    env_strings.push_back(env_entry);
    std::vector<char*> env;
    for (auto& s : env_strings)
      env.push_back(&s[0]);
    env.push_back(nullptr);
    std::string path = QUILLON_PATH;
    char* argv[] = {&path[0], &id_[0], nullptr};
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, env.data()) != 0)
      pid_ = -1;
  }

  ~QuillonProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    RunCommand("rm -rf '" + dir_ + "'");
  }

  std::wstring Title() const {
    std::string t = "Vistrel Player I - Quillon_" + id_;
    return std::wstring(t.begin(), t.end());
  }

  // Waits for the command window; null when it never appears.
  HWND FindCommandWindow() {
    for (int i = 0; i < 1000; ++i) {
      HWND hwnd = FindWindowW(nullptr, Title().c_str());
      if (hwnd)
        return hwnd;
      Sleep(10);
    }
    return nullptr;
  }

  // Waits up to `ms` for the process to end; its exit status, or -1.
  int WaitExit(int ms) {
    for (int i = 0; i < ms / 10; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      Sleep(10);
    }
    return -1;
  }

  bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string DebugOutput() const { return ReadFile(log_); }
  pid_t pid() const { return pid_; }

 private:
  std::string id_;
  std::string dir_;
  std::string log_;
  pid_t pid_ = -1;
};

LRESULT Send(HWND hwnd, ULONG_PTR code, const void* data, DWORD size) {
  COPYDATASTRUCT cds{code, size, const_cast<void*>(data)};
  return SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

// Pumps this thread's messages for `ms` (the command window's timers need
// no help from us, but posted answers to our windows do).
void Pump(int ms) {
  win32::testing::PumpFor(std::chrono::milliseconds(ms));
}

TEST(CommandWindowTest, FoundByItsExactTitleWithAnyTool) {
  QuillonProcess quillon("1234");
  HWND hwnd = quillon.FindCommandWindow();
  ASSERT_TRUE(hwnd);
  std::string found = RunCommand("xdotool search --name '^Vistrel Player I - Quillon_1234$'");
  EXPECT_EQ(strtoul(found.c_str(), nullptr, 10), reinterpret_cast<uintptr_t>(hwnd));
  // A zero-sized top-level tool window: nothing of it is shown on screen.
  std::string info = RunCommand("xwininfo -id " + std::to_string(reinterpret_cast<uintptr_t>(hwnd)));
  EXPECT_NE(info.find("Map State: IsUnMapped"), std::string::npos) << info;
}

TEST(CommandWindowTest, CreateReparentsAndSizesThenCloseEndsTheProcess) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"E2ePlayerWindow";
  RegisterClassW(&wc);
  HWND player = CreateWindowExW(0, L"E2ePlayerWindow", L"e2e player", WS_POPUP | WS_VISIBLE, 0, 0,
                                1000, 700, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(player);
  QuillonProcess quillon("e2e-create");
  HWND hwnd = quillon.FindCommandWindow();
  ASSERT_TRUE(hwnd);

  client::CommandRecord record{};
  record.parent_window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(player));
  record.rect = {100, 50, 900, 650};
  client::SetRecordString(record.url, u"http://127.0.0.1:1/");
  record.scroll_x = -1;
  record.scroll_y = -1;
  Send(hwnd, 0, &record, sizeof(record));
  // Two creates within 10 ms make one create step.
  Send(hwnd, 0, &record, sizeof(record));
  // The create step reparents first and sizes right after: wait for both.
  RECT r{};
  win32::testing::PumpUntil(
      [&] {
        return GetParent(hwnd) == player && GetWindowRect(hwnd, &r) &&
               r.right - r.left == 800;
      },
      2);
  EXPECT_EQ(GetParent(hwnd), player);
  ASSERT_TRUE(GetWindowRect(hwnd, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right - r.left, 800);
  EXPECT_EQ(r.bottom - r.top, 600);
  std::string tree = RunCommand("xwininfo -children -id " +
                                std::to_string(reinterpret_cast<uintptr_t>(hwnd)));
  EXPECT_NE(tree.find("Parent window id: 0x"), std::string::npos);
  EXPECT_NE(tree.find("\"e2e player\""), std::string::npos) << tree;

  // The browser's output window covers the command window (made in the
  // same step; xwininfo lists it as "<id> ...  800x600+0+0  +x+y").
  EXPECT_NE(tree.find("1 child:"), std::string::npos) << tree;
  EXPECT_NE(tree.find("800x600+0+0"), std::string::npos) << tree;

  // WM_CLOSE from outside ends the process through its whole tear-down.
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(quillon.WaitExit(10000), 0);
  std::string log = quillon.DebugOutput();
  size_t create = log.find(Banner("CREATE_CEF_BROWSER"));
  ASSERT_NE(create, std::string::npos) << log;
  size_t second_create = log.find(Banner("CREATE_CEF_BROWSER"), create + 1);
  EXPECT_NE(second_create, std::string::npos);
  size_t on_timer = log.find(Banner("OnTimer()"));
  ASSERT_NE(on_timer, std::string::npos);
  EXPECT_GT(on_timer, second_create);
  EXPECT_EQ(log.find(Banner("OnTimer()"), on_timer + 1), std::string::npos);
  DestroyWindow(player);
}

TEST(CommandWindowTest, BadCommandsNeverCrashIt) {
  QuillonProcess quillon("e2e-bad");
  HWND hwnd = quillon.FindCommandWindow();
  ASSERT_TRUE(hwnd);
  std::vector<unsigned char> garbage(8224);
  for (size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = static_cast<unsigned char>((i * 151 + 17) & 0xFF);
  client::CommandRecord inverted{};
  inverted.rect = {900, 650, 100, 50};
  inverted.parent_window = 0x7FFFFFF0;  // No such window.
  client::CommandRecord dead_parent{};
  dead_parent.rect = {0, 0, 50, 50};
  dead_parent.parent_window = 0x1234;
  client::CommandRecord widest{};
  widest.rect = {INT_MIN, 0, INT_MAX, 40};  // Its width overflows 32 bits.
  struct Case {
    ULONG_PTR code;
    const void* data;
    DWORD size;
  } cases[] = {
      {0, nullptr, 0},            // Create without payload.
      {0, garbage.data(), 100},   // Create shorter than the record.
      {2, garbage.data(), 100},   // Change URL shorter than the URL field.
      {2, nullptr, 0},            // Change URL without payload.
      {7, garbage.data(), 8224},  // Unknown code.
      {1, nullptr, 0},            // Refresh without a browser.
      {2, garbage.data(), 8224},  // Change URL of garbage.
      {0, garbage.data(), 8224},  // Create of garbage in every byte.
      {0, &inverted, sizeof(inverted)},  // Right < left, parent not a window.
      {0, &dead_parent, sizeof(dead_parent)},
      {0, &widest, sizeof(widest)},
  };
  for (const Case& c : cases) {
    Send(hwnd, c.code, c.data, c.size);
    Pump(30);
    ASSERT_TRUE(quillon.Running()) << "after command " << c.code << " of " << c.size << " bytes";
  }
  // A plain message that is not a command is just as harmless.
  SendMessageW(hwnd, WM_COPYDATA, 0, 0);
  Pump(50);
  EXPECT_TRUE(quillon.Running());
  EXPECT_TRUE(IsWindow(hwnd));
  std::string log = quillon.DebugOutput();
  // Every command that is ignored says so.
  for (const char* line : {
           "CREATE_CEF_BROWSER: payload shorter than the record, ignored\n",
           "CHANGEURL_CEF_BROWSER: payload shorter than the URL field, "
           "ignored\n",
           "CREATE_CEF_BROWSER: no payload, ignored\n",
           "CHANGEURL_CEF_BROWSER: no payload, ignored\n",
           "WM_COPYDATA: unknown command code 7, ignored\n",
           "CREATE_CEF_BROWSER: the rectangle is inverted; its size is taken "
           "as 0\n",
           "CREATE_CEF_BROWSER: the rectangle's size 4294967295x40 is more "
           "than a browser can be; cut to 16384x40\n",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin\n" << log;
  }
  // Without a browser window a refresh writes no refresh line.
  EXPECT_EQ(log.find("RefreshCefBrowser"), std::string::npos);
  // A destroy ends it, whatever came before.
  Send(hwnd, 3, nullptr, 0);
  EXPECT_EQ(quillon.WaitExit(20000), 0);
}

// A player window of the test process, as the signage player has one.
HWND MakePlayerWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"E2ePlayerWindow";
  RegisterClassW(&wc);  // Already registered by an earlier test is fine.
  return CreateWindowExW(0, L"E2ePlayerWindow", L"e2e player",
                         WS_POPUP | WS_VISIBLE, 0, 0, 1000, 700, nullptr,
                         nullptr, nullptr, nullptr);
}

// A destroy ends Quillon in every state, including those where no browser
// will ever report that it closed.
TEST(CommandWindowTest, DestroyAlwaysEndsQuillon) {
  HWND player = MakePlayerWindow();
  ASSERT_TRUE(player);
  struct Case {
    const char* name;
    client::RecordRect rect;
    bool create;
    // Whether the destroy waits for the create step; without waiting, both
    // steps run within milliseconds, long before the engine has a browser.
    bool wait;
    const char* line;
  } cases[] = {
      {"no create at all",
       {0, 0, 0, 0},
       false,
       false,
       "DESTROY_CEF_BROWSER: no browser window; the command window is "
       "destroyed\n"},
      {"an all-zero rectangle",
       {0, 0, 0, 0},
       true,
       true,
       "DESTROY_CEF_BROWSER: no browser window; the command window is "
       "destroyed\n"},
      // The engine makes its browser one task after the create step, so the
      // destroy may find it made or not: either way the process ends.
      {"a destroy right after the create",
       {0, 0, 400, 300},
       true,
       false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuillonProcess quillon("e2e-destroy");
    HWND hwnd = quillon.FindCommandWindow();
    ASSERT_TRUE(hwnd);
    if (c.create) {
      client::CommandRecord record{};
      record.parent_window =
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(player));
      record.rect = c.rect;
      client::SetRecordString(record.url, u"http://127.0.0.1:1/");
      Send(hwnd, 0, &record, sizeof(record));
      if (c.wait) {
        // The create step reparents the window even when it makes no browser.
        ASSERT_TRUE(win32::testing::PumpUntil(
            [&] { return GetParent(hwnd) == player; }, 10));
        Pump(100);
      }
    }
    Send(hwnd, 3, nullptr, 0);
    EXPECT_EQ(quillon.WaitExit(20000), 0);
    const std::string log = quillon.DebugOutput();
    EXPECT_NE(log.find(Banner("DESTROY_CEF_BROWSER")), std::string::npos)
        << log;
    if (c.line) {
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
    if (c.create && c.rect.right == 0) {
      EXPECT_NE(log.find("CREATE_CEF_BROWSER: the rectangle is all zero; no "
                         "browser is created\n"),
                std::string::npos)
          << log;
    }
  }
  DestroyWindow(player);
}

// Sizes beyond what an X window or a GL texture can hold are cut to the
// largest browser, never wrapped to 16 (or 32) bits.
TEST(CommandWindowTest, EnormousRectanglesAreClampedNeverWrapped) {
  QuillonProcess quillon("e2e-clamp");
  HWND hwnd = quillon.FindCommandWindow();
  ASSERT_TRUE(hwnd);
  struct Case {
    const char* name;
    client::RecordRect rect;
    LONG width;
  } cases[] = {
      {"wider than 16 bits", {0, 0, 70000, 30}, 16384},
      {"the whole int range", {INT_MIN, 0, INT_MAX, 30}, 16384},
      {"ordinary", {10, 0, 330, 30}, 320},
  };
  size_t steps = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client::CommandRecord record{};
    record.rect = c.rect;
    client::SetRecordString(record.url, u"about:blank");
    Send(hwnd, 0, &record, sizeof(record));
    // Each create has its own step (two within 10 ms would share one).
    ++steps;
    RECT r{};
    EXPECT_TRUE(win32::testing::PumpUntil(
        [&] {
          const std::string log = quillon.DebugOutput();
          size_t seen = 0;
          for (size_t at = log.find(Banner("OnTimer()"));
               at != std::string::npos;
               at = log.find(Banner("OnTimer()"), at + 1))
            ++seen;
          return seen == steps && GetWindowRect(hwnd, &r) &&
                 r.right - r.left == c.width;
        },
        10))
        << "width " << r.right - r.left;
    EXPECT_EQ(r.bottom - r.top, 30);
  }
  const std::string log = quillon.DebugOutput();
  for (const char* line : {
           "the rectangle's size 70000x30 is more than a browser can be; "
           "cut to 16384x30\n",
           "the rectangle's size 4294967295x30 is more than a browser can be; "
           "cut to 16384x30\n",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin\n" << log;
  }
  Send(hwnd, 3, nullptr, 0);
  EXPECT_EQ(quillon.WaitExit(20000), 0);
}

// Runs the hostile client (bare Xlib, not the layer) against a window; its
// output.
std::string RawSend(HWND hwnd, const std::string& args) {
  char target[32];
  snprintf(target, sizeof(target), "0x%lx",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hwnd)));
  return RunCommand(std::string(WIN32_RAW_SENDER_PATH) + " " + target + " " +
                    args);
}

// Another X client asks the command window for its text and sets it, once
// through the layer and once with pointers of its own memory: Quillon never
// reads the other process's memory, and a create works after it all.
TEST(CommandWindowTest, TextMessagesFromAnotherProcessThenCreateStillWorks) {
  HWND player = MakePlayerWindow();
  ASSERT_TRUE(player);
  QuillonProcess quillon("e2e-text");
  HWND hwnd = quillon.FindCommandWindow();
  ASSERT_TRUE(hwnd);
  const std::wstring title = quillon.Title();

  // Through the layer, as any program on it would.
  EXPECT_EQ(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0),
            static_cast<LRESULT>(title.size()));
  wchar_t buffer[128] = {0};
  EXPECT_EQ(
      SendMessageW(hwnd, WM_GETTEXT, 128, reinterpret_cast<LPARAM>(buffer)),
      static_cast<LRESULT>(title.size()));
  EXPECT_EQ(std::wstring(buffer), title);
  EXPECT_EQ(
      SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"renamed")),
      TRUE);
  ASSERT_TRUE(quillon.Running());
  wchar_t x_title[64] = {0};
  GetWindowTextW(hwnd, x_title, 64);
  EXPECT_EQ(std::wstring(x_title), L"renamed");

  // With pointers of the sender's memory, as a hostile client would.
  EXPECT_EQ(RawSend(hwnd, "send 0x000D 64 0xdeadbeef --answer"),
            "result 7 refused 0\nanswer renamed\n");
  EXPECT_EQ(RawSend(hwnd, "send 0x000C 0 0xdeadbeef --text '" +
                              std::string(title.begin(), title.end()) + "'"),
            "result 1 refused 0\n");
  EXPECT_EQ(RawSend(hwnd, "send 0x0024 0 0xdeadbeef"), "result 0 refused 1\n");
  EXPECT_EQ(RawSend(hwnd, "send 0x000C 0 0xdeadbeef --payload old"),
            "result 0 refused 1\n");
  // Posted ones never reach the queue (a timer procedure would be called).
  EXPECT_EQ(RawSend(hwnd, "post 0x000C 0 0xdeadbeef"), "posted\n");
  EXPECT_EQ(RawSend(hwnd, "post 0x0113 104 0xdeadbeef"), "posted\n");
  Pump(200);
  ASSERT_TRUE(quillon.Running());
  EXPECT_EQ(FindWindowW(nullptr, title.c_str()), hwnd);

  // And the player's create still works.
  client::CommandRecord record{};
  record.parent_window =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(player));
  record.rect = {100, 50, 900, 650};
  client::SetRecordString(record.url, u"about:blank");
  Send(hwnd, 0, &record, sizeof(record));
  RECT r{};
  EXPECT_TRUE(win32::testing::PumpUntil(
      [&] {
        return GetParent(hwnd) == player && GetWindowRect(hwnd, &r) &&
               r.right - r.left == 800;
      },
      10));
  EXPECT_EQ(r.bottom - r.top, 600);

  const std::string log = quillon.DebugOutput();
  for (const char* line : {
           "x11: refused message 0x0024 from another process to window ",
           "x11: refused message 0x000C from another process to window ",
           "x11: refused message 0x0113 from another process to window ",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin\n" << log;
  }
  Send(hwnd, 3, nullptr, 0);
  EXPECT_EQ(quillon.WaitExit(20000), 0);
  DestroyWindow(player);
}

// A stopped Quillon never answers: the player gives up on its command after
// its time limit, says so, and ends with its own exit code.
TEST(CommandWindowTest, PlayerGivesUpOnAStoppedQuillon) {
  QuillonProcess quillon("e2e-stopped");
  HWND hwnd = quillon.FindCommandWindow();
  ASSERT_TRUE(hwnd);
  ASSERT_EQ(kill(quillon.pid(), SIGSTOP), 0);
  const auto start = std::chrono::steady_clock::now();
  const std::string output =
      RunCommand(std::string(QUILLON_PLAYER_PATH) +
                 " --id e2e-stopped --timeout 1000 refresh destroy 2>&1;"
                 " echo \"exit $?\"");
  const auto took = std::chrono::steady_clock::now() - start;
  kill(quillon.pid(), SIGCONT);
  EXPECT_NE(output.find("\nno-answer refresh\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("destroy"), std::string::npos) << output;
  EXPECT_NE(output.find("exit 5\n"), std::string::npos) << output;
  // Only a player that hangs takes this long.
  EXPECT_LT(took, std::chrono::seconds(30));
  // Woken, Quillon takes commands again.
  EXPECT_TRUE(quillon.Running());
  Send(hwnd, 3, nullptr, 0);
  EXPECT_EQ(quillon.WaitExit(20000), 0);
}

TEST(CommandWindowTest, NoProcessStaysBehindAfterTheEnd) {
  QuillonProcess quillon("e2e-end");
  HWND hwnd = quillon.FindCommandWindow();
  ASSERT_TRUE(hwnd);
  // What it started (its renderer host) must end with it.
  std::vector<pid_t> children;
  std::istringstream list(RunCommand("ps -o pid= --ppid " + std::to_string(quillon.pid())));
  for (pid_t child; list >> child;)
    children.push_back(child);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(quillon.WaitExit(10000), 0);
  for (pid_t child : children) {
    bool gone = false;
    for (int i = 0; i < 300 && !gone; ++i) {
      gone = kill(child, 0) != 0;
      if (!gone)
        Sleep(10);
    }
    EXPECT_TRUE(gone) << "child " << child << " outlived Quillon";
  }
  EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
