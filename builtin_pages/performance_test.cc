/*
 * Renderer-side micro-benchmarks of the engine's script bindings, exposed to pages as global
 * functions. CreateDelegates adds a delegate that installs three read-only functions, backed by
 * one V8Handler, in each new script context. A page lists the tests with GetPerfTests, runs one by
 * name with RunPerfTest, which looks it up in kPerfTests and returns the time that TimeLoop
 * measured, and uses PerfTestReturnValue to get back a value of a chosen type. Tests that need a
 * current script context return -1 when there is none.
 */
#include "builtin_pages/performance_test.h"

#include <string>

#include "cef_time.h"
#include "cef_v8.h"

namespace client {
namespace performance_test {
namespace {

// Names of the global functions installed in each context; Execute compares the called name
// against them.
const char kGetPerfTests[] = "GetPerfTests";
const char kRunPerfTest[] = "RunPerfTest";
const char kPerfTestReturnValue[] = "PerfTestReturnValue";

// Every test runs this many times.
const uint32 kDefaultIterations = 10000;

// Runs `operation` `iterations` times between two readings of the engine's clock. Whatever the
// operation returns is released inside the loop, as part of what is measured.
template <typename Operation>
int64 TimeLoop(uint32 iterations, Operation operation) {
  // cef_time_delta writes end minus start in milliseconds, so a loop that finishes within one
  // millisecond reports 0.
  CefTime start = CefTimeNow();
  for (uint32 i = 0; i < iterations; ++i)
    operation();
  CefTime end = CefTimeNow();
  long long delta = 0;
  cef_time_delta(&start, &end, &delta);
  return delta;
}

// Serves the functions that the function tests make and call; the call itself is what is timed.
class EmptyHandler : public CefV8Handler {
 public:
  EmptyHandler() {}

  // Handles every call and leaves retval unset, so the called function yields undefined and only
  // the call overhead is measured.
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    return true;
  }

 private:
  IMPLEMENT_REFCOUNTING(EmptyHandler);
  DISALLOW_COPY_AND_ASSIGN(EmptyHandler);
};

// Keeps the one value that the accessor tests write and read.
class ValueAccessor : public CefV8Accessor {
 public:
  // Starts out holding integer 0; Get returns whatever the last Set stored, the same value for
  // every property name.
  ValueAccessor() : value_(CefV8Value::CreateInt(0)) {}

  bool Get(const CefString& name, const CefRefPtr<CefV8Value> object,
           CefRefPtr<CefV8Value>& retval, CefString& exception) override {
    retval = value_;
    return true;
  }

  bool Set(const CefString& name, const CefRefPtr<CefV8Value> object,
           const CefRefPtr<CefV8Value> value, CefString& exception) override {
    value_ = value;
    return true;
  }

 private:
  CefRefPtr<CefV8Value> value_;

  IMPLEMENT_REFCOUNTING(ValueAccessor);
  DISALLOW_COPY_AND_ASSIGN(ValueAccessor);
};

// Leaves every access to the object itself.
class PassInterceptor : public CefV8Interceptor {
 public:
  PassInterceptor() {}

  // Each hook returns false, which leaves the access to the engine's normal handling, as if no
  // interceptor were set.
  bool Get(const CefString& name, const CefRefPtr<CefV8Value> object,
           CefRefPtr<CefV8Value>& retval, CefString& exception) override {
    return false;
  }
  bool Get(int index, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
           CefString& exception) override {
    return false;
  }
  bool Set(const CefString& name, const CefRefPtr<CefV8Value> object,
           const CefRefPtr<CefV8Value> value, CefString& exception) override {
    return false;
  }
  bool Set(int index, const CefRefPtr<CefV8Value> object, const CefRefPtr<CefV8Value> value,
           CefString& exception) override {
    return false;
  }

 private:
  IMPLEMENT_REFCOUNTING(PassInterceptor);
  DISALLOW_COPY_AND_ASSIGN(PassInterceptor);
};

// Returned by the tests that need a context when there is none: nothing was timed.
const int64 kNoContext = -1;

int64 V8NullCreate(uint32 iterations) {
  return TimeLoop(iterations, [] { CefRefPtr<CefV8Value> value = CefV8Value::CreateNull(); });
}

int64 V8BoolCreate(uint32 iterations) {
  return TimeLoop(iterations, [] { CefRefPtr<CefV8Value> value = CefV8Value::CreateBool(true); });
}

int64 V8IntCreate(uint32 iterations) {
  return TimeLoop(iterations, [] { CefRefPtr<CefV8Value> value = CefV8Value::CreateInt(-5); });
}

int64 V8UIntCreate(uint32 iterations) {
  return TimeLoop(iterations, [] { CefRefPtr<CefV8Value> value = CefV8Value::CreateUInt(10); });
}

int64 V8DoubleCreate(uint32 iterations) {
  return TimeLoop(iterations,
                  [] { CefRefPtr<CefV8Value> value = CefV8Value::CreateDouble(12.432); });
}

int64 V8DateCreate(uint32 iterations) {
  // The date is read once outside the loop, so only CreateDate is timed and not the clock.
  const CefTime date = CefTimeNow();
  return TimeLoop(iterations, [&] { CefRefPtr<CefV8Value> value = CefV8Value::CreateDate(date); });
}

int64 V8StringCreate(uint32 iterations) {
  // Built once and captured by reference, so the loop times only turning the string into a script
  // value.
  const CefString text = "test string";
  return TimeLoop(iterations,
                  [&] { CefRefPtr<CefV8Value> value = CefV8Value::CreateString(text); });
}

int64 V8ArrayCreate(uint32 iterations) {
  return TimeLoop(iterations, [] { CefRefPtr<CefV8Value> value = CefV8Value::CreateArray(1); });
}

int64 V8ArraySetValue(uint32 iterations) {
  // One array and one value are reused; each iteration overwrites index 0, so the array never
  // grows.
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(1);
  CefRefPtr<CefV8Value> value = CefV8Value::CreateBool(true);
  return TimeLoop(iterations, [&] { array->SetValue(0, value); });
}

int64 V8ArrayGetValue(uint32 iterations) {
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(1);
  // Filled before timing so that every read finds a boolean at index 0.
  array->SetValue(0, CefV8Value::CreateBool(true));
  return TimeLoop(iterations, [&] { CefRefPtr<CefV8Value> value = array->GetValue(0); });
}

int64 V8FunctionCreate(uint32 iterations) {
  const CefString name = "name";
  // A single handler is shared by every function created in the loop.
  CefRefPtr<CefV8Handler> handler = new EmptyHandler();
  return TimeLoop(iterations, [&] {
    CefRefPtr<CefV8Value> value = CefV8Value::CreateFunction(name, handler);
  });
}

int64 V8FunctionExecute(uint32 iterations) {
  // Called on an empty object with no arguments and no explicit context; EmptyHandler makes each
  // call return undefined at once.
  CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction("name", new EmptyHandler());
  CefRefPtr<CefV8Value> receiver = CefV8Value::CreateObject(nullptr, nullptr);
  const CefV8ValueList arguments;
  return TimeLoop(iterations, [&] {
    CefRefPtr<CefV8Value> value = function->ExecuteFunction(receiver, arguments);
  });
}

int64 V8FunctionExecuteWithContext(uint32 iterations) {
  // With no current context the test skips timing and returns kNoContext, -1, which RunPerfTest
  // hands to the page unchanged.
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  if (!context)
    return kNoContext;
  CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction("name", new EmptyHandler());
  CefRefPtr<CefV8Value> receiver = CefV8Value::CreateObject(nullptr, nullptr);
  const CefV8ValueList arguments;
  return TimeLoop(iterations, [&] {
    CefRefPtr<CefV8Value> value =
        function->ExecuteFunctionWithContext(context, receiver, arguments);
  });
}

// Plain object with neither accessor nor interceptor, the baseline for the two variants below.
int64 V8ObjectCreate(uint32 iterations) {
  return TimeLoop(iterations,
                  [] { CefRefPtr<CefV8Value> value = CefV8Value::CreateObject(nullptr, nullptr); });
}

int64 V8ObjectCreateWithAccessor(uint32 iterations) {
  // One accessor serves every object the loop creates.
  CefRefPtr<CefV8Accessor> accessor = new ValueAccessor();
  return TimeLoop(iterations, [&] {
    CefRefPtr<CefV8Value> value = CefV8Value::CreateObject(accessor, nullptr);
  });
}

int64 V8ObjectCreateWithInterceptor(uint32 iterations) {
  // Likewise one interceptor for every object.
  CefRefPtr<CefV8Interceptor> interceptor = new PassInterceptor();
  return TimeLoop(iterations, [&] {
    CefRefPtr<CefV8Value> value = CefV8Value::CreateObject(nullptr, interceptor);
  });
}

int64 V8ObjectSetValue(uint32 iterations) {
  const CefString name = "name";
  // The first Set adds the property; later iterations overwrite the same one.
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  CefRefPtr<CefV8Value> value = CefV8Value::CreateBool(true);
  return TimeLoop(iterations,
                  [&] { object->SetValue(name, value, V8_PROPERTY_ATTRIBUTE_NONE); });
}

int64 V8ObjectGetValue(uint32 iterations) {
  const CefString name = "name";
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  // The property exists before timing so each Get finds it.
  object->SetValue(name, CefV8Value::CreateBool(true), V8_PROPERTY_ATTRIBUTE_NONE);
  return TimeLoop(iterations, [&] { CefRefPtr<CefV8Value> value = object->GetValue(name); });
}

// An object whose property "name" is served by a ValueAccessor.
CefRefPtr<CefV8Value> CreateAccessorObject(const CefString& name) {
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(new ValueAccessor(), nullptr);
  // This overload registers name as an accessor property, so later gets and sets of it go to the
  // ValueAccessor instead of being stored on the object.
  object->SetValue(name, V8_ACCESS_CONTROL_DEFAULT, V8_PROPERTY_ATTRIBUTE_NONE);
  return object;
}

int64 V8ObjectSetValueWithAccessor(uint32 iterations) {
  const CefString name = "name";
  // Each timed set goes through ValueAccessor::Set, which replaces its stored value.
  CefRefPtr<CefV8Value> object = CreateAccessorObject(name);
  CefRefPtr<CefV8Value> value = CefV8Value::CreateBool(true);
  return TimeLoop(iterations,
                  [&] { object->SetValue(name, value, V8_PROPERTY_ATTRIBUTE_NONE); });
}

int64 V8ObjectGetValueWithAccessor(uint32 iterations) {
  const CefString name = "name";
  CefRefPtr<CefV8Value> object = CreateAccessorObject(name);
  // Stores a boolean in the accessor before timing, replacing its initial integer 0.
  object->SetValue(name, CefV8Value::CreateBool(true), V8_PROPERTY_ATTRIBUTE_NONE);
  return TimeLoop(iterations, [&] { CefRefPtr<CefV8Value> value = object->GetValue(name); });
}

int64 V8ContextEnterExit(uint32 iterations) {
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  if (!context)
    return kNoContext;
  return TimeLoop(iterations, [&] {
    // Each Enter is matched by an Exit in the same iteration, leaving the entered state as it was.
    context->Enter();
    context->Exit();
  });
}

int64 V8ContextEval(uint32 iterations) {
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  if (!context)
    return kNoContext;
  const CefString code = "var i = 0;";
  const CefString script_url;
  return TimeLoop(iterations, [&] {
    CefRefPtr<CefV8Value> retval;
    CefRefPtr<CefV8Exception> exception;
    // The result and any exception are discarded; only the time of the evaluation counts.
    context->Eval(code, script_url, 0, retval, exception);
  });
}

const PerfTest* FindPerfTest(const CefString& name) {
  // Linear search by exact name over all kPerfTestsCount entries; the first match wins, and an
  // unknown name gives null.
  for (size_t i = 0; i < kPerfTestsCount; ++i) {
    if (name == CefString(kPerfTests[i].name))
      return &kPerfTests[i];
  }
  return nullptr;
}

// Executes the three functions for the page.
class V8Handler : public CefV8Handler {
 public:
  V8Handler() {}

  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    if (name == kRunPerfTest) {
      // Needs exactly one string argument; anything else throws 'Invalid function parameters' into
      // the page, since returning true with exception set raises it there.
      if (arguments.size() != 1 || !arguments[0] || !arguments[0]->IsString()) {
        exception = "Invalid function parameters";
        return true;
      }
      const CefString test_name = arguments[0]->GetStringValue();
      const PerfTest* test = FindPerfTest(test_name);
      if (!test) {
        exception = u"Unknown test: " + test_name.ToString16();
        return true;
      }
      // The elapsed time is narrowed to a 32-bit integer; kNoContext arrives as -1.
      retval = CefV8Value::CreateInt(static_cast<int32_t>(test->func(test->iterations)));
      return true;
    }
    if (name == kGetPerfTests) {
      // Builds an array of [name, iterations] pairs in table order; the first is ['V8NullCreate',
      // 10000].
      retval = CefV8Value::CreateArray(static_cast<int>(kPerfTestsCount));
      for (size_t i = 0; i < kPerfTestsCount; ++i) {
        CefRefPtr<CefV8Value> entry = CefV8Value::CreateArray(2);
        entry->SetValue(0, CefV8Value::CreateString(kPerfTests[i].name));
        entry->SetValue(1, CefV8Value::CreateUInt(kPerfTests[i].iterations));
        retval->SetValue(static_cast<int>(i), entry);
      }
      return true;
    }
    if (name == kPerfTestReturnValue) {
      // No arguments give 1; one integer argument selects a type through ReturnValue, so 7 yields
      // the string 'Hello, world!'.
      if (arguments.empty()) {
        retval = CefV8Value::CreateInt(1);
      } else if (arguments.size() == 1 && arguments[0] && arguments[0]->IsInt()) {
        ReturnValue(arguments[0]->GetIntValue(), retval, exception);
      }
      // Any other arguments: the call gives undefined.
      return true;
    }
    // Any other name is left unhandled.
    return false;
  }

 private:
  // Maps a type code to a value: 0 to 9 give undefined, null, true, 1, unsigned 1, 1.234, the
  // current date, a string, an empty object and an 8-element array; 10 throws 'Not implemented'
  // and any other code, such as -1 or 11, throws 'Not supported'.
  static void ReturnValue(int32_t type, CefRefPtr<CefV8Value>& retval, CefString& exception) {
    switch (type) {
      case 0:
        retval = CefV8Value::CreateUndefined();
        break;
      case 1:
        retval = CefV8Value::CreateNull();
        break;
      case 2:
        retval = CefV8Value::CreateBool(true);
        break;
      case 3:
        retval = CefV8Value::CreateInt(1);
        break;
      case 4:
        retval = CefV8Value::CreateUInt(1);
        break;
      case 5:
        retval = CefV8Value::CreateDouble(1.234);
        break;
      case 6:
        retval = CefV8Value::CreateDate(CefTimeNow());
        break;
      case 7:
        retval = CefV8Value::CreateString("Hello, world!");
        break;
      case 8:
        retval = CefV8Value::CreateObject(nullptr, nullptr);
        break;
      case 9:
        retval = CefV8Value::CreateArray(8);
        break;
      case 10:
        exception = "Not implemented";
        break;
      default:
        exception = "Not supported";
        break;
    }
  }

  IMPLEMENT_REFCOUNTING(V8Handler);
  DISALLOW_COPY_AND_ASSIGN(V8Handler);
};

// Installs the functions in every new script context, whatever page it belongs to.
class RenderDelegate : public ClientAppRenderer::Delegate {
 public:
  RenderDelegate() {}

  void OnContextCreated(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override {
    // Without a global object there is nowhere to install the functions, so the context is left as
    // it is.
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    if (!global)
      return;
    // One handler per context serves all three functions; READONLY keeps page scripts from
    // reassigning the names.
    CefRefPtr<CefV8Handler> handler = new V8Handler();
    for (const char* name : {kGetPerfTests, kRunPerfTest, kPerfTestReturnValue}) {
      global->SetValue(name, CefV8Value::CreateFunction(name, handler),
                       V8_PROPERTY_ATTRIBUTE_READONLY);
    }
  }

 private:
  IMPLEMENT_REFCOUNTING(RenderDelegate);
  DISALLOW_COPY_AND_ASSIGN(RenderDelegate);
};

}  // namespace

// This order is the order GetPerfTests reports; names must be unique for FindPerfTest to reach
// each entry, and all 22 entries use kDefaultIterations.
const PerfTest kPerfTests[] = {
    {"V8NullCreate", V8NullCreate, kDefaultIterations},
    {"V8BoolCreate", V8BoolCreate, kDefaultIterations},
    {"V8IntCreate", V8IntCreate, kDefaultIterations},
    {"V8UIntCreate", V8UIntCreate, kDefaultIterations},
    {"V8DoubleCreate", V8DoubleCreate, kDefaultIterations},
    {"V8DateCreate", V8DateCreate, kDefaultIterations},
    {"V8StringCreate", V8StringCreate, kDefaultIterations},
    {"V8ArrayCreate", V8ArrayCreate, kDefaultIterations},
    {"V8ArraySetValue", V8ArraySetValue, kDefaultIterations},
    {"V8ArrayGetValue", V8ArrayGetValue, kDefaultIterations},
    {"V8FunctionCreate", V8FunctionCreate, kDefaultIterations},
    {"V8FunctionExecute", V8FunctionExecute, kDefaultIterations},
    {"V8FunctionExecuteWithContext", V8FunctionExecuteWithContext, kDefaultIterations},
    {"V8ObjectCreate", V8ObjectCreate, kDefaultIterations},
    {"V8ObjectCreateWithAccessor", V8ObjectCreateWithAccessor, kDefaultIterations},
    {"V8ObjectCreateWithInterceptor", V8ObjectCreateWithInterceptor, kDefaultIterations},
    {"V8ObjectSetValue", V8ObjectSetValue, kDefaultIterations},
    {"V8ObjectGetValue", V8ObjectGetValue, kDefaultIterations},
    {"V8ObjectSetValueWithAccessor", V8ObjectSetValueWithAccessor, kDefaultIterations},
    {"V8ObjectGetValueWithAccessor", V8ObjectGetValueWithAccessor, kDefaultIterations},
    {"V8ContextEnterExit", V8ContextEnterExit, kDefaultIterations},
    {"V8ContextEval", V8ContextEval, kDefaultIterations},
};

// Element count of the table, 22, used by both FindPerfTest and GetPerfTests.
const size_t kPerfTestsCount = sizeof(kPerfTests) / sizeof(kPerfTests[0]);

// Adds one RenderDelegate, so the functions appear in every context the renderer creates.
void CreateDelegates(ClientAppRenderer::DelegateSet& delegates) {
  delegates.insert(new RenderDelegate);
}

}  // namespace performance_test
}  // namespace client
