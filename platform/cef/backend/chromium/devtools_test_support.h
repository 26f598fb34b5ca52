// Test helpers of the Chromium back end (tests only).
//
// TestTaskLoop is the poster that tests give to a DevToolsClient or a
// ChromiumProcess: closures queue up and run on the test thread while it
// waits in RunUntil(), the way the engine's UI thread would run them.
// PipePeer is the far end of a pipe pair, playing Chromium by hand.

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_DEVTOOLS_TEST_SUPPORT_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_DEVTOOLS_TEST_SUPPORT_H_

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "backend/chromium/devtools_client.h"

namespace cef_internal {

class TestTaskLoop {
 public:
  // Must outlive every object it was handed to.
  DevToolsPoster poster() {
    return [this](std::function<void()> closure) { Post(std::move(closure)); };
  }

  void Post(std::function<void()> closure) {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(std::move(closure));
    posted_.notify_all();
  }

  // Runs queued closures on this thread until |done| holds or |limit|
  // passes without it. Returns |done|'s last answer.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (done())
        return true;
      if (std::chrono::steady_clock::now() >= deadline)
        return done();
      std::function<void()> next;
      {
        // Short waits: |done| may turn true without anything being posted
        // (a log line, a process that ended).
        std::unique_lock<std::mutex> hold(lock_);
        auto slice = std::min(deadline, std::chrono::steady_clock::now() +
                                            std::chrono::milliseconds(10));
        if (!posted_.wait_until(hold, slice,
                                [this] { return !queue_.empty(); })) {
          continue;
        }
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      next();
    }
  }

  // Waits (without running anything) until at least |count| closures are
  // queued.
  bool WaitForQueued(size_t count,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> hold(lock_);
    return posted_.wait_for(hold, limit,
                            [&] { return queue_.size() >= count; });
  }

  // Runs what is queued now, and what that queues, until the queue is empty.
  void RunPending() {
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (queue_.empty())
          return;
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      next();
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

// The Chromium end of a pipe pair: reads the commands the client wrote and
// writes raw bytes back.
class PipePeer {
 public:
  // |commands_fd|: what the client writes arrives here; |answers_fd|: what
  // is written here reaches the client. Owns both.
  PipePeer(int commands_fd, int answers_fd)
      : commands_fd_(commands_fd), answers_fd_(answers_fd) {}
  ~PipePeer() {
    CloseCommands();
    CloseAnswers();
  }

  // The next NUL-ended message, without its NUL; empty with *ok false when
  // none came within |limit| or the pipe closed.
  std::string ReadRaw(bool* ok, int limit_ms = 10000) {
    *ok = false;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
      size_t nul = buffer_.find('\0');
      if (nul != std::string::npos) {
        std::string message = buffer_.substr(0, nul);
        buffer_.erase(0, nul + 1);
        *ok = true;
        return message;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return std::string();
      pollfd fd = {commands_fd_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
        continue;
      char chunk[65536];
      ssize_t got = read(commands_fd_, chunk, sizeof(chunk));
      if (got <= 0)
        return std::string();
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

  // The next command as JSON (discarded when none came).
  nlohmann::json ReadCommand(int limit_ms = 10000) {
    bool ok = false;
    std::string raw = ReadRaw(&ok, limit_ms);
    if (!ok)
      return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(raw, nullptr, false);
  }

  // Writes all of |bytes| (blocking; the client reads on its own thread).
  bool WriteRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t wrote = write(answers_fd_, bytes.data() + done, bytes.size() - done);
      if (wrote <= 0)
        return false;
      done += static_cast<size_t>(wrote);
    }
    return true;
  }

  // |message| followed by its NUL.
  bool WriteMessage(const nlohmann::json& message) {
    std::string text = message.dump();
    text.push_back('\0');
    return WriteRaw(text);
  }

  void CloseAnswers() {
    if (answers_fd_ >= 0)
      close(answers_fd_);
    answers_fd_ = -1;
  }
  void CloseCommands() {
    if (commands_fd_ >= 0)
      close(commands_fd_);
    commands_fd_ = -1;
  }

 private:
  int commands_fd_;
  int answers_fd_;
  std::string buffer_;
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_DEVTOOLS_TEST_SUPPORT_H_
