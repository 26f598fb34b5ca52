// The browser process's main context. Constructed, started and stopped on the
// main thread; the accessors and fillers may be called from the main thread
// and the engine's UI thread.
#pragma once

#include <memory>
#include <string>

#include "browser/main_context.h"
#include "browser/root_window_manager.h"
#include "cef_app.h"

namespace client {

class MainContextImpl : public MainContext {
 public:
  MainContextImpl(CefRefPtr<CefCommandLine> command_line, bool quit_when_last_window_closes);

  // MainContext members.
  std::string ConsoleLogFile() override;
  std::string DownloadFilePath(const std::string& file_name) override;
  std::string WorkingDirectory() override;
  std::string MainUrl() override;
  cef_color_t BackgroundColor() override;
  bool UseViewsFramework() override;
  bool UseOffscreenRendering() override;
  void FillEngineSettings(CefSettings* settings) override;
  void FillBrowserSettings(CefBrowserSettings* settings) override;
  void FillRendererSettings(RendererSettings* settings) override;
  RootWindowManager* WindowManager() override;

  // Starts the engine and makes the root-window manager; false when the
  // engine did not start.
  bool StartEngine(const CefMainArgs& args, const CefSettings& settings,
                   CefRefPtr<CefApp> application, void* windows_sandbox_info);
  // Destroys the manager and shuts the engine down.
  void StopEngine();

  ~MainContextImpl() override;

 private:
  CefRefPtr<CefCommandLine> command_line;
  const bool quit_when_last_window_closes;
  bool engine_started;
  bool engine_stopped;
  std::string main_url;
  cef_color_t background_color;
  bool offscreen_rendering;
  bool use_views;
  std::unique_ptr<RootWindowManager> window_manager;

  DISALLOW_COPY_AND_ASSIGN(MainContextImpl);
};

// The colour of a colour name (case-insensitive); 0 for an unknown name.
cef_color_t ParseColorName(const std::string& name);

}  // namespace client
