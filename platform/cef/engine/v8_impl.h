// The renderer host's model of script values and contexts (cef_v8.h).
//
// Values made here live in this process; page functions and objects are
// handles into the page, reached through a PageBridge (the renderer host's
// connection to the page). Values cross as JSON in the form that
// renderer_protocol.h describes (EncodeV8Value / DecodeV8Value).
//
// Threads: the renderer host's main thread only.

#ifndef QUILLON_CEF_ENGINE_V8_IMPL_H_
#define QUILLON_CEF_ENGINE_V8_IMPL_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cef_browser.h"
#include "cef_frame.h"
#include "cef_v8.h"
#include "cef_values.h"

namespace cef_internal {

class V8ContextImpl;

struct V8ExceptionData {
  CefString message;
  CefString source_line;
  CefString script;
  int line = 0;
  int start_position = 0;
  int end_position = 0;
  int start_column = 0;
  int end_column = 0;
};

// An exception thrown with |text| the way a handler's exception string is
// thrown: as an Error whose uncaught message is "Uncaught Error: <text>".
V8ExceptionData ErrorException(const CefString& text);
CefRefPtr<CefV8Exception> CreateV8Exception(const V8ExceptionData& data);
// The JSON forms of renderer_protocol.h (<exc>); Read gives false when the
// value has no message string.
CefRefPtr<CefValue> WriteExceptionData(const V8ExceptionData& data);
bool ReadExceptionData(CefRefPtr<CefValue> value, V8ExceptionData* data);

struct V8StackFrameData {
  CefString script;
  CefString function;
  int line = 0;
  int column = 0;
  bool is_eval = false;
  bool is_constructor = false;
};
CefRefPtr<CefV8StackTrace> CreateV8StackTrace(
    const std::vector<V8StackFrameData>& frames);
// Reads a JSON list of <stack frame>; entries that are not objects are
// skipped.
std::vector<V8StackFrameData> ReadStackFrames(CefRefPtr<CefListValue> list);

// How the values of a context reach its page. The renderer host implements
// it; it outlives the contexts it serves (or is detached from them first).
class PageBridge {
 public:
  // Runs a page function and waits for its result; false with |exception|
  // set when it threw or the page is gone. Values are in the JSON form.
  virtual bool CallPageFunction(V8ContextImpl* context,
                                CefRefPtr<CefValue> function,
                                CefRefPtr<CefValue> receiver,
                                CefRefPtr<CefListValue> arguments,
                                CefRefPtr<CefValue>* result,
                                V8ExceptionData* exception) = 0;
  virtual bool EvalInPage(V8ContextImpl* context,
                          const CefString& code,
                          const CefString& script_url,
                          int start_line,
                          CefRefPtr<CefValue>* result,
                          V8ExceptionData* exception) = 0;
  // A global set (|value| non-null) or deleted after the context was
  // announced ready to the page.
  virtual void GlobalChanged(V8ContextImpl* context,
                             const CefString& name,
                             CefRefPtr<CefValue> value,
                             int attributes) = 0;

 protected:
  virtual ~PageBridge() = default;
};

// One global property as the page must define it.
struct V8GlobalProperty {
  CefString name;
  CefRefPtr<CefValue> value;  // JSON form
  int attributes = 0;
};

class V8ContextImpl : public CefV8Context {
 public:
  V8ContextImpl(int64 id,
                CefRefPtr<CefBrowser> browser,
                CefRefPtr<CefFrame> frame,
                PageBridge* bridge);
  ~V8ContextImpl() override;

  int64 id() const { return id_; }
  PageBridge* bridge() const { return bridge_; }

  // After this, global changes go to the page as they happen.
  void MarkReady() { ready_ = true; }
  bool ready() const { return ready_; }
  // The globals set so far (for context_ready), in the JSON form.
  std::vector<V8GlobalProperty> TakeGlobalsForPage();
  // Registers a value the page may call or hand back by id (extension
  // natives); returns the id.
  int64 RegisterNative(CefRefPtr<CefV8Value> value);
  // The context is gone: every value of it becomes invalid and the page
  // bridge is no longer used.
  void Invalidate();

  // JSON form <-> values of this context.
  CefRefPtr<CefValue> Encode(CefRefPtr<CefV8Value> value);
  CefRefPtr<CefV8Value> Decode(CefRefPtr<CefValue> value);

  // CefV8Context:
  CefRefPtr<CefTaskRunner> GetTaskRunner() override;
  bool IsValid() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefFrame> GetFrame() override;
  CefRefPtr<CefV8Value> GetGlobal() override;
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override;
  bool Eval(const CefString& code,
            const CefString& script_url,
            int start_line,
            CefRefPtr<CefV8Value>& retval,
            CefRefPtr<CefV8Exception>& exception) override;

  struct State;

 private:
  friend class V8ValueImpl;

  const int64 id_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  PageBridge* bridge_;
  bool ready_ = false;
  std::shared_ptr<State> state_;
  CefRefPtr<CefV8Value> global_;
  // Values known to the page by id, and page objects by handle; held until
  // the context is released so that identities survive round trips.
  std::map<int64, CefRefPtr<CefV8Value>> natives_;
  std::map<int64, CefRefPtr<CefV8Value>> page_objects_;
  int64 next_native_id_ = 1;
  int enter_count_ = 0;

  IMPLEMENT_REFCOUNTING(V8ContextImpl);
};

// Runs native calls from the page: the scope keeps what a handler's
// rethrown exceptions and the stack trace of the call need.
class NativeCallScope {
 public:
  explicit NativeCallScope(std::vector<V8StackFrameData> stack);
  ~NativeCallScope();

  // The exception rethrown by a value with SetRethrowExceptions(true)
  // during the call, if any.
  bool rethrown() const { return rethrown_; }
  const V8ExceptionData& rethrown_exception() const { return exception_; }

  static NativeCallScope* Current();
  void Rethrow(const V8ExceptionData& exception);
  const std::vector<V8StackFrameData>& stack() const { return stack_; }

 private:
  NativeCallScope* outer_;
  std::vector<V8StackFrameData> stack_;
  bool rethrown_ = false;
  V8ExceptionData exception_;
};

// Calls |function| (a native function value) as the page asked: with
// |context| entered and |receiver| as "this". On success |result| is the
// handler's value (undefined when it gave none); otherwise |exception| is
// what the page must see thrown.
bool RunNativeFunction(V8ContextImpl* context,
                       CefRefPtr<CefV8Value> function,
                       CefRefPtr<CefV8Value> receiver,
                       const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>* result,
                       V8ExceptionData* exception);

// Extensions registered with CefRegisterExtension, in registration order.
struct V8Extension {
  CefString name;
  CefString code;
  CefRefPtr<CefV8Handler> handler;
  std::vector<CefString> natives;
};
const std::vector<V8Extension>& RegisteredExtensions();
// The names declared with "native function NAME(" in |code|.
std::vector<CefString> FindNativeFunctionNames(const std::string& code);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_V8_IMPL_H_
