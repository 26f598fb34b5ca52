// ChromiumProcess with Debian's real headless Chromium (no display needed),
// and with small stand-in programs where Chromium cannot be made to
// misbehave on purpose.

#include "backend/chromium/chromium_process.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/chromium/devtools_test_support.h"
#include "backend/chromium/instance_folder.h"

namespace cef_internal {
namespace {

using nlohmann::json;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The argument vector of a live process; empty for zombies and the gone.
std::vector<std::string> CommandLineOf(pid_t pid) {
  std::string raw = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos)
      end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// Processes whose command line mentions |needle|.
std::vector<pid_t> ProcessesMentioning(const std::string& needle) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc)
    return found;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0 || pid == getpid())
      continue;
    for (const std::string& arg : CommandLineOf(pid)) {
      if (arg.find(needle) != std::string::npos) {
        found.push_back(pid);
        break;
      }
    }
  }
  closedir(proc);
  return found;
}

pid_t ProcessGroupOf(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos)
    return -1;
  std::istringstream rest(stat.substr(paren + 2));
  std::string state;
  pid_t parent = 0;
  pid_t group = -1;
  rest >> state >> parent >> group;
  return group;
}

// Waits (bounded) until no process mentions |needle|.
bool NoneLeft(const std::string& needle, int limit_ms = 10000) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!ProcessesMentioning(needle).empty()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Waits (bounded) until |path| is gone.
bool Vanishes(const std::string& path, int limit_ms = 10000) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  std::error_code ignored;
  while (std::filesystem::exists(std::filesystem::symlink_status(path))) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The names in |dir|, for failure messages and emptiness checks.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    names.push_back(entry.path().filename().string());
  return names;
}

bool IsAlive(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() &&
         stat[paren + 2] != 'Z';
}

int ThreadCount() {
  std::istringstream status(ReadFile("/proc/self/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 8, "Threads:") == 0)
      return atoi(line.c_str() + 8);
  }
  return -1;
}

class ChromiumProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillon-chromium-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Sends and waits for the answer on the test thread.
  DevToolsResult Call(ChromiumProcess* chromium,
                      const std::string& method,
                      json params = json::object(),
                      const std::string& session = std::string()) {
    bool done = false;
    DevToolsResult result;
    chromium->client()->Send(method, std::move(params), session,
                             [&](const DevToolsResult& answer) {
                               result = answer;
                               done = true;
                             });
    EXPECT_TRUE(loop_.RunUntil([&] { return done; })) << method;
    return result;
  }

  // A stand-in for Chromium: a shell script.
  std::string WriteScript(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
  }

  TestTaskLoop loop_;
  std::string dir_;
};

TEST_F(ChromiumProcessTest, DrivesAPageOverThePipeAndStopsClean) {
  int exits = 0;
  ChromiumProcess chromium(loop_.poster());
  ChromiumLaunchOptions options;
  options.extra_switches.push_back("--user-agent=QuillonProbe/1.0");
  ASSERT_TRUE(chromium.Start(options, [&](const ChromiumExit&) { ++exits; }));
  std::string profile = chromium.profile_dir();
  ASSERT_FALSE(profile.empty());
  EXPECT_TRUE(std::filesystem::is_directory(profile));
  EXPECT_TRUE(chromium.running());
  // A temporary profile and Chromium's own temporary files sit in the
  // instance folder, which the watchdog keeps alive too.
  const std::string instance = chromium.instance_dir();
  EXPECT_EQ(instance + "/profile", profile);
  const std::string marker = ReadFile(instance + "/" + kInstanceMarker);
  EXPECT_EQ(2, std::count(marker.begin(), marker.end(), '\n')) << marker;

  DevToolsResult target =
      Call(&chromium, "Target.createTarget", {{"url", "about:blank"}});
  ASSERT_TRUE(target.ok) << target.error_message;
  std::string target_id = target.result.value("targetId", "");
  ASSERT_FALSE(target_id.empty());
  // Chromium's own temporary folder went into ours.
  bool chromium_tmp = false;
  for (const std::string& name : Listing(instance + "/tmp"))
    chromium_tmp |= name.rfind("org.chromium.Chromium.", 0) == 0;
  EXPECT_TRUE(chromium_tmp)
      << ::testing::PrintToString(Listing(instance + "/tmp"));
  // The switches it got (it answered, so it is past exec()); never a TCP
  // debugging port.
  std::vector<std::string> args = CommandLineOf(chromium.pid());
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(kDefaultChromiumPath, args[0]);
  for (const char* wanted :
       {"--headless", "--no-sandbox", "--disable-gpu",
        "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--no-first-run", "--remote-debugging-pipe"}) {
    EXPECT_NE(args.end(), std::find(args.begin(), args.end(), wanted))
        << wanted;
  }
  EXPECT_NE(args.end(), std::find(args.begin(), args.end(),
                                  "--user-data-dir=" + profile));
  for (const std::string& arg : args)
    EXPECT_EQ(std::string::npos, arg.find("remote-debugging-port")) << arg;

  DevToolsResult attached = Call(&chromium, "Target.attachToTarget",
                                 {{"targetId", target_id}, {"flatten", true}});
  ASSERT_TRUE(attached.ok) << attached.error_message;
  std::string session = attached.result.value("sessionId", "");
  ASSERT_FALSE(session.empty());

  DevToolsResult sum =
      Call(&chromium, "Runtime.evaluate",
           {{"expression", "1+2"}, {"returnByValue", true}}, session);
  ASSERT_TRUE(sum.ok) << sum.error_message;
  EXPECT_EQ(3, sum.result["result"]["value"]);

  // A session that does not exist is an error answer, not a hang.
  DevToolsResult wrong =
      Call(&chromium, "Runtime.evaluate", {{"expression", "1"}}, "NO-SUCH");
  EXPECT_FALSE(wrong.ok);

  int loads = 0;
  chromium.client()->Subscribe("Page.loadEventFired", session,
                               [&](const DevToolsEvent&) { ++loads; });
  ASSERT_TRUE(Call(&chromium, "Page.enable", json::object(), session).ok);
  DevToolsResult navigated = Call(
      &chromium, "Page.navigate",
      {{"url", "data:text/html,<title>probe</title><p>hello</p>"}}, session);
  ASSERT_TRUE(navigated.ok) << navigated.error_message;
  EXPECT_FALSE(navigated.result.contains("errorText"));
  ASSERT_TRUE(loop_.RunUntil([&] { return loads > 0; }));

  DevToolsResult page = Call(
      &chromium, "Runtime.evaluate",
      {{"expression", "document.title + '|' + navigator.userAgent"},
       {"returnByValue", true}},
      session);
  EXPECT_EQ("probe|QuillonProbe/1.0", page.result["result"]["value"]);

  // Chromium's helpers share its process group.
  std::vector<pid_t> family = ProcessesMentioning(profile);
  EXPECT_GE(family.size(), 2u);
  for (pid_t member : family)
    EXPECT_EQ(chromium.pid(), ProcessGroupOf(member)) << member;

  chromium.Stop();
  EXPECT_FALSE(chromium.running());
  EXPECT_TRUE(ProcessesMentioning(profile).empty());
  for (pid_t member : family)
    EXPECT_FALSE(IsAlive(member)) << member;
  EXPECT_FALSE(std::filesystem::exists(profile));
  EXPECT_FALSE(std::filesystem::exists(instance));
  EXPECT_FALSE(chromium.client()->connected());
  loop_.RunPending();
  EXPECT_EQ(0, exits);  // an exit we asked for is not reported
  chromium.Stop();
}

TEST_F(ChromiumProcessTest, NothingOutlivesAKilledParent) {
  // The parent of Chromium is a forked copy of this test; it is killed with
  // SIGKILL, which no code of it can see. Chromium itself quits when its
  // pipe closes, so a stand-in that ignores that (and SIGTERM), with a
  // helper in its group, shows that the group is killed regardless.
  std::string helper_file = dir_ + "/helper";
  std::string stubborn = WriteScript("stubborn",
                                     "trap '' TERM\n"
                                     "sleep 300 &\n"
                                     "echo $! > " +
                                         helper_file +
                                         "\n"
                                         "while :; do sleep 1; done\n");
  struct Case {
    const char* name;
    std::string executable;
    bool real;
  } cases[] = {{"chromium", std::string(), true},
               {"stand-in", stubborn, false}};
  // Orphans come to us, so that every process of the scenario is reaped.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_EQ(1, ThreadCount()) << "fork() needs a single-threaded process";
    std::string profile = dir_ + "/profile-" + test.name;
    // The temporary directory of the killed process: empty at the end.
    // (short: Chromium's socket goes below it.)
    char tmp_pattern[] = "/tmp/qt-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmp_pattern));
    std::string tmp = tmp_pattern;
    int ready[2];
    ASSERT_EQ(0, pipe(ready));

    pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
      close(ready[0]);
      setenv("TMPDIR", tmp.c_str(), 1);
      TestTaskLoop loop;
      ChromiumProcess chromium(loop.poster());
      ChromiumLaunchOptions options;
      options.executable = test.executable;
      options.profile_dir = profile;
      if (!chromium.Start(options, nullptr))
        _exit(2);
      bool answered = !test.real;
      chromium.client()->Send("Browser.getVersion", json::object(), "",
                              [&](const DevToolsResult& result) {
                                answered = result.ok;
                              });
      if (!loop.RunUntil([&] { return answered; }))
        _exit(3);
      int32_t pid = chromium.pid();
      if (write(ready[1], &pid, sizeof(pid)) != sizeof(pid))
        _exit(4);
      for (;;)
        pause();
    }
    close(ready[1]);
    int32_t chromium_pid = 0;
    ASSERT_EQ(static_cast<ssize_t>(sizeof(chromium_pid)),
              read(ready[0], &chromium_pid, sizeof(chromium_pid)));
    close(ready[0]);
    ASSERT_GT(chromium_pid, 0);
    pid_t helper = 0;
    if (test.real) {
      EXPECT_GE(ProcessesMentioning(profile).size(), 2u);
    } else {
      auto deadline =
          std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (ReadFile(helper_file).empty() &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      helper = atoi(ReadFile(helper_file).c_str());
      ASSERT_GT(helper, 0);
      EXPECT_TRUE(IsAlive(helper));
    }
    EXPECT_TRUE(IsAlive(chromium_pid));
    EXPECT_EQ(1u, Listing(tmp).size());  // the instance folder

    kill(parent, SIGKILL);
    int status = 0;
    ASSERT_EQ(parent, waitpid(parent, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));

    EXPECT_TRUE(NoneLeft(profile)) << ProcessesMentioning(profile).size()
                                   << " processes survived";
    // The watchdog ends too, once it reaped them all.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t reaped = 0;
    while ((reaped = waitpid(-1, nullptr, WNOHANG)) >= 0 &&
           std::chrono::steady_clock::now() < deadline) {
      if (reaped == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(ECHILD, errno) << "a process of the scenario is still running";
    EXPECT_FALSE(IsAlive(chromium_pid));
    if (helper)
      EXPECT_FALSE(IsAlive(helper));
    EXPECT_TRUE(Listing(tmp).empty()) << ::testing::PrintToString(Listing(tmp));
    // A profile folder we were given is kept.
    EXPECT_TRUE(std::filesystem::is_directory(profile));
    std::filesystem::remove_all(tmp);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST_F(ChromiumProcessTest, ChromiumKilledUnderneathIsReported) {
  std::string profile = dir_ + "/kept";
  std::vector<ChromiumExit> exits;
  std::vector<DevToolsResult> lost;
  ChromiumProcess chromium(loop_.poster());
  ChromiumLaunchOptions options;
  options.profile_dir = profile;
  ASSERT_TRUE(chromium.Start(
      options, [&](const ChromiumExit& exit) { exits.push_back(exit); }));
  ASSERT_TRUE(Call(&chromium, "Browser.getVersion").ok);
  std::vector<pid_t> family = ProcessesMentioning(profile);
  ASSERT_GE(family.size(), 2u);

  // A command in flight when it dies fails instead of waiting forever.
  ASSERT_EQ(0, kill(chromium.pid(), SIGKILL));
  chromium.client()->Send(
      "Target.getTargets", json::object(), "",
      [&](const DevToolsResult& result) { lost.push_back(result); });
  ASSERT_TRUE(loop_.RunUntil([&] { return !exits.empty() && !lost.empty(); }));
  EXPECT_EQ(SIGKILL, exits[0].signal);
  EXPECT_EQ(-1, exits[0].exit_code);
  EXPECT_FALSE(lost[0].ok);
  EXPECT_EQ(DevToolsResult::kConnectionLost, lost[0].error_code);
  EXPECT_FALSE(chromium.running());

  // Its helpers do not linger without it, nor does its temporary data.
  EXPECT_TRUE(NoneLeft(profile));
  EXPECT_TRUE(Vanishes(chromium.instance_dir()));
  chromium.Stop();
  loop_.RunPending();
  EXPECT_EQ(1u, exits.size());
  // A profile folder we were given is kept.
  EXPECT_TRUE(std::filesystem::is_directory(profile));
}

// Stand-ins show what Chromium cannot be asked to do.
TEST_F(ChromiumProcessTest, StandInsShowLaunchAndEscalation) {
  std::string pids = dir_ + "/pids";
  // Ignores Browser.close (never reads) and SIGTERM, and has a helper in
  // its group.
  std::string stubborn = WriteScript("stubborn",
                                     "trap '' TERM\n"
                                     "sleep 300 &\n"
                                     "echo $! > " +
                                         pids +
                                         "\n"
                                         "while :; do sleep 1; done\n");
  setenv("QUILLON_CHROMIUM", stubborn.c_str(), 1);
  ChromiumProcess chromium(loop_.poster());
  int exits = 0;
  ASSERT_TRUE(chromium.Start(ChromiumLaunchOptions(),
                             [&](const ChromiumExit&) { ++exits; }));
  unsetenv("QUILLON_CHROMIUM");
  std::string profile = chromium.profile_dir();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ReadFile(pids).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pid_t helper = atoi(ReadFile(pids).c_str());
  ASSERT_GT(helper, 0);
  EXPECT_EQ(chromium.pid(), ProcessGroupOf(helper));
  EXPECT_EQ(stubborn, CommandLineOf(chromium.pid()).at(1));  // sh's script

  // Exactly standard input/output/error and the two pipe ends reached it
  // (the shell adds a descriptor for its script, at 10 or above).
  std::string fd_dir = "/proc/" + std::to_string(chromium.pid()) + "/fd";
  std::vector<int> seen;
  for (const auto& entry : std::filesystem::directory_iterator(fd_dir)) {
    int fd = atoi(entry.path().filename().c_str());
    std::string target = std::filesystem::read_symlink(entry.path()).string();
    if (fd >= 10 && target == stubborn)
      continue;
    seen.push_back(fd);
    if (fd == 3 || fd == 4) {
      EXPECT_EQ(0u, target.find("pipe:")) << fd << " " << target;
    } else {
      EXPECT_EQ("/dev/null", target) << fd;
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), seen);

  chromium.Stop(200);  // polite close ignored, SIGTERM ignored: SIGKILL
  EXPECT_FALSE(IsAlive(helper));
  EXPECT_FALSE(IsAlive(chromium.pid()));
  EXPECT_EQ(SIGKILL, chromium.exit_status().signal);
  EXPECT_FALSE(std::filesystem::exists(profile));
  loop_.RunPending();
  EXPECT_EQ(0, exits);
}

TEST_F(ChromiumProcessTest, EndingsAreReportedWithTheirStatus) {
  struct Case {
    const char* name;
    std::string body;
    int exit_code;
    int signal;
  } cases[] = {
      {"exits at once", "exit 3\n", 3, 0},
      // Closing the DevTools pipe makes it useless: it is killed.
      {"closes its pipe", "exec 3<&- 4>&-\nwhile :; do sleep 1; done\n", -1,
       SIGKILL},
      {"dies of a signal", "kill -USR1 $$\n", -1, SIGUSR1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<ChromiumExit> exits;
    ChromiumProcess chromium(loop_.poster());
    ChromiumLaunchOptions options;
    options.executable = WriteScript("stand-in", test.body);
    ASSERT_TRUE(chromium.Start(
        options, [&](const ChromiumExit& exit) { exits.push_back(exit); }));
    ASSERT_TRUE(loop_.RunUntil([&] { return !exits.empty(); }));
    EXPECT_EQ(test.exit_code, exits[0].exit_code);
    EXPECT_EQ(test.signal, exits[0].signal);
    EXPECT_FALSE(chromium.running());
    chromium.Stop();
    loop_.RunPending();
    EXPECT_EQ(1u, exits.size());
  }
}

TEST_F(ChromiumProcessTest, StartRemovesOnlyFoldersOfInstancesThatAreGone) {
  // Short enough to hold Chromium's socket below.
  char base_pattern[] = "/tmp/qt-XXXXXX";
  ASSERT_TRUE(mkdtemp(base_pattern));
  const std::string base = base_pattern;
  // An instance whose process is gone (a reaped child), with a link out of
  // its folder that must not be followed.
  pid_t gone = fork();
  if (gone == 0)
    _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(gone, waitpid(gone, nullptr, 0));
  const std::string stale =
      base + "/quillon-" + std::to_string(gone) + "-a1B2c3";
  ASSERT_TRUE(std::filesystem::create_directories(stale + "/profile/Default"));
  std::ofstream(stale + "/" + kInstanceMarker) << gone << " 4242\n";
  std::ofstream(stale + "/profile/Default/Cookies") << "secret";
  const std::string outside = dir_ + "/outside";
  ASSERT_TRUE(std::filesystem::create_directory(outside));
  std::ofstream(outside + "/keep") << "keep";
  std::filesystem::create_directory_symlink(outside, stale + "/tmp");
  // A live one (this process's) and a folder that is not an instance's.
  std::string error;
  const std::string live = MakeInstanceFolder(base, &error);
  ASSERT_FALSE(live.empty()) << error;
  const std::string foreign = base + "/quillon-chromium-Xy12ab";
  ASSERT_TRUE(std::filesystem::create_directory(foreign));

  setenv("TMPDIR", base.c_str(), 1);
  ChromiumProcess chromium(loop_.poster());
  ChromiumLaunchOptions options;
  options.executable = WriteScript("idle", "while :; do sleep 1; done\n");
  const bool started = chromium.Start(options, nullptr);
  unsetenv("TMPDIR");
  ASSERT_TRUE(started);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_EQ("keep", ReadFile(outside + "/keep"));
  EXPECT_TRUE(std::filesystem::is_directory(live));
  EXPECT_TRUE(std::filesystem::is_directory(foreign));
  EXPECT_EQ(0u, chromium.instance_dir().rfind(base + "/quillon-", 0));
  EXPECT_TRUE(std::filesystem::is_directory(chromium.instance_dir()));
  chromium.Stop(200);
  EXPECT_FALSE(std::filesystem::exists(chromium.instance_dir()));
  EXPECT_TRUE(RemoveTree(live));
  std::filesystem::remove_all(base);
}

TEST_F(ChromiumProcessTest, MissingBinaryFailsToStart) {
  ChromiumProcess chromium(loop_.poster());
  ChromiumLaunchOptions options;
  options.executable = dir_ + "/no-such-chromium";
  options.profile_dir = dir_ + "/profile";
  const std::string base = dir_ + "/base";
  ASSERT_TRUE(std::filesystem::create_directory(base));
  setenv("TMPDIR", base.c_str(), 1);
  EXPECT_FALSE(chromium.Start(options, nullptr));
  unsetenv("TMPDIR");
  EXPECT_TRUE(Listing(base).empty()) << ::testing::PrintToString(Listing(base));
  EXPECT_FALSE(chromium.running());
  EXPECT_EQ(nullptr, chromium.client());
  chromium.Stop();
}

}  // namespace
}  // namespace cef_internal
