// The browser process's application object: its command-line policy, the
// browser-process handler and its delegates.
#pragma once

#include <set>

#include "common/client_app.h"

namespace client {

class ClientAppBrowser : public ClientApp, public CefBrowserProcessHandler {
 public:
  // Work the browser process's delegates do at the engine's moments. Every
  // operation has an empty default.
  class Delegate : public virtual CefBaseRefCounted {
   public:
    virtual void OnBeforeCommandLineProcessing(CefRefPtr<ClientAppBrowser> app,
                                               CefRefPtr<CefCommandLine> command_line) {}
    virtual void OnContextInitialized(CefRefPtr<ClientAppBrowser> app) {}
    virtual void OnBeforeChildProcessLaunch(CefRefPtr<ClientAppBrowser> app,
                                            CefRefPtr<CefCommandLine> command_line) {}
    virtual void OnRenderProcessThreadCreated(CefRefPtr<ClientAppBrowser> app,
                                              CefRefPtr<CefListValue> extra_info) {}
  };

  typedef std::set<CefRefPtr<Delegate>> DelegateSet;

  ClientAppBrowser();

 private:
  // Creates the delegates of the browser process.
  static void CreateDelegates(DelegateSet& delegates);

  // CefApp methods.
  void OnBeforeCommandLineProcessing(const CefString& process_type,
                                     CefRefPtr<CefCommandLine> command_line) override;
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }

  // CefBrowserProcessHandler methods.
  void OnContextInitialized() override;
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) override;
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override;
  CefRefPtr<CefPrintHandler> GetPrintHandler() override { return print_handler; }
  void OnScheduleMessagePumpWork(int64 delay) override;

  DelegateSet delegates;
  CefRefPtr<CefPrintHandler> print_handler;

  IMPLEMENT_REFCOUNTING(ClientAppBrowser);
  DISALLOW_COPY_AND_ASSIGN(ClientAppBrowser);
};

}  // namespace client
