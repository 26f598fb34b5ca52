// A minimal program on quillon_mfc_main: its main() must find this
// application object and run it with the process's own arguments.

#include <cstdio>

#include "afxwin.h"

namespace {

class MainApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    std::printf("command line: [%ls]\n", m_lpCmdLine);
    ::PostQuitMessage(0);
    return TRUE;
  }
  int ExitInstance() override {
    int code = CWinApp::ExitInstance();
    std::printf("exit %d\n", code);
    return code;
  }
};

MainApp the_app;

}  // namespace
