// Pages that test the unattended-screen rules end to end: quillon-player
// drives Quillon against pages from tests/e2e/pages, and the test looks at the
// player window's pixels, the player's event lines and Quillon's debug output.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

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

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1))
    ++n;
  return n;
}

// Kills every Chromium renderer below `quillon_pid` as a crash would end it;
// returns how many there were.
int CrashRenderers(int quillon_pid) {
  int killed = 0;
  for (auto& [pid, args] : Descendants(quillon_pid)) {
    if (args.find("--type=renderer") != std::string::npos &&
        kill(pid, SIGSEGV) == 0)
      ++killed;
  }
  return killed;
}

TEST(PlayerPagesTest, EscapeGoesToThePlayerOnlyFromOutsideATextField) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  struct Case {
    const char* where;
    const char* click;
    // What shows that the page got the key: the field turns the page blue,
    // on the bare page the player gets Escape.
    const char* then;
    bool escape_expected;
  } cases[] = {{"in the text field", "100,60",
                "wait-color 500,400 2020c0 5000 wait 800", false},
               {"on the bare page", "500,400", "wait-escapes 1 5000", true}};
  for (const Case& c : cases) {
    PlayerRun run;
    std::string events =
        run.Run("create " + server.Url("/text_field.html") +
                " --input 1 wait-color 500,400 808080 20000 click " + c.click +
                " wait 300 key Escape " + c.then + " destroy wait-exit 5000");
    EXPECT_NE(events.find("key Escape"), std::string::npos) << events;
    EXPECT_EQ(events.find("timeout"), std::string::npos) << c.where << "\n"
                                                         << events;
    EXPECT_EQ(events.find("escape-received") != std::string::npos,
              c.escape_expected)
        << c.where << "\n"
        << events;
  }
}

TEST(PlayerPagesTest, ScrollPositionIsPinnedForTenSecondsAfterEachNavigation) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  PlayerRun run;
  // The page scrolls itself into its fourth block (yellow) after 2 s and into
  // its fifth (cyan) after 11 s; the player pins it into the third (blue).
  std::string page = server.Url("/self_scroll.html");
  // Each shot a few seconds after the page showed pinned, the page's own
  // scroll after 2 s having come; the free one once the page's scroll after
  // 11 s shows (on a busy machine a while later than that).
  run.Run("create " + page +
          " --input 0 --scroll 0,2500 wait-color 400,300 2020c0 20000 wait 3000"
          " screenshot {dir}/pinned.png wait 8000 wait-color 400,300 20c0c0 10000"
          " screenshot {dir}/free.png url " + page +
          "?again wait-color 400,300 2020c0 20000 wait 3000"
          " screenshot {dir}/pinned_again.png destroy wait-exit 5000");
  struct Check {
    const char* shot;
    unsigned expected;
  } checks[] = {
      {"pinned", 0x2020c0}, {"free", 0x20c0c0}, {"pinned_again", 0x2020c0}};
  for (const Check& c : checks) {
    Picture shot = run.Shot(c.shot);
    // Rows the third block fills at 2500 (it ends 500 px further down).
    for (auto [x, y] : {std::pair{400, 300}, {10, 10}, {790, 450}})
      EXPECT_TRUE(Near(shot.Rgb(x, y), c.expected))
          << c.shot << " at " << x << "," << y << ": " << Hex(shot.Rgb(x, y));
  }
}

// Opens the new window of `query` with a click and checks that the new page
// replaced the old one in the player's window.
void ExpectNewWindowInTheSameBrowser(const std::string& query) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  PlayerRun run;
  run.Run("create '" + server.Url("/new_window.html") + query +
          server.Url("/color/20c0c0") +
          "' --input 1 wait-color 400,300 c02020 20000 screenshot {dir}/before.png"
          " click 400,300 wait-color 400,300 20c0c0 15000"
          " screenshot {dir}/after.png destroy wait-exit 5000");
  Picture before = run.Shot("before");
  EXPECT_TRUE(Near(before.Rgb(400, 300), 0xc02020))
      << query << " " << Hex(before.Rgb(400, 300));
  Picture after = run.Shot("after");
  EXPECT_TRUE(Near(after.Rgb(400, 300), 0x20c0c0))
      << query << " " << Hex(after.Rgb(400, 300)) << "\n"
      << run.DebugOutput();
  // The pop-up Chromium made never loaded it: the page was asked for once.
  EXPECT_EQ("1\n", e2e::RunCommand("curl -s '" + server.Url("/hits?path=%2Fcolor%2F20c0c0") + "'"))
      << query;
}

TEST(PlayerPagesTest, WindowOpenLoadsIntoTheSameBrowser) {
  ExpectNewWindowInTheSameBrowser("?open=");
}

// The output window gives up the mouse capture before it passes on the
// button release; the link is followed only when that release still ends an
// ordinary click on it (a script's click listener runs either way).
TEST(PlayerPagesTest, BlankTargetLinkLoadsIntoTheSameBrowser) {
  for (const char* query : {"?link=", "?rel=opener&link="})
    ExpectNewWindowInTheSameBrowser(query);
}

TEST(PlayerPagesTest, RefreshReloadsTheShowingPageAndChangeUrlLoadsTheNewOne) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  PlayerRun run;
  // count.html?go (load 1) goes on to count.html?here (load 2, green). A
  // refresh loads ?here again (load 3, blue); loading the start page instead
  // would end at load 4 (magenta).
  run.Run("create " + server.Url("/count.html?go") +
          " wait-color 400,300 20c020 20000 screenshot {dir}/start.png" +
          " refresh wait-color 400,300 2020c0 15000 screenshot {dir}/refreshed.png url " +
          server.Url("/color/c0c020") +
          " wait-color 400,300 c0c020 15000 screenshot {dir}/changed.png refresh wait 3000 "
          "screenshot {dir}/changed_refreshed.png"
          " destroy wait-exit 5000");
  struct Check {
    const char* shot;
    unsigned expected;
  } checks[] = {{"start", 0x20c020},
                {"refreshed", 0x2020c0},
                {"changed", 0xc0c020},
                {"changed_refreshed", 0xc0c020}};
  for (const Check& c : checks) {
    Picture shot = run.Shot(c.shot);
    EXPECT_TRUE(Near(shot.Rgb(400, 300), c.expected))
        << c.shot << ": " << Hex(shot.Rgb(400, 300));
  }
}

TEST(PlayerPagesTest, RendererCrashAwayFromTheStartPageReloadsTheStartPage) {
  struct Case {
    const char* start;
    unsigned before;         // Shown when the renderer dies.
    unsigned after_crash;    // Shown a while later.
    bool after_crash_equal;  // Whether after_crash is expected or ruled out.
    unsigned after_refresh;  // Shown after a refresh.
  } cases[] = {
      // Away (load 2 at ?here): the start page loads again (load 3) and goes
      // on (load 4); a refresh then reloads ?here (load 5).
      {"/count.html?go", 0x20c020, 0xc020c0, true, 0x808080},
      // On the start page (load 1): it stays as the crash left it (no load
      // 2); a refresh loads the start page (load 2).
      {"/count.html", 0xc02020, 0x20c020, false, 0x20c020},
  };
  for (const Case& c : cases) {
    // Each case on its own server: local storage belongs to the origin.
    TestServer own;
    ASSERT_TRUE(StartPageServer(&own));
    PlayerRun run;
    int quillon_pid = 0;
    int crashed = 0;
    // The colour expected after the crash is waited for; the one ruled out
    // is given the time it would take.
    const std::string after_crash =
        c.after_crash_equal ? "wait-color 400,300 " + Hex(c.after_crash) + " 20000"
                            : std::string("wait 6000");
    run.Run("create " + own.Url(c.start) + " wait-color 400,300 " + Hex(c.before) +
                " 20000 screenshot {dir}/before.png wait 500 " + after_crash +
                " screenshot {dir}/crashed.png refresh wait-color 400,300 " +
                Hex(c.after_refresh) + " 20000 screenshot {dir}/refreshed.png" +
                " destroy wait-exit 5000",
            [&](const std::string& line) {
              sscanf(line.c_str(), "quillon-started %d", &quillon_pid);
              // The page shows by now; the crash comes while the player waits.
              if (line.rfind("screenshot", 0) == 0 &&
                  line.find("/before.png") != std::string::npos && quillon_pid)
                crashed = CrashRenderers(quillon_pid);
            });
    EXPECT_GT(crashed, 0) << c.start << "\n" << run.events();
    std::string log = run.DebugOutput();
    EXPECT_NE(log.find("OnRenderProcessTerminated"), std::string::npos)
        << c.start << "\n"
        << log;
    Picture before = run.Shot("before");
    EXPECT_TRUE(Near(before.Rgb(400, 300), c.before))
        << c.start << " " << Hex(before.Rgb(400, 300));
    Picture crashed_shot = run.Shot("crashed");
    EXPECT_EQ(Near(crashed_shot.Rgb(400, 300), c.after_crash),
              c.after_crash_equal)
        << c.start << " after the crash: " << Hex(crashed_shot.Rgb(400, 300))
        << "\n"
        << log;
    Picture refreshed = run.Shot("refreshed");
    EXPECT_TRUE(Near(refreshed.Rgb(400, 300), c.after_refresh))
        << c.start << " after the refresh: " << Hex(refreshed.Rgb(400, 300))
        << "\n"
        << log;
  }
}

TEST(PlayerPagesTest, MisbehavingPagesNeverStallTheCommands) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  struct Page {
    const char* path;
    // The page navigates by itself twenty times a second. After a refresh
    // of it (the asked URL is its own), one of its navigations can still
    // come after the next asked page and replace it now and then: the last
    // page shown is then up to that race, and only the commands and the exit
    // are checked for it.
    bool navigates_itself;
  } pages[] = {{"/throws.html", false},
               {"/endless_loop.html", false},
               {"/navigates_fast.html", true}};
  // Another site than the pages': its document never goes to the page's
  // renderer.
  const std::string kGreenDocument =
      "data:text/html,<body style=background:%2320c040></body>";
  for (const Page& p : pages) {
    const char* page = p.path;
    PlayerRun run;
    // Away from the page and back, a refresh while it runs, then a page of
    // the same site: Chromium hands a same-site page to the renderer of the
    // page shown, which the endless loop never gives back.
    std::string events = run.Run(
        "create " + server.Url(page) + " wait 3000 url '" + kGreenDocument +
        "' wait-color 400,300 20c040 20000 screenshot {dir}/changed.png url " +
        server.Url(page) + " wait 2000 refresh wait 1500 url " + server.Url("/color/2040c0") +
        // Once it shows, a while for a navigation of the old page to come.
        " wait-color 400,300 2040c0 20000 wait 3000 screenshot {dir}/same_site.png"
        " destroy wait-exit 5000");
    // Each command was taken, and each screenshot.
    EXPECT_EQ(CountOf(events, "sent create "), 1u) << page << "\n" << events;
    EXPECT_EQ(CountOf(events, "sent url "), 3u) << page << "\n" << events;
    EXPECT_EQ(CountOf(events, "sent refresh "), 1u) << page << "\n" << events;
    std::string log = run.DebugOutput();
    EXPECT_EQ(CountOf(log, "RefreshCefBrowser"), 4u) << page << "\n" << log;
    struct Check {
      const char* shot;
      unsigned expected;
    } checks[] = {{"changed", 0x20c040}, {"same_site", 0x2040c0}};
    for (const Check& c : checks) {
      if (p.navigates_itself && std::string(c.shot) == "same_site")
        continue;
      Picture shot = run.Shot(c.shot);
      EXPECT_TRUE(Near(shot.Rgb(400, 300), c.expected))
          << page << " " << c.shot << ": " << Hex(shot.Rgb(400, 300)) << "\n"
          << events << run.Stderr();
    }
    // Destroy ends the process within the few seconds of wait-exit.
    EXPECT_NE(events.find("quillon-exited 0"), std::string::npos)
        << page << "\n"
        << events;
  }
}

}  // namespace
