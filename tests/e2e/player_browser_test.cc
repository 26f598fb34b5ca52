// The player's browser end to end: quillon-player starts Quillon, sends the
// create command with a page from a local server, and the test looks at what a
// viewer would see (the player window's pixels) and what the player gets
// (its event lines, Quillon's debug output).
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <set>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_server.h"

namespace {

using e2e::RunCommand;
using e2e::TestServer;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
  // RGB of a pixel as 0xRRGGBB.
  unsigned Rgb(int x, int y) const {
    const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  }
};

bool ReadPicture(const std::string& path, Picture* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return false;
  image.format = PNG_FORMAT_RGBA;
  out->width = image.width;
  out->height = image.height;
  out->rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Near(unsigned a, unsigned b, int tolerance = 12) {
  for (int shift = 0; shift <= 16; shift += 8) {
    int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance)
      return false;
  }
  return true;
}

// One run of the player with its own folder: debug output, event log and
// screenshots land there.
class PlayerRun {
 public:
  PlayerRun() {
    char dir[] = "/tmp/quillon-player-XXXXXX";
    dir_ = mkdtemp(dir);
  }
  ~PlayerRun() { RunCommand("rm -rf '" + dir_ + "'"); }

  // Runs the player with `steps` (shell words; paths may use {dir}) and
  // returns its event lines.
  std::string Run(const std::string& steps) {
    std::string expanded = steps;
    for (size_t at; (at = expanded.find("{dir}")) != std::string::npos;)
      expanded.replace(at, 5, dir_);
    std::string command = "QUILLON_DEBUG_OUTPUT='" + dir_ + "/debug.log' '" +
                          QUILLON_PLAYER_PATH + "' --quillon '" + QUILLON_PATH +
                          "' --size 1000x700 " + expanded + " 2>'" + dir_ + "/stderr.log'";
    events_ = RunCommand(command);
    return events_;
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string DebugOutput() const { return ReadFile(dir_ + "/debug.log"); }
  std::string Stderr() const { return ReadFile(dir_ + "/stderr.log"); }
  const std::string& events() const { return events_; }

 private:
  std::string dir_;
  std::string events_;
};

TEST(PlayerBrowserTest, PageFillsTheRectangleInsideThePlayersWindow) {
  TestServer server;
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;
  PlayerRun run;
  run.Run("create " + server.Url("/color/20c040") +
          " --rect 100,50,900,650 wait 4000 screenshot {dir}/shot.png destroy wait 300");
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
  PlayerRun run;
  // The server comes up while the error page shows; refresh then loads the URL.
  std::string script = "create " + url +
                       " --rect 100,50,900,650 --error-text 'Nothing to show' wait 3000 "
                       "screenshot {dir}/error.png";
  TestServer server;
  std::string error;
  // Start the player in the background so the server can come up in between.
  std::string events_file = run.Path("events.txt");
  std::string command = "QUILLON_DEBUG_OUTPUT='" + run.Path("debug.log") + "' '" +
                        QUILLON_PLAYER_PATH + "' --quillon '" + QUILLON_PATH +
                        "' --size 1000x700 " + script + " wait 3000 refresh wait 3000 " +
                        "screenshot " + run.Path("after.png") + " destroy wait 300";
  for (size_t at; (at = command.find("{dir}")) != std::string::npos;)
    command.replace(at, 5, run.Path(""));
  FILE* player = popen(command.c_str(), "r");
  ASSERT_TRUE(player);
  // Start the server on the refused port once the error page was shot.
  for (int i = 0; i < 200 && access(run.Path("error.png").c_str(), F_OK) != 0; ++i)
    usleep(50000);
  ASSERT_TRUE(server.Start({}, &error, port)) << error;
  std::string events;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), player))
    events += buffer;
  pclose(player);

  Picture error_page;
  ASSERT_TRUE(ReadPicture(run.Path("error.png"), &error_page)) << events;
  int blue = 0, white = 0;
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
  EXPECT_GT(blue, 20) << "no text of the error colour";
  EXPECT_GT(white, 800 * 600 / 2);
  std::string log = ReadFile(run.Path("debug.log"));
  EXPECT_NE(log.find("-102"), std::string::npos) << log;

  Picture after;
  ASSERT_TRUE(ReadPicture(run.Path("after.png"), &after)) << events;
  EXPECT_TRUE(Near(after.Rgb(400, 300), 0x3050e0)) << std::hex << after.Rgb(400, 300);
}

TEST(PlayerBrowserTest, EscapeReachesThePlayerOnlyWhenInputIsEnabled) {
  TestServer server;
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;
  struct Case {
    const char* input;
    bool escape_expected;
  } cases[] = {{"1", true}, {"0", false}};
  for (const Case& c : cases) {
    PlayerRun run;
    std::string events = run.Run("create " + server.Url("/color/808080") + " --input " + c.input +
                                 " wait 3000 click 400,300 wait 300 key Escape wait 800 destroy wait 300");
    EXPECT_EQ(events.find("escape-received") != std::string::npos, c.escape_expected)
        << "input " << c.input << "\n" << events;
  }
}

// Serves tests/e2e/pages (and the server's own paths) with `args` added.
bool StartPageServer(TestServer* server, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"--root", e2e::E2eSourceDir() + "/pages"});
  std::string error;
  bool ok = server->Start(args, &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

TEST(PlayerBrowserTest, InputReachesThePageOnlyWhenEnabled) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  struct Case {
    const char* input;
    unsigned expected;  // The page turns green on any click or key.
  } cases[] = {{"0", 0xc02020}, {"1", 0x20c020}};
  for (const Case& c : cases) {
    PlayerRun run;
    run.Run("create " + server.Url("/clicks.html") + " --rect 0,0,400,300 --input " + c.input +
            " wait 3000 click 200,150 key a wait 800 screenshot {dir}/shot.png destroy wait 300");
    Picture shot;
    ASSERT_TRUE(ReadPicture(run.Path("shot.png"), &shot)) << run.events();
    EXPECT_TRUE(Near(shot.Rgb(200, 150), c.expected))
        << "input " << c.input << ": " << std::hex << shot.Rgb(200, 150);
  }
}

TEST(PlayerBrowserTest, ScrollPositionIsPinnedAndScrollBarsHidden) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  PlayerRun run;
  // Blocks of 1000 px: y 2500 lies in the third (blue) one.
  run.Run("create " + server.Url("/blocks.html") +
          " --rect 0,0,600,400 --input 0 --scroll 0,2500 wait 3000 screenshot {dir}/shot.png"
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
    PlayerRun run;
    std::string events = run.Run("create " + server.Url("/color/20c040") +
                                 " --rect 0,0,400,300 --user '" + c.user + "' --password '" +
                                 c.password +
                                 "' wait 3000 screenshot {dir}/shot.png destroy wait-exit 5000");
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
  PlayerRun run;
  run.Run("create " + server.Url("/color/20c040") +
          " --rect 0,0,800,600 --error-text 'Certificate refused' wait 3000"
          " screenshot {dir}/shot.png destroy wait 300");
  RunCommand("rm -rf '" + cert_dir + "'");
  Picture shot;
  ASSERT_TRUE(ReadPicture(run.Path("shot.png"), &shot)) << run.events();
  int text = 0, page = 0;
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      text += Near(shot.Rgb(x, y), 0x2778ec, 24);
      page += Near(shot.Rgb(x, y), 0x20c040);
    }
  }
  EXPECT_GT(text, 20) << run.DebugOutput();
  EXPECT_EQ(page, 0);
}

// Every process below `root` (pid -> command line).
std::map<int, std::string> Descendants(int root) {
  std::map<int, int> parent;
  std::map<int, std::string> args;
  std::istringstream ps(RunCommand("ps -eo pid=,ppid=,args="));
  for (std::string line; std::getline(ps, line);) {
    std::istringstream fields(line);
    int pid = 0, ppid = 0;
    if (!(fields >> pid >> ppid))
      continue;
    std::string rest;
    std::getline(fields >> std::ws, rest);
    parent[pid] = ppid;
    args[pid] = rest;
  }
  std::map<int, std::string> out;
  for (auto& [pid, ppid] : parent) {
    for (int up = ppid; up > 1; up = parent.count(up) ? parent[up] : 0) {
      if (up == root) {
        out[pid] = args[pid];
        break;
      }
    }
  }
  return out;
}

TEST(PlayerBrowserTest, DestroyEndsQuillonWithChromiumAndItsProfile) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  PlayerRun run;
  std::string command = "QUILLON_DEBUG_OUTPUT='" + run.Path("debug.log") + "' '" +
                        QUILLON_PLAYER_PATH + "' --quillon '" + QUILLON_PATH +
                        "' --size 400x300 create " + server.Url("/color/20c040") +
                        " wait 3000 destroy wait-exit 15000 2>/dev/null";
  FILE* player = popen(command.c_str(), "r");
  ASSERT_TRUE(player);
  std::string events;
  char buffer[512];
  int quillon_pid = 0;
  std::map<int, std::string> started;
  while (fgets(buffer, sizeof(buffer), player)) {
    events += buffer;
    if (sscanf(buffer, "quillon-started %d", &quillon_pid) == 1) {
      // Chromium comes up with the engine; give it the page's time.
      for (int i = 0; i < 60 && started.size() < 2; ++i) {
        usleep(50000);
        started = Descendants(quillon_pid);
      }
    }
    if (std::string(buffer).rfind("sent create", 0) == 0 && quillon_pid)
      started = Descendants(quillon_pid);
  }
  pclose(player);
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
