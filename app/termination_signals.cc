#include "app/termination_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace client {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// Process-wide, as the handlers are. The write end is set before the
// handlers are installed and cleared after they are removed.
std::atomic<int> g_write_fd{-1};
std::atomic<int> g_received{0};
std::atomic<bool> g_in_use{false};
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];

// Async-signal-safe only.
void OnSignal(int signal_number) {
  const int saved_errno = errno;
  if (g_received.fetch_add(1) + 1 >= 3) {
    // Delivered with the default action as soon as this handler returns.
    struct sigaction fallback;
    memset(&fallback, 0, sizeof(fallback));
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    raise(signal_number);
  } else {
    const unsigned char number = static_cast<unsigned char>(signal_number);
    const int fd = g_write_fd.load();
    if (fd >= 0) {
      ssize_t ignored = write(fd, &number, 1);
      (void)ignored;
    }
  }
  errno = saved_errno;
}

}  // namespace

TerminationSignals::TerminationSignals() = default;

TerminationSignals::~TerminationSignals() {
  Uninstall();
}

bool TerminationSignals::Install(MainMessageLoop* loop, Callback callback) {
  if (installed_ || !loop || g_in_use.exchange(true))
    return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    g_in_use = false;
    return false;
  }
  // The handler never blocks: a full pipe already holds enough to act on.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  read_fd_ = fds[0];
  g_write_fd = fds[1];
  g_received = 0;
  alive_ = std::make_shared<bool>(true);
  watcher_ = std::thread(&TerminationSignals::Watch, this, loop,
                         std::move(callback), read_fd_, alive_);

  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kSignals)
    sigaddset(&action.sa_mask, signal_number);
  action.sa_flags = SA_RESTART;
  installed_ = true;
  for (int signal_number : kSignals) {
    if (sigaction(signal_number, &action, &g_previous[handled_]) != 0) {
      Uninstall();
      return false;
    }
    ++handled_;
  }
  return true;
}

void TerminationSignals::Uninstall() {
  if (!installed_)
    return;
  installed_ = false;
  // Closures already posted find it cleared and do nothing.
  *alive_ = false;
  for (int index = 0; index < handled_; ++index)
    sigaction(kSignals[index], &g_previous[index], nullptr);
  handled_ = 0;
  // A zero byte stops the watcher; no handler writes any more.
  const int write_fd = g_write_fd.exchange(-1);
  const unsigned char stop = 0;
  while (write(write_fd, &stop, 1) < 0 && errno == EINTR) {
  }
  if (watcher_.joinable())
    watcher_.join();
  close(write_fd);
  close(read_fd_);
  read_fd_ = -1;
  g_in_use = false;
}

void TerminationSignals::Watch(MainMessageLoop* loop,
                               Callback callback,
                               int read_fd,
                               std::shared_ptr<bool> alive) {
  auto shared = std::make_shared<Callback>(std::move(callback));
  int count = 0;
  for (;;) {
    unsigned char number = 0;
    const ssize_t got = read(read_fd, &number, 1);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0 || number == 0)
      return;
    const int signal_number = number;
    const int this_count = ++count;
    loop->PostClosure([shared, alive, signal_number, this_count] {
      if (*alive)
        (*shared)(signal_number, this_count);
    });
  }
}

}  // namespace client
