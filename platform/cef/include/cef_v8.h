// Script values and contexts of the renderer host (the V8 API).
//
// A page's script context is represented in the renderer host by a
// CefV8Context; the values the program makes or receives are CefV8Values.
// Values made here live in the renderer host: objects, arrays and functions
// made with Create* are the program's own and reach the page by value
// (functions as callable stubs that call back into their CefV8Handler).
// Functions and objects that come from the page are handles to the page's
// own objects: calling such a function runs it in the page; an object's
// properties are a copy taken when it crossed (changing them here does not
// change the page's object).
//
// Threads: renderer host main thread (TID_RENDERER) only. Values and contexts
// become invalid (IsValid() false, every call fails cleanly) when their
// context is released.

#ifndef QUILLON_CEF_INCLUDE_CEF_V8_H_
#define QUILLON_CEF_INCLUDE_CEF_V8_H_

#include <cstdint>
#include <vector>

#include "cef_base.h"
#include "cef_task.h"
#include "internal/cef_types_renderer.h"

class CefBrowser;
class CefFrame;
class CefTime;
class CefV8Exception;
class CefV8Handler;
class CefV8StackFrame;
class CefV8Value;

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

// A script context: the global scope of one document of one frame.
class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // The context whose script is running now (the innermost entered one), or
  // null.
  static CefRefPtr<CefV8Context> GetCurrentContext();
  // The context that was entered first in the current call chain, or null.
  static CefRefPtr<CefV8Context> GetEnteredContext();
  // True while some context is entered.
  static bool InContext();

  // The renderer host main thread's runner (TID_RENDERER).
  virtual CefRefPtr<CefTaskRunner> GetTaskRunner() = 0;
  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  // The page's global object. Properties set on it become globals of the
  // page (functions, values and their attributes); properties defined by the
  // page itself are not mirrored here.
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  // Makes this the current context until the matching Exit(); calls nest.
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
  // Runs |code| in the page and gives its completion value, or the exception
  // it threw. Script URL and start line label the code in stack traces.
  virtual bool Eval(const CefString& code,
                    const CefString& script_url,
                    int start_line,
                    CefRefPtr<CefV8Value>& retval,
                    CefRefPtr<CefV8Exception>& exception) = 0;
};

// Serves calls of script functions made with CefV8Value::CreateFunction and
// of native functions declared by extensions.
class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // |name| is the function's name, |object| the receiver ("this"). Set
  // |retval| to the result (null means undefined) or |exception| to a
  // message that is thrown as an Error in the page. Return false when the
  // function is not handled; the call then gives undefined.
  virtual bool Execute(const CefString& name,
                       CefRefPtr<CefV8Value> object,
                       const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval,
                       CefString& exception) = 0;
};

// Serves the properties of an object made with an accessor that were set up
// with the access-control form of SetValue.
class CefV8Accessor : public virtual CefBaseRefCounted {
 public:
  // Return true when handled; set |retval| or |exception|.
  virtual bool Get(const CefString& name,
                   const CefRefPtr<CefV8Value> object,
                   CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  // Return true when handled; set |exception| to refuse.
  virtual bool Set(const CefString& name,
                   const CefRefPtr<CefV8Value> object,
                   const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
};

// Sees every property access of an object made with an interceptor, before
// the object's own properties. Returning false leaves the access to the
// object.
class CefV8Interceptor : public virtual CefBaseRefCounted {
 public:
  virtual bool Get(const CefString& name,
                   const CefRefPtr<CefV8Value> object,
                   CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Get(int index,
                   const CefRefPtr<CefV8Value> object,
                   CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Set(const CefString& name,
                   const CefRefPtr<CefV8Value> object,
                   const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
  virtual bool Set(int index,
                   const CefRefPtr<CefV8Value> object,
                   const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
};

// An exception thrown by script or by a handler. Line numbers are 1-based,
// positions and columns 0-based; 0 / -1 when unknown.
class CefV8Exception : public virtual CefBaseRefCounted {
 public:
  // "Uncaught Error: <text>" for an Error thrown with <text>.
  virtual CefString GetMessage() = 0;
  virtual CefString GetSourceLine() = 0;
  virtual CefString GetScriptResourceName() = 0;
  virtual int GetLineNumber() = 0;
  virtual int GetStartPosition() = 0;
  virtual int GetEndPosition() = 0;
  virtual int GetStartColumn() = 0;
  virtual int GetEndColumn() = 0;
};

// A script call stack, innermost frame first.
class CefV8StackTrace : public virtual CefBaseRefCounted {
 public:
  // The stack of the script running now (at most |frame_limit| frames);
  // null outside script.
  static CefRefPtr<CefV8StackTrace> GetCurrent(int frame_limit);

  virtual bool IsValid() = 0;
  virtual int GetFrameCount() = 0;
  virtual CefRefPtr<CefV8StackFrame> GetFrame(int index) = 0;
};

class CefV8StackFrame : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual CefString GetScriptName() = 0;
  virtual CefString GetScriptNameOrSourceURL() = 0;
  virtual CefString GetFunctionName() = 0;
  // 1-based; 0 when unknown.
  virtual int GetLineNumber() = 0;
  virtual int GetColumn() = 0;
  virtual bool IsEval() = 0;
  virtual bool IsConstructor() = 0;
};

// A script value.
//
// Numbers: IsDouble() is true for every number; IsInt() / IsUInt() for
// numbers that are whole and fit 32 signed / unsigned bits (so CreateInt(5)
// is also a UInt and a double). Objects, arrays and functions compare by
// identity in IsSame(); other values by type and value.
//
// Failures of property access and calls (an accessor, interceptor or handler
// that set an exception, a page function that threw) are kept on the value
// the call was made on (HasException/GetException) and the call returns
// false or null. With SetRethrowExceptions(true) they are also thrown on into
// the script that called the native code.
class CefV8Value : public virtual CefBaseRefCounted {
 public:
  typedef cef_v8_accesscontrol_t AccessControl;
  typedef cef_v8_propertyattribute_t PropertyAttribute;

  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32_t value);
  static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateDate(const CefTime& date);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  // Either may be null. Objects, arrays and functions belong to the current
  // context; made outside one, they belong to none and never become invalid.
  static CefRefPtr<CefV8Value> CreateObject(
      CefRefPtr<CefV8Accessor> accessor,
      CefRefPtr<CefV8Interceptor> interceptor);
  // Null for a negative length.
  static CefRefPtr<CefV8Value> CreateArray(int length);
  // Null for an empty name or a null handler.
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name,
                                              CefRefPtr<CefV8Handler> handler);

  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  virtual bool IsInt() = 0;
  virtual bool IsUInt() = 0;
  virtual bool IsDouble() = 0;
  virtual bool IsDate() = 0;
  virtual bool IsString() = 0;
  // True for objects, arrays, functions and dates.
  virtual bool IsObject() = 0;
  virtual bool IsArray() = 0;
  virtual bool IsFunction() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;

  virtual bool GetBoolValue() = 0;
  virtual int32_t GetIntValue() = 0;
  virtual uint32_t GetUIntValue() = 0;
  virtual double GetDoubleValue() = 0;
  virtual CefTime GetDateValue() = 0;
  virtual CefString GetStringValue() = 0;

  // True for objects, arrays and functions made with Create* here (not
  // those that came from the page).
  virtual bool IsUserCreated() = 0;

  virtual bool HasException() = 0;
  virtual CefRefPtr<CefV8Exception> GetException() = 0;
  virtual bool ClearException() = 0;
  virtual bool WillRethrowExceptions() = 0;
  virtual bool SetRethrowExceptions(bool rethrow) = 0;

  // Objects (arrays and functions included). An index works on arrays.
  virtual bool HasValue(const CefString& key) = 0;
  virtual bool HasValue(int index) = 0;
  // False for properties marked DONTDELETE.
  virtual bool DeleteValue(const CefString& key) = 0;
  virtual bool DeleteValue(int index) = 0;
  // Undefined for a missing property; null on failure (exception).
  virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(int index) = 0;
  // False when the property is READONLY, on an exception, or when |value| is
  // null or invalid.
  virtual bool SetValue(const CefString& key,
                        CefRefPtr<CefV8Value> value,
                        PropertyAttribute attribute) = 0;
  virtual bool SetValue(int index, CefRefPtr<CefV8Value> value) = 0;
  // Makes |key| a property served by the object's accessor (the object must
  // have been made with one).
  virtual bool SetValue(const CefString& key,
                        AccessControl settings,
                        PropertyAttribute attribute) = 0;
  // The enumerable keys in insertion order (array indices first).
  virtual bool GetKeys(std::vector<CefString>& keys) = 0;
  // Program data kept with an object made here.
  virtual bool SetUserData(CefRefPtr<CefBaseRefCounted> user_data) = 0;
  virtual CefRefPtr<CefBaseRefCounted> GetUserData() = 0;
  virtual int GetExternallyAllocatedMemory() = 0;
  virtual int AdjustExternallyAllocatedMemory(int change_in_bytes) = 0;

  virtual int GetArrayLength() = 0;

  virtual CefString GetFunctionName() = 0;
  // Null for page functions.
  virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
  // Calls the function with |object| as receiver (null: the global object);
  // needs an entered context for page functions. Null on failure.
  virtual CefRefPtr<CefV8Value> ExecuteFunction(
      CefRefPtr<CefV8Value> object,
      const CefV8ValueList& arguments) = 0;
  // Enters |context| for the call.
  virtual CefRefPtr<CefV8Value> ExecuteFunctionWithContext(
      CefRefPtr<CefV8Context> context,
      CefRefPtr<CefV8Value> object,
      const CefV8ValueList& arguments) = 0;
};

// Registers script code that runs in every new context before the page's
// scripts; "native function NAME();" declarations in it are served by
// |handler| (which may be null when there are none). Renderer host main
// thread, from OnWebKitInitialized on; false for an empty name or code, or a
// name registered before.
bool CefRegisterExtension(const CefString& extension_name,
                          const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler);

#endif  // QUILLON_CEF_INCLUDE_CEF_V8_H_
