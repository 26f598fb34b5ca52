// OLE initialisation of the framework (afxdisp.h).

#include <cstdio>

#include "afxdisp.h"
#include "ole_internal.h"

// The layer's OLE support comes with its ole2.h; a layer built without it
// has no OLE state to set up, and the framework's calls only keep count.
#if __has_include("ole2.h")
#include "ole2.h"
#define QUILLON_AFX_HAVE_OLE 1
#else
#define QUILLON_AFX_HAVE_OLE 0
#endif

namespace {

// Whether AfxOleInit initialised OLE on this thread and AfxOleTerm has not
// undone it yet.
thread_local bool t_ole_initialized = false;

// Written by the application's thread before it creates windows.
bool g_control_container = false;

}  // namespace

BOOL AfxOleInit() {
  if (t_ole_initialized)
    return TRUE;
#if QUILLON_AFX_HAVE_OLE
  HRESULT hr = ::OleInitialize(nullptr);
  if (FAILED(hr)) {
    std::fprintf(stderr, "mfc: OleInitialize failed (0x%08x)\n",
                 static_cast<unsigned>(hr));
    return FALSE;
  }
#endif
  t_ole_initialized = true;
  return TRUE;
}

void AfxOleTerm(BOOL just_revoke) {
  if (just_revoke || !t_ole_initialized)
    return;
  t_ole_initialized = false;
#if QUILLON_AFX_HAVE_OLE
  ::OleUninitialize();
#endif
}

void AfxEnableControlContainer(void* site_factory) {
  g_control_container = true;
}

BOOL AfxIsControlContainerEnabled() {
  return g_control_container ? TRUE : FALSE;
}

namespace afx_internal {

void TerminateThreadOle() {
  AfxOleTerm(FALSE);
}

}  // namespace afx_internal
