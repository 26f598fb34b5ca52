// How Quillon ends when the player does not end it: signals, SIGKILL, and
// what earlier instances left behind. quillon-player starts Quillon with a
// temporary directory of the test's own, so that the test can see everything
// Quillon and Chromium wrote there.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "player_run.h"
#include "test_server.h"

namespace {

namespace fs = std::filesystem;

using e2e::Descendants;
using e2e::PlayerRun;
using e2e::RunCommand;
using e2e::StartPageServer;
using e2e::TestServer;

// A folder of the test's own, removed at the end. Short: Chromium binds a
// socket below the temporary directory.
class TempDir {
 public:
  // Creates the folder at construction through mkdtemp, which fills in the six X's of `pattern` in
  // place; if that fails the path stays empty, which every test asserts against before using it.
  TempDir() {
    char pattern[] = "/tmp/qe-XXXXXX";
    path_ = mkdtemp(pattern) ? pattern : "";
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code form keeps the destructor from throwing if the folder is already gone or
    // cannot be removed.
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Returns bare entry names, not full paths, one level deep; with the error_code form a missing or
// unreadable folder gives an empty list instead of an exception.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error))
    names.push_back(entry.path().filename().string());
  return names;
}

// Formats a list for a failure message: each entry indented by two spaces on its own line.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += "  " + line + "\n";
  return text;
}

// The processes of `started` that still run what they ran then (a reused
// pid runs something else).
std::vector<std::string> StillRunning(
    const std::map<int, std::string>& started) {
  std::map<int, std::string> running;
  // The trailing `=` on each column drops the header line, so every line is a pid followed by its
  // full command line.
  std::istringstream ps(RunCommand("ps -eo pid=,args="));
  for (std::string line; std::getline(ps, line);) {
    std::istringstream fields(line);
    int pid = 0;
    // Lines that do not start with a number are skipped; std::ws strips the padding that ps puts
    // before the command, since it right-aligns the pid column.
    if (fields >> pid)
      std::getline(fields >> std::ws, running[pid]);
  }
  std::vector<std::string> left;
  for (auto& [pid, args] : started) {
    auto now = running.find(pid);
    if (now != running.end() &&
        now->second.find(args.substr(0, 40)) != std::string::npos) {
      left.push_back(std::to_string(pid) + " " + args);
    }
  }
  return left;
}

// Waits (bounded) until `done`.
template <typename Done>
bool Eventually(Done done, int limit_ms = 15000) {
  // Checks `done` before each 50 ms sleep, so it is evaluated at 0, 50, … up to `limit_ms`; a
  // condition already true returns at once, and with the default limit the last check falls at
  // 15000 ms.
  for (int waited = 0; !done(); waited += 50) {
    if (waited >= limit_ms)
      return false;
    usleep(50000);
  }
  return true;
}

// When `pid` started, as /proc/<pid>/stat field 22 gives it.
std::string StartTimeOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  // Field 2 is the command name in parentheses and may itself hold spaces or ')', so parsing
  // starts two characters after the last ')' (the parenthesis and a space), at field 3; the loop
  // then reads fields 3 to 22 and keeps the last.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int number = 3; number <= 22; ++number)
    fields >> field;
  return field;
}

TEST(PlayerEndingTest,
     SignalsAndKillsLeaveNoProcessAndNothingInTheTemporaryDirectory) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  struct Case {
    const char* name;
    int signal_number;
    const char* exit_line;
    const char* debug_line;  // null: none expected
  } cases[] = {
      {"SIGTERM", SIGTERM, "quillon-exited 0",
       "signal: SIGTERM, closing as on a destroy command\n"},
      {"SIGINT", SIGINT, "quillon-exited 0",
       "signal: SIGINT, closing as on a destroy command\n"},
      {"SIGKILL", SIGKILL, "quillon-exited 137", nullptr},
  };
  // Each case gets its own folder and run, so files or processes left by one case are never
  // counted against the next; `run` is declared after `tmp` and is therefore destroyed first.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    PlayerRun run("400x300");
    run.SetEnv("TMPDIR", tmp.path());
    int quillon_pid = 0;
    std::map<int, std::string> started;
    std::vector<std::string> while_shown;
    std::string events =
        run.Run("create " + server.Url("/color/20c040") +
                    " wait-color 200,150 20c040 20000 wait 100 wait-exit 20000",
                [&](const std::string& line) {
                  // sscanf leaves `quillon_pid` untouched on lines that do not match, so the pid
                  // from the start line carries over to the later lines.
                  sscanf(line.c_str(), "quillon-started %d", &quillon_pid);
                  // The first `color ` line means the page is on screen; the process tree and the
                  // folder are captured at that moment, and only then is the signal sent.
                  if (line.rfind("color ", 0) == 0 && quillon_pid > 0) {
                    started = Descendants(quillon_pid);
                    while_shown = Listing(tmp.path());
                    kill(quillon_pid, test.signal_number);
                  }
                });
    ASSERT_GT(quillon_pid, 0) << events;
    ASSERT_FALSE(started.empty()) << events;
    // 137 is 128 plus SIGKILL's number 9, the usual way a shell reports a process killed by a
    // signal.
    EXPECT_NE(std::string::npos, events.find(test.exit_line))
        << events << run.Stderr();
    // Chromium wrote its temporary files where we can look.
    EXPECT_EQ(1u, while_shown.size()) << Joined(while_shown);
    bool chromium_seen = false;
    for (auto& [pid, args] : started)
      chromium_seen |= args.find("chromium") != std::string::npos;
    EXPECT_TRUE(chromium_seen) << events;

    // Processes may take a moment to go, so both checks poll; the failure message lists what is
    // still there when the check gives up.
    EXPECT_TRUE(Eventually([&] { return StillRunning(started).empty(); }))
        << "left behind:\n"
        << Joined(StillRunning(started));
    EXPECT_TRUE(Eventually([&] { return Listing(tmp.path()).empty(); }))
        << "left in the temporary directory:\n"
        << Joined(Listing(tmp.path()));
    // SIGKILL cannot be caught, so that case expects no debug line.
    if (test.debug_line) {
      EXPECT_NE(std::string::npos, run.DebugOutput().find(test.debug_line))
          << run.DebugOutput();
    }
  }
}

// An Xvfb of the test's own, so that it can be taken away.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    // Tries display numbers 300 to 399 and stops after the first that comes up; a number with an X
    // lock file or socket already present is skipped.
    for (int n = 300; n < 400 && pid_ <= 0; ++n) {
      const std::string name = ":" + std::to_string(n);
      if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) ==
              0 ||
          access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) {
        continue;
      }
      pid_t pid = fork();
      if (pid == 0) {
        execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "640x480x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        // _exit rather than exit, so that the forked copy of the test process runs none of the
        // parent's exit handlers if exec fails.
        _exit(127);
      }
      // Polls xdpyinfo up to 100 times at 100 ms, about 10 seconds, and gives up early if the
      // child has already ended, which also reaps it.
      for (int i = 0; i < 100; ++i) {
        if (RunCommand("DISPLAY=" + name +
                       " xdpyinfo >/dev/null 2>&1 && echo up") == "up\n") {
          pid_ = pid;
          name_ = name;
          break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid)
          break;
        usleep(100000);
      }
      // waitpid returns 0 while the child still runs: a server that never answered is killed and
      // reaped before the next number is tried.
      if (pid_ <= 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  ~PrivateDisplay() { Lose(); }

  // Ends the X server at once, as a crash of it would.
  void Lose() {
    if (pid_ <= 0)
      return;
    // SIGKILL gives the server no chance to close its clients' connections; resetting `pid_` makes
    // the destructor's later call a no-op.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

TEST(PlayerEndingTest,
     LosingTheXServerLeavesNoProcessAndNothingInTheTemporaryDirectory) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  PrivateDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no Xvfb of our own";
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  PlayerRun run("400x300");
  run.SetEnv("TMPDIR", tmp.path());
  // Quillon is pointed at the private server, so that killing it affects only this run.
  run.SetEnv("DISPLAY", display.name());
  int quillon_pid = 0;
  std::map<int, std::string> started;
  std::string events =
      run.Run("create " + server.Url("/color/20c040") +
                  " wait-color 200,150 20c040 20000 wait 20000",
              [&](const std::string& line) {
                sscanf(line.c_str(), "quillon-started %d", &quillon_pid);
                if (line.rfind("color ", 0) == 0 && quillon_pid > 0) {
                  started = Descendants(quillon_pid);
                  // Quillon itself is added under the name "quillon", so StillRunning also reports
                  // it if it outlives its display; a size above 1 then means at least one child
                  // was seen.
                  started[quillon_pid] = "quillon";
                  display.Lose();
                }
              });
  ASSERT_GT(quillon_pid, 0) << events;
  ASSERT_GT(started.size(), 1u) << events;
  EXPECT_TRUE(Eventually([&] { return StillRunning(started).empty(); }))
      << "left behind:\n"
      << Joined(StillRunning(started));
  EXPECT_TRUE(Eventually([&] { return Listing(tmp.path()).empty(); }))
      << "left in the temporary directory:\n"
      << Joined(Listing(tmp.path()));
}

TEST(PlayerEndingTest, StartRemovesFoldersOfGoneInstancesAndKeepsLiveOnes) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  // An earlier instance killed together with its watchdog (a reaped child
  // stands for its pid), with a profile in its folder.
  pid_t gone = fork();
  if (gone == 0)
    _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string stale =
      tmp.path() + "/quillon-" + std::to_string(gone) + "-Ab12Cd";
  ASSERT_TRUE(fs::create_directories(stale + "/profile/Default"));
  // The owner marker holds a pid, then a start time; this one names the reaped pid.
  std::ofstream(stale + "/.quillon-owner") << gone << " 1234\n";
  std::ofstream(stale + "/profile/Default/Cookies") << "cookies";
  // A live one: this test process is its keeper.
  const std::string live =
      tmp.path() + "/quillon-" + std::to_string(getpid()) + "-Ef34Gh";
  ASSERT_TRUE(fs::create_directories(live + "/tmp"));
  // The live marker pairs this process's pid with its real start time from /proc, so it matches a
  // running process.
  std::ofstream(live + "/.quillon-owner")
      << getpid() << " " << StartTimeOf(getpid()) << "\n";
  // Not ours to judge: no marker, or not an instance's name.
  const std::string unmarked =
      tmp.path() + "/quillon-" + std::to_string(gone) + "-Ij56Kl";
  ASSERT_TRUE(fs::create_directory(unmarked));
  // A name with no pid in it, which must be kept as well.
  const std::string other = tmp.path() + "/quillon-chromium-Mn78Op";
  ASSERT_TRUE(fs::create_directory(other));

  PlayerRun run("400x300");
  run.SetEnv("TMPDIR", tmp.path());
  std::string events =
      run.Run("create " + server.Url("/color/20c040") +
              " wait-color 200,150 20c040 20000 destroy wait-exit 20000");
  EXPECT_NE(std::string::npos, events.find("quillon-exited 0")) << events;
  EXPECT_FALSE(fs::exists(stale)) << run.Stderr();
  EXPECT_TRUE(fs::is_directory(live));
  EXPECT_TRUE(fs::is_directory(unmarked));
  EXPECT_TRUE(fs::is_directory(other));
  // And the run's own folder went at its end.
  std::vector<std::string> left = Listing(tmp.path());
  std::sort(left.begin(), left.end());
  std::vector<std::string> kept = {fs::path(live).filename(),
                                   fs::path(unmarked).filename(),
                                   fs::path(other).filename()};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, left) << Joined(left);
}

// Every regular file below `dir`, however deep.
std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dir, error);
       !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_regular_file())
      files.push_back(it->path().string());
  }
  return files;
}

TEST(PlayerEndingTest, PagesDownloadsAreCancelledAndWriteNothing) {
  TestServer server;
  ASSERT_TRUE(StartPageServer(&server));
  TempDir tmp;
  // A home of its own, with its XDG config and download folders inside it, so any file a download
  // wrote would show up below it.
  TempDir home;
  ASSERT_FALSE(tmp.path().empty() || home.path().empty());
  PlayerRun run("400x300");
  run.SetEnv("TMPDIR", tmp.path());
  run.SetEnv("HOME", home.path());
  run.SetEnv("XDG_CONFIG_HOME", home.path() + "/.config");
  run.SetEnv("XDG_DOWNLOAD_DIR", home.path() + "/Downloads");
  // The page starts one download by script; then its link is clicked; then
  // the page must still answer a click.
  std::string events = run.Run("create " + server.Url("/download.html?script") +
                               " wait-color 200,225 808080 20000 wait 1500"
                               " click 200,75 wait 1500"
                               " click 200,225 wait-color 200,225 20c040 10000"
                               " destroy wait-exit 20000");
  // Green at 200,225 after the last click shows the page still answered input after both
  // downloads.
  EXPECT_NE(std::string::npos, events.find("color 200,225 20c040")) << events;
  EXPECT_NE(std::string::npos, events.find("quillon-exited 0")) << events;
  const std::string log = run.Stderr();
  // Each of the two downloads, the scripted one and the clicked link, must be logged as refused
  // for want of a save dialog.
  for (const char* name : {"x.bin", "y.bin"}) {
    EXPECT_NE(std::string::npos,
              log.find(std::string("the download of ") + name +
                       " needs a save dialog, and there is none here"))
        << name << "\n"
        << log;
  }
  // Nothing written: not in the documents folder or anywhere in the home
  // folder, not in the temporary directory.
  for (const std::string& file : FilesBelow(home.path())) {
    // Full paths are checked, so a .bin file or anything under Documents or Downloads at any depth
    // fails the test.
    EXPECT_EQ(std::string::npos, file.find(".bin")) << file;
    EXPECT_EQ(std::string::npos, file.find("/Documents/")) << file;
    EXPECT_EQ(std::string::npos, file.find("/Downloads/")) << file;
  }
  // Quillon's own folder must be gone after it exits, and the downloads left nothing in the
  // temporary directory either.
  EXPECT_TRUE(Listing(tmp.path()).empty()) << Joined(Listing(tmp.path()));
}

}  // namespace
