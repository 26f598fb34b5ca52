// The browser process's holder of process-wide settings: the command line,
// the engine settings, engine start and stop, and the root-window manager.
// At most one instance per process, reached through MainContext::Instance.
#pragma once

#include <string>

#include "cef_command_line.h"
#include "internal/cef_types_wrappers.h"

namespace client {

class RootWindowManager;
struct RendererSettings;

class MainContext {
 public:
  // The single instance, or null when none exists.
  static MainContext* Get();
  static MainContext* Instance() { return Get(); }

  // Path of the console log file.
  virtual std::string ConsoleLogFile() = 0;
  // Where a download of `file_name` goes: the documents folder.
  virtual std::string DownloadFilePath(const std::string& file_name) = 0;
  // The current directory with a separator appended.
  virtual std::string WorkingDirectory() = 0;
  // Start URL of root windows.
  virtual std::string MainUrl() = 0;
  // Background colour (ARGB); 0 when unset.
  virtual cef_color_t BackgroundColor() = 0;
  virtual bool UseViewsFramework() = 0;
  virtual bool UseOffscreenRendering() = 0;
  virtual void FillEngineSettings(CefSettings* settings) = 0;
  virtual void FillBrowserSettings(CefBrowserSettings* settings) = 0;
  virtual void FillRendererSettings(RendererSettings* settings) = 0;
  // Not owned by the caller.
  virtual RootWindowManager* WindowManager() = 0;

 protected:
  MainContext();
  virtual ~MainContext();

 private:
  DISALLOW_COPY_AND_ASSIGN(MainContext);
};

}  // namespace client
