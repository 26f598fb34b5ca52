/*
 * Tests debug-output routing through the public OutputDebugStringW and OutputDebugStringA entry
 * points. The capture tests check that strings arrive unchanged and one by one, that a nested
 * capture hides its output from the outer one, and that strings from several threads all land. The
 * fixture points the environment variable at a fresh temporary path and removes both afterwards.
 * Its tests check appending, that a capture takes precedence over the file, and that long lines
 * from threads and forked processes stay whole. The standard-error tests redirect descriptor 2
 * into a temporary file and restore it before reading.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "win32/testing.h"
#include "windows.h"

namespace {

using ::testing::ElementsAre;

// Reads the whole file in binary mode; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)),
                     std::istreambuf_iterator<char>());
}

TEST(DebugOutputTest, CaptureGetsEachStringAsItIs) {
  win32::testing::ScopedDebugOutputCapture capture;
  OutputDebugStringW(L"Hook Failed\n");
  OutputDebugStringA("CreateDelegates\n");
  OutputDebugStringW(L"no newline");
  OutputDebugStringW(L"ü€😀\n");
  // The null call must add nothing, which the four-element expectation below confirms.
  OutputDebugStringW(nullptr);
  EXPECT_THAT(
      capture.strings(),
      ElementsAre("Hook Failed\n", "CreateDelegates\n", "no newline", "ü€😀\n"));
  // text() joins with no separator, so the string without a newline runs straight into the next
  // one.
  EXPECT_EQ(capture.text(), "Hook Failed\nCreateDelegates\nno newlineü€😀\n");
  capture.Clear();
  EXPECT_TRUE(capture.strings().empty());
}

TEST(DebugOutputTest, CapturesNest) {
  win32::testing::ScopedDebugOutputCapture outer;
  OutputDebugStringA("a");
  {
    win32::testing::ScopedDebugOutputCapture inner;
    OutputDebugStringA("b");
    EXPECT_THAT(inner.strings(), ElementsAre("b"));
  }
  OutputDebugStringA("c");
  // "b" went only to the inner capture; once that capture was destroyed, "c" reached the outer one
  // again.
  EXPECT_THAT(outer.strings(), ElementsAre("a", "c"));
}

TEST(DebugOutputTest, CaptureCollectsFromAllThreads) {
  win32::testing::ScopedDebugOutputCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i)
        OutputDebugStringW((L"thread " + std::to_wstring(t) + L"\n").c_str());
    });
  }
  for (std::thread& t : threads)
    t.join();
  // Counting each distinct string shows none was lost or garbled: 4 threads times 500 strings must
  // give 4 keys, each counted 500 times.
  std::map<std::string, int> counts;
  for (const std::string& s : capture.strings())
    ++counts[s];
  EXPECT_EQ(counts.size(), 4u);
  for (const auto& entry : counts)
    EXPECT_EQ(entry.second, 500) << entry.first;
}

class DebugOutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp is used only to reserve a unique name; the file is unlinked, so each test starts
    // with no file and the first write creates it.
    char pattern[] = "/tmp/quillon-debug-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = pattern;
    unlink(path_.c_str());
    setenv("QUILLON_DEBUG_OUTPUT", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUILLON_DEBUG_OUTPUT");
    unlink(path_.c_str());
  }
  std::string path_;
};

TEST_F(DebugOutputFileTest, AppendsToTheNamedFile) {
  OutputDebugStringW(L"first ");
  OutputDebugStringA("second\n");
  OutputDebugStringW(L"wïde\n");
  EXPECT_EQ(ReadFile(path_), "first second\nwïde\n");

  // A capture takes precedence over the file.
  {
    win32::testing::ScopedDebugOutputCapture capture;
    OutputDebugStringA("captured\n");
  }
  EXPECT_EQ(ReadFile(path_), "first second\nwïde\n");
}

TEST_F(DebugOutputFileTest, LinesFromThreadsAndProcessesStayWhole) {
  // Long lines, so that interleaved writes would show.
  auto line_of = [](char tag) { return std::string(3000, tag) + "\n"; };
  std::vector<pid_t> children;
  for (char tag : {'p', 'q'}) {
    // The children inherit the environment, so they append to the same path from separate
    // processes.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string line = line_of(tag);
      for (int i = 0; i < 200; ++i)
        OutputDebugStringA(line.c_str());
      // _exit leaves the child without running the test framework's and the statics' teardown
      // copied from the parent.
      _exit(0);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  for (char tag : {'a', 'b', 'c'}) {
    threads.emplace_back([tag, &line_of] {
      std::string line = line_of(tag);
      for (int i = 0; i < 200; ++i)
        OutputDebugStringA(line.c_str());
    });
  }
  for (std::thread& t : threads)
    t.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::istringstream content(ReadFile(path_));
  std::map<char, int> counts;
  std::string line;
  while (std::getline(content, line)) {
    // Each line must be exactly 3000 copies of one tag; a short line or a mixed one would mean
    // writes interleaved.
    ASSERT_EQ(line.size(), 3000u);
    ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos)
        << "interleaved line";
    ++counts[line[0]];
  }
  // Five tags are expected: p and q from the children and a to c from the threads, with 200 lines
  // each.
  EXPECT_EQ(counts.size(), 5u);
  for (const auto& entry : counts)
    EXPECT_EQ(entry.second, 200) << entry.first;
}

TEST(DebugOutputStandardErrorTest, WritesToStandardErrorByDefault) {
  // Cleared explicitly because this test has no fixture and the variable may be set outside it.
  unsetenv("QUILLON_DEBUG_OUTPUT");
  char pattern[] = "/tmp/quillon-stderr-XXXXXX";
  int file = mkstemp(pattern);
  ASSERT_GE(file, 0);
  // The original standard error is kept in saved, so it can be put back before the file is read.
  int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  OutputDebugStringW(L"to standard error");
  OutputDebugStringA(" and on\n");
  // A message box says it once when the debug output is standard error.
  MessageBoxW(nullptr, L"text", L"caption", MB_OK);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  EXPECT_EQ(ReadFile(pattern),
            "to standard error and on\nMessageBox: caption: text\n");
  unlink(pattern);
}

TEST_F(DebugOutputFileTest, MessageBoxGoesToBothOutputs) {
  char pattern[] = "/tmp/quillon-stderr-XXXXXX";
  int file = mkstemp(pattern);
  ASSERT_GE(file, 0);
  int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  // Expects IDYES with no user input, with the text written to both standard error and the named
  // file.
  EXPECT_EQ(MessageBoxW(nullptr, L"text", L"caption", MB_YESNO), IDYES);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  EXPECT_EQ(ReadFile(pattern), "MessageBox: caption: text\n");
  EXPECT_EQ(ReadFile(path_), "MessageBox: caption: text\n");
  unlink(pattern);
}

}  // namespace
