// Quillon as the player sees it: started with an identifier, found by its
// command window's title, driven with WM_COPYDATA commands from another
// process, and ended from outside. The browser itself is not needed here.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
  struct Case {
    ULONG_PTR code;
    const void* data;
    DWORD size;
  } cases[] = {
      {3, nullptr, 0},                       // Destroy with no browser window.
      {0, nullptr, 0},                       // Create without payload.
      {0, garbage.data(), 100},              // Create shorter than the record.
      {2, garbage.data(), 100},              // Change URL shorter than the URL field.
      {2, nullptr, 0},                       // Change URL without payload.
      {7, garbage.data(), 8224},             // Unknown code.
      {1, nullptr, 0},                       // Refresh without a browser.
      {2, garbage.data(), 8224},             // Change URL of garbage.
      {0, garbage.data(), 8224},             // Create of garbage in every byte.
      {0, &inverted, sizeof(inverted)},      // Right < left, parent not a window.
      {0, &dead_parent, sizeof(dead_parent)},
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
  EXPECT_NE(log.find("payload shorter than the record"), std::string::npos) << log;
  EXPECT_NE(log.find("payload shorter than the URL field"), std::string::npos);
  // Without a browser window a refresh writes no refresh line.
  EXPECT_EQ(log.find("RefreshCefBrowser"), std::string::npos);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(quillon.WaitExit(10000), 0);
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
