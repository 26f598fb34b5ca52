// The renderer host bridge: the link between the browser process and the
// renderer host process (the same executable started with --type=renderer).
//
// The browser process makes one RendererConnection; it starts the renderer
// host with one end of a socket pair (the fd number in --renderer-fd) and
// relays over it:
// - program traffic: browser created/destroyed, process messages in both
//   directions (CefBrowser::SendProcessMessage <-> OnProcessMessageReceived);
// - page traffic: frames of JSON text between the renderer host and the
//   page's bootstrap script (see renderer_protocol.h for every message). The
//   browser process does not read them; a back end carries them to and from
//   the page (a test drives them with a fake page).
//
// The renderer host ends when the socket closes (the browser process closed
// the connection or died); the browser process sees the renderer host's end
// through Delegate::OnRendererGone.

#ifndef QUILLON_CEF_ENGINE_RENDERER_HOST_H_
#define QUILLON_CEF_ENGINE_RENDERER_HOST_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cef_command_line.h"
#include "cef_process_message.h"
#include "cef_render_process_handler.h"
#include "cef_values.h"
#include "internal/cef_browser_types.h"

namespace cef_internal {

// The switch that carries the renderer host's socket fd.
extern const char kRendererFdSwitch[];

// ---------------------------------------------------------------------------
// Renderer host process side.

// Runs the renderer host on the calling thread, which becomes TID_RENDERER:
// reads the socket named by --renderer-fd, calls |handler| (may be null) as
// the browser process and the page ask, and runs posted tasks, until the
// socket closes. Returns the process exit code: 0 after the browser process
// closed the connection, 1 when the command line names no usable socket.
// CefExecuteProcess calls this for --type=renderer with the application's
// render-process handler.
int RunRendererHost(CefRefPtr<CefCommandLine> command_line,
                    CefRefPtr<CefRenderProcessHandler> handler);

// Posting to TID_RENDERER (CefPostTask / CefPostDelayedTask map here); false
// when no renderer host runs in this process. Any thread.
bool PostRendererTask(std::function<void()> task, int64_t delay_ms);
// True on the renderer host's main thread while RunRendererHost runs
// (CefCurrentlyOn(TID_RENDERER)).
bool OnRendererThread();

// ---------------------------------------------------------------------------
// Browser process side.

// What the renderer host needs to know of a browser and its frames.
struct RendererFrameInfo {
  int64 frame_id = 0;
  // 0 for the main frame.
  int64 parent_id = 0;
  bool is_main = false;
  std::string name;
  std::string url;
};

struct RendererBrowserInfo {
  int browser_id = 0;
  bool is_popup = false;
  std::vector<RendererFrameInfo> frames;
};

class RendererConnection {
 public:
  class Delegate {
   public:
    // A process message the renderer host sent with CefBrowser::
    // SendProcessMessage (|frame_id| 0 when sent from the browser rather
    // than a frame); read-only. Called through Options::post_to_ui, which
    // puts it on the UI thread; deliver it to the browser's client
    // OnProcessMessageReceived(browser, PID_RENDERER, message).
    virtual void OnRendererProcessMessage(
        int browser_id,
        int64 frame_id,
        CefRefPtr<CefProcessMessage> message) = 0;
    // A page command made in the renderer host through its CefBrowser or
    // CefFrame proxies: |command| is one of "load_url" (|argument| the URL),
    // "reload", "reload_ignore_cache", "stop", "back", "forward", "undo",
    // "redo", "cut", "copy", "paste", "delete", "select_all", "view_source".
    // Called through post_to_ui; carry it out as the browser's own call.
    virtual void OnRendererFrameCommand(int browser_id,
                                        int64 frame_id,
                                        const std::string& command,
                                        const std::string& argument) {}
    // The renderer host ended or the connection broke; called once, through
    // post_to_ui. Map to CefRequestHandler::OnRenderProcessTerminated of
    // every browser (and the message router's).
    virtual void OnRendererGone(cef_termination_status_t status) = 0;
    // A page message from the renderer host (JSON text, see
    // renderer_protocol.h), for the back end to deliver to the page. Called on
    // the connection's reader thread; must not block.
    virtual void OnPageMessage(const std::string& json) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  struct Options {
    // Executable to start; empty means this process's own executable.
    std::string executable;
    // More arguments ("--name=value" switches) for the renderer host, such
    // as the browser command line's switches the program wants passed on.
    std::vector<std::string> extra_arguments;
    // Given to the renderer host's OnRenderThreadCreated (may be null).
    CefRefPtr<CefListValue> extra_info;
    // Runs a closure on the UI thread (CefPostTask(TID_UI, ...)).
    std::function<void(std::function<void()>)> post_to_ui;
  };

  // Starts the renderer host; null when the process cannot be started.
  // |delegate| must outlive the connection.
  static std::unique_ptr<RendererConnection> Launch(const Options& options,
                                                    Delegate* delegate);

  // Closes the socket (the renderer host then ends), waits for the process
  // and stops the reader thread. OnRendererGone is not called afterwards.
  virtual ~RendererConnection() = default;

  // Each is queued to the renderer host in call order; false once the
  // connection is gone. Any thread.
  virtual bool BrowserCreated(const RendererBrowserInfo& info) = 0;
  // Frames added, renamed or navigated (replaces what is known of them).
  virtual bool FramesUpdated(int browser_id,
                             const std::vector<RendererFrameInfo>& frames) = 0;
  virtual bool BrowserDestroyed(int browser_id) = 0;
  // The browser's loading state and history flags changed.
  virtual bool LoadingStateChanged(int browser_id,
                                   bool loading,
                                   bool can_go_back,
                                   bool can_go_forward) = 0;
  // To the renderer host's OnProcessMessageReceived(browser, PID_BROWSER,
  // message). The message is copied; E1's CefBrowser::SendProcessMessage
  // (PID_RENDERER) calls this.
  virtual bool SendProcessMessage(int browser_id,
                                  CefRefPtr<CefProcessMessage> message) = 0;
  // A page message (JSON text, see renderer_protocol.h) from the page.
  virtual bool SendPageMessage(const std::string& json) = 0;

  // The renderer host's process id.
  virtual pid_t GetProcessId() const = 0;
  // False once the renderer host is gone.
  virtual bool IsConnected() const = 0;
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_RENDERER_HOST_H_
