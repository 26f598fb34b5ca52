// Value classes of the browser side of the engine API: geometry, input
// events, screen and pop-up information, process arguments, engine settings,
// browser settings and window information.
//
// All are plain values; copy them freely. Default construction zeroes every
// number and leaves strings empty, which means "engine default" wherever a
// setting has one.

#ifndef QUILLON_CEF_INCLUDE_INTERNAL_CEF_TYPES_WRAPPERS_H_
#define QUILLON_CEF_INCLUDE_INTERNAL_CEF_TYPES_WRAPPERS_H_

#include "internal/cef_browser_types.h"
#include "internal/cef_string.h"

class CefPoint {
 public:
  CefPoint() = default;
  CefPoint(int x, int y) : x(x), y(y) {}
  void Set(int x_val, int y_val) { x = x_val, y = y_val; }
  bool operator==(const CefPoint& o) const { return x == o.x && y == o.y; }
  bool operator!=(const CefPoint& o) const { return !(*this == o); }

  int x = 0;
  int y = 0;
};

class CefSize {
 public:
  CefSize() = default;
  CefSize(int width, int height) : width(width), height(height) {}
  void Set(int w, int h) { width = w, height = h; }
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  bool operator==(const CefSize& o) const {
    return width == o.width && height == o.height;
  }
  bool operator!=(const CefSize& o) const { return !(*this == o); }

  int width = 0;
  int height = 0;
};

class CefRect {
 public:
  CefRect() = default;
  CefRect(int x, int y, int width, int height)
      : x(x), y(y), width(width), height(height) {}
  void Set(int x_val, int y_val, int w, int h) {
    x = x_val, y = y_val, width = w, height = h;
  }
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  bool Contains(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
  bool Contains(const CefPoint& p) const { return Contains(p.x, p.y); }
  bool operator==(const CefRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
  bool operator!=(const CefRect& o) const { return !(*this == o); }

  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A range of characters, [from, to).
class CefRange {
 public:
  CefRange() = default;
  CefRange(int from, int to) : from(from), to(to) {}
  void Set(int from_val, int to_val) { from = from_val, to = to_val; }
  bool operator==(const CefRange& o) const {
    return from == o.from && to == o.to;
  }
  bool operator!=(const CefRange& o) const { return !(*this == o); }

  int from = 0;
  int to = 0;
};

class CefInsets {
 public:
  CefInsets() = default;
  CefInsets(int top, int left, int bottom, int right)
      : top(top), left(left), bottom(bottom), right(right) {}

  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
};

// A part of the page that drags the window (CSS app-region).
class CefDraggableRegion {
 public:
  CefDraggableRegion() = default;
  CefDraggableRegion(const CefRect& bounds, bool draggable)
      : bounds(bounds), draggable(draggable ? 1 : 0) {}
  void Set(const CefRect& b, bool d) { bounds = b, draggable = d ? 1 : 0; }

  CefRect bounds;
  int draggable = 0;
};

// The screen a windowless browser is shown on, in logical pixels.
class CefScreenInfo {
 public:
  CefScreenInfo() = default;
  CefScreenInfo(float device_scale_factor,
                int depth,
                int depth_per_component,
                bool is_monochrome,
                const CefRect& rect,
                const CefRect& available_rect)
      : device_scale_factor(device_scale_factor),
        depth(depth),
        depth_per_component(depth_per_component),
        is_monochrome(is_monochrome ? 1 : 0),
        rect(rect),
        available_rect(available_rect) {}

  // 0 means 1.0 (the engine's default).
  float device_scale_factor = 0;
  int depth = 0;
  int depth_per_component = 0;
  int is_monochrome = 0;
  CefRect rect;
  CefRect available_rect;
};

// A mouse event in view coordinates; |modifiers| are cef_event_flags_t.
class CefMouseEvent {
 public:
  int x = 0;
  int y = 0;
  uint32 modifiers = 0;
};

// A keyboard event. |windows_key_code| is the virtual-key code,
// |native_key_code| the platform's own code (the WM_KEYDOWN lParam), and
// |character| the UTF-16 unit of a KEYEVENT_CHAR.
class CefKeyEvent {
 public:
  cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
  uint32 modifiers = 0;
  int windows_key_code = 0;
  int native_key_code = 0;
  int is_system_key = 0;
  char16_t character = 0;
  char16_t unmodified_character = 0;
  int focus_on_editable_field = 0;
};

// One underlined range of an IME composition.
class CefCompositionUnderline {
 public:
  CefRange range;
  cef_color_t color = 0;
  cef_color_t background_color = 0;
  int thick = 0;
};

// What a page asked for when it opened a window.
class CefPopupFeatures {
 public:
  int x = 0;
  int xSet = 0;
  int y = 0;
  int ySet = 0;
  int width = 0;
  int widthSet = 0;
  int height = 0;
  int heightSet = 0;
  int menuBarVisible = 1;
  int statusBarVisible = 1;
  int toolBarVisible = 1;
  int locationBarVisible = 1;
  int scrollbarsVisible = 1;
  int resizable = 1;
  int fullscreen = 0;
  int dialog = 0;
};

// A custom cursor image (BGRA, |size| pixels).
class CefCursorInfo {
 public:
  CefPoint hotspot;
  float image_scale_factor = 0;
  void* buffer = nullptr;
  CefSize size;
};

// Arguments of the process's entry point. On this platform the command line
// is the process's own (GetCommandLineW); |argc|/|argv| may be given instead
// (tests, entry points that have them), and then win.
class CefMainArgs {
 public:
  CefMainArgs() = default;
  explicit CefMainArgs(HINSTANCE instance) : instance(instance) {}
  CefMainArgs(int argc, char** argv) : argc(argc), argv(argv) {}

  HINSTANCE instance = nullptr;
  int argc = 0;
  char** argv = nullptr;
};

// Process-wide engine settings, given to CefInitialize.
class CefSettings {
 public:
  int single_process = 0;
  int no_sandbox = 0;
  CefString browser_subprocess_path;
  // The engine runs its UI thread itself; the caller's thread runs its own
  // loop and must not call CefRunMessageLoop/CefDoMessageLoopWork.
  int multi_threaded_message_loop = 0;
  // The caller's loop runs engine work when OnScheduleMessagePumpWork asks.
  int external_message_pump = 0;
  int windowless_rendering_enabled = 0;
  int command_line_args_disabled = 0;
  CefString cache_path;
  CefString user_data_path;
  int persist_session_cookies = 0;
  int persist_user_preferences = 0;
  CefString user_agent;
  CefString product_version;
  CefString locale;
  CefString log_file;
  cef_log_severity_t log_severity = LOGSEVERITY_DEFAULT;
  CefString javascript_flags;
  CefString resources_dir_path;
  CefString locales_dir_path;
  int pack_loading_disabled = 0;
  int remote_debugging_port = 0;
  int uncaught_exception_stack_size = 0;
  int context_safety_implementation = 0;
  int ignore_certificate_errors = 0;
  int enable_net_security_expiration = 0;
  cef_color_t background_color = 0;
  CefString accept_language_list;
};

// Settings of one browser, given to CreateBrowser.
class CefBrowserSettings {
 public:
  // Frames a second of a windowless browser, 1..60; 0 means 30.
  int windowless_frame_rate = 0;
  CefString standard_font_family;
  CefString fixed_font_family;
  CefString serif_font_family;
  CefString sans_serif_font_family;
  CefString cursive_font_family;
  CefString fantasy_font_family;
  int default_font_size = 0;
  int default_fixed_font_size = 0;
  int minimum_font_size = 0;
  int minimum_logical_font_size = 0;
  CefString default_encoding;
  cef_state_t remote_fonts = STATE_DEFAULT;
  cef_state_t javascript = STATE_DEFAULT;
  cef_state_t javascript_close_windows = STATE_DEFAULT;
  cef_state_t javascript_access_clipboard = STATE_DEFAULT;
  cef_state_t javascript_dom_paste = STATE_DEFAULT;
  cef_state_t plugins = STATE_DEFAULT;
  cef_state_t universal_access_from_file_urls = STATE_DEFAULT;
  cef_state_t file_access_from_file_urls = STATE_DEFAULT;
  cef_state_t web_security = STATE_DEFAULT;
  cef_state_t image_loading = STATE_DEFAULT;
  cef_state_t image_shrink_standalone_to_fit = STATE_DEFAULT;
  cef_state_t text_area_resize = STATE_DEFAULT;
  cef_state_t tab_to_links = STATE_DEFAULT;
  cef_state_t local_storage = STATE_DEFAULT;
  cef_state_t databases = STATE_DEFAULT;
  cef_state_t application_cache = STATE_DEFAULT;
  cef_state_t webgl = STATE_DEFAULT;
  cef_color_t background_color = 0;
  CefString accept_language_list;
};

// Where and how a browser shows itself.
class CefWindowInfo {
 public:
  // A child window of |parent| at |rect|.
  void SetAsChild(cef_window_handle_t parent, RECT rect) {
    style =
        WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
    parent_window = parent;
    x = rect.left;
    y = rect.top;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
  }

  // A top-level pop-up window owned by |parent|.
  void SetAsPopup(cef_window_handle_t parent, const CefString& name) {
    style =
        WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE;
    parent_window = parent;
    x = CW_USEDEFAULT;
    y = CW_USEDEFAULT;
    width = CW_USEDEFAULT;
    height = CW_USEDEFAULT;
    window_name = name;
  }

  // No window of its own: frames go to the client's render handler. |parent|
  // is what GetWindowHandle answers and where dialogs and menus belong.
  void SetAsWindowless(cef_window_handle_t parent, bool transparent = false) {
    windowless_rendering_enabled = 1;
    parent_window = parent;
    transparent_painting_enabled = transparent ? 1 : 0;
  }

  DWORD ex_style = 0;
  CefString window_name;
  DWORD style = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  cef_window_handle_t parent_window = nullptr;
  HMENU menu = nullptr;
  int windowless_rendering_enabled = 0;
  int transparent_painting_enabled = 0;
  // Set by the engine for windowed browsers.
  cef_window_handle_t window = nullptr;
};

#endif  // QUILLON_CEF_INCLUDE_INTERNAL_CEF_TYPES_WRAPPERS_H_
