// The player's browser end to end: quillon-player starts Quillon, sends the
// create command with a page from a local server, and the test looks at what a
// viewer would see (the player window's pixels) and what the player gets
// (its event lines, Quillon's debug output).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "player_run.h"
#include "test_server.h"

namespace {

using e2e::Descendants;
using e2e::Near;
using e2e::Picture;
using e2e::PlayerRun;
using e2e::ReadPicture;
using e2e::RunCommand;
using e2e::StartPageServer;
using e2e::TestServer;

// The player's window: wider and taller than every rectangle below, so that
// pixels outside the rectangle can be checked.
constexpr char kPlayerSize[] = "1000x700";

TEST(PlayerBrowserTest, PageFillsTheRectangleInsideThePlayersWindow) {
  TestServer server;
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;
  PlayerRun run(kPlayerSize);
  run.Run("create " + server.Url("/color/20c040") +
          " --rect 100,50,900,650 wait-color 400,300 20c040 20000 screenshot {dir}/shot.png"
          " destroy wait 300");
  Picture shot;
  ASSERT_TRUE(ReadPicture(run.Path("shot.png"), &shot)) << run.events() << run.DebugOutput();
  // The command window sits at the player's top-left with the rectangle's size.
  for (auto [x, y] : {std::pair{2, 2}, {400, 300}, {797, 2}, {2, 597}, {797, 597}})
    EXPECT_TRUE(Near(shot.Rgb(x, y), 0x20c040)) << x << "," << y << " " << std::hex << shot.Rgb(x, y);
  for (auto [x, y] : {std::pair{805, 300}, {400, 605}, {990, 690}})
    EXPECT_FALSE(Near(shot.Rgb(x, y), 0x20c040)) << x << "," << y;
}

TEST(PlayerBrowserTest, FailedLoadShowsTheRecordsErrorTextThenRefreshLoadsThePage) {
  int port = e2e::RefusedPort();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/color/3050e0";
  PlayerRun run(kPlayerSize);
  TestServer server;
  std::string error;
  bool server_started = false;
  // The server comes up on the refused port once the error page was shot;
  // the refresh then loads the URL. The error page is white for a moment
  // before its text is laid out, so shots follow the first white one.
  constexpr int kShots = 8;
  std::string shots;
  for (int i = 0; i < kShots; ++i)
    shots += "screenshot {dir}/error" + std::to_string(i) + ".png wait 250 ";
  std::string events = run.Run(
      "create " + url +
          " --rect 100,50,900,650 --error-text 'Nothing to show' wait-color 400,5 ffffff 20000 " +
          shots + "wait 1000 refresh wait-color 400,300 3050e0 20000 "
          "screenshot {dir}/after.png "
          "destroy wait 300",
      [&](const std::string& line) {
        if (line.rfind("screenshot ", 0) == 0 && !server_started)
          server_started = server.Start({}, &error, port);
      });
  ASSERT_TRUE(server_started) << error << events;

  int blue = 0, white = 0;
  for (int i = 0; i < kShots && blue <= 20; ++i) {
    Picture error_page;
    ASSERT_TRUE(ReadPicture(run.Path("error" + std::to_string(i) + ".png"), &error_page))
        << events;
    blue = white = 0;
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 800; ++x) {
        unsigned c = error_page.Rgb(x, y);
        // The error text's colour (anti-aliased edges aside).
        if (Near(c, 0x2778ec, 24))
          ++blue;
        else if (c == 0xFFFFFF)
          ++white;
      }
    }
  }
  EXPECT_GT(blue, 20) << "no text of the error colour";
  EXPECT_GT(white, 800 * 600 / 2);
  std::string log = run.DebugOutput();
  EXPECT_NE(log.find("-102"), std::string::npos) << log;

  Picture after;
  ASSERT_TRUE(ReadPicture(run.Path("after.png"), &after)) << events;
  EXPECT_TRUE(Near(after.Rgb(400, 300), 0x3050e0)) << std::hex << after.Rgb(400, 300);
}

// Escape over the page, before and after a click on it: with input off the
// page's window is disabled and the command window, which has the focus,
// hands Escape to the player; with input on the page gets it and hands it on
// (no text field has the focus). The player's window fills the screen here,
// so the pointer rests over the page. Where a window manager gives the
// player's window the keyboard focus (activation), Escape still reaches it.
TEST(PlayerBrowserTest, EscapeOverThePageReachesThePlayerBeforeAndAfterAClick) {
  TestServer server;
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;
  struct Case {
    const char* input;
    const char* activate;
  } cases[] = {{"0", ""}, {"0", " activate"}, {"1", ""}, {"1", " activate"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("input ") + c.input + c.activate);
    PlayerRun run(kPlayerSize);
    std::string events =
        run.Run("create " + server.Url("/color/808080") +
                " --rect 0,0,1000,700 --input " + c.input +
                " wait-color 400,300 808080 20000" + c.activate +
                " move 400,300 key Escape wait-escapes 1 5000"
                " click 400,300 key Escape wait-escapes 2 5000 wait 300 "
                "destroy wait 300");
    EXPECT_NE(events.find("escapes 1 after"), std::string::npos) << events;
    EXPECT_LT(events.find("escapes 1 after"), events.find("click 400,300"))
        << events;
    EXPECT_NE(events.find("escapes 2 after"), std::string::npos) << events;
    size_t received = 0;
    for (size_t at = events.find("escape-received"); at != std::string::npos;
         at = events.find("escape-received", at + 1))
      ++received;
    EXPECT_EQ(received, 2u) << events;
  }
}

TEST(PlayerBrowserTest, InputReachesThePageOnlyWhenEnabled) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  struct Case {
    const char* input;
    unsigned expected;  // The page turns green on any click or key.
    // After the input: the time the page would need, or its colour.
    const char* then;
  } cases[] = {{"0", 0xc02020, "wait 1500"}, {"1", 0x20c020, "wait-color 200,150 20c020 10000"}};
  for (const Case& c : cases) {
    PlayerRun run(kPlayerSize);
    run.Run("create " + server.Url("/clicks.html") + " --rect 0,0,400,300 --input " + c.input +
            " wait-color 200,150 c02020 20000 click 200,150 key a " + c.then +
            " screenshot {dir}/shot.png destroy wait 300");
    Picture shot;
    ASSERT_TRUE(ReadPicture(run.Path("shot.png"), &shot)) << run.events();
    EXPECT_TRUE(Near(shot.Rgb(200, 150), c.expected))
        << "input " << c.input << ": " << std::hex << shot.Rgb(200, 150);
  }
}

TEST(PlayerBrowserTest, ScrollPositionIsPinnedAndScrollBarsHidden) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  PlayerRun run(kPlayerSize);
  // Blocks of 1000 px: y 2500 lies in the third (blue) one.
  run.Run("create " + server.Url("/blocks.html") +
          " --rect 0,0,600,400 --input 0 --scroll 0,2500 wait-color 300,200 2020c0 20000"
          " screenshot {dir}/shot.png"
          " destroy wait 300");
  Picture shot;
  ASSERT_TRUE(ReadPicture(run.Path("shot.png"), &shot)) << run.events();
  EXPECT_TRUE(Near(shot.Rgb(300, 200), 0x2020c0)) << std::hex << shot.Rgb(300, 200);
  // No scroll bar along the right and bottom edges although the page is
  // wider and taller than the view.
  EXPECT_TRUE(Near(shot.Rgb(597, 200), 0x2020c0)) << std::hex << shot.Rgb(597, 200);
  EXPECT_TRUE(Near(shot.Rgb(300, 397), 0x2020c0)) << std::hex << shot.Rgb(300, 397);
}

TEST(PlayerBrowserTest, BasicAuthUsesTheRecordsCredentialsAndNeverLogsThePassword) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server, {"--auth", "signage:s3cret-Pw"}));
  struct Case {
    const char* user;
    const char* password;
    bool shown;
  } cases[] = {{"signage", "s3cret-Pw", true}, {"signage", "", false}, {"", "s3cret-Pw", false}};
  for (const Case& c : cases) {
    PlayerRun run(kPlayerSize);
    // The page's colour is waited for where it should come; elsewhere the
    // time it would take.
    const std::string wait = c.shown ? "wait-color 200,150 20c040 20000" : "wait 4000";
    std::string events = run.Run("create " + server.Url("/color/20c040") +
                                 " --rect 0,0,400,300 --user '" + c.user + "' --password '" +
                                 c.password + "' " + wait +
                                 " screenshot {dir}/shot.png destroy wait-exit 5000");
    Picture shot;
    ASSERT_TRUE(ReadPicture(run.Path("shot.png"), &shot)) << events;
    EXPECT_EQ(Near(shot.Rgb(200, 150), 0x20c040), c.shown)
        << "user '" << c.user << "' password '" << c.password << "' " << std::hex
        << shot.Rgb(200, 150);
    // It ran on and ended on the destroy command.
    EXPECT_NE(events.find("quillon-exited 0"), std::string::npos) << events;
    EXPECT_EQ(run.DebugOutput().find("s3cret-Pw"), std::string::npos);
    EXPECT_EQ(run.Stderr().find("s3cret-Pw"), std::string::npos);
  }
}

TEST(PlayerBrowserTest, SelfSignedCertificateShowsTheErrorPage) {
  char dir[] = "/tmp/quillon-cert-XXXXXX";
  std::string cert_dir = mkdtemp(dir);
  std::string cert, key, error;
  ASSERT_TRUE(e2e::MakeSelfSignedCertificate(cert_dir, &cert, &key, &error)) << error;
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server, {"--tls", cert, key}));
  PlayerRun run(kPlayerSize);
  // The error page's document is white before its text is laid out (for a
  // while on a busy machine), so white alone does not mean the text is there:
  // shots follow the first white one, and each is looked at.
  constexpr int kShots = 12;
  std::string steps = "create " + server.Url("/color/20c040") +
                      " --rect 0,0,800,600 --error-text 'Certificate refused' wait-color 400,5 ffffff 20000";
  for (int i = 0; i < kShots; ++i)
    steps += " screenshot {dir}/shot" + std::to_string(i) + ".png wait 250";
  run.Run(steps + " destroy wait 300");
  RunCommand("rm -rf '" + cert_dir + "'");
  int first_text = -1;
  for (int i = 0; i < kShots; ++i) {
    Picture shot;
    ASSERT_TRUE(ReadPicture(run.Path("shot" + std::to_string(i) + ".png"), &shot)) << run.events();
    int text = 0, page = 0;
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 800; ++x) {
        text += Near(shot.Rgb(x, y), 0x2778ec, 24);
        page += Near(shot.Rgb(x, y), 0x20c040);
      }
    }
    // The refused page never shows, and the text stays once it is there.
    EXPECT_EQ(page, 0) << "shot " << i;
    if (text > 20 && first_text < 0)
      first_text = i;
    if (first_text >= 0)
      EXPECT_GT(text, 20) << "shot " << i << "\n" << run.DebugOutput();
  }
  EXPECT_GE(first_text, 0) << run.DebugOutput();
  // The refusal is one Chromium takes: nothing about it on standard error.
  EXPECT_EQ(std::string::npos, run.Stderr().find("Certificate")) << run.Stderr();
}

TEST(PlayerBrowserTest, DestroyEndsQuillonWithChromiumAndItsProfile) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  PlayerRun run("400x300");
  int quillon_pid = 0;
  std::map<int, std::string> started;
  std::string events = run.Run(
      "create " + server.Url("/color/20c040") + " wait 3000 destroy wait-exit 15000",
      [&](const std::string& line) {
        if (sscanf(line.c_str(), "quillon-started %d", &quillon_pid) == 1) {
          // Chromium comes up with the engine; give it the page's time.
          for (int i = 0; i < 60 && started.size() < 2; ++i) {
            usleep(50000);
            started = Descendants(quillon_pid);
          }
        }
        if (line.rfind("sent create", 0) == 0 && quillon_pid)
          started = Descendants(quillon_pid);
      });
  ASSERT_GT(quillon_pid, 0) << events;
  EXPECT_NE(events.find("quillon-exited 0"), std::string::npos) << events;
  std::string profile;
  bool chromium_seen = false;
  for (auto& [pid, args] : started) {
    if (args.find("chromium") != std::string::npos)
      chromium_seen = true;
    size_t at = args.find("--user-data-dir=");
    if (at != std::string::npos && profile.empty())
      profile = args.substr(at + 16, args.find(' ', at) - at - 16);
  }
  EXPECT_TRUE(chromium_seen) << events;
  // Nothing Quillon started outlives it (a reused pid runs something else),
  // and the temporary profile is gone.
  auto left_behind = [&started]() {
    std::vector<std::string> left;
    for (auto& [pid, args] : started) {
      std::string now = RunCommand("ps -o args= -p " + std::to_string(pid));
      if (!now.empty() && now.find(args.substr(0, 40)) != std::string::npos)
        left.push_back(std::to_string(pid) + " " + args);
    }
    return left;
  };
  for (int i = 0; i < 40 && !left_behind().empty(); ++i)
    usleep(50000);
  for (const std::string& process : left_behind())
    ADD_FAILURE() << "left behind: " << process;
  ASSERT_FALSE(profile.empty()) << "no Chromium profile seen";
  EXPECT_NE(access(profile.c_str(), F_OK), 0) << profile;
}

}  // namespace
