#include "backend/chromium/devtools_client.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "base/cef_logging.h"

namespace cef_internal {

namespace {

using nlohmann::json;

// How much one read() asks for. Screenshots arrive as messages of several
// megabytes, so reads are large.
constexpr size_t kReadChunk = 256 * 1024;

// Strings longer than this are cut short in debug lines.
constexpr size_t kLogStringLimit = 512;
constexpr size_t kLogStringKeep = 64;

std::string Dump(const json& value) {
  // Replace rather than fail on invalid UTF-8: a dump error would abort
  // (there are no exceptions to catch).
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0)
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void CloseFd(int* fd) {
  if (*fd >= 0) {
    close(*fd);
    *fd = -1;
  }
}

// A write to a pipe whose reader is gone raises SIGPIPE on the writing
// thread. The IO thread blocks it; this takes the pending one away so it is
// not delivered later.
void ConsumePendingSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  timespec zero = {0, 0};
  while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
  }
}

std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// True for a field or header name whose value may be a secret.
bool IsSecretName(const std::string& name) {
  static const char* const kContains[] = {
      "password", "passwd",     "passphrase",    "secret",
      "token",    "credential", "authorization", "cookie",
      "username", "postdata",   "apikey",        "api_key"};
  static const char* const kExact[] = {"user", "login", "pass", "pwd"};
  std::string lower = Lower(name);
  for (const char* part : kContains) {
    if (lower.find(part) != std::string::npos)
      return true;
  }
  for (const char* exact : kExact) {
    if (lower == exact)
      return true;
  }
  return false;
}

// Fields of key and text input: what is typed may be a password.
bool IsTypedTextName(const std::string& name) {
  static const char* const kNames[] = {
      "text",     "unmodifiedText",        "key",
      "code",     "keyIdentifier",         "windowsVirtualKeyCode",
      "commands", "nativeVirtualKeyCode",  "imeText"};
  for (const char* candidate : kNames) {
    if (name == candidate)
      return true;
  }
  return false;
}

// "scheme://user:password@host/..." -> "scheme://***@host/...".
std::string RedactUrlUserInfo(const std::string& text) {
  size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0 || scheme_end > 32)
    return text;
  for (size_t i = 0; i < scheme_end; ++i) {
    char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' &&
        c != '.') {
      return text;
    }
  }
  size_t authority = scheme_end + 3;
  size_t authority_end = text.find_first_of("/?#", authority);
  if (authority_end == std::string::npos)
    authority_end = text.size();
  size_t at = text.rfind('@', authority_end);
  if (at == std::string::npos || at < authority)
    return text;
  return text.substr(0, authority) + "***" + text.substr(at);
}

struct RedactContext {
  bool typed_input = false;  // inside an Input command that carries text
  bool cookie_method = false;
};

json Redacted(const json& value, const RedactContext& context) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() > kLogStringLimit) {
      return text.substr(0, kLogStringKeep) + "...[" +
             std::to_string(text.size()) + " bytes]";
    }
    return RedactUrlUserInfo(text);
  }
  if (value.is_array()) {
    json copy = json::array();
    for (const json& item : value)
      copy.push_back(Redacted(item, context));
    return copy;
  }
  if (!value.is_object())
    return value;

  // {"name": "Authorization", "value": "..."}: header and cookie entries.
  bool secret_pair = false;
  auto name = value.find("name");
  if (name != value.end() && name->is_string() && value.contains("value")) {
    secret_pair =
        context.cookie_method || IsSecretName(name->get<std::string>());
  }

  json copy = json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    if (IsSecretName(key) || (secret_pair && key == "value") ||
        (context.typed_input && IsTypedTextName(key))) {
      copy[key] = "***";
    } else {
      copy[key] = Redacted(it.value(), context);
    }
  }
  return copy;
}

}  // namespace

const char DevToolsClient::kAnySession[] = "*";

json RedactForLog(const json& message) {
  RedactContext context;
  auto method = message.find("method");
  if (method != message.end() && method->is_string()) {
    const std::string& name = method->get_ref<const std::string&>();
    context.typed_input =
        name.compare(0, 6, "Input.") == 0 &&
        (name.find("Key") != std::string::npos ||
         name.find("Text") != std::string::npos ||
         name.find("ime") != std::string::npos);
    context.cookie_method = name.find("Cookie") != std::string::npos;
  }
  return Redacted(message, context);
}

std::string DescribeForLog(const json& message) {
  return Dump(RedactForLog(message));
}

DevToolsClient::DevToolsClient(int read_fd, int write_fd, DevToolsPoster poster)
    : poster_(std::move(poster)),
      shared_(std::make_shared<Shared>()),
      read_fd_(read_fd),
      write_fd_(write_fd) {
  SetNonBlocking(read_fd_);
  SetNonBlocking(write_fd_);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_fd_ = wake[0];
    wake_write_fd_ = wake[1];
  } else {
    PLOG(ERROR) << "devtools: pipe";
  }
}

DevToolsClient::~DevToolsClient() {
  Close();
}

void DevToolsClient::SetClosedCallback(ClosedCallback callback) {
  std::lock_guard<std::mutex> hold(lock_);
  closed_callback_ = std::move(callback);
}

bool DevToolsClient::Start() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (started_ || stopping_)
      return false;
    if (wake_read_fd_ < 0 || read_fd_ < 0 || write_fd_ < 0) {
      LOG(ERROR) << "devtools: cannot start without a pipe";
      return false;
    }
    started_ = true;
  }
  io_thread_ = std::thread(&DevToolsClient::Run, this);
  return true;
}

int DevToolsClient::Send(const std::string& method,
                         json params,
                         const std::string& session_id,
                         ResultCallback callback) {
  int id;
  {
    std::lock_guard<std::mutex> hold(lock_);
    id = next_id_++;
  }
  json message = json::object();
  message["id"] = id;
  message["method"] = method;
  message["params"] = params.is_null() ? json::object() : std::move(params);
  if (!session_id.empty())
    message["sessionId"] = session_id;
  VLOG(1) << "devtools: -> " << DescribeForLog(message);
  std::string text = Dump(message);
  text.push_back('\0');

  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!stopping_ && !disconnected_) {
      pending_[id] = Pending{method, std::move(callback)};
      outgoing_.push_back(std::move(text));
      callback = nullptr;
    }
  }
  if (!callback) {
    Wake();
    return id;
  }
  // Nobody will answer any more.
  auto result = std::make_shared<DevToolsResult>();
  result->error_code = DevToolsResult::kConnectionLost;
  result->error_message = "the DevTools connection is closed";
  Post([callback, result] { callback(*result); });
  return id;
}

int DevToolsClient::Subscribe(const std::string& method,
                              const std::string& session_id,
                              EventCallback callback) {
  int handle;
  {
    std::lock_guard<std::mutex> hold(lock_);
    handle = next_subscription_++;
  }
  std::lock_guard<std::mutex> hold(shared_->lock);
  shared_->subscriptions[handle] =
      Subscription{method, session_id, std::move(callback)};
  return handle;
}

void DevToolsClient::Unsubscribe(int subscription) {
  EventCallback doomed;
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    auto it = shared_->subscriptions.find(subscription);
    if (it == shared_->subscriptions.end())
      return;
    // Released outside the lock: it may own things whose destructors
    // unsubscribe too.
    doomed = std::move(it->second.callback);
    shared_->subscriptions.erase(it);
  }
}

void DevToolsClient::Close() {
  std::lock_guard<std::mutex> closing(close_lock_);
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  shared_->closed = true;
  Wake();
  if (io_thread_.joinable()) {
    DCHECK(io_thread_.get_id() != std::this_thread::get_id());
    io_thread_.join();
  }
  CloseFd(&read_fd_);
  CloseFd(&write_fd_);
  CloseFd(&wake_read_fd_);
  CloseFd(&wake_write_fd_);

  std::map<int, Pending> dropped;
  ClosedCallback closed;
  {
    std::lock_guard<std::mutex> hold(lock_);
    dropped.swap(pending_);
    outgoing_.clear();
    closed = std::move(closed_callback_);
  }
  std::map<int, Subscription> subscriptions;
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    subscriptions.swap(shared_->subscriptions);
  }
  // The callbacks are released here, outside the locks.
}

bool DevToolsClient::connected() const {
  std::lock_guard<std::mutex> hold(lock_);
  return !stopping_ && !disconnected_;
}

void DevToolsClient::Wake() {
  if (wake_write_fd_ < 0)
    return;
  char byte = 1;
  // A full wake pipe already guarantees a wake-up.
  ssize_t ignored = write(wake_write_fd_, &byte, 1);
  (void)ignored;
}

void DevToolsClient::Post(std::function<void()> closure) {
  std::shared_ptr<Shared> shared = shared_;
  poster_([shared, closure] {
    if (shared->closed)
      return;
    closure();
  });
}

void DevToolsClient::Run() {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &block, nullptr);

  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_)
        return;
      while (!outgoing_.empty()) {
        write_queue_.push_back(std::move(outgoing_.front()));
        outgoing_.pop_front();
      }
    }
    pollfd fds[3] = {{wake_read_fd_, POLLIN, 0},
                     {read_fd_, POLLIN, 0},
                     {write_fd_, POLLOUT, 0}};
    nfds_t count = write_queue_.empty() ? 2 : 3;
    int ready = poll(fds, count, -1);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      PLOG(ERROR) << "devtools: poll";
      HandleDisconnect();
      return;
    }
    if (fds[0].revents) {
      char drain[64];
      while (read(wake_read_fd_, drain, sizeof(drain)) > 0) {
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!ReadAvailable()) {
        HandleDisconnect();
        return;
      }
    }
    if (count == 3 && (fds[2].revents & (POLLOUT | POLLHUP | POLLERR))) {
      if (!WriteAvailable()) {
        HandleDisconnect();
        return;
      }
    }
  }
}

bool DevToolsClient::ReadAvailable() {
  for (;;) {
    size_t old_size = read_buffer_.size();
    read_buffer_.resize(old_size + kReadChunk);
    ssize_t got = read(read_fd_, &read_buffer_[old_size], kReadChunk);
    if (got <= 0) {
      int error = errno;
      read_buffer_.resize(old_size);
      if (got < 0 && error == EINTR)
        continue;
      if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK))
        return true;
      if (got < 0) {
        errno = error;
        PLOG(WARNING) << "devtools: read";
      }
      if (!read_buffer_.empty()) {
        LOG(WARNING) << "devtools: dropped an unfinished message of "
                     << read_buffer_.size() << " bytes at end of pipe";
      }
      return false;
    }
    read_buffer_.resize(old_size + static_cast<size_t>(got));

    // Hand out every complete message; keep the unfinished tail.
    size_t start = 0;
    for (;;) {
      const char* base = read_buffer_.data();
      const void* nul = memchr(base + scanned_, '\0', read_buffer_.size() - scanned_);
      if (!nul) {
        scanned_ = read_buffer_.size();
        break;
      }
      size_t end = static_cast<const char*>(nul) - base;
      HandleMessage(base + start, end - start);
      start = end + 1;
      scanned_ = start;
    }
    if (start > 0) {
      read_buffer_.erase(0, start);
      scanned_ -= start;
    }
  }
}

bool DevToolsClient::WriteAvailable() {
  while (!write_queue_.empty()) {
    const std::string& front = write_queue_.front();
    ssize_t wrote = write(write_fd_, front.data() + write_offset_,
                          front.size() - write_offset_);
    if (wrote < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return true;
      if (errno == EPIPE) {
        ConsumePendingSigpipe();
        LOG(WARNING) << "devtools: the peer stopped reading";
      } else {
        PLOG(WARNING) << "devtools: write";
      }
      return false;
    }
    write_offset_ += static_cast<size_t>(wrote);
    if (write_offset_ == front.size()) {
      write_queue_.pop_front();
      write_offset_ = 0;
    }
  }
  return true;
}

void DevToolsClient::HandleMessage(const char* data, size_t size) {
  json message = json::parse(data, data + size, nullptr,
                             /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) {
    // Not the content: it may hold anything.
    LOG(WARNING) << "devtools: dropped a message that is not a JSON object ("
                 << size << " bytes)";
    return;
  }
  VLOG(1) << "devtools: <- " << DescribeForLog(message);

  auto id = message.find("id");
  if (id != message.end()) {
    if (!id->is_number_integer()) {
      LOG(WARNING) << "devtools: dropped an answer whose id is no integer";
      return;
    }
    HandleAnswer(id->get<int>(), message);
    return;
  }
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    LOG(WARNING) << "devtools: dropped a message with neither id nor method";
    return;
  }
  HandleEvent(message);
}

void DevToolsClient::HandleAnswer(int id, json& message) {
  Pending pending;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = pending_.find(id);
    if (it == pending_.end()) {
      LOG(WARNING) << "devtools: dropped an answer to unknown id " << id;
      return;
    }
    pending = std::move(it->second);
    pending_.erase(it);
  }

  auto result = std::make_shared<DevToolsResult>();
  auto error = message.find("error");
  if (error != message.end()) {
    result->ok = false;
    result->error_code = -32603;  // internal error, unless told better
    if (error->is_object()) {
      auto code = error->find("code");
      if (code != error->end() && code->is_number_integer())
        result->error_code = code->get<int>();
      auto text = error->find("message");
      if (text != error->end() && text->is_string())
        result->error_message = text->get<std::string>();
    }
  } else {
    result->ok = true;
    auto answer = message.find("result");
    if (answer != message.end() && answer->is_object())
      result->result = std::move(*answer);
    else
      result->result = json::object();
  }

  if (!pending.callback) {
    LOG_IF(WARNING, !result->ok)
        << "devtools: " << pending.method << " failed: "
        << result->error_message << " (" << result->error_code << ")";
    return;
  }
  ResultCallback callback = std::move(pending.callback);
  Post([callback, result] { callback(*result); });
}

void DevToolsClient::HandleEvent(json& message) {
  std::string method = message["method"].get<std::string>();
  std::string session_id;
  auto session = message.find("sessionId");
  if (session != message.end() && session->is_string())
    session_id = session->get<std::string>();

  std::vector<int> handles;
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    for (const auto& entry : shared_->subscriptions) {
      const Subscription& subscription = entry.second;
      if (subscription.method == method &&
          (subscription.session_id == session_id ||
           subscription.session_id == kAnySession)) {
        handles.push_back(entry.first);
      }
    }
  }
  if (handles.empty())
    return;

  auto event = std::make_shared<DevToolsEvent>();
  event->method = std::move(method);
  event->session_id = std::move(session_id);
  auto params = message.find("params");
  if (params != message.end() && params->is_object())
    event->params = std::move(*params);
  else
    event->params = json::object();

  std::shared_ptr<Shared> shared = shared_;
  Post([shared, handles, event] {
    for (int handle : handles) {
      EventCallback callback;
      {
        std::lock_guard<std::mutex> hold(shared->lock);
        auto it = shared->subscriptions.find(handle);
        if (it == shared->subscriptions.end())
          continue;  // unsubscribed meanwhile
        callback = it->second.callback;
      }
      if (shared->closed)
        return;
      callback(*event);
    }
  });
}

void DevToolsClient::HandleDisconnect() {
  std::map<int, Pending> lost;
  ClosedCallback closed;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (disconnected_)
      return;
    disconnected_ = true;
    lost.swap(pending_);
    outgoing_.clear();
    closed = std::move(closed_callback_);
  }
  write_queue_.clear();
  write_offset_ = 0;
  VLOG(1) << "devtools: connection closed";

  for (auto& entry : lost) {
    if (!entry.second.callback)
      continue;
    auto result = std::make_shared<DevToolsResult>();
    result->error_code = DevToolsResult::kConnectionLost;
    result->error_message = "the DevTools connection closed";
    ResultCallback callback = std::move(entry.second.callback);
    Post([callback, result] { callback(*result); });
  }
  if (closed)
    Post(closed);
}

}  // namespace cef_internal
