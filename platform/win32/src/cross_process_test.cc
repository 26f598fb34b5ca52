// Two processes on the Windows layer: finding a window by title, WM_COPYDATA
// payloads, nested sends, posted keys, reparenting into another process's
// window, and a peer that dies.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "windows.h"
#include "x11_internal.h"

extern char** environ;

namespace {

uint32_t Fnv1a(const std::vector<unsigned char>& data) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : data) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER + 9)
    return static_cast<LRESULT>(wparam * 3);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class CrossProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    title_ = "quillon peer " + std::to_string(getpid());
    std::string peer = WIN32_TEST_PEER;
    char* argv[] = {const_cast<char*>(peer.c_str()), const_cast<char*>(title_.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, peer.c_str(), nullptr, nullptr, argv, environ), 0);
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
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (host_)
      DestroyWindow(host_);
  }

  LRESULT Copy(ULONG_PTR code, const void* data, DWORD size, WPARAM wparam = 0) {
    COPYDATASTRUCT cds{code, size, const_cast<void*>(data)};
    return SendMessageW(peer_, WM_COPYDATA, wparam, reinterpret_cast<LPARAM>(&cds));
  }

  std::string title_;
  pid_t pid_ = -1;
  HWND peer_ = nullptr;
  HWND host_ = nullptr;
};

TEST_F(CrossProcessTest, CopyDataArrivesByteForByte) {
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
  EXPECT_EQ(static_cast<uint64_t>(answer) >> 32, 0u);
}

TEST_F(CrossProcessTest, NestedSendBackToTheSenderIsServed) {
  // The peer answers by sending to our window while we wait for it.
  EXPECT_EQ(Copy(3, nullptr, 0, reinterpret_cast<WPARAM>(host_)), 22);
}

TEST_F(CrossProcessTest, PostedKeyCrossesProcesses) {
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
  std::string text = std::to_string(reinterpret_cast<LONG_PTR>(host_));
  ASSERT_EQ(Copy(1, text.data(), static_cast<DWORD>(text.size())), 1);

  // Both sides see it: our layer, Xlib directly and xwininfo.
  EXPECT_EQ(GetParent(peer_), host_);
  RECT r;
  ASSERT_TRUE(GetWindowRect(peer_, &r));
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
  EXPECT_NE(output.find("100x80+5+6"), std::string::npos) << output;
}

TEST_F(CrossProcessTest, WindowOfAProcessThatExitedIsGone) {
  EXPECT_TRUE(IsWindow(peer_));
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !IsWindow(peer_);
    if (!gone)
      Sleep(5);
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(Copy(0, "x", 1), 0);
  EXPECT_FALSE(PostMessageW(peer_, WM_KEYDOWN, VK_ESCAPE, 0));
}

TEST_F(CrossProcessTest, PeerThatQuitsWhileWeWaitAnswersZero) {
  // The peer quits after answering; the next send finds no window and fails
  // without hanging.
  EXPECT_EQ(Copy(2, nullptr, 0), 1);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  EXPECT_EQ(Copy(0, "abc", 3), 0);
}

}  // namespace
