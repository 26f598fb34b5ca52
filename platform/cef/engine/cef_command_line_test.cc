/*
 * Tests the command-line code with GoogleTest, comparing token lists as std::string vectors. One
 * table-driven test checks SplitCommandLine alone. The others build lines with CreateCommandLine
 * and InitFromString, InitFromArgv or the append methods, then check parsing, switch order and
 * replacement, quoting round trips, copying and resetting, wrappers and the read-only global. The
 * global test clears the global again at its end.
 */
#include <string>
#include <vector>

#include "cef_command_line.h"
#include "command_line_impl.h"
#include "gtest/gtest.h"

namespace {

// Converts to std::string so that EXPECT_EQ failures print readable values.
std::vector<std::string> Strings(const std::vector<CefString>& list) {
  std::vector<std::string> out;
  for (const CefString& s : list)
    out.push_back(s.ToString());
  return out;
}

std::vector<std::string> Argv(CefRefPtr<CefCommandLine> command_line) {
  // Seeding with "stale" checks that GetArgv clears its output before filling it.
  std::vector<CefString> argv = {"stale"};
  command_line->GetArgv(argv);
  return Strings(argv);
}

// Parses text as a whole command line into a new writable object.
CefRefPtr<CefCommandLine> FromString(const std::string& text) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromString(text);
  return command_line;
}

using Tokens = std::vector<std::string>;

TEST(CommandLineTest, SplitsLikeWindowsProgramsDo) {
  // Each case pairs raw text with the tokens SplitCommandLine must return; token 0 is the program.
  const struct {
    const char* text;
    Tokens tokens;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"prog", {"prog"}},
      {"  prog\ta  b\t", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\app.exe\" x", {"C:\\Program Files\\app.exe", "x"}},
      {"C:\\dir\\app.exe \\\\server", {"C:\\dir\\app.exe", "\\\\server"}},
      // The program ends at its closing quote; backslashes there are plain.
      {"\"a b\"c d", {"a b", "c", "d"}},
      {"\"dir\\\" x", {"dir\\", "x"}},
      {"p \"arg with space\"", {"p", "arg with space"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \"\" \"\"", {"p", "", ""}},
      {"p \"say \\\"hi\\\"\"", {"p", "say \"hi\""}},
      {"p a\\\\b", {"p", "a\\\\b"}},         // no quote: backslashes stay
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},  // 2n + quote: n, quote closes
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},     // 2n+1 + quote: n, then a quote
      {"p \"a\"\"b\"", {"p", "a\"b"}},       // "" inside quotes
      {"p \"unterminated arg", {"p", "unterminated arg"}},
      {"p --name=\"value with space\"", {"p", "--name=value with space"}},
      {"p \"\\\"\"", {"p", "\""}},
  };
  for (const auto& c : cases) {
    // Labels any failure with the input text.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.tokens, Strings(cef_internal::SplitCommandLine(c.text)));
  }
}

TEST(CommandLineTest, ParsesSwitchesAndArguments) {
  // Besides real switches, this holds tokens that ParseSwitch rejects ("/", "-", "--=v", "/s"),
  // which become arguments, and a "--" after which --not-a-switch and -x are arguments too.
  CefRefPtr<CefCommandLine> command_line = FromString(
      "prog arg1 --Alpha -b=2 --path=\"C:\\a b\\c\" --eq=x=y / -  --=v /s "
      "-- --not-a-switch -x");
  EXPECT_EQ("prog", command_line->GetProgram().ToString());
  EXPECT_TRUE(command_line->HasSwitches());
  // Lookups ignore case and prefix.
  EXPECT_TRUE(command_line->HasSwitch("alpha"));
  EXPECT_TRUE(command_line->HasSwitch("ALPHA"));
  EXPECT_TRUE(command_line->HasSwitch("--alpha"));
  EXPECT_EQ("", command_line->GetSwitchValue("alpha").ToString());
  EXPECT_EQ("2", command_line->GetSwitchValue("b").ToString());
  EXPECT_EQ("C:\\a b\\c", command_line->GetSwitchValue("path").ToString());
  EXPECT_EQ("x=y", command_line->GetSwitchValue("eq").ToString());
  // After the "--", nothing is read as a switch.
  EXPECT_FALSE(command_line->HasSwitch("not-a-switch"));
  EXPECT_FALSE(command_line->HasSwitch("x"));
  EXPECT_FALSE(command_line->HasSwitch("s"));
  EXPECT_EQ("", command_line->GetSwitchValue("missing").ToString());

  // The stale entry must be cleared by GetArguments.
  std::vector<CefString> arguments = {"stale"};
  command_line->GetArguments(arguments);
  EXPECT_EQ((Tokens{"arg1", "/", "-", "--=v", "/s", "--not-a-switch", "-x"}),
            Strings(arguments));

  CefCommandLine::SwitchMap switches;
  switches["stale"] = "x";
  command_line->GetSwitches(switches);
  // Only alpha, b, path and eq remain; the stale key must be gone.
  ASSERT_EQ(4u, switches.size());
  EXPECT_EQ("2", switches["b"].ToString());
  EXPECT_EQ("", switches["alpha"].ToString());

  // Switches first, each with its own prefix; "--" because some arguments
  // look like switches.
  EXPECT_EQ(
      (Tokens{"prog", "--alpha", "-b=2", "--path=C:\\a b\\c", "--eq=x=y", "--",
              "arg1", "/", "-", "--=v", "/s", "--not-a-switch", "-x"}),
      Argv(command_line));
}

TEST(CommandLineTest, AppendsKeepOrderAndReplaceInPlace) {
  // --z is parsed with an empty value, so the later AppendSwitchWithValue calls replace it in its
  // first position.
  CefRefPtr<CefCommandLine> command_line = FromString("quillon.exe 1234 --z");
  command_line->AppendSwitch("off-screen-rendering-enabled");
  command_line->AppendSwitchWithValue("z", "first");
  command_line->AppendSwitch("--no-sandbox");
  command_line->AppendSwitch("--transparent-painting-enabled");
  command_line->AppendSwitchWithValue("ppapi-flash-path",
                                      L"PepFlashPlayer\\pepflashplayer.dll");
  command_line->AppendSwitchWithValue("z", "second");
  // Keeps the single dash, lower-cases the name and takes v as the value.
  command_line->AppendSwitch("-Short=v");
  // Both of these names normalize to empty and are ignored.
  command_line->AppendSwitch("");
  command_line->AppendSwitch("--");
  command_line->AppendArgument("tail");

  EXPECT_TRUE(command_line->HasSwitch("no-sandbox"));
  EXPECT_TRUE(command_line->HasSwitch("transparent-painting-enabled"));
  EXPECT_EQ("second", command_line->GetSwitchValue("z").ToString());
  EXPECT_EQ("v", command_line->GetSwitchValue("short").ToString());
  // No "--" separator appears, since neither 1234 nor tail looks like a switch.
  EXPECT_EQ(
      (Tokens{"quillon.exe", "--z=second", "--off-screen-rendering-enabled",
              "--no-sandbox", "--transparent-painting-enabled",
              "--ppapi-flash-path=PepFlashPlayer\\pepflashplayer.dll",
              "-short=v", "1234", "tail"}),
      Argv(command_line));
  // Nothing needs quoting, so the string is just the tokens joined by spaces.
  EXPECT_EQ(
      "quillon.exe --z=second --off-screen-rendering-enabled --no-sandbox "
      "--transparent-painting-enabled "
      "--ppapi-flash-path=PepFlashPlayer\\pepflashplayer.dll -short=v 1234 "
      "tail",
      command_line->GetCommandLineString().ToString());
}

TEST(CommandLineTest, CommandLineStringReadsBackTheSame) {
  // Each string serves both as an argument and as a switch value. Together they cover blanks,
  // quotes, backslash runs, an empty string and tokens that look like switches, which force a "--"
  // before the arguments.
  const char* awkward[] = {
      "plain",
      "with space",
      "",
      "\"quoted\"",
      "back\\slash",
      "trailing\\",
      "trail \\\\",
      "mixed \\\"both\\\" ",
      "tab\there",
      "new\nline",
      "caf\xC3\xA9 \xF0\x9F\x98\x80",
      "--looks-like-switch",
      "-",
      "--",
  };
  CefRefPtr<CefCommandLine> original = CefCommandLine::CreateCommandLine();
  // The space makes QuoteProgram put the program in quotes.
  original->SetProgram("/opt/my apps/quillon");
  int i = 0;
  for (const char* token : awkward) {
    original->AppendArgument(token);
    original->AppendSwitchWithValue("s" + std::to_string(i++), token);
  }
  CefString text = original->GetCommandLineString();
  SCOPED_TRACE(text.ToString());
  CefRefPtr<CefCommandLine> parsed = FromString(text);
  // Both the token list and the string itself must survive a parse and rebuild unchanged.
  EXPECT_EQ(Argv(original), Argv(parsed));
  EXPECT_EQ(text, parsed->GetCommandLineString());
  std::vector<CefString> arguments;
  parsed->GetArguments(arguments);
  ASSERT_EQ(std::size(awkward), arguments.size());
  for (size_t j = 0; j < arguments.size(); ++j) {
    EXPECT_EQ(awkward[j], arguments[j].ToString());
    EXPECT_EQ(awkward[j],
              parsed->GetSwitchValue("s" + std::to_string(j)).ToString());
  }
}

TEST(CommandLineTest, InitFromArgvResetAndCopy) {
  // An argc of 4 leaves out the trailing nullptr.
  const char* argv[] = {"/usr/bin/quillon", "--type=renderer", "77",
                        "--lang=de", nullptr};
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  EXPECT_TRUE(command_line->IsValid());
  EXPECT_FALSE(command_line->IsReadOnly());
  EXPECT_EQ("", command_line->GetCommandLineString().ToString());
  command_line->InitFromArgv(4, argv);
  EXPECT_EQ("renderer", command_line->GetSwitchValue("type").ToString());
  EXPECT_TRUE(command_line->HasArguments());
  // Switches come out before arguments, whatever their input order.
  EXPECT_EQ((Tokens{"/usr/bin/quillon", "--type=renderer", "--lang=de", "77"}),
            Argv(command_line));

  // Changes to the copy must not reach the original.
  CefRefPtr<CefCommandLine> copy = command_line->Copy();
  copy->AppendSwitch("extra");
  copy->SetProgram("other");
  EXPECT_FALSE(command_line->HasSwitch("extra"));
  EXPECT_EQ("/usr/bin/quillon", command_line->GetProgram().ToString());

  // InitFromArgv replaces everything.
  const char* shorter[] = {"x"};
  command_line->InitFromArgv(1, shorter);
  EXPECT_EQ((Tokens{"x"}), Argv(command_line));
  EXPECT_FALSE(command_line->HasSwitches());

  copy->Reset();
  // Reset leaves only an empty program, which GetArgv still reports and GetCommandLineString turns
  // into an empty string.
  EXPECT_EQ((Tokens{""}), Argv(copy));
  EXPECT_FALSE(copy->HasArguments());
  EXPECT_EQ("", copy->GetCommandLineString().ToString());
  copy->AppendArgument("a b");
  // With an argument present, the empty program is written as "" and reads back as an empty token
  // 0.
  EXPECT_EQ("\"\" \"a b\"", copy->GetCommandLineString().ToString());
  EXPECT_EQ((Tokens{"", "a b"}),
            Argv(FromString(copy->GetCommandLineString())));
}

TEST(CommandLineTest, PrependWrapperRunsTheProgramThroughIt) {
  CefRefPtr<CefCommandLine> command_line = FromString("quillon --a x");
  // The double blank yields no empty part.
  command_line->PrependWrapper("gdb  --args");
  EXPECT_EQ("gdb", command_line->GetProgram().ToString());
  EXPECT_EQ((Tokens{"gdb", "--args", "quillon", "--a", "x"}),
            Argv(command_line));
  command_line->PrependWrapper("valgrind");
  EXPECT_EQ((Tokens{"valgrind", "gdb", "--args", "quillon", "--a", "x"}),
            Argv(command_line));
  EXPECT_TRUE(command_line->HasSwitch("a"));
  // Wrapper tokens are never read as switches, even when they look like one.
  EXPECT_FALSE(command_line->HasSwitch("args"));
  // A wrapper made only of blanks leaves the line unchanged.
  command_line->PrependWrapper("  ");
  EXPECT_EQ("valgrind", command_line->GetProgram().ToString());
}

TEST(CommandLineTest, GlobalCommandLineIsReadOnly) {
  // Nothing has been set yet, so this reads the test process's own command line.
  CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
  ASSERT_NE(nullptr, global);
  EXPECT_TRUE(global->IsReadOnly());
  // Until the engine sets it, it is this test's own command line.
  std::string program = global->GetProgram().ToString();
  EXPECT_NE(std::string::npos, program.find("command_line_test")) << program;
  // Each of these mutators is a no-op on the read-only global.
  global->AppendSwitch("ignored");
  global->InitFromString("other --x");
  global->Reset();
  EXPECT_FALSE(global->HasSwitch("ignored"));
  EXPECT_EQ(program, global->GetProgram().ToString());
  // Copies start out writable.
  EXPECT_FALSE(global->Copy()->IsReadOnly());

  CefRefPtr<CefCommandLine> engine_line = FromString("quillon 12");
  engine_line->AppendSwitch("--no-sandbox");
  // The global gets a copy, so the switch appended next reaches engine_line but not the global.
  cef_internal::SetGlobalCommandLine(engine_line);
  engine_line->AppendSwitch("after");
  CefRefPtr<CefCommandLine> now = CefCommandLine::GetGlobalCommandLine();
  EXPECT_TRUE(now->IsReadOnly());
  EXPECT_TRUE(now->HasSwitch("no-sandbox"));
  EXPECT_FALSE(now->HasSwitch("after"));
  EXPECT_TRUE(engine_line->HasSwitch("after"));
  // Repeated calls return the same object until it is replaced.
  EXPECT_EQ(now.get(), CefCommandLine::GetGlobalCommandLine().get());

  // The reference taken before stays usable.
  EXPECT_EQ(program, global->GetProgram().ToString());
  // Clearing makes the next call read the process command line again.
  cef_internal::SetGlobalCommandLine(nullptr);
  EXPECT_EQ(program,
            CefCommandLine::GetGlobalCommandLine()->GetProgram().ToString());
}

}  // namespace
