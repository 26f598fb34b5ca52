// The performance-test functions as a page meets them: installed by the renderer application
// object in every script context and called the way the renderer host serves a page's call
// (RunNativeFunction), with a page that answers evaluations and records them.
#include "builtin_pages/performance_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cef_parser.h"
#include "cef_time.h"
#include "platform/cef/engine/v8_impl.h"
#include "win32/testing.h"

namespace client {
namespace {

using cef_internal::PageBridge;
using cef_internal::V8ContextImpl;
using cef_internal::V8ExceptionData;

// These are the names RunPerfTest must accept, in the order GetPerfTests must report them. The
// checks compare them position by position, so any change to kPerfTests has to be copied here in
// the same order.
const char* const kTestNames[] = {
    "V8NullCreate",
    "V8BoolCreate",
    "V8IntCreate",
    "V8UIntCreate",
    "V8DoubleCreate",
    "V8DateCreate",
    "V8StringCreate",
    "V8ArrayCreate",
    "V8ArraySetValue",
    "V8ArrayGetValue",
    "V8FunctionCreate",
    "V8FunctionExecute",
    "V8FunctionExecuteWithContext",
    "V8ObjectCreate",
    "V8ObjectCreateWithAccessor",
    "V8ObjectCreateWithInterceptor",
    "V8ObjectSetValue",
    "V8ObjectGetValue",
    "V8ObjectSetValueWithAccessor",
    "V8ObjectGetValueWithAccessor",
    "V8ContextEnterExit",
    "V8ContextEval",
};

// These globals are checked on every context that EveryContextGetsTheFunctionsReadOnly creates.
const char* const kFunctionNames[] = {"GetPerfTests", "RunPerfTest", "PerfTestReturnValue"};

// A page that counts the code it is asked to evaluate; each evaluation gives undefined.
class CountingPage : public PageBridge {
 public:
  // Refuses every call of a page function and sets only the exception's message.
  bool CallPageFunction(V8ContextImpl* context, CefRefPtr<CefValue> function,
                        CefRefPtr<CefValue> receiver, CefRefPtr<CefListValue> arguments,
                        CefRefPtr<CefValue>* result, V8ExceptionData* exception) override {
    exception->message = "no page functions here";
    return false;
  }
  bool EvalInPage(V8ContextImpl* context, const CefString& code, const CefString& script_url,
                  int start_line, CefRefPtr<CefValue>* result,
                  V8ExceptionData* exception) override {
    // The code text is the key, so 10000 evaluations of one string leave a single entry with count
    // 10000. The result is the encoded undefined that ValuesReachThePageWithTheirTypes also
    // expects for type 0.
    ++evals[code.ToString()];
    *result = CefParseJSON("{\"t\":\"undefined\"}", JSON_PARSER_RFC);
    return true;
  }
  void GlobalChanged(V8ContextImpl* context, const CefString& name, CefRefPtr<CefValue> value,
                     int attributes) override {}

  // Counts per evaluated code string. gtest builds a new fixture for each test, so the map always
  // starts empty.
  std::map<std::string, int> evals;
};

class PerformanceTestTest : public testing::Test {
 protected:
  // Every test starts with one context, id 1, created after OnWebKitInitialized has run on the
  // application's render-process handler.
  void SetUp() override {
    app_ = new ClientAppRenderer();
    handler_ = app_->GetRenderProcessHandler();
    handler_->OnWebKitInitialized();
    context_ = NewContext(1);
  }

  // contexts_ holds every context NewContext made, context_ among them, so each one is invalidated
  // after the test body.
  void TearDown() override {
    for (CefRefPtr<V8ContextImpl>& context : contexts_)
      context->Invalidate();
  }

  // A context announced the way the renderer host announces one: entered while the
  // application's delegates see it.
  CefRefPtr<V8ContextImpl> NewContext(int64 id) {
    // Given &page_, so every evaluation in this context is counted in page_.evals.
    CefRefPtr<V8ContextImpl> context = new V8ContextImpl(id, nullptr, nullptr, &page_);
    contexts_.push_back(context);
    // The context is entered only around OnContextCreated. After this returns no context is
    // current, so the InContext check in RunPerfTestRunsEveryTest starts from an empty stack.
    context->Enter();
    handler_->OnContextCreated(nullptr, nullptr, context.get());
    context->Exit();
    return context;
  }

  // When the global is missing or is not a function, ok stays false, value stays null and
  // exception stays empty.
  struct CallResult {
    bool ok = false;
    CefRefPtr<CefV8Value> value;
    std::string exception;
  };

  // Calls the global function `name` of `context` as the page would.
  CallResult Call(V8ContextImpl* context, const char* name, const CefV8ValueList& arguments) {
    CallResult out;
    // The function is looked up on the global at each call, the same way the page would find it.
    CefRefPtr<CefV8Value> function = context->GetGlobal()->GetValue(name);
    EXPECT_TRUE(function && function->IsFunction()) << name;
    // EXPECT_TRUE records the failure but does not stop the test, so this early return avoids
    // calling through a null value.
    if (!function || !function->IsFunction())
      return out;
    V8ExceptionData exception;
    out.ok = cef_internal::RunNativeFunction(context, function, nullptr, arguments, &out.value,
                                             &exception);
    // The message is copied whether or not the call succeeded, so failed assertions can print it.
    out.exception = exception.message.ToString();
    return out;
  }
  CallResult Call(const char* name, const CefV8ValueList& arguments) {
    return Call(context_.get(), name, arguments);
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  win32::testing::ScopedDebugOutputCapture capture_;
  // Declared before contexts_ and context_, so it is destroyed after them; each context holds
  // &page_.
  CountingPage page_;
  CefRefPtr<CefApp> app_;
  CefRefPtr<CefRenderProcessHandler> handler_;
  std::vector<CefRefPtr<V8ContextImpl>> contexts_;
  CefRefPtr<V8ContextImpl> context_;
};

// Each context should get its own function objects, and assigning to one should not replace it.
TEST_F(PerformanceTestTest, EveryContextGetsTheFunctionsReadOnly) {
  CefRefPtr<V8ContextImpl> second = NewContext(2);
  for (V8ContextImpl* context : {context_.get(), second.get()}) {
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    for (const char* name : kFunctionNames) {
      SCOPED_TRACE(name);
      CefRefPtr<CefV8Value> function = global->GetValue(name);
      ASSERT_TRUE(function->IsFunction());
      EXPECT_EQ(function->GetFunctionName().ToString(), name);
      // An assignment does not replace it.
      EXPECT_FALSE(global->SetValue(name, CefV8Value::CreateInt(0), V8_PROPERTY_ATTRIBUTE_NONE));
      EXPECT_TRUE(global->GetValue(name)->IsSame(function));
    }
    // The page defines them read-only too; the other delegate's router functions are there.
    std::vector<std::string> page_globals;
    // This is the list of globals the page itself must define. cefQuery and cefQueryCancel come
    // from the other delegate, so they are left out of the read-only attribute check.
    for (const cef_internal::V8GlobalProperty& property : context->TakeGlobalsForPage()) {
      page_globals.push_back(property.name.ToString());
      if (property.name != "cefQuery" && property.name != "cefQueryCancel") {
        EXPECT_EQ(property.attributes, V8_PROPERTY_ATTRIBUTE_READONLY) << property.name;
      }
    }
    for (const char* name : {"cefQuery", "cefQueryCancel", "GetPerfTests", "RunPerfTest",
                             "PerfTestReturnValue"}) {
      EXPECT_NE(std::find(page_globals.begin(), page_globals.end(), name), page_globals.end())
          << name;
    }
  }
  // Each context has its own functions.
  EXPECT_FALSE(context_->GetGlobal()->GetValue("RunPerfTest")->IsSame(
      second->GetGlobal()->GetValue("RunPerfTest")));
}

// Each entry is a [name, iterations] pair, and every test in the table runs 10000 iterations.
TEST_F(PerformanceTestTest, GetPerfTestsListsTheTableInOrder) {
  CallResult result = Call("GetPerfTests", {});
  ASSERT_TRUE(result.ok) << result.exception;
  ASSERT_TRUE(result.value->IsArray());
  ASSERT_EQ(result.value->GetArrayLength(), static_cast<int>(std::size(kTestNames)));
  for (size_t i = 0; i < std::size(kTestNames); ++i) {
    SCOPED_TRACE(kTestNames[i]);
    CefRefPtr<CefV8Value> entry = result.value->GetValue(static_cast<int>(i));
    ASSERT_TRUE(entry->IsArray());
    EXPECT_EQ(entry->GetArrayLength(), 2);
    EXPECT_TRUE(entry->GetValue(0)->IsString());
    EXPECT_EQ(entry->GetValue(0)->GetStringValue().ToString(), kTestNames[i]);
    // The count comes back as an unsigned int, which matches the uint32 field of PerfTest.
    EXPECT_TRUE(entry->GetValue(1)->IsUInt());
    EXPECT_EQ(entry->GetValue(1)->GetUIntValue(), 10000u);
  }
}

// Every test runs its full 10000 iterations. The result is the elapsed time in milliseconds and
// must not be negative; -1 would mean no context was current.
TEST_F(PerformanceTestTest, RunPerfTestRunsEveryTest) {
  for (const char* name : kTestNames) {
    SCOPED_TRACE(name);
    CallResult result = Call("RunPerfTest", {CefV8Value::CreateString(name)});
    ASSERT_TRUE(result.ok) << result.exception;
    EXPECT_TRUE(result.value->IsInt());
    EXPECT_GE(result.value->GetIntValue(), 0);
    // Entering and evaluating leave the context stack as they found it.
    EXPECT_FALSE(CefV8Context::InContext());
  }
  // The evaluation test evaluated its code in the page, once per iteration.
  EXPECT_EQ(page_.evals, (std::map<std::string, int>{{"var i = 0;", 10000}}));
}

// RunPerfTest needs exactly one string argument, and any other shape gives "Invalid function
// parameters". A string that does not match a table name exactly, with case counting and the empty
// name included, gives "Unknown test: " followed by the name.
TEST_F(PerformanceTestTest, RunPerfTestRefusesBadArguments) {
  struct Case {
    const char* what;
    CefV8ValueList arguments;
    std::string exception;
  };
  // In the non-ASCII case, the name comes back in the message as the UTF-8 bytes of the
  // std::string that ToString gives.
  const Case cases[] = {
      {"a number", {CefV8Value::CreateInt(3)}, "Invalid function parameters"},
      {"no argument", {}, "Invalid function parameters"},
      {"two names",
       {CefV8Value::CreateString("V8NullCreate"), CefV8Value::CreateString("V8BoolCreate")},
       "Invalid function parameters"},
      {"an unknown name", {CefV8Value::CreateString("V8Nothing")}, "Unknown test: V8Nothing"},
      {"another case", {CefV8Value::CreateString("v8nullcreate")}, "Unknown test: v8nullcreate"},
      {"the empty name", {CefV8Value::CreateString("")}, "Unknown test: "},
      {"a name that is not ASCII",
       {CefV8Value::CreateString(u"V8\u00e9t\u00e9")},
       "Unknown test: V8\xc3\xa9t\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallResult result = Call("RunPerfTest", c.arguments);
    EXPECT_FALSE(result.ok);
    // The page sees each thrown message with the "Uncaught Error: " prefix.
    EXPECT_EQ(result.exception, "Uncaught Error: " + c.exception);
  }
}

// The argument picks the kind of value returned. No argument acts like 3, and 0 to 9 each give a
// kind. 10 throws "Not implemented", while 11 and -1 throw "Not supported". A whole double such as
// 7.0 counts as 7. A fraction, a string or two arguments give undefined without throwing.
TEST_F(PerformanceTestTest, PerfTestReturnValueGivesEveryType) {
  struct Case {
    const char* what;
    CefV8ValueList arguments;
    // The check of the value; empty when the call throws `exception`.
    std::function<bool(CefRefPtr<CefV8Value>)> check;
    std::string exception = "";
  };
  // Read before the calls. A date counts as now if it lies within 60 seconds: with now 1000, a
  // date at 1030.5 passes and one at 1061 fails.
  const double now = static_cast<double>(time(nullptr));
  const Case cases[] = {
      {"no argument", {}, [](auto v) { return v->IsInt() && v->GetIntValue() == 1; }},
      {"0", {CefV8Value::CreateInt(0)}, [](auto v) { return v->IsUndefined(); }},
      {"1", {CefV8Value::CreateInt(1)}, [](auto v) { return v->IsNull(); }},
      {"2", {CefV8Value::CreateInt(2)}, [](auto v) { return v->IsBool() && v->GetBoolValue(); }},
      {"3", {CefV8Value::CreateInt(3)}, [](auto v) { return v->IsInt() && v->GetIntValue() == 1; }},
      {"4",
       {CefV8Value::CreateInt(4)},
       [](auto v) { return v->IsUInt() && v->GetUIntValue() == 1u; }},
      {"5",
       {CefV8Value::CreateInt(5)},
       [](auto v) { return v->IsDouble() && v->GetDoubleValue() == 1.234; }},
      {"6",
       {CefV8Value::CreateInt(6)},
       [now](auto v) {
         return v->IsDate() && std::fabs(v->GetDateValue().GetDoubleT() - now) < 60;
       }},
      {"7",
       {CefV8Value::CreateInt(7)},
       [](auto v) { return v->IsString() && v->GetStringValue() == "Hello, world!"; }},
      {"8",
       {CefV8Value::CreateInt(8)},
       [](auto v) {
         // Type 8 must be a plain object the script side created, with no keys, and it must not be
         // an array, a function or a date.
         std::vector<CefString> keys;
         return v->IsObject() && !v->IsArray() && !v->IsFunction() && !v->IsDate() &&
                v->IsUserCreated() && v->GetKeys(keys) && keys.empty();
       }},
      {"9",
       {CefV8Value::CreateInt(9)},
       [](auto v) { return v->IsArray() && v->GetArrayLength() == 8; }},
      {"10", {CefV8Value::CreateInt(10)}, nullptr, "Not implemented"},
      {"11", {CefV8Value::CreateInt(11)}, nullptr, "Not supported"},
      {"-1", {CefV8Value::CreateInt(-1)}, nullptr, "Not supported"},
      {"a whole double", {CefV8Value::CreateDouble(7.0)},
       [](auto v) { return v->IsString() && v->GetStringValue() == "Hello, world!"; }},
      // Anything else gives nothing.
      {"a fraction", {CefV8Value::CreateDouble(1.5)}, [](auto v) { return v->IsUndefined(); }},
      {"a string", {CefV8Value::CreateString("3")}, [](auto v) { return v->IsUndefined(); }},
      {"two ints",
       {CefV8Value::CreateInt(3), CefV8Value::CreateInt(3)},
       [](auto v) { return v->IsUndefined(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallResult result = Call("PerfTestReturnValue", c.arguments);
    // A case with no check expects the call to throw its exception.
    if (!c.check) {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.exception, "Uncaught Error: " + c.exception);
      continue;
    }
    ASSERT_TRUE(result.ok) << result.exception;
    EXPECT_TRUE(c.check(result.value));
  }
}

// Shows the values as the page receives them once encoded. Undefined becomes {"t":"undefined"} and
// scalars become bare JSON. Types 3 and 4 both encode as 1, so int and uint look the same after
// encoding.
TEST_F(PerformanceTestTest, ValuesReachThePageWithTheirTypes) {
  // What the page's typeof / instanceof Date / length see: the encoded forms.
  struct Case {
    int type;
    const char* json;
  };
  const Case cases[] = {
      {0, "{\"t\":\"undefined\"}"}, {1, "null"}, {2, "true"}, {3, "1"}, {4, "1"},
      {5, "1.234"}, {7, "\"Hello, world!\""},
  };
  for (const Case& c : cases) {
    CallResult result = Call("PerfTestReturnValue", {CefV8Value::CreateInt(c.type)});
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(CefWriteJSON(context_->Encode(result.value), JSON_WRITER_DEFAULT).ToString(),
              c.json)
        << c.type;
  }
  // Date, object and array values are encoded as dictionaries tagged by "t". The array's "v" list
  // holds its 8 elements.
  CefRefPtr<CefValue> date =
      context_->Encode(Call("PerfTestReturnValue", {CefV8Value::CreateInt(6)}).value);
  EXPECT_EQ(date->GetDictionary()->GetString("t").ToString(), "date");
  CefRefPtr<CefValue> object =
      context_->Encode(Call("PerfTestReturnValue", {CefV8Value::CreateInt(8)}).value);
  EXPECT_EQ(object->GetDictionary()->GetString("t").ToString(), "object");
  CefRefPtr<CefValue> array =
      context_->Encode(Call("PerfTestReturnValue", {CefV8Value::CreateInt(9)}).value);
  EXPECT_EQ(array->GetDictionary()->GetString("t").ToString(), "array");
  EXPECT_EQ(array->GetDictionary()->GetList("v")->GetSize(), 8u);
}

// Execute works from the name it is given, not from the function it belongs to. "RunPerfTests"
// matches none of the three names, so Execute returns false, leaves retval null and does not set
// the exception.
TEST_F(PerformanceTestTest, OtherNamesAreNotHandled) {
  CefRefPtr<CefV8Handler> handler =
      context_->GetGlobal()->GetValue("RunPerfTest")->GetFunctionHandler();
  ASSERT_TRUE(handler);
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  EXPECT_FALSE(handler->Execute("RunPerfTests", context_->GetGlobal(),
                                {CefV8Value::CreateString("V8NullCreate")}, retval, exception));
  EXPECT_FALSE(retval);
  EXPECT_TRUE(exception.empty());
}

}  // namespace
}  // namespace client
