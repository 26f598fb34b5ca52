// CefFrame: one frame (document container) of a browser.
//
// A browser has one main frame and any number of sub-frames, each with an
// identifier unique in the process, a name (empty for an unnamed frame) and a
// URL. A frame object stays valid while its document lives; once the frame is
// gone (removed from the page, or its browser closed) IsValid() answers false
// and every other call does nothing or answers the empty value.
//
// Threads: browser process, any thread; calls that act on the page are
// carried out on the UI thread. In the renderer host, the renderer's main
// thread (GetV8Context and VisitDOM only there).

#ifndef QUILLON_CEF_INCLUDE_CEF_FRAME_H_
#define QUILLON_CEF_INCLUDE_CEF_FRAME_H_

#include "cef_base.h"
#include "cef_dom.h"
#include "cef_request.h"
#include "cef_string_visitor.h"
#include "internal/cef_browser_types.h"

class CefBrowser;
class CefV8Context;

class CefFrame : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;

  // Editing commands on the frame's focused element or selection.
  virtual void Undo() = 0;
  virtual void Redo() = 0;
  virtual void Cut() = 0;
  virtual void Copy() = 0;
  virtual void Paste() = 0;
  virtual void Delete() = 0;
  virtual void SelectAll() = 0;

  // Shows the frame's source in a new browser of the same client.
  virtual void ViewSource() = 0;
  // The HTML source, or the text content, given to |visitor| on the UI thread
  // once known.
  virtual void GetSource(CefRefPtr<CefStringVisitor> visitor) = 0;
  virtual void GetText(CefRefPtr<CefStringVisitor> visitor) = 0;

  virtual void LoadRequest(CefRefPtr<CefRequest> request) = 0;
  virtual void LoadURL(const CefString& url) = 0;
  // Shows |string_val| as the document of |url|.
  virtual void LoadString(const CefString& string_val,
                          const CefString& url) = 0;
  // Runs |code| in the frame's current document. |script_url| and
  // |start_line| are where errors and stack traces say the code came from.
  virtual void ExecuteJavaScript(const CefString& code,
                                 const CefString& script_url,
                                 int start_line) = 0;

  virtual bool IsMain() = 0;
  virtual bool IsFocused() = 0;
  virtual CefString GetName() = 0;
  // Unique in this process; kept after the frame becomes invalid.
  virtual int64 GetIdentifier() = 0;
  // Null for the main frame.
  virtual CefRefPtr<CefFrame> GetParent() = 0;
  virtual CefString GetURL() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;

  // Renderer host only: the frame's script context, and its DOM.
  virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
  virtual void VisitDOM(CefRefPtr<CefDOMVisitor> visitor) = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_FRAME_H_
