/*
 * Checks how MainContextImpl turns command-line switches into its settings. Each test builds a
 * context from a fresh argv and reads the accessors or calls a filler on a new settings struct. A
 * context registers itself as MainContext::Get() while it lives, so the tests create one at a time
 * inside a scope. Paths are built from the current directory.
 */
#include "browser/main_context_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cef_logging.h"
#include "browser/osr/renderer_settings.h"

namespace client {
namespace {

// The first argv entry is the program name, and the given switches follow it in order.
CefRefPtr<CefCommandLine> CommandLine(const std::vector<const char*>& switches) {
  std::vector<const char*> argv = {"quillon"};
  argv.insert(argv.end(), switches.begin(), switches.end());
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(static_cast<int>(argv.size()), argv.data());
  return command_line;
}

TEST(MainContextTest, SettingsFromSwitches) {
  // An unknown colour such as purple gives white without Views and 0 with it. Under Views,
  // --hide-frame makes the default page the draggable test URL unless --url is given. Off-screen
  // rendering turns Views off.
  struct Case {
    std::vector<const char*> switches;
    std::string main_url;  // Empty: the built-in default.
    cef_color_t background;
    bool views;
    bool offscreen;
  } cases[] = {
      {{}, "", 0xFFFFFFFF, false, false},
      {{"--url=about:blank"}, "about:blank", 0xFFFFFFFF, false, false},
      {{"--background-color=Blue"}, "", 0xFF0000FF, false, false},
      {{"--background-color=purple"}, "", 0xFFFFFFFF, false, false},
      {{"--background-color=purple", "--use-views"}, "", 0, true, false},
      {{"--use-views", "--hide-frame"}, "http://tests/draggable", 0, true, false},
      {{"--use-views", "--hide-frame", "--url=about:blank"}, "about:blank", 0, true, false},
      {{"--off-screen-rendering-enabled", "--use-views"}, "", 0xFFFFFFFF, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.switches.begin(),
                                                                 c.switches.end())));
    MainContextImpl context(CommandLine(c.switches), true);
    // The constructor made this context the process-wide one.
    EXPECT_EQ(MainContext::Get(), &context);
    if (!c.main_url.empty())
      EXPECT_EQ(context.MainUrl(), c.main_url);
    else
      EXPECT_EQ(context.MainUrl().rfind("https://", 0), 0u);
    EXPECT_EQ(context.BackgroundColor(), c.background);
    EXPECT_EQ(context.UseViewsFramework(), c.views);
    EXPECT_EQ(context.UseOffscreenRendering(), c.offscreen);
  }
  // Each context left scope at the end of its iteration, and its destructor cleared the
  // registration.
  EXPECT_EQ(MainContext::Get(), nullptr);
}

TEST(MainContextTest, ViewsWithOffScreenLogsOneError) {
  cef_logging::ScopedLogCapture capture;
  MainContextImpl context(CommandLine({"--off-screen-rendering-enabled", "--use-views"}), true);
  int errors = 0;
  for (const auto& record : capture.records()) {
    if (record.text.find("Windowless rendering is not supported by the Views framework.") !=
        std::string::npos)
      ++errors;
  }
  // Constructing one context leaves exactly one matching record.
  EXPECT_EQ(errors, 1);
}

TEST(MainContextTest, FillersReadTheirSwitches) {
  {
    // With both loop switches given, the multi-threaded loop wins and the external pump stays off.
    MainContextImpl context(
        CommandLine({"--multi-threaded-message-loop", "--external-message-pump",
                     "--cache-path=/tmp/q-cache", "--off-screen-rendering-enabled"}),
        true);
    CefSettings settings;
    context.FillEngineSettings(&settings);
    EXPECT_TRUE(settings.multi_threaded_message_loop);
    EXPECT_FALSE(settings.external_message_pump);
    EXPECT_EQ(settings.cache_path.ToString(), "/tmp/q-cache");
    EXPECT_TRUE(settings.windowless_rendering_enabled);
    // Without --background-color the engine gets opaque white.
    EXPECT_EQ(settings.background_color, 0xFFFFFFFFu);
  }
  {
    MainContextImpl context(CommandLine({"--external-message-pump"}), true);
    CefSettings settings;
    context.FillEngineSettings(&settings);
    EXPECT_FALSE(settings.multi_threaded_message_loop);
    EXPECT_TRUE(settings.external_message_pump);
    EXPECT_TRUE(settings.cache_path.empty());
    EXPECT_FALSE(settings.windowless_rendering_enabled);
  }
  for (auto [rate, expected] : std::vector<std::pair<const char*, int>>{
           {"--off-screen-frame-rate=60", 60}, {"--off-screen-frame-rate=abc", 0}}) {
    MainContextImpl context(CommandLine({rate}), true);
    CefBrowserSettings browser_settings;
    context.FillBrowserSettings(&browser_settings);
    // A rate that is not a number yields 0.
    EXPECT_EQ(browser_settings.windowless_frame_rate, expected) << rate;
  }
  {
    MainContextImpl context(CommandLine({"--transparent-painting-enabled", "--show-update-rect",
                                         "--background-color=red"}),
                            true);
    RendererSettings renderer;
    context.FillRendererSettings(&renderer);
    EXPECT_TRUE(renderer.blend_page);
    EXPECT_TRUE(renderer.outline_updates);
    // The clear colour comes from --background-color, so red gives 0xFFFF0000.
    EXPECT_EQ(renderer.clear_color, 0xFFFF0000u);
  }
}

TEST(MainContextTest, PathsAndColourNames) {
  MainContextImpl context(CommandLine({}), true);
  char cwd[512];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  EXPECT_EQ(context.WorkingDirectory(), std::string(cwd) + "/");
  EXPECT_EQ(context.ConsoleLogFile(), std::string(cwd) + "/console.log");
  std::string download = context.DownloadFilePath("file.bin");
  // These are the last nine characters, so the file name follows a separator in the chosen
  // download directory.
  EXPECT_EQ(download.substr(download.size() - 9), "/file.bin");
  EXPECT_EQ(ParseColorName("BLACK"), 0xFF000000u);
  EXPECT_EQ(ParseColorName("Green"), 0xFF00FF00u);
  // Names match regardless of case, and an empty name is unknown and gives 0.
  EXPECT_EQ(ParseColorName(""), 0u);
}

}  // namespace
}  // namespace client
