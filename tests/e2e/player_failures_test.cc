// The player's bad days end to end: pages whose own navigations fail, and
// the player's screen after such a failure. quillon-player drives Quillon
// against pages from tests/e2e/pages; the test looks at the player window's
// pixels and Quillon's debug output.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "player_run.h"
#include "test_server.h"

namespace {

using e2e::Descendants;
using e2e::Hex;
using e2e::Near;
using e2e::Picture;
using e2e::PlayerRun;
using e2e::StartPageServer;
using e2e::TestServer;

constexpr unsigned kPageGreen = 0x20a040;

struct Area {
  int left, top, right, bottom;
};

// Pixels of `area` within `tolerance` of `rgb`.
int CountNear(const Picture& shot, const Area& area, unsigned rgb, int tolerance) {
  int n = 0;
  for (int y = area.top; y < area.bottom && y < shot.height; ++y) {
    for (int x = area.left; x < area.right && x < shot.width; ++x)
      n += Near(shot.Rgb(x, y), rgb, tolerance);
  }
  return n;
}

// Pixels of `area` of the error text's blue: thin text over any background
// (white, or the page's green around a frame's page) leaves few pixels of
// its exact colour, but every one of its strokes is far bluer than green.
int CountBluish(const Picture& shot, const Area& area) {
  int n = 0;
  for (int y = area.top; y < area.bottom && y < shot.height; ++y) {
    for (int x = area.left; x < area.right && x < shot.width; ++x) {
      const unsigned c = shot.Rgb(x, y);
      const int r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
      n += b > g + 40 && b > r + 80;
    }
  }
  return n;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

TEST(PlayerFailuresTest, APagesOwnFailedNavigationShowsTheErrorPageInTheFailingFrame) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  const std::string down =
      "http://127.0.0.1:" + std::to_string(e2e::RefusedPort()) + "/gone";
  const Area view{0, 0, 800, 600};
  const Area frame{0, 0, 400, 300};
  // Clear of the frame and its edges.
  const Area outside{450, 350, 800, 600};
  constexpr int kShots = 10;
  struct Case {
    const char* how;
    bool in_frame;
  } cases[] = {{"script", false}, {"form", false}, {"meta", false}, {"frame", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string url =
        server.Url("/fails_away.html?how=" + std::string(c.how) + "&to=" + down);
    PlayerRun run;
    // The error page is white a moment before its text is laid out: shots
    // follow the first sign of it.
    std::string shots;
    for (int i = 0; i < kShots; ++i)
      shots += " screenshot {dir}/error" + std::to_string(i) + ".png wait 400";
    const std::string first_sign = c.in_frame ? "wait-color 600,450 20a040 20000"
                                              : "wait-color 400,5 ffffff 20000";
    run.Run("create '" + url + "' --error-text 'Offline now' " + first_sign + shots +
            " refresh wait 1500 destroy wait-exit 5000");
    int blue_in_frame = 0, blue_outside = 0, green_outside = 0;
    for (int i = 0; i < kShots && blue_in_frame <= 20; ++i) {
      Picture shot = run.Shot("error" + std::to_string(i));
      const Area where = c.in_frame ? frame : view;
      blue_in_frame = CountBluish(shot, where);
      blue_outside = c.in_frame ? CountBluish(shot, outside) : 0;
      green_outside = CountNear(shot, outside, kPageGreen, 12);
    }
    const std::string log = run.DebugOutput();
    EXPECT_GT(blue_in_frame, 20) << "no error text where the navigation failed\n" << log;
    if (c.in_frame) {
      // The page around the frame stays.
      EXPECT_EQ(0, blue_outside);
      EXPECT_EQ(350 * 250, green_outside);
    } else {
      EXPECT_EQ(0, green_outside) << "the failed page is still shown";
    }
    // One failure, one line (the reloaded page fails again after the refresh).
    const std::string before_refresh = log.substr(0, log.find("REFRESH_CEF_BROWSER"));
    EXPECT_EQ(1u, CountOf(before_refresh, "OnLoadError : ERR_CONNECTION_REFUSED | "
                                          "ERR_NAME_NOT_RESOLVED(-102)\n"))
        << log;
    // The refresh starts over from the record's URL.
    EXPECT_NE(log.find("URL : " + url + " "), std::string::npos) << log;
  }
}

TEST(PlayerFailuresTest, ScrollBarsNeverShowOnTheErrorPage) {
  // The page adjustments of an error page race with its load; each error
  // page of a long run must come up without scroll bars (the record keeps
  // none). Between two, a page of another colour, so each is a new load.
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  const std::string down =
      "http://127.0.0.1:" + std::to_string(e2e::RefusedPort()) + "/gone";
  constexpr int kPages = 20;
  std::string steps = "create " + down + " --error-text 'Offline now' --scrollbars 0";
  for (int i = 0; i < kPages; ++i) {
    if (i > 0) {
      steps += " url " + server.Url("/color/30a050") + " wait-color 400,300 30a050 20000 url " +
               down;
    }
    steps += " wait-color 400,300 ffffff 20000 wait 1200 screenshot {dir}/error" +
             std::to_string(i) + ".png";
  }
  PlayerRun run;
  const std::string events = run.Run(steps + " destroy wait-exit 5000");
  ASSERT_EQ(std::string::npos, events.find("color-timeout")) << events;
  for (int i = 0; i < kPages; ++i) {
    Picture shot = run.Shot("error" + std::to_string(i));
    // The right and bottom edges, where scroll bars would be, are white.
    const int bars = CountNear(shot, {784, 0, 800, 600}, 0xffffff, 24) +
                     CountNear(shot, {0, 584, 800, 600}, 0xffffff, 24);
    EXPECT_EQ(16 * 600 + 800 * 16, bars) << "error page " << i << " shows scroll bars";
  }
}

TEST(PlayerFailuresTest, TheErrorTextsMarkupStylesTheErrorPage) {
  const std::string down =
      "http://127.0.0.1:" + std::to_string(e2e::RefusedPort()) + "/gone";
  PlayerRun run;
  std::string shots;
  for (int i = 0; i < 8; ++i)
    shots += " screenshot {dir}/error" + std::to_string(i) + ".png wait 300";
  run.Run("create " + down +
          " --error-text '<span style=\"color:#e02020\">Closed</span> today'"
          " wait-color 400,5 ffffff 20000" + shots + " destroy wait-exit 5000");
  // The player's span makes the first word red; escaped, the markup would
  // show as blue text.
  int red = 0;
  for (int i = 0; i < 8 && red <= 20; ++i) {
    Picture shot = run.Shot("error" + std::to_string(i));
    red = CountNear(shot, {0, 0, 800, 600}, 0xe02020, 40);
  }
  EXPECT_GT(red, 20) << run.DebugOutput();
}

TEST(PlayerFailuresTest, AnExternalLinkOnAPageGoesToTheSystemWithoutALine) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  // The desktop's opener, recorded instead of run.
  char dir[] = "/tmp/quillon-opener-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string opened = std::string(dir) + "/opened";
  std::ofstream(std::string(dir) + "/xdg-open")
      << "#!/bin/sh\necho \"$@\" >> '" << opened << "'\n";
  chmod((std::string(dir) + "/xdg-open").c_str(), 0755);
  PlayerRun run;
  run.SetEnv("PATH", std::string(dir) + ":" + getenv("PATH"));
  run.Run("create " + server.Url("/spotify_link.html") +
          " --input 1 --error-text 'Offline' wait-color 400,300 3060c0 20000 click 400,300"
          " wait 2000 screenshot {dir}/after.png destroy wait-exit 5000");
  EXPECT_EQ("spotify:track:6rqhFgbbKwnb9MLmUQDhG6\n", e2e::ReadFile(opened));
  // The page stays; the unknown-scheme line is only for a frame whose own
  // address is external.
  Picture after = run.Shot("after");
  EXPECT_TRUE(Near(after.Rgb(400, 300), 0x3060c0)) << Hex(after.Rgb(400, 300));
  EXPECT_EQ(std::string::npos, run.DebugOutput().find("ERR_UNKNOWN_URL_SCHEME")) << run.DebugOutput();
  system(("rm -rf '" + std::string(dir) + "'").c_str());
}

TEST(PlayerFailuresTest, ARefreshShowsThePageAsTheServerHasItNow) {
  // A page with an old Last-Modified and no Cache-Control: a cache may take
  // it for fresh for weeks.
  char dir[] = "/tmp/quillon-stale-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string page = std::string(dir) + "/page.html";
  auto write = [&](const char* colour) {
    std::ofstream(page) << "<html><body style='margin:0;background:#" << colour
                        << "'></body></html>";
  };
  write("c02020");
  struct utimbuf old_times = {1735689600, 1735689600};  // 2025-01-01
  utime(page.c_str(), &old_times);
  TestServer server;
  std::string error;
  ASSERT_TRUE(server.Start({"--root", dir}, &error)) << error;
  PlayerRun run;
  bool changed = false;
  std::string events = run.Run(
      "create " + server.Url("/page.html") +
          " wait-color 400,300 c02020 20000 wait 300 refresh"
          " wait-color 400,300 2040c0 20000 destroy wait-exit 5000",
      [&](const std::string& line) {
        // The server's copy changes once the first one shows.
        if (line.rfind("color ", 0) == 0 && !changed) {
          write("2040c0");
          changed = true;
        }
      });
  EXPECT_TRUE(changed) << events;
  EXPECT_EQ(std::string::npos, events.find("color-timeout")) << events << run.DebugOutput();
  system(("rm -rf '" + std::string(dir) + "'").c_str());
}

// The pid of the Chromium browser process below `quillon_pid` (0: none).
int ChromiumOf(int quillon_pid) {
  for (auto& [pid, args] : Descendants(quillon_pid)) {
    if (args.find("--headless") != std::string::npos &&
        args.find("--type=") == std::string::npos &&
        args.find("--remote-debugging-pipe") != std::string::npos)
      return pid;
  }
  return 0;
}

TEST(PlayerFailuresTest, ThePageComesBackByItselfWhenChromiumDiesOrHangs) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  struct Case {
    const char* how;
    int signal;
  } cases[] = {{"killed", SIGKILL}, {"stopped", SIGSTOP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    PlayerRun run;
    int quillon_pid = 0, chromium_pid = 0;
    // After the blow, clicks now and then: the first one that reaches the
    // page again (a live page, not the frame kept on screen) turns it green.
    constexpr int kShots = 8;
    std::string after;
    for (int i = 0; i < kShots; ++i)
      after += " wait 1000 screenshot {dir}/after" + std::to_string(i) + ".png click 400,300";
    run.Run("create " + server.Url("/clicks.html") +
                " --input 1 wait-color 400,300 c02020 20000 screenshot {dir}/before.png" + after +
                " wait-color 400,300 20c020 20000 url " + server.Url("/color/2040c0") +
                " wait-color 400,300 2040c0 20000 destroy wait-exit 10000",
            [&](const std::string& line) {
              sscanf(line.c_str(), "quillon-started %d", &quillon_pid);
              if (line.find("/before.png") != std::string::npos && quillon_pid) {
                chromium_pid = ChromiumOf(quillon_pid);
                if (chromium_pid)
                  kill(chromium_pid, c.signal);
              }
            });
    ASSERT_GT(chromium_pid, 0) << run.events();
    const std::string& events = run.events();
    EXPECT_EQ(std::string::npos, events.find("color-timeout")) << events << run.Stderr();
    EXPECT_NE(std::string::npos, events.find("quillon-exited 0")) << events;
    // The screen never went blank: the last frame stayed until the page was
    // back.
    for (int i = 0; i < kShots; ++i) {
      Picture shot = run.Shot("after" + std::to_string(i));
      const unsigned rgb = shot.Rgb(400, 300);
      EXPECT_TRUE(Near(rgb, 0xc02020) || Near(rgb, 0x20c020)) << "shot " << i << ": " << Hex(rgb);
    }
    // The stopped one is not left behind.
    EXPECT_NE(0, kill(chromium_pid, 0));
  }
}

}  // namespace
