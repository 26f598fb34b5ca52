/*
 * Checks the command-line functions against the layer's CommandLineToArgvW and against each other:
 * fixed lines split by the Windows rules, awkward arguments joined and split back unchanged, the
 * empty and null line, and the process's own command line. The last test reruns this executable as
 * a child, filtered to that test and given the awkward arguments, and takes the child's exit
 * status as its result.
 */
#include "command_line.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "shellapi.h"
#include "win32/text.h"
#include "windows.h"

extern char** environ;

namespace win32 {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Copies CommandLineToArgvW's array into strings. The array must end with a null entry at index
// count, and LocalFree of it returns null on success.
std::vector<std::wstring> ArgvOf(const std::wstring& line) {
  int count = -1;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  EXPECT_NE(argv, nullptr);
  std::vector<std::wstring> arguments;
  if (!argv)
    return arguments;
  for (int i = 0; i < count; ++i)
    arguments.emplace_back(argv[i]);
  EXPECT_EQ(argv[count], nullptr);
  EXPECT_EQ(LocalFree(argv), nullptr);
  return arguments;
}

// Arguments that need every quoting rule.
const std::vector<std::wstring> kAwkwardArguments = {
    L"plain",
    L"",
    L" ",
    L"two words",
    L"tab\there",
    L"new\nline",
    L"quote\"inside",
    L"\"",
    L"\"\"",
    L"\"quoted\"",
    L"trailing\\",
    L"trailing\\\\",
    L"dir with space\\",
    L"back\\slash",
    L"back\\\"quote",
    L"\\\\\"",
    L"\\\\server\\share",
    L"a\\\\b c",
    L"--flag=\"x y\"",
    L"ünï cødé 字",
};

TEST(CommandLineTest, SplitsByWindowsRules) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> expected;
  };
  const Case cases[] = {
      {L"prog a b  c", {L"prog", L"a", L"b", L"c"}},
      {L"prog \"abc\" d e", {L"prog", L"abc", L"d", L"e"}},
      {L"prog a\\\\b d\"e f\"g h", {L"prog", L"a\\\\b", L"de fg", L"h"}},
      {L"prog a\\\\\\\"b c d", {L"prog", L"a\\\"b", L"c", L"d"}},
      {L"prog a\\\\\\\\\"b c\" d e", {L"prog", L"a\\\\b c", L"d", L"e"}},
      {L"prog \"\" x", {L"prog", L"", L"x"}},
      {L"prog \"a\"\"b\"", {L"prog", L"a\"b"}},
      {L"prog\ta\t\t\"b\"", {L"prog", L"a", L"b"}},
      {L"prog \"unterminated arg", {L"prog", L"unterminated arg"}},
      {L"prog trailing   ", {L"prog", L"trailing"}},
      // The program: backslashes are literal and a quote ends it.
      {L"\"C:\\Program Files\\x.exe\" arg",
       {L"C:\\Program Files\\x.exe", L"arg"}},
      {L"C:\\dir\\\"x a", {L"C:\\dir\\\"x", L"a"}},
      {L"\"\" a", {L"", L"a"}},
      {L"prog", {L"prog"}},
  };
  // Each line goes through both SplitCommandLine and CommandLineToArgvW, so the two must agree on
  // every case.
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.line));
    EXPECT_THAT(SplitCommandLine(std::wstring(c.line)),
                ElementsAreArray(c.expected));
    EXPECT_THAT(ArgvOf(c.line), ElementsAreArray(c.expected));
  }
}

TEST(CommandLineTest, QuotedArgumentsSplitBackUnchanged) {
  // The programs include an empty one, which is written as "", and one holding a quote, which
  // QuoteProgram leaves bare since it has no space or tab.
  for (const std::wstring& program :
       {std::wstring(L"/usr/bin/prog"),
        std::wstring(L"C:\\Program Files\\p.exe"), std::wstring(L""),
        std::wstring(L"a\"b")}) {
    std::vector<std::wstring> arguments = {program};
    arguments.insert(arguments.end(), kAwkwardArguments.begin(),
                     kAwkwardArguments.end());
    std::wstring line = JoinCommandLine(arguments);
    SCOPED_TRACE(WideToUtf8(line));
    EXPECT_THAT(ArgvOf(line), ElementsAreArray(arguments));

    // The same through the 8-bit (UTF-8) functions.
    std::vector<std::string> narrow;
    // The narrow form is checked only against SplitCommandLine, with the same arguments as UTF-8.
    for (const std::wstring& argument : arguments)
      narrow.push_back(WideToUtf8(argument));
    EXPECT_THAT(SplitCommandLine(JoinCommandLine(narrow)),
                ElementsAreArray(narrow));
  }
}

TEST(CommandLineTest, EachArgumentAloneRoundTrips) {
  for (const std::wstring& argument : kAwkwardArguments) {
    std::wstring line = L"p " + QuoteArgument(argument);
    SCOPED_TRACE(WideToUtf8(line));
    EXPECT_THAT(SplitCommandLine(line), ElementsAre(L"p", argument));
  }
  // Arguments that need no quotes are left alone.
  EXPECT_EQ(QuoteArgument(std::wstring(L"back\\slash")), L"back\\slash");
  EXPECT_EQ(QuoteArgument(std::wstring(L"two words")), L"\"two words\"");
  EXPECT_EQ(QuoteArgument(std::wstring(L"a\\\"b")), L"\"a\\\\\\\"b\"");
}

TEST(CommandLineTest, EmptyLineGivesTheExecutable) {
  std::vector<std::wstring> arguments = ArgvOf(L"");
  ASSERT_EQ(arguments.size(), 1u);
  // readlink writes no terminator, so the path is built from the length it returns.
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
  ASSERT_GT(length, 0);
  EXPECT_EQ(arguments[0],
            Utf8ToWide(std::string(path, static_cast<size_t>(length))));

  int count = 0;
  // A null count pointer makes the call fail with null; a null line still gives one argument, the
  // executable.
  EXPECT_EQ(CommandLineToArgvW(L"x", nullptr), nullptr);
  LPWSTR* argv = CommandLineToArgvW(nullptr, &count);
  ASSERT_NE(argv, nullptr);
  EXPECT_EQ(count, 1);
  LocalFree(argv);
}

// The process's own command line, checked in a child started with awkward
// arguments (this executable, in the mode below).
constexpr char kChildVariable[] = "QUILLON_COMMAND_LINE_CHILD";

// /proc/self/cmdline ends each argument with a NUL, so an empty argument shows as two NULs in a
// row and comes out as an empty string.
std::vector<std::string> RawArguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(file)),
                      std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\0', start);
    arguments.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

TEST(CommandLineTest, OwnCommandLineSplitsIntoOwnArguments) {
  std::vector<std::wstring> expected;
  for (const std::string& argument : RawArguments())
    expected.push_back(Utf8ToWide(argument));
  // GetCommandLineW must split back into exactly the arguments the kernel holds, and the narrow
  // line into the same bytes.
  EXPECT_THAT(ArgvOf(GetCommandLineW()), ElementsAreArray(expected));
  EXPECT_EQ(GetCommandLineW(), GetCommandLineW());  // Stable storage.
  EXPECT_EQ(SplitCommandLine(std::string(GetCommandLineA())), RawArguments());

  // In the child the checks above are its whole run; its exit status carries their outcome to the
  // parent.
  if (getenv(kChildVariable))
    return;  // The child's work ends here.

  char path[4096];
  // One byte is kept free for the terminator written below, since posix_spawn takes the path as a
  // C string.
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  ASSERT_GT(length, 0);
  path[length] = '\0';
  std::vector<std::string> arguments = {
      path,
      "--gtest_filter=CommandLineTest.OwnCommandLineSplitsIntoOwnArguments"};
  for (const std::wstring& argument : kAwkwardArguments)
    arguments.push_back(WideToUtf8(argument));
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The variable is set only around the spawn: the child inherits it through environ and the
  // parent's environment is as before afterwards.
  setenv(kChildVariable, "1", 1);
  pid_t pid;
  int error = posix_spawn(&pid, path, nullptr, nullptr, argv.data(), environ);
  unsetenv(kChildVariable);
  ASSERT_EQ(error, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A gtest run exits with 0 only when every selected test passed, so a non-zero status means the
  // child's own checks failed.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "the child's own command line did not split back";
}

}  // namespace
}  // namespace win32
