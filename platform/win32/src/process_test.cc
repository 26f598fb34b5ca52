/*
 * Tests CreateProcessA and CreateProcessW end to end by spawning real programs from /bin. Most
 * tests start a child, then Finish waits on it, checks that both its handles are signalled, reads
 * the exit code and closes the handles. Each test gets a fresh temporary directory for output
 * files, removed in TearDown. The cases cover PATH lookup, quoting, the working directory,
 * environment blocks, timeouts, termination, signal exit codes, error codes and closed handles.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "windows.h"

namespace {

std::string ReadFile(const std::string& path) {
  // Returns the whole file as bytes, or an empty string if it cannot be opened.
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)),
                     std::istreambuf_iterator<char>());
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillon-process-XXXXXX";
    // mkdtemp replaces the XXXXXX in pattern in place with the name it created.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }

  // Starts `command_line` (8-bit) and returns its exit code, or -1.
  long RunA(const char* application,
            std::string command_line,
            const char* directory = nullptr,
            void* environment = nullptr,
            DWORD flags = 0) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // An empty string is passed as a null command line, which exercises the application-name-only
    // path.
    if (!CreateProcessA(application,
                        command_line.empty() ? nullptr : command_line.data(),
                        nullptr, nullptr, FALSE, flags, environment, directory,
                        &startup, &info)) {
      return -1;
    }
    return Finish(info);
  }

  long Finish(const PROCESS_INFORMATION& info) {
    EXPECT_NE(info.dwProcessId, 0u);
    EXPECT_EQ(info.dwThreadId, info.dwProcessId);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    // Ended processes stay signalled, and so does their main thread.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
    // The sentinel shows whether GetExitCodeProcess actually wrote a code.
    DWORD code = 12345;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    return static_cast<long>(code);
  }

  std::string dir_;
};

TEST_F(ProcessTest, ExitCodeOfShell) {
  // sh exits with the number given to exit, so the code read back must match it.
  EXPECT_EQ(RunA(nullptr, "/bin/sh -c \"exit 3\""), 3);
  // No slash: found in PATH.
  EXPECT_EQ(RunA(nullptr, "sh -c \"exit 7\""), 7);
  // The application name is the program; the command line's first word is
  // only the child's argv[0].
  EXPECT_EQ(RunA("/bin/sh", "not-a-program -c \"exit 4\""), 4);
  // Only an application name.
  EXPECT_EQ(RunA("/bin/true", ""), 0);
}

TEST_F(ProcessTest, EchoWritesItsArgumentsToInheritedOutput) {
  // The child inherits standard output; point it at a file for the call.
  std::string out_path = dir_ + "/out.txt";
  int file = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  // Buffered test output is flushed so it is not written into the file.
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  // stdout is redirected only around the CreateProcessA call; the child keeps the file as its
  // stdout after the parent restores its own.
  dup2(file, STDOUT_FILENO);
  close(file);
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  char command_line[] = "/bin/echo \"two  spaces\" a\\\"b \"\" end\\\\";
  BOOL started =
      CreateProcessA(nullptr, command_line, nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  ASSERT_TRUE(started) << GetLastError();
  EXPECT_EQ(Finish(info), 0);
  EXPECT_EQ(ReadFile(out_path), "two  spaces a\"b  end\\\\\n");
}

TEST_F(ProcessTest, RunsInTheGivenDirectory) {
  EXPECT_EQ(RunA(nullptr, "/bin/sh -c \"pwd > here.txt\"", dir_.c_str()), 0);
  char real[4096];
  // The file is compared with the resolved path of dir_, because pwd prints the directory with
  // symbolic links resolved.
  ASSERT_NE(realpath(dir_.c_str(), real), nullptr);
  EXPECT_EQ(ReadFile(dir_ + "/here.txt"), std::string(real) + "\n");

  // A relative program is the parent's, not looked up in the new directory.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  // ./sh resolves against the parent's /bin, while the child runs in dir_, which has no sh.
  ASSERT_EQ(chdir("/bin"), 0);
  long code = RunA(nullptr, "./sh -c \"exit 2\"", dir_.c_str());
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(code, 2);
}

TEST_F(ProcessTest, PassesTheEnvironmentBlock) {
  // The literal's own terminator supplies the empty string that ends the block. HOME is not in the
  // block, so it must expand to nothing in the child.
  const char block[] = "QUILLON_A=one two\0QUILLON_B=2\0";
  EXPECT_EQ(RunA(nullptr,
                 "/bin/sh -c \"test \\\"$QUILLON_A/$QUILLON_B/$HOME\\\" = 'one "
                 "two/2/'\"",
                 nullptr, const_cast<char*>(block)),
            0);

  const wchar_t wide_block[] = L"QUILLON_W=wïde\0";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  wchar_t command_line[] = L"/bin/sh -c \"test \\\"$QUILLON_W\\\" = wïde\"";
  // CREATE_UNICODE_ENVIRONMENT makes Launch read the block as wchar_t and convert the non-ASCII
  // value to UTF-8.
  ASSERT_TRUE(CreateProcessW(nullptr, command_line, nullptr, nullptr, FALSE,
                             CREATE_UNICODE_ENVIRONMENT,
                             const_cast<wchar_t*>(wide_block), nullptr,
                             &startup, &info));
  EXPECT_EQ(Finish(info), 0);
}

TEST_F(ProcessTest, WideVariantStartsProcesses) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  wchar_t command_line[] = L"/bin/sh -c \"exit 9\"";
  // Widening byte by byte works because the mkdtemp path is ASCII.
  std::wstring directory(dir_.begin(), dir_.end());
  ASSERT_TRUE(CreateProcessW(nullptr, command_line, nullptr, nullptr, FALSE,
                             CREATE_NO_WINDOW, nullptr, directory.c_str(),
                             &startup, &info));
  EXPECT_EQ(Finish(info), 9);
}

TEST_F(ProcessTest, TimeoutAndTerminate) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  char command_line[] = "/bin/sleep 60";
  ASSERT_TRUE(CreateProcessA(nullptr, command_line, nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &startup, &info));
  // A zero and a 20 ms wait both time out on a 60 second sleep, and the exit code is still
  // STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0),
            static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 20),
            static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));

  // Another thread waits without a timeout and is woken by the end.
  DWORD other_result = WAIT_FAILED;
  // The waiter uses the thread handle, which shares the process object, so the kill through
  // hProcess must wake it.
  std::thread waiter(
      [&] { other_result = WaitForSingleObject(info.hThread, INFINITE); });
  ASSERT_TRUE(TerminateProcess(info.hProcess, 42));
  waiter.join();
  EXPECT_EQ(other_result, WAIT_OBJECT_0);
  // The child dies by SIGKILL, so Exited reports the 42 given to TerminateProcess.
  EXPECT_EQ(Finish(info), 42);
}

TEST_F(ProcessTest, KilledBySignal) {
  // The shell kills itself with SIGTERM (15), which maps to 128 + 15.
  EXPECT_EQ(RunA(nullptr, "/bin/sh -c \"kill -TERM $$\""), 128 + 15);
}

TEST_F(ProcessTest, Failures) {
  struct Case {
    const char* application;
    const char* command_line;
    const char* directory;
    DWORD error;
  };
  std::string missing_dir = dir_ + "/missing";
  const Case cases[] = {
      {nullptr, "quillon-no-such-program-xyz", nullptr, ERROR_FILE_NOT_FOUND},
      {nullptr, "/nonexistent/program", nullptr, ERROR_FILE_NOT_FOUND},
      {"/nonexistent/program", "x", nullptr, ERROR_FILE_NOT_FOUND},
      {nullptr, "/bin/true", missing_dir.c_str(), ERROR_DIRECTORY},
      {nullptr, "/etc/passwd", nullptr, ERROR_ACCESS_DENIED},
      {nullptr, nullptr, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_line ? c.command_line : "(none)");
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    std::string line = c.command_line ? c.command_line : "";
    // The error is reset first so a leftover value cannot make the check pass.
    SetLastError(0);
    EXPECT_FALSE(CreateProcessA(
        c.application, c.command_line ? line.data() : nullptr, nullptr, nullptr,
        FALSE, 0, nullptr, c.directory, &startup, &info));
    EXPECT_EQ(GetLastError(), c.error);
    // A failed call must leave the zeroed PROCESS_INFORMATION untouched.
    EXPECT_EQ(info.hProcess, nullptr);
  }

  // Closed handles are gone.
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  char command_line[] = "/bin/true";
  ASSERT_TRUE(CreateProcessA(nullptr, command_line, nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &startup, &info));
  EXPECT_EQ(Finish(info), 0);
  // Finish already closed the handle, so a second close and every later use must fail.
  EXPECT_FALSE(CloseHandle(info.hProcess));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_FAILED);
  DWORD code;
  EXPECT_FALSE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_FALSE(TerminateProcess(info.hProcess, 1));
}

}  // namespace
