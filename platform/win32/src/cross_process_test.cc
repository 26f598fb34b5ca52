// Two processes on the Windows layer: finding a window by title, WM_COPYDATA
// payloads of any size, text messages, nested sends, posted keys,
// reparenting into another process's window, a peer that dies or stops, and
// a hostile client that sends what the layer never would.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "win32/pump_until.h"
#include "win32/testing.h"
#include "windows.h"
#include "x11_internal.h"

extern char** environ;

namespace {

// The 32-bit FNV-1a hash. The tests expect the peer's answer to a WM_COPYDATA to hold this hash of
// the bytes it got in its low 32 bits and their count in the high 32.
uint32_t Fnv1a(const std::vector<unsigned char>& data) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : data) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

// What the host window's procedure was given, copied out of its parameters
// (reading a pointer of another process would crash the test right there).
struct Seen {
  // Only the numbers are set here; HostProc fills text, code and bytes from what the layer
  // delivered in this process.
  Seen(UINT m, WPARAM w, LPARAM l) : message(m), wparam(w), lparam(l) {}
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  std::wstring text;
  ULONG_PTR code = 0;
  std::string bytes;
};
// Written by HostProc on this thread as messages are dispatched; tests clear it before the part
// they check.
std::vector<Seen> g_seen;

// Answers WM_USER + 9 with three times wParam, so a program message sent with wParam 5 returns 15.
// It records text, copy data and the other listed messages, returns cbData for WM_COPYDATA, and
// passes the rest to DefWindowProcW, which is how WM_SETTEXT changes the title.
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER + 9)
    return static_cast<LRESULT>(wparam * 3);
  if (msg == WM_SETTEXT) {
    g_seen.emplace_back(msg, wparam, lparam);
    // A null lParam, which clears the title, is recorded as empty text.
    g_seen.back().text = lparam ? reinterpret_cast<LPCWSTR>(lparam) : L"";
  } else if (msg == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    Seen seen(msg, wparam, lparam);
    seen.code = cds->dwData;
    if (cds->lpData)
      seen.bytes.assign(static_cast<const char*>(cds->lpData), cds->cbData);
    g_seen.push_back(seen);
    // Returning cbData lets the sender see the size that arrived: 100 bytes sent give 100.
    return static_cast<LRESULT>(cds->cbData);
  } else if (msg >= WM_USER || msg == WM_GETTEXT || msg == WM_TIMER ||
             msg == WM_GETMINMAXINFO || msg == WM_ERASEBKGND ||
             msg == WM_WINDOWPOSCHANGED || msg == WM_NOTIFY ||
             msg == WM_CREATE || msg == WM_NCCALCSIZE || msg == WM_SETFONT) {
    g_seen.emplace_back(msg, wparam, lparam);
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

bool SawMessage(UINT message) {
  for (const Seen& s : g_seen) {
    if (s.message == message)
      return true;
  }
  return false;
}

// The layer itself sends some of these messages with values of this
// process; the hostile client's carry this one.
constexpr uint64_t kBogus = 0xdeadbeef;

// The layer's own sends of these messages carry this process's values, so only kBogus in either
// parameter shows that a refused message got through.
bool SawBogus(UINT message) {
  for (const Seen& s : g_seen) {
    if (s.message == message && (static_cast<uint64_t>(s.wparam) == kBogus ||
                                 static_cast<uint64_t>(s.lparam) == kBogus))
      return true;
  }
  return false;
}

// Runs the hostile client with `args` while this thread serves its windows;
// its standard output.
std::string RunRawSender(const std::vector<std::string>& args) {
  // The child's standard output goes into the pipe. The parent closes its own copy of the write
  // end, so the read below ends once the child has exited.
  int fds[2];
  if (pipe(fds) != 0)
    return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string path = WIN32_RAW_SENDER;
  std::vector<std::string> all = {path};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return "spawn failed";
  }
  int status = 0;
  // The client's messages go to this thread's windows, so the thread keeps serving them while it
  // polls for the child's exit instead of blocking in waitpid.
  win32::testing::PumpUntil(
      [&] { return waitpid(pid, &status, WNOHANG) == pid; });
  std::string output;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;)
    output.append(buffer, n);
  close(fds[0]);
  return output;
}

// Window handles are written this way in the client's arguments and in the layer's debug lines the
// tests look for.
std::string Hex(uint64_t value) {
  char text[32];
  snprintf(text, sizeof(text), "0x%llx",
           static_cast<unsigned long long>(value));
  return text;
}

class CrossProcessTest : public ::testing::Test {
 protected:
  // The peer is started with a title holding this process's id, so parallel runs find only their
  // own peer; FindWindowW is retried every 10 ms for up to 500 tries, about five seconds.
  void SetUp() override {
    title_ = "quillon peer " + std::to_string(getpid());
    std::string peer = WIN32_TEST_PEER;
    char* argv[] = {const_cast<char*>(peer.c_str()), const_cast<char*>(title_.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, peer.c_str(), nullptr, nullptr, argv, environ), 0);
    // The title is ASCII, so widening each char gives the same text.
    std::wstring wide(title_.begin(), title_.end());
    for (int i = 0; i < 500 && !peer_; ++i) {
      peer_ = FindWindowW(nullptr, wide.c_str());
      if (!peer_)
        Sleep(10);
    }
    ASSERT_TRUE(peer_) << "the peer's window never appeared";

    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = L"CrossProcessHost";
    RegisterClassW(&wc);
    host_ = CreateWindowExW(0, L"CrossProcessHost", L"host", WS_POPUP | WS_VISIBLE, 0, 0, 300,
                            300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(host_);
  }

  void TearDown() override {
    // pid_ is -1 when a test has already killed or reaped the peer itself.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (host_)
      DestroyWindow(host_);
  }

  LRESULT Copy(ULONG_PTR code, const void* data, DWORD size, WPARAM wparam = 0) {
    // COPYDATASTRUCT's members in order: dwData, cbData, lpData.
    COPYDATASTRUCT cds{code, size, const_cast<void*>(data)};
    return SendMessageW(peer_, WM_COPYDATA, wparam, reinterpret_cast<LPARAM>(&cds));
  }

  std::string title_;
  pid_t pid_ = -1;
  HWND peer_ = nullptr;
  HWND host_ = nullptr;
};

TEST_F(CrossProcessTest, CopyDataArrivesByteForByte) {
  // The pattern (i * 7 + i / 256) makes each 256-byte block differ from the one before, so shifted
  // or repeated blocks change the hash.
  for (size_t size : {size_t{8224}, size_t{65536}, size_t{1}, size_t{0}}) {
    SCOPED_TRACE(size);
    std::vector<unsigned char> payload(size);
    for (size_t i = 0; i < size; ++i)
      payload[i] = static_cast<unsigned char>((i * 7 + i / 256) & 0xFF);
    LRESULT answer = Copy(0, size ? payload.data() : nullptr, static_cast<DWORD>(size));
    EXPECT_EQ(static_cast<uint32_t>(answer & 0xFFFFFFFF), Fnv1a(payload));
    EXPECT_EQ(static_cast<uint64_t>(answer) >> 32, size);
  }
  // A null pointer with a size is sent as an empty payload.
  LRESULT answer = Copy(0, nullptr, 100);
  // Only the size is checked: the peer must have seen zero bytes.
  EXPECT_EQ(static_cast<uint64_t>(answer) >> 32, 0u);
}

TEST_F(CrossProcessTest, NestedSendBackToTheSenderIsServed) {
  // The peer answers by sending to our window while we wait for it.
  EXPECT_EQ(Copy(3, nullptr, 0, reinterpret_cast<WPARAM>(host_)), 22);
}

TEST_F(CrossProcessTest, PostedKeyCrossesProcesses) {
  // The post returns before the peer sees the key, so the test asks the peer with WM_USER + 5
  // until it reports VK_ESCAPE, for at most 200 tries 5 ms apart.
  ASSERT_TRUE(PostMessageW(peer_, WM_KEYDOWN, VK_ESCAPE, 0));
  LRESULT last = 0;
  for (int i = 0; i < 200 && last != VK_ESCAPE; ++i) {
    last = SendMessageW(peer_, WM_USER + 5, 0, 0);
    if (last != VK_ESCAPE)
      Sleep(5);
  }
  EXPECT_EQ(last, VK_ESCAPE);
}

TEST_F(CrossProcessTest, ReparentingIntoAnotherProcessWindowIsReal) {
  // The host handle goes as decimal text in a copy-data payload with code 1; the test expects 1
  // back.
  std::string text = std::to_string(reinterpret_cast<LONG_PTR>(host_));
  ASSERT_EQ(Copy(1, text.data(), static_cast<DWORD>(text.size())), 1);

  // Both sides see it: our layer, Xlib directly and xwininfo.
  EXPECT_EQ(GetParent(peer_), host_);
  RECT r;
  ASSERT_TRUE(GetWindowRect(peer_, &r));
  // Read from this process through the layer, about a window of another process.
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 6);
  EXPECT_EQ(r.right - r.left, 100);
  char command[128];
  snprintf(command, sizeof(command), "xwininfo -tree -id 0x%lx",
           static_cast<unsigned long>(win32::XWindowOf(host_)));
  FILE* pipe = popen(command, "r");
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe))
    output += buffer;
  pclose(pipe);
  char peer_id[32];
  snprintf(peer_id, sizeof(peer_id), "0x%lx", static_cast<unsigned long>(win32::XWindowOf(peer_)));
  EXPECT_NE(output.find(peer_id), std::string::npos) << output;
  EXPECT_NE(output.find(title_), std::string::npos) << output;
  // xwininfo writes geometry as width x height + x + y, so this is the 100 by 80 window at 5, 6 in
  // its parent.
  EXPECT_NE(output.find("100x80+5+6"), std::string::npos) << output;
}

TEST_F(CrossProcessTest, WindowOfAProcessThatExitedIsGone) {
  EXPECT_TRUE(IsWindow(peer_));
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  // Polled for up to a second: the window does not vanish the instant the process is reaped.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !IsWindow(peer_);
    if (!gone)
      Sleep(5);
  }
  EXPECT_TRUE(gone);
  // A send to the vanished window gives 0 and the post fails.
  EXPECT_EQ(Copy(0, "x", 1), 0);
  EXPECT_FALSE(PostMessageW(peer_, WM_KEYDOWN, VK_ESCAPE, 0));
}

TEST_F(CrossProcessTest, PeerThatQuitsWhileWeWaitAnswersZero) {
  // The peer quits after answering; the next send finds no window and fails
  // without hanging.
  EXPECT_EQ(Copy(2, nullptr, 0), 1);
  // Waits for the peer's own exit, so the next send is made after its process is gone.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  EXPECT_EQ(Copy(0, "abc", 3), 0);
}

TEST_F(CrossProcessTest, TextMessagesCarryTheirText) {
  // Plain, empty, non-ASCII with a character beyond 16 bits, and 3000 characters long.
  const std::wstring texts[] = {
      L"plain", L"", L"\u00fcn\u00efc\u00f6d\u00e9 \u2603 \U0001D11E",
      std::wstring(3000, L'q')};
  for (const std::wstring& text : texts) {
    SCOPED_TRACE(text.size());
    EXPECT_EQ(SendMessageW(peer_, WM_SETTEXT, 0,
                           reinterpret_cast<LPARAM>(text.c_str())),
              TRUE);
    EXPECT_EQ(SendMessageW(peer_, WM_GETTEXTLENGTH, 0, 0),
              static_cast<LRESULT>(text.size()));
    // One more than the text, filled with '#', so the test sees whether the terminator was
    // written.
    std::vector<wchar_t> buffer(text.size() + 1, L'#');
    EXPECT_EQ(SendMessageW(peer_, WM_GETTEXT, buffer.size(),
                           reinterpret_cast<LPARAM>(buffer.data())),
              static_cast<LRESULT>(text.size()));
    EXPECT_EQ(std::wstring(buffer.data()), text);
    // The title is the X window's name: every X client sees the same.
    std::vector<wchar_t> x_title(text.size() + 2);
    GetWindowTextW(peer_, x_title.data(), static_cast<int>(x_title.size()));
    EXPECT_EQ(std::wstring(x_title.data()), text);
  }
  // A null text clears the title, as on Windows.
  SendMessageW(peer_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"something"));
  // TRUE is returned though no text is given.
  EXPECT_EQ(SendMessageW(peer_, WM_SETTEXT, 0, 0), TRUE);
  EXPECT_EQ(SendMessageW(peer_, WM_GETTEXTLENGTH, 0, 0), 0);
}

// With a buffer of n characters WM_GETTEXT copies at most n - 1 and a NUL and returns the count
// copied; with 0 it writes nothing and returns 0. Size 5 on the ten-letter title gives abcd and 4.
TEST_F(CrossProcessTest, GetTextFillsNoMoreThanTheSendersBuffer) {
  SendMessageW(peer_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"abcdefghij"));
  struct Case {
    WPARAM size;
    LRESULT copied;
    const wchar_t* text;
  } cases[] = {{0, 0, nullptr},
               {1, 0, L""},
               {2, 1, L"a"},
               {5, 4, L"abcd"},
               {11, 10, L"abcdefghij"},
               {50, 10, L"abcdefghij"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The buffer is followed by guard characters that must stay untouched.
    std::vector<wchar_t> buffer(c.size + 8, L'#');
    EXPECT_EQ(SendMessageW(peer_, WM_GETTEXT, c.size,
                           reinterpret_cast<LPARAM>(buffer.data())),
              c.copied);
    if (c.text)
      EXPECT_EQ(std::wstring(buffer.data()), c.text);
    else
      EXPECT_EQ(buffer[0], L'#');
    // From index c.size on, every guard must still be '#'.
    for (size_t i = c.size; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], L'#') << "written past the buffer at " << i;
  }
}

TEST_F(CrossProcessTest, MessagesWithPointersNeverLeaveThisProcess) {
  // Refusals are also reported as debug output lines, which the capture collects for the checks
  // below.
  win32::testing::ScopedDebugOutputCapture capture;
  MINMAXINFO info{};
  struct Case {
    bool post;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    DWORD error;
    const char* line;
  } cases[] = {
      {false, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info),
       ERROR_INVALID_PARAMETER, "x11: message 0x0024 not sent to window"},
      {false, WM_ERASEBKGND, 0x1234, 0, ERROR_INVALID_PARAMETER,
       "x11: message 0x0014 not sent to window"},
      {false, WM_TIMER, 1, reinterpret_cast<LPARAM>(&HostProc),
       ERROR_INVALID_PARAMETER, "x11: message 0x0113 not sent to window"},
      {true, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"posted"),
       ERROR_MESSAGE_SYNC_ONLY, "x11: message 0x000C not posted to window"},
      {true, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&info),
       ERROR_MESSAGE_SYNC_ONLY, "x11: message 0x004A not posted to window"},
      {true, WM_TIMER, 1, reinterpret_cast<LPARAM>(&HostProc),
       ERROR_MESSAGE_SYNC_ONLY, "x11: message 0x0113 not posted to window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Reset so that the error checked below comes from this call.
    SetLastError(0);
    // Sends are refused with ERROR_INVALID_PARAMETER; posts, even of WM_SETTEXT and WM_COPYDATA,
    // which can be sent, with ERROR_MESSAGE_SYNC_ONLY.
    if (c.post) {
      EXPECT_FALSE(PostMessageW(peer_, c.message, c.wparam, c.lparam));
    } else {
      // Set to 99 to show that the refused send writes 0 into result.
      DWORD_PTR result = 99;
      EXPECT_FALSE(SendMessageTimeoutW(peer_, c.message, c.wparam, c.lparam,
                                       SMTO_NORMAL, 2000, &result));
      EXPECT_EQ(result, 0u);
    }
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_NE(capture.text().find(c.line), std::string::npos) << capture.text();
  }
  // The peer still answers.
  EXPECT_EQ(Copy(0, "abc", 3) >> 32, 3);
}

TEST_F(CrossProcessTest, HostileClientNeverHandsItsPointersToAWindowProcedure) {
  win32::testing::ScopedDebugOutputCapture capture;
  // The title exists before the clients run; the first case's text must replace it.
  SetWindowTextW(host_, L"host title");
  g_seen.clear();
  const std::string host = Hex(reinterpret_cast<uintptr_t>(host_));
  const std::string bogus = "0xdeadbeef";
  // The cases run in order on the same host window. The get-text cases read the title the first
  // case set, from afar and a snowman, 11 characters, hence result 11; a buffer named enormous
  // still gets those 11, one of size 0 gets 0 and an empty answer.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* output;
    UINT refused_message;  // Must never reach the procedure; 0 when none.
  } cases[] = {
      {"set-text with a bogus pointer and its text",
       {"send", "0x000C", "0", bogus, "--text", "from afar \xe2\x98\x83"},
       "result 1 refused 0",
       0},
      {"get-text with a bogus buffer",
       {"send", "0x000D", "64", bogus, "--answer"},
       "result 11 refused 0\nanswer from afar \xe2\x98\x83",
       0},
      {"get-text naming an enormous buffer",
       {"send", "0x000D", "0x7fffffffffff", "0x10", "--answer"},
       "result 11 refused 0\nanswer from afar \xe2\x98\x83",
       0},
      {"get-text with no room",
       {"send", "0x000D", "0", bogus, "--answer"},
       "result 0 refused 0\nanswer \n",
       0},
      {"copy data with a bogus pointer",
       {"send", "0x004A", "0", bogus, "--bytes", "100", "--code", "9"},
       "result 100 refused 0",
       0},
      {"copy data that announces more than it carries",
       {"send", "0x004A", "0", bogus, "--payload", "short"},
       "result 10 refused 0",
       0},
      {"min-max info",
       {"send", "0x0024", "0", bogus},
       "result 0 refused 1",
       WM_GETMINMAXINFO},
      {"erase with a bogus device context",
       {"send", "0x0014", bogus, "0"},
       "result 0 refused 1",
       WM_ERASEBKGND},
      {"window position",
       {"send", "0x0047", "0", bogus},
       "result 0 refused 1",
       WM_WINDOWPOSCHANGED},
      {"notify",
       {"send", "0x004E", "0", bogus},
       "result 0 refused 1",
       WM_NOTIFY},
      {"create",
       {"send", "0x0001", "0", bogus},
       "result 0 refused 1",
       WM_CREATE},
      {"font",
       {"send", "0x0030", bogus, "1"},
       "result 0 refused 1",
       WM_SETFONT},
      {"timer with a procedure",
       {"send", "0x0113", "1", bogus},
       "result 0 refused 1",
       WM_TIMER},
      {"set-text in the old format",
       {"send", "0x000C", "0", bogus, "--payload", "old"},
       "result 0 refused 1",
       0},
      {"set-text of garbage",
       {"send", "0x000C", "0", bogus, "--payload", "garbage"},
       "result 0 refused 1",
       0},
      {"set-text with no request at all",
       {"send", "0x000C", "0", bogus, "--payload", "none"},
       "result 0 refused 1",
       0},
      {"a program message crosses as values",
       {"send", "0x0409", "5", bogus},
       "result 15 refused 0",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host handle comes first, then the client's command.
    std::vector<std::string> args = {host};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string output = RunRawSender(args);
    // Only the start of the output is compared, so anything the client prints after it is allowed.
    EXPECT_EQ(output.substr(0, strlen(c.output)), c.output) << output;
    if (c.refused_message) {
      // The refused message must never appear with the bogus value, though the layer may send it
      // itself with real ones.
      EXPECT_FALSE(SawBogus(c.refused_message));
    }
  }
  // The title is what the set-text carried, never the bogus pointer's bytes;
  // the three requests that could not be read changed nothing.
  wchar_t title[64] = {0};
  // The three set-text requests that could not be read left the title from the first case.
  GetWindowTextW(host_, title, 64);
  EXPECT_EQ(std::wstring(title), L"from afar \u2603");
  // Only the first set-text case reached HostProc.
  size_t set_texts = 0;
  for (const Seen& s : g_seen) {
    if (s.message == WM_SETTEXT) {
      ++set_texts;
      EXPECT_EQ(s.text, L"from afar \u2603");
    }
    if (s.message == WM_COPYDATA) {
      EXPECT_NE(s.lparam, 0xdeadbeef);
      // Copy data arrived with real bytes: the 100 of the --bytes case or the ten the short
      // payload carried, never the bogus pointer.
      EXPECT_TRUE(s.code == 9 || s.code == 0);
      EXPECT_TRUE(s.bytes.size() == 100 || s.bytes == "0123456789")
          << s.bytes.size();
    }
    if (s.message == WM_GETTEXT) {
      EXPECT_NE(s.lparam, 0xdeadbeef);
    }
  }
  EXPECT_EQ(set_texts, 1u);
  // Refusals name the message, the window and the reason in the debug output.
  EXPECT_NE(capture.text().find(
                "x11: refused message 0x0024 from another process to window " +
                host + ": its parameters are pointers of that process"),
            std::string::npos)
      << capture.text();
  EXPECT_NE(capture.text().find(
                "x11: refused message 0x000C from another process to window " +
                host + ": its request cannot be read"),
            std::string::npos);

  // Posted messages cannot carry data: those with pointers never arrive
  // (a timer procedure would be called by DispatchMessage); values do. The
  // last post marks the end, since posted messages keep their order.
  g_seen.clear();
  // Each RunRawSender waits for its client to exit, so the five posts are made one after another.
  // The set-text, the timer with a procedure and the min-max info are refused; the timer with a
  // zero lParam and message 0x405, WM_USER + 5, arrive.
  RunRawSender({host, "post", "0x000C", "0", bogus});
  RunRawSender({host, "post", "0x0113", "7", bogus});
  RunRawSender({host, "post", "0x0024", "0", bogus});
  RunRawSender({host, "post", "0x0113", "8", "0"});
  RunRawSender({host, "post", "0x0405", "1", bogus});
  ASSERT_TRUE(
      win32::testing::PumpUntil([] { return SawMessage(WM_USER + 5); }, 10));
  // Just the two that carry only values: the timer with wParam 8, then the program message with
  // its bogus lParam passed on untouched.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(g_seen[0].wparam, 8u);
  EXPECT_EQ(g_seen[0].lparam, 0);
  EXPECT_EQ(g_seen[1].lparam, 0xdeadbeef);
  EXPECT_NE(capture.text().find(
                "x11: refused message 0x0113 from another process to window " +
                host + ": a posted message cannot carry its data"),
            std::string::npos);
}

TEST_F(CrossProcessTest, PayloadLargerThanOneXRequestArrivesWhole) {
  // Beyond what one request to this server may carry, so it must go in pieces.
  Display* d = win32::ThreadDisplay();
  ASSERT_TRUE(d);
  // XExtendedMaxRequestSize gives 0 when the server has no big requests, and then XMaxRequestSize
  // is the limit; both count 4-byte units, so units * 4 + 12345 bytes is more than one request
  // holds.
  long units = XExtendedMaxRequestSize(d);
  if (units <= 0)
    units = XMaxRequestSize(d);
  const size_t size = static_cast<size_t>(units) * 4 + 12345;
  std::vector<unsigned char> payload(size);
  // i / 4096 makes each 4096-byte block differ, so misplaced pieces change the hash.
  for (size_t i = 0; i < size; ++i)
    payload[i] = static_cast<unsigned char>((i * 31 + i / 4096) & 0xFF);
  SetLastError(0);
  LRESULT answer = Copy(0, payload.data(), static_cast<DWORD>(size));
  EXPECT_EQ(static_cast<uint64_t>(answer) >> 32, size);
  EXPECT_EQ(static_cast<uint32_t>(answer & 0xFFFFFFFF), Fnv1a(payload));
  // And the next small one is not disturbed by what the big one left.
  EXPECT_EQ(Copy(0, "abc", 3) >> 32, 3);
}

TEST_F(CrossProcessTest, SendWithATimeLimitGivesUpOnAStoppedPeer) {
  // SIGSTOP freezes the peer, so it cannot answer within the limit.
  ASSERT_EQ(kill(pid_, SIGSTOP), 0);
  std::vector<unsigned char> first = {1, 2, 3, 4};
  COPYDATASTRUCT cds{0, static_cast<DWORD>(first.size()), first.data()};
  // 99 shows whether the timed-out send sets result to 0.
  DWORD_PTR result = 99;
  SetLastError(0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(SendMessageTimeoutW(peer_, WM_COPYDATA, 0,
                                   reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL,
                                   300, &result));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(result, 0u);
  // It waited for its limit, and gave up on it (the bound only catches a
  // send that never returns on its own).
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(10));

  // Woken up, the peer answers the abandoned send too late for anyone; the
  // next send gets its own answer, not that one.
  ASSERT_EQ(kill(pid_, SIGCONT), 0);
  // The second payload has 5 bytes and the first 4, so an answer meant for the first would show in
  // the size as well as the hash.
  std::vector<unsigned char> second = {9, 8, 7, 6, 5};
  LRESULT answer = Copy(0, second.data(), static_cast<DWORD>(second.size()));
  EXPECT_EQ(static_cast<uint32_t>(answer & 0xFFFFFFFF), Fnv1a(second));
  EXPECT_EQ(static_cast<uint64_t>(answer) >> 32, second.size());
}

}  // namespace
