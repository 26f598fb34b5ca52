// Debian's headless Chromium as a child process, driven over the private
// DevTools pipe of --remote-debugging-pipe (fd 3: Chromium reads commands,
// fd 4: Chromium writes answers and events). There is never a TCP port.
//
// Process tree: we fork a small watchdog, which forks Chromium into a
// process group of its own (renderers, zygotes and utility processes join
// that group). The watchdog is a child subreaper: when Chromium ends, it
// kills the rest of the group and reaps every process of it. It holds one
// end of a socket whose other end only we hold, so when this process dies,
// however it dies, the watchdog sees end of file and kills the whole group
// at once. Chromium itself also gets PR_SET_PDEATHSIG(SIGKILL), in case the
// watchdog is killed.
//
// Temporary data: each start makes an instance folder (instance_folder.h)
// that holds a temporary profile and Chromium's own TMPDIR. The watchdog
// removes it once Chromium's group is gone, so nothing stays behind a
// SIGKILL or a crash of ours; Start() first removes the folders of earlier
// instances that are gone altogether.
//
// Threads: Start() and Stop() are called on one thread (the engine's UI
// thread), which they block for a short while (fork; the polite close).
// The exit callback is handed to the poster, like the client's answers.
// Stop() must not run on the poster's thread while the poster's queue is
// drained by something Stop() waits for; it waits for the process only.
//
// Lifetime: the destructor runs Stop(). The poster must stay usable until
// Stop() returns.

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_PROCESS_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_PROCESS_H_

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/chromium/devtools_client.h"

namespace cef_internal {

// The binary used when neither the options nor QUILLON_CHROMIUM name one
// (the real binary, not Debian's shell wrapper).
extern const char kDefaultChromiumPath[];

struct ChromiumLaunchOptions {
  // Empty: $QUILLON_CHROMIUM, else kDefaultChromiumPath.
  std::string executable;
  // Chromium's profile folder (--user-data-dir), made when missing and kept.
  // Empty: a folder in the instance folder, removed with it.
  std::string profile_dir;
  // More switches, each a whole argument ("--proxy-server=...").
  std::vector<std::string> extra_switches;
  // Chromium's own standard output and error (mostly complaints about a
  // missing D-Bus) go to /dev/null unless this is set.
  bool show_output = false;
};

// How Chromium ended: exit code, or the signal that ended it. Both stay at
// their defaults when the status could not be learnt.
struct ChromiumExit {
  int exit_code = -1;
  int signal = 0;
};

class ChromiumProcess {
 public:
  // Runs (through the poster) when Chromium ended without Stop(), or closed
  // its DevTools pipe (it is then killed, since it is of no use any more).
  using ExitCallback = std::function<void(const ChromiumExit&)>;

  explicit ChromiumProcess(DevToolsPoster poster);
  ~ChromiumProcess();

  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;

  // Starts Chromium and the DevTools client on its pipe. Returns false (and
  // logs why) when it could not be started; once. |on_exit| may be empty.
  bool Start(const ChromiumLaunchOptions& options, ExitCallback on_exit);

  // Ends Chromium and every process of its group: Browser.close through the
  // client, then SIGTERM to the group after |grace_ms|, then SIGKILL after
  // as long again. Returns when all of them are reaped and the client is
  // closed; removes the instance folder. Idempotent.
  void Stop(int grace_ms = 3000);

  // The client on Chromium's pipe; null before Start(). Valid until this
  // object is destroyed (closed by Stop()). Its closed callback belongs to
  // this class: use the exit callback.
  DevToolsClient* client() { return client_.get(); }

  // Chromium's pid, which is also its process group id; 0 before Start().
  pid_t pid() const { return chromium_pid_; }
  const std::string& profile_dir() const { return profile_dir_; }
  // The instance folder (instance_folder.h); empty before Start().
  const std::string& instance_dir() const { return instance_dir_; }

  // True from a successful Start() until Chromium ended.
  bool running() const;
  // How it ended, once it did.
  ChromiumExit exit_status() const;

 private:
  struct Alive {
    std::atomic<bool> value{true};
  };

  void Watch();
  // Asks the watchdog to signal the group ('T' SIGTERM, 'K' SIGKILL).
  void TellWatchdog(char command);
  // Waits until Chromium ended or |ms| passed; true when it ended.
  bool WaitForExit(int ms);
  void Cleanup();

  const DevToolsPoster poster_;
  const std::shared_ptr<Alive> alive_;
  ExitCallback on_exit_;

  std::unique_ptr<DevToolsClient> client_;
  std::string profile_dir_;
  std::string instance_dir_;
  pid_t watchdog_pid_ = 0;
  pid_t chromium_pid_ = 0;
  int lifeline_fd_ = -1;  // our end of the watchdog's socket
  int report_fd_ = -1;    // the watchdog writes Chromium's wait status here
  std::thread watcher_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  // Guarded by |lock_|.
  bool started_ = false;
  bool stopping_ = false;
  bool stopped_ = false;
  bool exited_ = false;
  ChromiumExit exit_;
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_CHROMIUM_PROCESS_H_
