// Web plug-ins known to the engine, and the Widevine content decryption
// module.
//
// The engine has no plug-ins of its own; a back end may report the ones its
// browser has. Visitors and callbacks are called on the browser process's UI
// thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_WEB_PLUGIN_H_
#define QUILLON_CEF_INCLUDE_CEF_WEB_PLUGIN_H_

#include "cef_base.h"

class CefWebPluginInfo : public virtual CefBaseRefCounted {
 public:
  virtual CefString GetName() = 0;
  virtual CefString GetPath() = 0;
  virtual CefString GetVersion() = 0;
  virtual CefString GetDescription() = 0;
};

class CefWebPluginInfoVisitor : public virtual CefBaseRefCounted {
 public:
  // Called once per plug-in; |count| is its 0-based index among |total|.
  // Return false to stop. The visitor is released when the visit is over
  // (also when there was nothing to visit).
  virtual bool Visit(CefRefPtr<CefWebPluginInfo> info,
                     int count,
                     int total) = 0;
};

class CefWebPluginUnstableCallback : public virtual CefBaseRefCounted {
 public:
  virtual void IsUnstable(const CefString& path, bool unstable) = 0;
};

// Visits the known plug-ins, asynchronously, on the UI thread (at once on
// the calling thread when the engine does not run).
void CefVisitWebPluginInfo(CefRefPtr<CefWebPluginInfoVisitor> visitor);
// Reads the list of plug-ins again at the next visit.
void CefRefreshWebPlugins();
// Forgets the plug-in at |path|.
void CefUnregisterInternalWebPlugin(const CefString& path);
// Notes a crash of the plug-in at |path|.
void CefRegisterWebPluginCrash(const CefString& path);
// Tells |callback| whether the plug-in at |path| crashed often lately (three
// times or more within two minutes).
void CefIsWebPluginUnstable(const CefString& path,
                            CefRefPtr<CefWebPluginUnstableCallback> callback);

typedef enum {
  CEF_CDM_REGISTRATION_ERROR_NONE,
  // The folder does not hold a usable module (files missing, bad manifest).
  CEF_CDM_REGISTRATION_ERROR_INCORRECT_CONTENTS,
  // The module is of a version or platform this engine cannot use.
  CEF_CDM_REGISTRATION_ERROR_INCOMPATIBLE,
  // This engine cannot host content decryption modules.
  CEF_CDM_REGISTRATION_ERROR_NOT_SUPPORTED,
} cef_cdm_registration_error_t;

class CefRegisterCdmCallback : public virtual CefBaseRefCounted {
 public:
  // |error_message| explains a result other than ..._NONE.
  virtual void OnCdmRegistrationComplete(cef_cdm_registration_error_t result,
                                         const CefString& error_message) = 0;
};

// Registers the Widevine module in the folder |path| (its manifest.json and
// library). |callback| (may be null) gets the result on the UI thread, or
// at once on the calling thread when the engine does not run yet.
void CefRegisterWidevineCdm(const CefString& path,
                            CefRefPtr<CefRegisterCdmCallback> callback);

#endif  // QUILLON_CEF_INCLUDE_CEF_WEB_PLUGIN_H_
