// A client of Chromium's DevTools protocol over the private pipe pair of
// --remote-debugging-pipe: JSON messages, each ended by a NUL byte.
//
// Send() gives every command a fresh id and keeps its callback until the
// answer with that id arrives; the callback is taken out of the table before
// it runs, so it runs once. Messages without an id are events; they reach the
// subscribers of their method and session (flattened sessions: the
// "sessionId" that Target.attachToTarget with flatten:true hands out).
//
// Threads: every public method may be called on any thread, and none waits
// for the peer: an IO thread owned by the client reads and writes the pipe.
// Answers, events and the closed notice are handed to the poster given at
// construction, which runs them on a thread of the caller's choosing (the
// engine's UI or IO thread), in the order they arrived. The poster must be
// callable from any thread and must stay usable until Close() returns.
//
// Lifetime: Close() (also run by the destructor) stops the IO thread and
// closes both pipe ends. Unanswered callbacks are then dropped without
// running; when Close() is called on the poster's thread, nothing at all runs
// after it returns, not even work that was already posted. When the peer
// goes away instead (end of file, a write error), every unanswered callback
// runs with kConnectionLost and the closed callback runs once.
//
// Nothing secret reaches the log: traffic is logged only at VLOG(1), after
// RedactForLog().

#ifndef QUILLON_CEF_BACKEND_CHROMIUM_DEVTOOLS_CLIENT_H_
#define QUILLON_CEF_BACKEND_CHROMIUM_DEVTOOLS_CLIENT_H_

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace cef_internal {

// Runs a closure on the thread its owner chose. Must accept calls from any
// thread.
using DevToolsPoster = std::function<void(std::function<void()>)>;

// The outcome of one command.
struct DevToolsResult {
  // error_code of a command whose answer can no longer come (the pipe
  // closed, or the client was closed before the command could be sent).
  // The protocol's own codes are JSON-RPC ones (-32000 and below).
  static constexpr int kConnectionLost = -1;

  bool ok = false;
  // When !ok: the protocol's error code and message.
  int error_code = 0;
  std::string error_message;
  // When ok: the answer's "result" object (an empty object if it had none).
  nlohmann::json result;
};

// One event.
struct DevToolsEvent {
  std::string method;
  // Empty for an event of the browser target itself.
  std::string session_id;
  // The event's "params" (an empty object if it had none).
  nlohmann::json params;
};

class DevToolsClient {
 public:
  using ResultCallback = std::function<void(const DevToolsResult&)>;
  using EventCallback = std::function<void(const DevToolsEvent&)>;
  using ClosedCallback = std::function<void()>;

  // A session id that matches the events of every session and of the
  // browser target.
  static const char kAnySession[];

  // Takes ownership of |read_fd| (the peer writes, we read) and |write_fd|
  // (we write, the peer reads); both are switched to non-blocking mode.
  DevToolsClient(int read_fd, int write_fd, DevToolsPoster poster);
  ~DevToolsClient();

  DevToolsClient(const DevToolsClient&) = delete;
  DevToolsClient& operator=(const DevToolsClient&) = delete;

  // Runs (through the poster) once when the peer goes away. Set it before
  // Start().
  void SetClosedCallback(ClosedCallback callback);

  // Starts the IO thread. False when it could not be started (the client
  // is then closed).
  bool Start();

  // Sends |method| with |params| (an object; null counts as {}), to the
  // session |session_id| (empty: the browser target). |callback| (may be
  // empty: an error answer is then logged as a warning) runs with the
  // outcome. Returns the command's id. Once the peer went away the callback
  // is posted at once with kConnectionLost; after Close() it is dropped.
  int Send(const std::string& method,
           nlohmann::json params,
           const std::string& session_id,
           ResultCallback callback);

  // Calls |callback| for every event named |method| of |session_id| (or of
  // any session with kAnySession) until Unsubscribe(). Returns a handle > 0.
  int Subscribe(const std::string& method,
                const std::string& session_id,
                EventCallback callback);
  // After this returns on the poster's thread, the callback is not called
  // again.
  void Unsubscribe(int subscription);

  // Stops the IO thread and closes the pipe. Idempotent. Do not call it
  // from inside the IO thread (the poster may not run closures inline).
  void Close();

  // False once the peer went away or Close() ran.
  bool connected() const;

 private:
  struct Pending {
    std::string method;
    ResultCallback callback;
  };
  struct Subscription {
    std::string method;
    std::string session_id;
    EventCallback callback;
  };
  // What the posted closures reach; it outlives the client while they wait.
  struct Shared {
    std::mutex lock;
    std::atomic<bool> closed{false};
    std::map<int, Subscription> subscriptions;  // guarded by |lock|
  };

  void Run();
  bool ReadAvailable();   // false on end of file or a read error
  bool WriteAvailable();  // false on a write error
  void HandleMessage(const char* data, size_t size);
  void HandleAnswer(int id, nlohmann::json& message);
  void HandleEvent(nlohmann::json& message);
  void HandleDisconnect();
  void Wake();
  void Post(std::function<void()> closure);

  const DevToolsPoster poster_;
  const std::shared_ptr<Shared> shared_;

  // Held for the whole of Close(), so a second caller waits for the first.
  std::mutex close_lock_;

  int read_fd_;
  int write_fd_;
  int wake_read_fd_ = -1;
  int wake_write_fd_ = -1;
  std::thread io_thread_;

  mutable std::mutex lock_;
  // Guarded by |lock_|.
  bool started_ = false;
  bool stopping_ = false;
  bool disconnected_ = false;
  int next_id_ = 1;
  int next_subscription_ = 1;
  std::map<int, Pending> pending_;
  std::deque<std::string> outgoing_;
  ClosedCallback closed_callback_;

  // IO thread only.
  std::string read_buffer_;
  size_t scanned_ = 0;  // bytes of |read_buffer_| known to hold no NUL
  std::deque<std::string> write_queue_;
  size_t write_offset_ = 0;  // bytes of write_queue_.front() already sent
};

// A copy of |message| fit for a debug log: the values of fields that may
// hold secrets (passwords, user names, authorization and cookie headers,
// credentials, post data, the answer of Fetch.continueWithAuth) become
// "***", user:password@ in URLs becomes ***@, and very long strings
// (screenshots, bodies) are cut short.
nlohmann::json RedactForLog(const nlohmann::json& message);

// RedactForLog(message) as one line of text.
std::string DescribeForLog(const nlohmann::json& message);

}  // namespace cef_internal

#endif  // QUILLON_CEF_BACKEND_CHROMIUM_DEVTOOLS_CLIENT_H_
