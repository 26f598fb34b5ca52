// quillon-player: a stand-in for the signage player. It opens its own window,
// starts `quillon <id>` (or uses one already running), finds the command
// window by its title and drives it with the player's WM_COPYDATA commands.
// It prints one line per event it sees.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_record.h"
#include "win32/input_injection.h"
#include "win32/screenshot.h"
#include "win32/text.h"
#include "windows.h"

namespace {

// clang-format off
constexpr char kUsage[] =
    "usage: quillon-player [--quillon PATH] [--id ID] [--size WxH] [--log FILE] [--timeout MS]\n"
    "                      STEP...\n"
    "  create URL [--rect L,T,R,B] [--error-text TEXT] [--user U] [--password P]\n"
    "             [--scroll X,Y] [--input 0|1] [--scrollbars 0|1] [--no-parent]\n"
    "  refresh | url URL | destroy | wait MS | wait-exit MS | key NAME | click X,Y\n"
    "  move X,Y                     (the pointer to that point of the player window)\n"
    "  activate                     (the player window takes the keyboard focus, as a\n"
    "                                window manager gives it to the active window)\n"
    "  wait-escapes N MS            (until N Escapes in all have reached the player)\n"
    "  screenshot FILE.png          (the player window's pixels, as shown on the display)\n"
    "  wait-color X,Y RRGGBB MS     (until the pixel shows the colour, at most MS)\n"
    "A command Quillon does not answer within --timeout MS (10000 by default)\n"
    "prints no-answer NAME and ends the player with exit code 5.\n";
// clang-format on

constexpr ULONG_PTR kCreate = 0;
// These values go in dwData of WM_COPYDATA: create carries a whole CommandRecord, a URL change
// only its first part, refresh and destroy no data.
constexpr ULONG_PTR kRefresh = 1;
constexpr ULONG_PTR kChangeUrl = 2;
constexpr ULONG_PTR kDestroy = 3;

// Exit code of a run that ended because Quillon did not answer a command.
constexpr int kExitNoAnswer = 5;

// Set by --log and opened for appending; while null, events go only to standard output.
FILE* g_log = nullptr;
// Never reset, so wait-escapes N also counts Escapes that arrived during earlier steps.
int g_escapes = 0;  // Escapes that reached the player's window.

// One event line on standard output (and in the log file).
void Event(const std::string& line) {
  // Flushing after each line lets a test that reads the output see each event as it happens.
  printf("%s\n", line.c_str());
  fflush(stdout);
  if (g_log) {
    fprintf(g_log, "%s\n", line.c_str());
    fflush(g_log);
  }
}

// Ends the run at once with exit code 1. Usage errors give 2, and failed steps give 3, 4 or 5.
[[noreturn]] void Fail(const std::string& message) {
  fprintf(stderr, "quillon-player: %s\n", message.c_str());
  Event("error " + message);
  exit(1);
}

// Splits text at sep and needs count integers, each one consumed whole by strtol and within int
// range; "1024x768" with count 2 and 'x' gives {1024, 768}, while "1024" gives one value and
// false.
bool ParseInts(const std::string& text, std::vector<int>* values, size_t count, char sep) {
  values->clear();
  size_t start = 0;
  while (values->size() < count) {
    size_t end = text.find(sep, start);
    // When no separator is left, the last part runs to the end of the text.
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    char* stop = nullptr;
    errno = 0;
    long v = strtol(part.c_str(), &stop, 10);
    // An empty part is refused explicitly, because strtol leaves stop on its terminator; a
    // non-zero *stop means trailing characters, as in "12a", and errno reports overflow of long.
    if (part.empty() || *stop || errno || v < INT_MIN || v > INT_MAX)
      return false;
    values->push_back(static_cast<int>(v));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return values->size() == count;
}

// Dispatched from Pump on the player's own thread, so g_escapes needs no locking.
LRESULT CALLBACK PlayerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_KEYDOWN:
      // Quillon hands Escape to the player by posting it here.
      if (wparam == VK_ESCAPE) {
        ++g_escapes;
        Event("escape-received");
      }
      else
        Event("key-received " + std::to_string(wparam));
      return 0;
    case WM_CLOSE:
      return 0;  // The player's window stays until the player ends.
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Owns the player's window, the handle of Quillon's command window and, only when it started
// Quillon itself, that process's handle. main calls Open, then Connect, then runs the steps, then
// Finish, and it calls Pump between steps so the window keeps answering messages.
class Player {
 public:
  Player(std::string quillon,
         std::string id,
         int width,
         int height,
         UINT timeout_ms)
      : quillon_(std::move(quillon)),
        id_(std::move(id)),
        width_(width),
        height_(height),
        timeout_ms_(timeout_ms) {}

  // The class is registered once per process, so a second Open would fail here.
  void Open() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlayerProc;
    wc.lpszClassName = L"QuillonPlayerStandIn";
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    if (!RegisterClassW(&wc))
      Fail("cannot register the player's window class");
    // WS_POPUP gives no frame or caption, so the client area is the whole window at 0,0, and the
    // client points used by Move, Click and WaitColor are window points.
    window_ = CreateWindowExW(0, L"QuillonPlayerStandIn", L"Vistrel Player stand-in",
                              WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width_, height_,
                              nullptr, nullptr, nullptr, nullptr);
    if (!window_)
      Fail("cannot open the player's window (is there a display?)");
    char line[64];
    snprintf(line, sizeof(line), "player-window 0x%lx",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window_)));
    Event(line);
    // Lets the new window handle its first messages before Quillon is looked for or started.
    Pump(50);
  }

  // Finds Quillon's command window, starting Quillon when none is running.
  void Connect() {
    std::string title = "Vistrel Player I - Quillon_" + id_;
    // Each byte becomes one UTF-16 unit, which reproduces the title for an ASCII id.
    std::wstring wide(title.begin(), title.end());
    command_window_ = FindWindowW(nullptr, wide.c_str());
    if (!command_window_) {
      // The path is quoted so a path with spaces stays one argument; CreateProcessA takes the
      // command line as a non-const buffer.
      std::string line = "\"" + quillon_ + "\" " + id_;
      STARTUPINFOA si{};
      si.cb = sizeof(si);
      PROCESS_INFORMATION pi{};
      if (!CreateProcessA(quillon_.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &si, &pi))
        Fail("cannot start " + quillon_);
      // The process handle is kept to notice the exit and for Finish; the thread handle is not
      // needed.
      process_ = pi.hProcess;
      if (pi.hThread)
        CloseHandle(pi.hThread);
      Event("quillon-started " + std::to_string(pi.dwProcessId));
      const DWORD start = GetTickCount();
      // Checks every 20 ms for up to 20 s, serving the player's window meanwhile; the unsigned
      // subtraction of tick counts stays right across a wraparound.
      while (!command_window_ && GetTickCount() - start < 20000) {
        Pump(20);
        CheckExit();
        if (exited_)
          Fail("quillon ended before its command window appeared");
        command_window_ = FindWindowW(nullptr, wide.c_str());
      }
    }
    if (!command_window_)
      Fail("no window titled \"" + title + "\" within 20 s");
    char line[96];
    snprintf(line, sizeof(line), "command-window 0x%lx",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(command_window_)));
    Event(line);
  }

  // Sends one command. A Quillon that is stopped or hangs would hold a plain
  // SendMessage for ever, so the send has a time limit; false when Quillon
  // did not answer within it.
  bool Send(ULONG_PTR code, const void* data, DWORD size, const char* name) {
    // A missing or vanished command window counts as answered: the step is reported as not-sent
    // and the run goes on.
    if (!command_window_ || !IsWindow(command_window_)) {
      Event(std::string("not-sent ") + name + " (no command window)");
      return true;
    }
    // Fields in order dwData, cbData, lpData: the command code, the byte count and the payload.
    COPYDATASTRUCT cds{code, size, const_cast<void*>(data)};
    DWORD_PTR answer = 0;
    // wParam names the player's window as sender; with SMTO_NORMAL this thread still handles
    // messages sent to it while it waits.
    if (!SendMessageTimeoutW(command_window_, WM_COPYDATA,
                             reinterpret_cast<WPARAM>(window_),
                             reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL,
                             timeout_ms_, &answer)) {
      // Only a timeout is taken as a hung Quillon; any other failure, such as the window closing
      // meanwhile, is reported like a missing window.
      if (GetLastError() == ERROR_TIMEOUT) {
        Event(std::string("no-answer ") + name);
        return false;
      }
      Event(std::string("not-sent ") + name + " (no command window)");
      return true;
    }
    // Prints Quillon's WM_COPYDATA result as a signed number, e.g. "sent create 1".
    Event(std::string("sent ") + name + " " +
          std::to_string(static_cast<LRESULT>(answer)));
    return true;
  }

  bool Create(client::CommandRecord* record, bool parent) {
    // The window handle is cut to 32 bits for the record; 0 with --no-parent.
    record->parent_window =
        parent ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window_)) : 0;
    return Send(kCreate, record, sizeof(*record), "create");
  }

  bool ChangeUrl(const std::string& url) {
    client::CommandRecord record{};
    client::SetRecordString(record.url, win32::Utf8ToUtf16(url));
    // Only the first kChangeUrlPayloadBytes of the record go out, so the URL must sit within them.
    return Send(kChangeUrl, &record, client::kChangeUrlPayloadBytes, "url");
  }

  bool Refresh() { return Send(kRefresh, nullptr, 0, "refresh"); }
  bool Destroy() { return Send(kDestroy, nullptr, 0, "destroy"); }

  void Key(const std::string& name) {
    std::string error;
    if (!win32::InjectKey(name, &error))
      Fail(error);
    Event("key " + name);
  }

  void Move(int x, int y) {
    POINT p{x, y};
    // Injection takes screen coordinates, so the client point is converted first.
    ClientToScreen(window_, &p);
    std::string error;
    if (!win32::InjectMove(p.x, p.y, &error))
      Fail(error);
    Event("move " + std::to_string(x) + "," + std::to_string(y));
  }

  void Activate() {
    // Injected keys then reach this window, as they would the active window.
    SetFocus(window_);
    Event("activated");
  }

  // Serves the player's window until `count` Escapes in all have reached it,
  // for at most `ms` milliseconds.
  bool WaitEscapes(int count, int ms) {
    const DWORD start = GetTickCount();
    // Returns as soon as the running total reaches count, which can be at once when earlier steps
    // brought enough Escapes.
    while (g_escapes < count && GetTickCount() - start < static_cast<DWORD>(ms))
      Pump(20);
    if (g_escapes < count) {
      Event("escapes-timeout " + std::to_string(g_escapes) + " of " + std::to_string(count));
      return false;
    }
    Event("escapes " + std::to_string(count) + " after " +
          std::to_string(GetTickCount() - start) + " ms");
    return true;
  }

  void Click(int x, int y) {
    POINT p{x, y};
    ClientToScreen(window_, &p);
    std::string error;
    if (!win32::InjectClick(p.x, p.y, 1, &error))
      Fail(error);
    Event("click " + std::to_string(x) + "," + std::to_string(y));
  }

  void Screenshot(const std::string& path) {
    // Handles pending messages once, such as painting, without waiting.
    Pump(0);
    std::string error;
    if (!win32::CaptureWindowPng(window_, path, &error))
      Fail(error);
    Event("screenshot " + path);
  }

  // Serves the player's window until its pixel (x, y) shows `rgb` (each
  // channel within a small tolerance), for at most `ms` milliseconds. A page
  // takes longer to show on a busy machine: waiting for what is expected is
  // what makes a later screenshot mean something.
  bool WaitColor(int x, int y, uint32_t rgb, int ms) {
    const DWORD start = GetTickCount();
    char where[64];
    // For example "10,20 ff0000", used in both the success and the timeout line.
    snprintf(where, sizeof(where), "%d,%d %06x", x, y, rgb);
    uint32_t seen = 0;
    bool have = false;
    for (;;) {
      std::vector<uint32_t> pixels;
      int width = 0, height = 0;
      std::string error;
      // A failed capture or a point outside the captured size is not a match; the wait goes on,
      // and if no pixel was ever read the timeout says "cannot read it".
      if (win32::CaptureWindowPixels(window_, &pixels, &width, &height, &error) && x >= 0 &&
          y >= 0 && x < width && y < height) {
        // Pixels are stored row by row: x=3, y=2 and width 1024 give index 2051; the mask keeps
        // only the RGB bytes.
        seen = pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
        have = true;
        if (ColorsNear(seen, rgb)) {
          Event(std::string("color ") + where + " after " +
                std::to_string(GetTickCount() - start) + " ms");
          return true;
        }
      }
      // The time limit is checked after a capture, so even ms 0 reads the pixel once.
      if (GetTickCount() - start >= static_cast<DWORD>(ms))
        break;
      Pump(50);
    }
    char line[128];
    if (have)
      snprintf(line, sizeof(line), "color-timeout %s (shows %06x)", where, seen);
    else
      snprintf(line, sizeof(line), "color-timeout %s (cannot read it)", where);
    Event(line);
    return false;
  }

  static bool ColorsNear(uint32_t a, uint32_t b) {
    // Compares blue, green and red (shifts 0, 8, 16), each within 12: 0xff0000 against 0xf50a05
    // differs by 10, -10 and -5, so they are near; against 0xf00000 red differs by 15, so they are
    // not.
    for (int shift = 0; shift <= 16; shift += 8) {
      const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      if (d > 12 || d < -12)
        return false;
    }
    return true;
  }

  // Serves the player's window for `ms` milliseconds.
  void Pump(int ms) {
    const DWORD start = GetTickCount();
    MSG msg;
    // The do-while drains the queue at least once even for ms 0, and each pass checks whether
    // Quillon has ended.
    do {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      CheckExit();
      // With no handles this sleeps up to 10 ms or until a message arrives, so waiting does not
      // spin.
      if (ms > 0)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - start < static_cast<DWORD>(ms));
  }

  // Waits up to `ms` for Quillon to end; true when it did.
  bool WaitExit(int ms) {
    const DWORD start = GetTickCount();
    while (!exited_ && GetTickCount() - start < static_cast<DWORD>(ms))
      Pump(20);
    // When the player did not start Quillon there is no process to watch: the wait still serves
    // the window for the full ms and then reports success.
    if (!exited_ && process_)
      Event("quillon-still-running");
    return exited_ || !process_;
  }

  void CheckExit() {
    if (!process_ || exited_)
      return;
    // Polls the handle without waiting; exited_ latches, so the exit is reported once.
    if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process_, &code);
      exited_ = true;
      Event("quillon-exited " + std::to_string(code));
    }
  }

  // Kills Quillon only when this player started it and it still runs, waiting up to 5 s for it to
  // end; a Quillon found already running is left alone.
  void Finish() {
    CheckExit();
    if (process_) {
      if (!exited_) {
        // The player started it: nothing of it stays behind the player.
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 5000);
        Event("quillon-killed");
      }
      CloseHandle(process_);
      process_ = nullptr;
    }
    if (window_)
      DestroyWindow(window_);
  }

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  std::string quillon_;
  std::string id_;
  int width_;
  int height_;
  UINT timeout_ms_;
  HWND window_ = nullptr;
  HWND command_window_ = nullptr;
  HANDLE process_ = nullptr;
  bool exited_ = false;
};

std::string DefaultQuillonPath(const char* argv0) {
  // Beside the player in an install; two levels up in the build tree.
  char self[PATH_MAX];
  // readlink does not add a terminator, so only n bytes are used; when it fails argv0 is used
  // instead.
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string dir = n > 0 ? std::string(self, n) : std::string(argv0);
  dir = dir.substr(0, dir.rfind('/'));
  // The first candidate that exists is used; stat does not check that it can run.
  for (const std::string& candidate : {dir + "/quillon", dir + "/../../quillon"}) {
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0)
      return candidate;
  }
  // A bare name when neither candidate exists.
  return "quillon";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string quillon = DefaultQuillonPath(argv[0]);
  // Defaults to the player's own pid, so runs started side by side look for different
  // command-window titles.
  std::string id = std::to_string(getpid());
  int width = 1024, height = 768;
  UINT timeout_ms = 10000;
  size_t i = 0;
  // Moves i onto the value and returns it, or ends with the usage when nothing follows; global
  // options, steps and create options all share this i.
  auto need = [&](const std::string& what) -> std::string {
    if (i + 1 >= args.size())
      Fail(what + " needs a value\n" + kUsage);
    return args[++i];
  };
  // Global options come first; the first argument that is none of them starts the steps.
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--quillon") {
      quillon = need(a);
    } else if (a == "--id") {
      id = need(a);
    } else if (a == "--size") {
      std::vector<int> v;
      if (!ParseInts(need(a), &v, 2, 'x') || v[0] <= 0 || v[1] <= 0)
        Fail("--size takes WxH");
      width = v[0];
      height = v[1];
    } else if (a == "--timeout") {
      std::vector<int> v;
      if (!ParseInts(need(a), &v, 1, ',') || v[0] <= 0)
        Fail("--timeout takes a number of milliseconds");
      timeout_ms = static_cast<UINT>(v[0]);
    } else if (a == "--log") {
      std::string path = need(a);
      g_log = fopen(path.c_str(), "a");
      if (!g_log)
        Fail("cannot open the log " + path);
    } else if (a == "--help" || a == "-h") {
      fputs(kUsage, stdout);
      return 0;
    } else {
      break;
    }
  }
  // No steps at all: usage on standard error, exit code 2.
  if (i >= args.size()) {
    fputs(kUsage, stderr);
    return 2;
  }

  Player player(quillon, id, width, height, timeout_ms);
  player.Open();
  player.Connect();
  // 0 on success, 3 when Quillon outlives wait-exit, 4 for a wait that timed out, 5 for a command
  // left unanswered; a later failure overwrites an earlier code.
  int status = 0;
  for (; i < args.size(); ++i) {
    const std::string& step = args[i];
    bool answered = true;
    if (step == "create") {
      client::CommandRecord record{};
      // Before options, the page fills the whole player window, input is on, scrollbars are off
      // and the player's window is the parent.
      record.rect = {0, 0, player.width(), player.height()};
      client::SetRecordString(record.url, win32::Utf8ToUtf16(need(step)));
      client::SetRecordString(record.error_text, u"Content unavailable");
      record.scroll_x = -1;
      record.scroll_y = -1;
      record.input_enabled = 1;
      record.show_scrollbars = 0;
      bool parent = true;
      // Any following argument that starts with "--" is read as a create option, so the next step
      // name cannot start with "--".
      while (i + 1 < args.size() && args[i + 1].rfind("--", 0) == 0) {
        const std::string option = args[++i];
        std::vector<int> v;
        if (option == "--rect") {
          if (!ParseInts(need(option), &v, 4, ','))
            Fail("--rect takes L,T,R,B");
          record.rect = {v[0], v[1], v[2], v[3]};
        } else if (option == "--error-text") {
          client::SetRecordString(record.error_text, win32::Utf8ToUtf16(need(option)));
        } else if (option == "--user") {
          client::SetRecordString(record.auth_user, win32::Utf8ToUtf16(need(option)));
        } else if (option == "--password") {
          client::SetRecordString(record.auth_password, win32::Utf8ToUtf16(need(option)));
        } else if (option == "--scroll") {
          if (!ParseInts(need(option), &v, 2, ','))
            Fail("--scroll takes X,Y");
          record.scroll_x = v[0];
          record.scroll_y = v[1];
        } else if (option == "--input") {
          // Any value other than "0" turns it on.
          record.input_enabled = need(option) == "0" ? 0 : 1;
        } else if (option == "--scrollbars") {
          record.show_scrollbars = need(option) == "0" ? 0 : 1;
        } else if (option == "--no-parent") {
          parent = false;
        } else {
          Fail("unknown create option " + option);
        }
      }
      answered = player.Create(&record, parent);
    } else if (step == "refresh") {
      answered = player.Refresh();
    } else if (step == "url") {
      answered = player.ChangeUrl(need(step));
    } else if (step == "destroy") {
      answered = player.Destroy();
    } else if (step == "wait") {
      // atoi gives 0 for text that is not a number, which means a single pass over the queue.
      player.Pump(atoi(need(step).c_str()));
    } else if (step == "wait-exit") {
      if (!player.WaitExit(atoi(need(step).c_str())))
        status = 3;
    } else if (step == "key") {
      player.Key(need(step));
    } else if (step == "click") {
      std::vector<int> v;
      if (!ParseInts(need(step), &v, 2, ','))
        Fail("click takes X,Y");
      player.Click(v[0], v[1]);
    } else if (step == "move") {
      std::vector<int> v;
      if (!ParseInts(need(step), &v, 2, ','))
        Fail("move takes X,Y");
      player.Move(v[0], v[1]);
    } else if (step == "activate") {
      player.Activate();
    } else if (step == "wait-escapes") {
      const int count = atoi(need(step).c_str());
      // Reads two values in order, the count and then the milliseconds; a timeout sets 4 but the
      // steps go on.
      if (!player.WaitEscapes(count, atoi(need(step).c_str())))
        status = 4;
    } else if (step == "screenshot") {
      player.Screenshot(need(step));
    } else if (step == "wait-color") {
      std::vector<int> v;
      if (!ParseInts(need(step), &v, 2, ','))
        Fail("wait-color takes X,Y RRGGBB MS");
      const std::string color = need(step);
      char* stop = nullptr;
      const unsigned long rgb = strtoul(color.c_str(), &stop, 16);
      // Needs exactly six characters, all taken by strtoul in base 16; "00ff00" gives 0x00ff00.
      if (color.size() != 6 || *stop)
        Fail("wait-color takes a colour as RRGGBB");
      const int ms = atoi(need(step).c_str());
      if (!player.WaitColor(v[0], v[1], static_cast<uint32_t>(rgb), ms))
        status = 4;
    } else {
      Fail("unknown step " + step + "\n" + kUsage);
    }
    // Only an unanswered command stops the steps; timed-out waits only set the status.
    if (!answered) {
      // A Quillon that does not answer will not take the next steps either.
      status = kExitNoAnswer;
      break;
    }
    // Handles messages that arrived during the step before the next one starts.
    player.Pump(0);
  }
  // Runs after the last step and after a no-answer, but not after Fail, which exits directly.
  player.Finish();
  if (g_log)
    fclose(g_log);
  return status;
}
