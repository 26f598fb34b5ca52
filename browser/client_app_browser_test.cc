/*
 * Tests how ClientAppBrowser rewrites the command line before the engine reads it, and how
 * ClientApp sorts a process into a role by its --type switch. AppendedSwitches builds a command
 * line, runs the app's OnBeforeCommandLineProcessing on it and returns only the entries that the
 * policy appended, in order. The tables then compare those entries with what each case expects.
 */
#include "browser/client_app_browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace client {
namespace {

// The switches the policy appended, in order, as "name" or "name=value".
std::vector<std::string> AppendedSwitches(const std::vector<const char*>& given,
                                          const std::string& process_type) {
  // The program name sits at argv[0], so the given switches start at index 1 and anything the
  // policy appends starts at index 1 + given.size().
  std::vector<const char*> argv = {"quillon"};
  argv.insert(argv.end(), given.begin(), given.end());
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(static_cast<int>(argv.size()), argv.data());
  CefRefPtr<CefApp> app = new ClientAppBrowser();
  app->OnBeforeCommandLineProcessing(process_type, command_line);
  std::vector<CefString> args;
  command_line->GetArgv(args);
  std::vector<std::string> out;
  // Skipping the program name and the given entries leaves only the appended ones; with two given
  // switches the loop starts at index 3.
  for (size_t i = 1 + given.size(); i < args.size(); ++i) {
    std::string a = args[i].ToString();
    // The prefix test strips a leading "--", so expectations use bare names, while "name=value"
    // stays whole.
    out.push_back(a.rfind("--", 0) == 0 ? a.substr(2) : a);
  }
  return out;
}

// The switches expected in every browser-process run, always after any conditional ones.
const std::vector<std::string> kAlways = {
    "no-sandbox", "transparent-painting-enabled",
    "ppapi-flash-path=PepFlashPlayer\\pepflashplayer.dll", "ppapi-flash-version=23.0.0.207",
    "plugin-policy=allow"};

// The expected order is the case's own switches first, then the fixed ones.
std::vector<std::string> Then(std::vector<std::string> first) {
  first.insert(first.end(), kAlways.begin(), kAlways.end());
  return first;
}

TEST(ClientAppBrowserTest, CommandLinePolicy) {
  struct Case {
    std::vector<const char*> given;
    std::vector<std::string> appended;
  } cases[] = {
      {{}, kAlways},
      {{"--off-screen-rendering-enabled"},
       Then({"disable-surfaces", "disable-gpu", "disable-gpu-compositing"})},
      {{"--off-screen-rendering-enabled", "--enable-gpu"}, Then({"disable-surfaces"})},
      {{"--off-screen-rendering-enabled", "--disable-extensions"},
       Then({"disable-gpu", "disable-gpu-compositing"})},
      {{"--off-screen-rendering-enabled", "--disable-pdf-extension"},
       Then({"disable-gpu", "disable-gpu-compositing"})},
      {{"--use-views"}, Then({"top-chrome-md=non-material"})},
      {{"--use-views", "--top-chrome-md=material"}, kAlways},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's given switches.
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.given.begin(), c.given.end())));
    // An empty process type stands for the browser process.
    EXPECT_EQ(AppendedSwitches(c.given, ""), c.appended);
  }
}

TEST(ClientAppBrowserTest, SubProcessesGetOnlyTheFixedSwitches) {
  // A renderer gets no conditional switches, even when off-screen rendering and views are asked
  // for.
  EXPECT_EQ(AppendedSwitches({"--off-screen-rendering-enabled", "--use-views"}, "renderer"),
            kAlways);
}

TEST(ClientAppBrowserTest, GivenTopChromeValueStays) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  const char* argv[] = {"quillon", "--use-views", "--top-chrome-md=material"};
  command_line->InitFromArgv(3, argv);
  CefRefPtr<CefApp> app = new ClientAppBrowser();
  app->OnBeforeCommandLineProcessing("", command_line);
  // Checks the switch value itself, because the appended tail cannot show whether a given value
  // survived.
  EXPECT_EQ(command_line->GetSwitchValue("top-chrome-md").ToString(), "material");
  EXPECT_TRUE(command_line->HasSwitch("no-sandbox"));
}

// Only an exact lowercase "renderer" gives RendererProcess. "1234" is not a switch, so that line
// has no type and counts as the browser. A bare "--type" with no value falls to OtherProcess.
TEST(ClientAppTest, ProcessRoles) {
  struct Case {
    std::vector<const char*> argv;
    ClientApp::ProcessRole role;
  } cases[] = {
      {{"quillon", "1234"}, ClientApp::BrowserProcess},
      {{"quillon", "--type=renderer"}, ClientApp::RendererProcess},
      {{"quillon", "--type=Renderer"}, ClientApp::OtherProcess},
      {{"quillon", "--type=gpu-process"}, ClientApp::OtherProcess},
      {{"quillon", "--type=utility"}, ClientApp::OtherProcess},
      {{"quillon", "--type"}, ClientApp::OtherProcess},
  };
  for (const Case& c : cases) {
    CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
    command_line->InitFromArgv(static_cast<int>(c.argv.size()), c.argv.data());
    // Prints the case's last argument on failure.
    EXPECT_EQ(ClientApp::DetermineProcessRole(command_line), c.role) << c.argv.back();
  }
}

}  // namespace
}  // namespace client
