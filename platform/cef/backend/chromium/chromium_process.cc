#include "backend/chromium/chromium_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "backend/chromium/instance_folder.h"
#include "base/cef_logging.h"

extern char** environ;

namespace cef_internal {

const char kDefaultChromiumPath[] = "/usr/lib/chromium/chromium";

namespace {

// Always passed. Without the networking switches Chromium hangs on name
// look-ups where there is no network.
const char* const kFixedSwitches[] = {
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--remote-debugging-pipe",
};

// How long the watchdog naps between looks at Chromium; it bounds how late
// a death is noticed.
constexpr int kWatchdogTickMs = 50;
// How long the watchdog keeps reaping the rest of the group.
constexpr int kReapTicks = 100;
// How long Stop() waits after SIGKILL before it gives up waiting.
constexpr int kKillWaitMs = 10000;

// Everything the two children need, prepared before fork(): after it they
// may only make async-signal-safe calls (no allocation, no locks).
struct ChildSetup {
  char* const* argv;
  char* const* envp;
  int commands_read;  // becomes Chromium's fd 3
  int answers_write;  // becomes Chromium's fd 4
  int devnull;
  bool show_output;
  int lifeline;  // the watchdog's end
  int report;    // the watchdog writes here
  // The instance folder, as an entry of its parent, which the watchdog
  // removes at its end.
  int instance_parent;
  const char* instance_name;
};

void WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t wrote = write(fd, bytes, size);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return;
    bytes += wrote;
    size -= static_cast<size_t>(wrote);
  }
}

bool ReadAll(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = read(fd, bytes, size);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

void CloseRange(unsigned first, unsigned last) {
  if (first > last)
    return;
#ifdef SYS_close_range
  if (syscall(SYS_close_range, first, last, 0) == 0)
    return;
#endif
  rlimit limit;
  unsigned top = 65536;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    top = static_cast<unsigned>(limit.rlim_cur);
  if (last > top)
    last = top;
  for (unsigned fd = first; fd <= last; ++fd)
    close(static_cast<int>(fd));
}

// Closes every descriptor from 3 up except those in |keep| (sorted here,
// in place). Async-signal-safe.
void CloseAllExcept(int* keep, int count) {
  for (int i = 1; i < count; ++i) {
    for (int j = i; j > 0 && keep[j - 1] > keep[j]; --j) {
      int swap = keep[j];
      keep[j] = keep[j - 1];
      keep[j - 1] = swap;
    }
  }
  unsigned next = 3;
  for (int i = 0; i < count; ++i) {
    if (keep[i] < 0 || static_cast<unsigned>(keep[i]) < next)
      continue;
    CloseRange(next, static_cast<unsigned>(keep[i]) - 1);
    next = static_cast<unsigned>(keep[i]) + 1;
  }
  CloseRange(next, ~0U);
}

void SetDisposition(int signal_number, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void UnblockAllSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the grandchild: become Chromium.
[[noreturn]] void ExecChromium(const ChildSetup& setup, pid_t watchdog) {
  // A group of its own, so that one kill reaches every Chromium process.
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != watchdog)
    _exit(126);  // the watchdog died before the death signal was armed

  // Ignored signals stay ignored across exec; Chromium expects defaults.
  const int kReset[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD};
  for (int signal_number : kReset)
    SetDisposition(signal_number, SIG_DFL);
  UnblockAllSignals();

  // Out of the way of 0..4 first, so that no dup2() below overwrites a
  // descriptor still needed.
  int commands = fcntl(setup.commands_read, F_DUPFD, 10);
  int answers = fcntl(setup.answers_write, F_DUPFD, 10);
  int devnull = fcntl(setup.devnull, F_DUPFD, 10);
  if (commands < 0 || answers < 0 || devnull < 0)
    _exit(126);
  dup2(devnull, 0);
  if (!setup.show_output) {
    dup2(devnull, 1);
    dup2(devnull, 2);
  }
  dup2(commands, 3);
  dup2(answers, 4);
  CloseRange(5, ~0U);

  execve(setup.argv[0], setup.argv, setup.envp);
  _exit(127);
}

// In the child: start Chromium, pass its pid and later its wait status to
// the parent, kill its group when asked or when the parent is gone, and
// reap everything. Async-signal-safe only.
[[noreturn]] void RunWatchdog(const ChildSetup& setup) {
  // Only the lifeline ends this process: a terminal's Ctrl-C hitting our
  // parent's process group must not take the watchdog first.
  const int kIgnore[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
  for (int signal_number : kIgnore)
    SetDisposition(signal_number, SIG_IGN);
  SetDisposition(SIGCHLD, SIG_DFL);
  UnblockAllSignals();
  prctl(PR_SET_NAME, "quillon-chromwd");
  // Chromium's orphans (renderers of a dead zygote...) become ours to reap.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  // Drop every descriptor of the parent: a copy kept here would hide end of
  // file from whoever waits for it there.
  int keep[] = {setup.commands_read, setup.answers_write,
                setup.devnull,       setup.lifeline,
                setup.report,        setup.instance_parent};
  CloseAllExcept(keep, sizeof(keep) / sizeof(keep[0]));

  pid_t self = getpid();
  pid_t chromium = fork();
  if (chromium == 0)
    ExecChromium(setup, self);
  int32_t report = chromium > 0 ? chromium : -errno;
  WriteAll(setup.report, &report, sizeof(report));
  if (chromium < 0)
    _exit(1);
  close(setup.commands_read);
  close(setup.answers_write);
  close(setup.devnull);

  bool parent_gone = false;
  for (;;) {
    pollfd lifeline = {setup.lifeline, POLLIN, 0};
    int ready = poll(&lifeline, parent_gone ? 0 : 1, kWatchdogTickMs);
    if (ready > 0 && !parent_gone) {
      char command = 0;
      ssize_t got = read(setup.lifeline, &command, 1);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        parent_gone = true;
        kill(-chromium, SIGKILL);
      } else if (got == 1 && command == 'T') {
        kill(-chromium, SIGTERM);
      } else if (got == 1 && command == 'K') {
        kill(-chromium, SIGKILL);
      }
    }
    // Reap orphans handed to us; stop at Chromium, which stays unreaped
    // (so its pid, and with it the group id, cannot be reused) until the
    // rest of its group was killed.
    bool chromium_ended = false;
    for (;;) {
      siginfo_t info;
      memset(&info, 0, sizeof(info));
      if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid == 0) {
        break;
      }
      if (info.si_pid == chromium) {
        chromium_ended = true;
        break;
      }
      waitpid(info.si_pid, nullptr, WNOHANG);
    }
    if (chromium_ended)
      break;
  }

  kill(-chromium, SIGKILL);
  int status = 0;
  while (waitpid(chromium, &status, 0) < 0 && errno == EINTR) {
  }
  int32_t reported = status;
  WriteAll(setup.report, &reported, sizeof(reported));

  // The rest of the group was reparented to us when Chromium died.
  for (int tick = 0; tick < kReapTicks; ++tick) {
    pid_t reaped;
    while ((reaped = waitpid(-1, nullptr, WNOHANG)) > 0) {
    }
    if (reaped < 0 && errno == ECHILD)
      break;
    poll(nullptr, 0, kWatchdogTickMs);
  }
  // Nothing of Chromium writes any more: its temporary data goes, whether
  // or not we are still there to do it.
  RemoveTreeAt(setup.instance_parent, setup.instance_name);
  _exit(0);
}

// The environment Chromium starts with: ours, with TMPDIR in its instance
// folder (Chromium leaves a folder there when it is killed).
std::vector<std::string> ChromiumEnvironment(const std::string& tmp) {
  std::vector<std::string> variables;
  for (char** variable = environ; variable && *variable; ++variable) {
    if (strncmp(*variable, "TMPDIR=", 7) != 0)
      variables.push_back(*variable);
  }
  variables.push_back("TMPDIR=" + tmp);
  return variables;
}

}  // namespace

ChromiumProcess::ChromiumProcess(DevToolsPoster poster)
    : poster_(std::move(poster)), alive_(std::make_shared<Alive>()) {}

ChromiumProcess::~ChromiumProcess() {
  Stop();
}

bool ChromiumProcess::Start(const ChromiumLaunchOptions& options,
                            ExitCallback on_exit) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (started_ || stopping_) {
      LOG(ERROR) << "chromium: started twice";
      return false;
    }
  }

  std::string executable = options.executable;
  if (executable.empty()) {
    const char* from_environment = getenv("QUILLON_CHROMIUM");
    executable = from_environment && *from_environment ? from_environment
                                                       : kDefaultChromiumPath;
  }
  if (access(executable.c_str(), X_OK) != 0) {
    PLOG(ERROR) << "chromium: cannot run " << executable;
    return false;
  }

  const std::string tmpdir = TemporaryDirectory();
  const std::string base = InstanceFolderBase(tmpdir);
  if (base != tmpdir) {
    LOG(WARNING) << "chromium: TMPDIR " << tmpdir
                 << " is too long for Chromium's socket; its temporary files "
                    "go to "
                 << base;
  }
  for (const std::string& folder : {tmpdir, base}) {
    for (const std::string& gone : RemoveStaleInstanceFolders(folder)) {
      LOG(INFO) << "chromium: removed " << folder << "/" << gone
                << ", left by an instance that is gone";
    }
    if (base == tmpdir)
      break;
  }
  std::string instance_error;
  const std::string instance = MakeInstanceFolder(base, &instance_error);
  if (instance.empty()) {
    LOG(ERROR) << "chromium: " << instance_error;
    return false;
  }
  const std::string instance_name = instance.substr(instance.rfind('/') + 1);
  std::string profile = options.profile_dir;
  if (profile.empty()) {
    profile = instance + "/profile";
    if (mkdir(profile.c_str(), 0700) != 0) {
      PLOG(ERROR) << "chromium: cannot make the profile folder " << profile;
      RemoveTree(instance);
      return false;
    }
  } else {
    std::error_code error;
    std::filesystem::create_directories(profile, error);
    if (error) {
      LOG(ERROR) << "chromium: cannot make the profile folder " << profile
                 << ": " << error.message();
      RemoveTree(instance);
      return false;
    }
  }

  std::vector<std::string> arguments;
  arguments.push_back(executable);
  for (const char* fixed : kFixedSwitches)
    arguments.push_back(fixed);
  arguments.push_back("--user-data-dir=" + profile);
  for (const std::string& extra : options.extra_switches)
    arguments.push_back(extra);
  // The first tab shows nothing rather than the new-tab page.
  arguments.push_back("about:blank");
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  std::vector<std::string> variables = ChromiumEnvironment(instance + "/tmp");
  std::vector<char*> envp;
  for (std::string& variable : variables)
    envp.push_back(&variable[0]);
  envp.push_back(nullptr);

  int commands[2] = {-1, -1};
  int answers[2] = {-1, -1};
  int lifeline[2] = {-1, -1};
  int report[2] = {-1, -1};
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  int instance_parent = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The lifeline is a socket so that writing to it after the watchdog died
  // can use MSG_NOSIGNAL instead of raising SIGPIPE.
  bool made =
      devnull >= 0 && instance_parent >= 0 && pipe2(commands, O_CLOEXEC) == 0 &&
      pipe2(answers, O_CLOEXEC) == 0 &&
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, lifeline) == 0 &&
      pipe2(report, O_CLOEXEC) == 0;
  auto close_all = [&] {
    for (int* pair : {commands, answers, lifeline, report}) {
      for (int i = 0; i < 2; ++i) {
        if (pair[i] >= 0)
          close(pair[i]);
        pair[i] = -1;
      }
    }
    if (devnull >= 0)
      close(devnull);
    devnull = -1;
    if (instance_parent >= 0)
      close(instance_parent);
    instance_parent = -1;
  };
  auto give_up = [&] {
    close_all();
    RemoveTree(instance);
    return false;
  };
  if (!made) {
    PLOG(ERROR) << "chromium: cannot make the pipes";
    return give_up();
  }

  ChildSetup setup;
  setup.argv = argv.data();
  setup.envp = envp.data();
  setup.commands_read = commands[0];
  setup.answers_write = answers[1];
  setup.devnull = devnull;
  setup.show_output = options.show_output;
  setup.lifeline = lifeline[1];
  setup.report = report[1];
  setup.instance_parent = instance_parent;
  setup.instance_name = instance_name.c_str();

  pid_t watchdog = fork();
  if (watchdog == 0)
    RunWatchdog(setup);
  if (watchdog < 0) {
    PLOG(ERROR) << "chromium: fork";
    return give_up();
  }

  // Our copies of the children's ends.
  close(commands[0]);
  close(answers[1]);
  close(lifeline[1]);
  close(report[1]);
  close(devnull);
  close(instance_parent);
  // The watchdog keeps the folder alive for a later start's sweep too.
  AddInstanceKeeper(instance, watchdog);

  int32_t chromium = 0;
  if (!ReadAll(report[0], &chromium, sizeof(chromium)) || chromium <= 0) {
    errno = chromium < 0 ? -chromium : errno;
    PLOG(ERROR) << "chromium: the watchdog could not start " << executable;
    close(commands[1]);
    close(answers[0]);
    close(lifeline[0]);
    close(report[0]);
    while (waitpid(watchdog, nullptr, 0) < 0 && errno == EINTR) {
    }
    RemoveTree(instance);
    return false;
  }

  {
    std::lock_guard<std::mutex> hold(lock_);
    started_ = true;
    watchdog_pid_ = watchdog;
    chromium_pid_ = chromium;
    lifeline_fd_ = lifeline[0];
    report_fd_ = report[0];
    profile_dir_ = profile;
    instance_dir_ = instance;
    on_exit_ = std::move(on_exit);
  }
  client_ = std::make_unique<DevToolsClient>(answers[0], commands[1], poster_);
  // A Chromium that closed its pipe cannot be driven any more: end it, and
  // the watchdog's report tells the owner.
  client_->SetClosedCallback([this, alive = alive_] {
    if (alive->value)
      TellWatchdog('K');
  });
  client_->Start();
  watcher_ = std::thread(&ChromiumProcess::Watch, this);
  VLOG(1) << "chromium: started " << executable << " as " << chromium
          << " with profile " << profile;
  return true;
}

void ChromiumProcess::Watch() {
  int32_t status = 0;
  bool known = ReadAll(report_fd_, &status, sizeof(status));
  ChromiumExit exit;
  if (known && WIFEXITED(status))
    exit.exit_code = WEXITSTATUS(status);
  else if (known && WIFSIGNALED(status))
    exit.signal = WTERMSIG(status);

  bool report;
  {
    std::lock_guard<std::mutex> hold(lock_);
    exited_ = true;
    exit_ = exit;
    report = !stopping_;
    changed_.notify_all();
  }
  if (report) {
    LOG(WARNING) << "chromium: ended unexpectedly ("
                 << (exit.signal ? "signal " : "exit code ")
                 << (exit.signal ? exit.signal : exit.exit_code) << ")";
    ExitCallback callback = on_exit_;
    std::shared_ptr<Alive> alive = alive_;
    if (callback) {
      poster_([alive, callback, exit] {
        if (alive->value)
          callback(exit);
      });
    }
  }
  // The watchdog ends once it reaped the rest of the group.
  while (waitpid(watchdog_pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void ChromiumProcess::TellWatchdog(char command) {
  std::lock_guard<std::mutex> hold(lock_);
  if (lifeline_fd_ >= 0)
    send(lifeline_fd_, &command, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool ChromiumProcess::WaitForExit(int ms) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(ms),
                           [this] { return exited_; });
}

void ChromiumProcess::Stop(int grace_ms) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_ || stopped_ || stopping_)
      return;
    stopping_ = true;
  }
  // From here on the exit is ours: nobody is told of it.
  alive_->value = false;

  if (client_->connected())
    client_->Send("Browser.close", nlohmann::json::object(), "", nullptr);
  if (!WaitForExit(grace_ms)) {
    LOG(WARNING) << "chromium: Browser.close did not end it; terminating";
    TellWatchdog('T');
    if (!WaitForExit(grace_ms)) {
      LOG(WARNING) << "chromium: still there; killing";
      TellWatchdog('K');
      if (!WaitForExit(kKillWaitMs))
        LOG(ERROR) << "chromium: process " << chromium_pid_ << " survives";
    }
  }
  Cleanup();
}

void ChromiumProcess::Cleanup() {
  // Closing the lifeline also tells the watchdog to kill what is left.
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (lifeline_fd_ >= 0)
      close(lifeline_fd_);
    lifeline_fd_ = -1;
  }
  if (watcher_.joinable())
    watcher_.join();
  if (report_fd_ >= 0)
    close(report_fd_);
  report_fd_ = -1;
  client_->Close();
  // The watchdog removed it already, unless it was killed.
  if (!RemoveTree(instance_dir_))
    PLOG(WARNING) << "chromium: cannot remove " << instance_dir_;
  std::lock_guard<std::mutex> hold(lock_);
  stopped_ = true;
}

bool ChromiumProcess::running() const {
  std::lock_guard<std::mutex> hold(lock_);
  return started_ && !exited_;
}

ChromiumExit ChromiumProcess::exit_status() const {
  std::lock_guard<std::mutex> hold(lock_);
  return exit_;
}

}  // namespace cef_internal
