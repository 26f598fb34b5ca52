/*
 * Reads command-line switches in the constructor to fix the start URL, background colour and
 * rendering mode. The Fill methods later copy these values and other switches into engine, browser
 * and renderer settings. StartEngine initializes the engine and creates the root-window manager
 * only when that succeeds. StopEngine drops the manager before it shuts the engine down. Path
 * helpers build on the current directory or the documents folder, and they return empty strings
 * when the system call fails.
 */
#include "browser/main_context_impl.h"

#include <direct.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/cef_logging.h"
#include "browser/osr/renderer_settings.h"
#include "builtin_pages/test_origin.h"
#include "cef_web_plugin.h"

namespace client {
namespace {

// The built-in start URL of root windows: a public web search engine's home page.
const char kDefaultUrl[] = "https://duckduckgo.com/";

}  // namespace

// Matches five names regardless of case, so "Blue" becomes "blue" and gives opaque 0xFF0000FF. Any
// other name gives 0, which the rest of this class treats as unset.
cef_color_t ParseColorName(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "black")
    return 0xFF000000;
  if (lower == "blue")
    return 0xFF0000FF;
  if (lower == "green")
    return 0xFF00FF00;
  if (lower == "red")
    return 0xFFFF0000;
  if (lower == "white")
    return 0xFFFFFFFF;
  return 0;
}

MainContextImpl::MainContextImpl(CefRefPtr<CefCommandLine> command_line,
                                 bool quit_when_last_window_closes)
    : command_line(command_line),
      quit_when_last_window_closes(quit_when_last_window_closes),
      engine_started(false),
      engine_stopped(false),
      background_color(0),
      offscreen_rendering(false),
      use_views(false) {
  if (command_line->HasSwitch("url"))
    main_url = command_line->GetSwitchValue("url").ToString();
  // Covers both a missing url switch and an empty one.
  if (main_url.empty())
    main_url = kDefaultUrl;

  offscreen_rendering = command_line->HasSwitch("off-screen-rendering-enabled");
  use_views = command_line->HasSwitch("use-views");
  // When both switches are given, off-screen rendering wins and Views is turned off.
  if (use_views && offscreen_rendering) {
    LOG(ERROR) << "Windowless rendering is not supported by the Views framework.";
    use_views = false;
  }

  // This tests whether the switch is present, not its value, so passing an empty url switch still
  // keeps the default URL.
  if (use_views && command_line->HasSwitch("hide-frame") && !command_line->HasSwitch("url")) {
    // Show the draggable regions test as the default URL of frameless windows.
    main_url = test_runner::GetTestURL("draggable");
  }

  if (command_line->HasSwitch("background-color"))
    background_color = ParseColorName(command_line->GetSwitchValue("background-color").ToString());

  // Without Views, an unset or unrecognised colour becomes opaque white, so the Fill methods then
  // always copy a colour.
  if (!use_views && background_color == 0)
    background_color = 0xFFFFFFFF;  // Opaque white.

  const std::string cdm_path = command_line->GetSwitchValue("widevine-cdm-path").ToString();
  // An absent switch gives an empty path, and then no CDM is registered.
  if (!cdm_path.empty())
    CefRegisterWidevineCdm(cdm_path, nullptr);
}

MainContextImpl::~MainContextImpl() {
  // The engine must have been shut down before this object goes.
  window_manager.reset();
}

std::string MainContextImpl::ConsoleLogFile() {
  // Appends to the trailing separator from WorkingDirectory; if the directory lookup fails, the
  // result is just "console.log".
  return WorkingDirectory() + "console.log";
}

std::string MainContextImpl::DownloadFilePath(const std::string& file_name) {
  wchar_t path[MAX_PATH];
  // CSIDL_FLAG_CREATE makes the shell create the folder if it does not exist.
  if (!SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path)))
    return std::string();
  // The documents folder is a native path: join with the native separator.
  std::string folder = CefString(path).ToString();
  return folder + "/" + file_name;
}

std::string MainContextImpl::WorkingDirectory() {
  char buffer[260];
  // A path too long for the buffer makes _getcwd fail, which yields an empty string.
  if (!_getcwd(buffer, sizeof(buffer)))
    return std::string();
  // The native separator: this path is handed to the file system.
  return std::string(buffer) + "/";
}

std::string MainContextImpl::MainUrl() {
  return main_url;
}

cef_color_t MainContextImpl::BackgroundColor() {
  return background_color;
}

bool MainContextImpl::UseViewsFramework() {
  return use_views;
}

bool MainContextImpl::UseOffscreenRendering() {
  return offscreen_rendering;
}

RootWindowManager* MainContextImpl::WindowManager() {
  return window_manager.get();
}

void MainContextImpl::FillEngineSettings(CefSettings* settings) {
  settings->multi_threaded_message_loop = command_line->HasSwitch("multi-threaded-message-loop");
  // The external-pump switch is read only when there is no multi-threaded loop; otherwise the
  // field keeps its earlier value.
  if (!settings->multi_threaded_message_loop)
    settings->external_message_pump = command_line->HasSwitch("external-message-pump");
  settings->cache_path = command_line->GetSwitchValue("cache-path");
  if (offscreen_rendering)
    settings->windowless_rendering_enabled = true;
  // Zero leaves the caller's colour untouched.
  if (background_color != 0)
    settings->background_color = background_color;
}

void MainContextImpl::FillBrowserSettings(CefBrowserSettings* settings) {
  if (command_line->HasSwitch("off-screen-frame-rate")) {
    // atoi turns a non-numeric value such as "fast" into a frame rate of 0.
    settings->windowless_frame_rate =
        atoi(command_line->GetSwitchValue("off-screen-frame-rate").ToString().c_str());
  }
}

void MainContextImpl::FillRendererSettings(RendererSettings* settings) {
  settings->blend_page = command_line->HasSwitch("transparent-painting-enabled");
  settings->outline_updates = command_line->HasSwitch("show-update-rect");
  if (background_color != 0)
    settings->clear_color = background_color;
}

bool MainContextImpl::StartEngine(const CefMainArgs& args, const CefSettings& settings,
                                  CefRefPtr<CefApp> application, void* windows_sandbox_info) {
  // On failure there is no window manager and engine_started stays false.
  if (!CefInitialize(args, settings, application, windows_sandbox_info))
    return false;
  window_manager.reset(new RootWindowManager(quit_when_last_window_closes));
  engine_started = true;
  return true;
}

void MainContextImpl::StopEngine() {
  // The manager is released before CefShutdown, so it never outlives the running engine.
  window_manager.reset();
  CefShutdown();
  engine_stopped = true;
}

}  // namespace client
