// The browser process end of the renderer host bridge.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/cef_logging.h"
#include "process_message_impl.h"
#include "renderer_host.h"
#include "renderer_protocol.h"

namespace cef_internal {

namespace {

// What posted closures need after the connection may be gone: they check
// |delegate| (cleared by the destructor) on the UI thread.
struct SharedState {
  // Atomic because the reader thread reads it for page frames while the destructor clears it on
  // the owning thread.
  std::atomic<RendererConnection::Delegate*> delegate{nullptr};
};

// The running binary's path from /proc/self/exe, used when Options names no executable. Empty when
// readlink fails. readlink writes no terminating NUL, so the string is built from the returned
// length, with one byte kept spare.
std::string OwnExecutable() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0)
    return std::string();
  return std::string(path, static_cast<size_t>(n));
}

// Death by SIGKILL, SIGTERM or SIGINT counts as killed, and any other signal, SIGSEGV for one, as
// a crash. Every exit, even with code 0, is abnormal termination.
cef_termination_status_t StatusFromWait(int status) {
  if (WIFSIGNALED(status)) {
    int signal = WTERMSIG(status);
    if (signal == SIGKILL || signal == SIGTERM || signal == SIGINT)
      return TS_PROCESS_WAS_KILLED;
    return TS_PROCESS_CRASHED;
  }
  return TS_ABNORMAL_TERMINATION;
}

// Ids go as doubles because the int setter is 32-bit. A double holds ids exactly up to 2^53.
CefRefPtr<CefDictionaryValue> FrameInfoValue(const RendererFrameInfo& frame) {
  CefRefPtr<CefDictionaryValue> info = CefDictionaryValue::Create();
  info->SetDouble("id", static_cast<double>(frame.frame_id));
  info->SetDouble("parent", static_cast<double>(frame.parent_id));
  info->SetBool("main", frame.is_main);
  info->SetString("name", frame.name);
  info->SetString("url", frame.url);
  return info;
}

CefRefPtr<CefListValue> FrameListValue(
    const std::vector<RendererFrameInfo>& frames) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  // Appends at GetSize(), so the list keeps the order of |frames|.
  for (const RendererFrameInfo& frame : frames)
    list->SetDictionary(list->GetSize(), FrameInfoValue(frame));
  return list;
}

// Owns the socket end and the child pid. Writes come from the callers' threads under write_mutex_.
// One reader thread parses frames and calls the delegate directly for page frames. Everything else
// it posts to the UI thread through post_to_ui_.
class RendererConnectionImpl : public RendererConnection {
 public:
  RendererConnectionImpl(int fd,
                         pid_t pid,
                         Delegate* delegate,
                         std::function<void(std::function<void()>)> post)
      : fd_(fd),
        pid_(pid),
        post_to_ui_(std::move(post)),
        shared_(std::make_shared<SharedState>()) {
    shared_->delegate = delegate;
  }

  // The order matters. The delegate is cleared first, so queued closures and the reader stop
  // calling it. closing_ is set before shutdown, so the end of ReadLoop is not reported as a lost
  // renderer. The join comes before close, so the reader never reads a closed or reused
  // descriptor.
  ~RendererConnectionImpl() override {
    shared_->delegate = nullptr;
    closing_ = true;
    // The renderer host sees the end of its stream and exits; the reader
    // thread then reaps it.
    shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable())
      reader_.join();
    close(fd_);
  }

  // Launch calls this once, before handing the connection out, so init is the first frame written.
  // The thread captures this, so the object must stay put until the destructor joins it.
  void Start(CefRefPtr<CefListValue> extra_info) {
    CefRefPtr<CefDictionaryValue> init = NewMessage("init");
    CefRefPtr<CefValue> list = CefValue::Create();
    list->SetList(extra_info ? extra_info->Copy() : CefListValue::Create());
    CefRefPtr<CefValue> encoded = EncodeValue(list);
    // If EncodeValue rejects the list, the host still gets an init, carrying an empty list, rather
    // than none.
    if (!encoded) {
      LOG(WARNING) << "renderer: extra info cannot cross; sending none";
      encoded = EncodeValue(ListValue());
    }
    init->SetValue("extra_info", encoded);
    SendControl(init);
    reader_ = std::thread([this] { ReadLoop(); });
  }

  // Each notifier returns false once the connection is down or the frame cannot be written.
  bool BrowserCreated(const RendererBrowserInfo& info) override {
    CefRefPtr<CefDictionaryValue> m = NewMessage("browser_created");
    m->SetInt("browser", info.browser_id);
    m->SetBool("popup", info.is_popup);
    m->SetList("frames", FrameListValue(info.frames));
    return SendControl(m);
  }

  bool FramesUpdated(int browser_id,
                     const std::vector<RendererFrameInfo>& frames) override {
    CefRefPtr<CefDictionaryValue> m = NewMessage("frames_updated");
    m->SetInt("browser", browser_id);
    m->SetList("frames", FrameListValue(frames));
    return SendControl(m);
  }

  bool LoadingStateChanged(int browser_id,
                           bool loading,
                           bool can_go_back,
                           bool can_go_forward) override {
    CefRefPtr<CefDictionaryValue> m = NewMessage("loading_state");
    m->SetInt("browser", browser_id);
    m->SetBool("loading", loading);
    m->SetBool("can_go_back", can_go_back);
    m->SetBool("can_go_forward", can_go_forward);
    return SendControl(m);
  }

  bool BrowserDestroyed(int browser_id) override {
    CefRefPtr<CefDictionaryValue> m = NewMessage("browser_destroyed");
    m->SetInt("browser", browser_id);
    return SendControl(m);
  }

  // The frame is always sent as 0. A message whose copied argument list EncodeValue refuses is
  // dropped with false.
  bool SendProcessMessage(int browser_id,
                          CefRefPtr<CefProcessMessage> message) override {
    if (!message || !message->IsValid())
      return false;
    CefRefPtr<CefValue> list = CefValue::Create();
    list->SetList(message->GetArgumentList()->Copy());
    CefRefPtr<CefValue> args = EncodeValue(list);
    if (!args)
      return false;
    CefRefPtr<CefDictionaryValue> m = NewMessage("process_message");
    m->SetInt("browser", browser_id);
    m->SetDouble("frame", 0);
    m->SetString("name", message->GetName());
    m->SetValue("args", args);
    return SendControl(m);
  }

  // The JSON goes as its own kPageFrame payload, not wrapped in a control message.
  bool SendPageMessage(const std::string& json) override {
    return Write(kPageFrame, json);
  }

  pid_t GetProcessId() const override { return pid_; }
  bool IsConnected() const override { return connected_; }

 private:
  static CefRefPtr<CefValue> ListValue() {
    CefRefPtr<CefValue> value = CefValue::Create();
    value->SetList(CefListValue::Create());
    return value;
  }

  bool SendControl(CefRefPtr<CefDictionaryValue> message) {
    return Write(kControlFrame, WriteMessage(message));
  }

  // The mutex keeps frames from different threads from interleaving on the stream.
  bool Write(FrameKind kind, const std::string& payload) {
    if (!connected_)
      return false;
    std::lock_guard<std::mutex> lock(write_mutex_);
    return WriteFrame(fd_, kind, payload);
  }

  // Captures shared_ by value, not this, so the closure stays valid after the connection is
  // destroyed. The delegate is read when the closure runs, and a cleared one makes it a no-op.
  void PostToDelegate(std::function<void(Delegate*)> call) {
    std::shared_ptr<SharedState> shared = shared_;
    post_to_ui_([shared, call] {
      Delegate* delegate = shared->delegate;
      if (delegate)
        call(delegate);
    });
  }

  // Runs on reader_ until ReadFrame fails: end of stream, an error, or the destructor's shutdown.
  // It then reaps the child whichever side ended the stream.
  void ReadLoop() {
    FrameParser parser;
    Frame frame;
    while (ReadFrame(fd_, &parser, &frame)) {
      if (frame.kind == kPageFrame) {
        // Page frames bypass the UI thread, so the delegate handles them on this reader thread.
        Delegate* delegate = shared_->delegate;
        if (delegate)
          delegate->OnPageMessage(frame.payload);
        continue;
      }
      CefRefPtr<CefDictionaryValue> m = ReadMessage(frame.payload);
      if (!m) {
        LOG(ERROR) << "renderer: unreadable message from the renderer host";
        continue;
      }
      std::string type = m->GetString("type").ToString();
      if (type == "process_message") {
        // Arguments that do not decode to a list are dropped without a log.
        CefRefPtr<CefValue> args = DecodeValue(m->GetValue("args"));
        if (!args || args->GetType() != VTYPE_LIST)
          continue;
        // The copy becomes read-only. An empty name yields null, and the message is dropped.
        CefRefPtr<CefProcessMessage> message = CreateReceivedProcessMessage(
            m->GetString("name"), args->GetList()->Copy());
        if (!message)
          continue;
        int browser_id = m->GetInt("browser");
        // The id arrives as a double, matching how FrameInfoValue sends ids.
        int64 frame_id = static_cast<int64>(m->GetDouble("frame"));
        PostToDelegate([browser_id, frame_id, message](Delegate* delegate) {
          delegate->OnRendererProcessMessage(browser_id, frame_id, message);
        });
      } else if (type == "frame_command") {
        int browser_id = m->GetInt("browser");
        int64 frame_id = static_cast<int64>(m->GetDouble("frame"));
        std::string command = m->GetString("command").ToString();
        std::string argument = m->GetString("argument").ToString();
        PostToDelegate([=](Delegate* delegate) {
          delegate->OnRendererFrameCommand(browser_id, frame_id, command,
                                           argument);
        });
      } else {
        LOG(WARNING) << "renderer: unknown message " << type;
      }
    }
    // Cleared before reaping, so every later Write fails at once.
    connected_ = false;
    int status = 0;
    // Retried on EINTR. It blocks until the child has exited.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // A close begun by the destructor is not reported as the renderer going away.
    if (closing_)
      return;
    cef_termination_status_t termination = StatusFromWait(status);
    LOG(WARNING) << "renderer: the renderer host " << pid_ << " ended";
    // Reaches the delegate on the UI thread only if it has not been cleared by then.
    PostToDelegate([termination](Delegate* delegate) {
      delegate->OnRendererGone(termination);
    });
  }

  const int fd_;
  const pid_t pid_;
  std::function<void(std::function<void()>)> post_to_ui_;
  std::shared_ptr<SharedState> shared_;
  // True from construction. Only the end of ReadLoop clears it.
  std::atomic<bool> connected_{true};
  std::atomic<bool> closing_{false};
  std::mutex write_mutex_;
  std::thread reader_;
};

}  // namespace

// Null when no executable is known, post_to_ui or delegate is missing, or the child cannot be
// started. Success means execv worked, not that the host has read init.
std::unique_ptr<RendererConnection> RendererConnection::Launch(
    const Options& options,
    Delegate* delegate) {
  std::string executable =
      options.executable.empty() ? OwnExecutable() : options.executable;
  if (executable.empty() || !options.post_to_ui || !delegate)
    return nullptr;
  int fds[2];
  // SOCK_CLOEXEC keeps both ends out of the exec'd child, except the end the child re-enables
  // below.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return nullptr;
  // Tells the parent whether exec worked: closed on success, errno on failure.
  int status_pipe[2];
  // With O_CLOEXEC, a successful execv closes the child's write end, so the parent's read returns
  // 0. A failed execv writes errno first.
  if (pipe2(status_pipe, O_CLOEXEC) != 0) {
    close(fds[0]);
    close(fds[1]);
    return nullptr;
  }

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls are allowed.
  std::vector<std::string> args = {
      executable, "--type=renderer",
      std::string("--") + kRendererFdSwitch + "=" + std::to_string(fds[1])};
  for (const std::string& argument : options.extra_arguments)
    args.push_back(argument);
  // argv points into args, which must stay alive and unchanged until execv.
  std::vector<char*> argv;
  for (std::string& argument : args)
    argv.push_back(&argument[0]);
  argv.push_back(nullptr);

  struct sigaction ignore;
  memset(&ignore, 0, sizeof(ignore));
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  pid_t pid = fork();
  if (pid == 0) {
    fcntl(fds[1], F_SETFD, 0);  // the child's end survives exec
    // A terminal's Ctrl-C reaches the whole process group; the renderer host
    // must not die under the browser process while that one closes in
    // order. It ends when its socket closes.
    sigaction(SIGINT, &ignore, nullptr);
    execv(argv[0], argv.data());
    int error = errno;
    ssize_t ignored = write(status_pipe[1], &error, sizeof(error));
    (void)ignored;
    // _exit rather than exit, so the child runs none of the parent's atexit handlers and flushes
    // none of its copied stdio buffers.
    _exit(127);
  }
  // The parent drops the child's socket end and its own write end of the pipe. With that write end
  // open, the read below would never see end of file.
  close(fds[1]);
  close(status_pipe[1]);
  // fork failed: no child exists and every descriptor is released.
  if (pid < 0) {
    close(fds[0]);
    close(status_pipe[0]);
    return nullptr;
  }
  int error = 0;
  ssize_t n;
  while ((n = read(status_pipe[0], &error, sizeof(error))) < 0 &&
         errno == EINTR) {
  }
  close(status_pipe[0]);
  // Any bytes mean execv failed. The errno is logged and the child, which has called _exit(127),
  // is reaped.
  if (n > 0) {
    LOG(ERROR) << "renderer: cannot start " << executable << ": "
               << strerror(error);
    close(fds[0]);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
  }

  // The connection takes over fds[0] and the pid. Start then sends init and starts the reader.
  std::unique_ptr<RendererConnectionImpl> connection(
      new RendererConnectionImpl(fds[0], pid, delegate, options.post_to_ui));
  connection->Start(options.extra_info);
  return connection;
}

}  // namespace cef_internal
