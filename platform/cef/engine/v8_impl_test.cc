/*
 * Unit tests for the renderer host's script value model, driven through the public CefV8Value and
 * CefV8Context API and the cef_internal helpers. FakeBridge stands in for the page: it records
 * every page call, eval and global change, and it answers with a configurable JSON string or fails
 * with a configurable message. RecordingHandler, CountingAccessor and PrefixInterceptor play the
 * native side. The V8ImplTest fixture gives each test a fresh context bound to the fake bridge. On
 * teardown it exits any contexts still entered and then invalidates that context, so a test that
 * stops between Enter and Exit cannot leave a current context behind. The stack-trace and
 * extension tests need no context and run outside the fixture.
 */
#include "v8_impl.h"

#include <cmath>
#include <string>
#include <vector>

#include "cef_parser.h"
#include "cef_time.h"
#include "gtest/gtest.h"

namespace cef_internal {
namespace {

// Uses the default writer, which emits object keys in sorted order and writes doubles with a
// trailing ".0" while ints stay bare; the expected strings below depend on both.
std::string Json(CefRefPtr<CefValue> value) {
  return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
}

// Parses with the RFC option; the same helper turns every fake page answer and every test input
// into a CefValue.
CefRefPtr<CefValue> ParseJson(const std::string& json) {
  return CefParseJSON(json, JSON_PARSER_RFC);
}

// Records what a context asks of its page and answers from a script.
class FakeBridge : public PageBridge {
 public:
  // One recorded page call, with each part kept as JSON text so tests compare strings rather than
  // value trees.
  struct Call {
    std::string function, receiver, arguments;
  };

  bool CallPageFunction(V8ContextImpl* context,
                        CefRefPtr<CefValue> function,
                        CefRefPtr<CefValue> receiver,
                        CefRefPtr<CefListValue> arguments,
                        CefRefPtr<CefValue>* result,
                        V8ExceptionData* exception) override {
    // The argument list is wrapped in a CefValue because Json takes one; it prints as a list such
    // as ["a",null].
    CefRefPtr<CefValue> args = CefValue::Create();
    args->SetList(arguments->Copy());
    calls.push_back({Json(function), Json(receiver), Json(args)});
    // A non-empty |throw_message| makes every later call fail until a test clears it.
    if (!throw_message.empty()) {
      exception->message = throw_message;
      exception->line = 12;
      return false;
    }
    *result = ParseJson(answer);
    return true;
  }
  bool EvalInPage(V8ContextImpl* context,
                  const CefString& code,
                  const CefString& script_url,
                  int start_line,
                  CefRefPtr<CefValue>* result,
                  V8ExceptionData* exception) override {
    evals.push_back(code.ToString() + "@" + script_url.ToString() + ":" +
                    std::to_string(start_line));
    if (!throw_message.empty()) {
      exception->message = throw_message;
      return false;
    }
    *result = ParseJson(answer);
    return true;
  }
  // Logs "name=json/attributes", writing "<deleted>" in place of the JSON when |value| is null,
  // which is how a deleted global arrives.
  void GlobalChanged(V8ContextImpl* context,
                     const CefString& name,
                     CefRefPtr<CefValue> value,
                     int attributes) override {
    globals.push_back(name.ToString() + "=" +
                      (value ? Json(value) : std::string("<deleted>")) + "/" +
                      std::to_string(attributes));
  }

  std::vector<Call> calls;
  std::vector<std::string> evals;
  std::vector<std::string> globals;
  // Starts as the JSON null literal, so page calls succeed with null until a test sets another
  // answer.
  std::string answer = "null";
  std::string throw_message;
};

// A handler that records its calls and answers as told.
class RecordingHandler : public CefV8Handler {
 public:
  // Records the name, receiver and argument count before deciding the outcome. A non-empty
  // |exception_text| wins and is reported with true. |handled| false returns false, leaving
  // |retval| unset. Otherwise the result is the sum of all arguments read as doubles, so 2 and 0.5
  // give 2.5.
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    names.push_back(name.ToString());
    receivers.push_back(object);
    argument_counts.push_back(arguments.size());
    if (!exception_text.empty()) {
      exception = exception_text;
      return true;
    }
    if (!handled)
      return false;
    double sum = 0;
    for (const CefRefPtr<CefV8Value>& argument : arguments)
      sum += argument->GetDoubleValue();
    retval = CefV8Value::CreateDouble(sum);
    return true;
  }

  std::vector<std::string> names;
  std::vector<CefRefPtr<CefV8Value>> receivers;
  std::vector<size_t> argument_counts;
  std::string exception_text;
  bool handled = true;

  IMPLEMENT_REFCOUNTING(RecordingHandler);
};

class V8ImplTest : public testing::Test {
 protected:
  void SetUp() override {
    // Null browser and frame are enough because no test asks the context for them. A new context
    // per test means native ids start at 1 again, which the id values expected in later tests rely
    // on.
    context_ = new V8ContextImpl(7, nullptr, nullptr, &bridge_);
  }
  void TearDown() override {
    // Pops every entered context before invalidating, so a failed assertion inside an Enter/Exit
    // pair does not leak into the next test. Invalidate also stops the context from using
    // |bridge_|.
    while (CefV8Context::InContext())
      CefV8Context::GetCurrentContext()->Exit();
    context_->Invalidate();
  }

  FakeBridge bridge_;
  CefRefPtr<V8ContextImpl> context_;
};

// Each flags string has one character per predicate, in the order given by the field comment; a
// letter means the predicate holds.
TEST_F(V8ImplTest, TypePredicatesFollowTheValue) {
  struct Case {
    const char* name;
    CefRefPtr<CefV8Value> value;
    // undefined null bool int uint double date string object array function
    const char* flags;
  };
  CefRefPtr<RecordingHandler> handler = new RecordingHandler;
  // Integral doubles such as 2.0 pass IsInt and IsUInt. -5 is an int but not a uint, and 3e9 is a
  // uint but not an int because it exceeds the int range. Dates, arrays and functions all count as
  // objects, while 1.5 and NaN are only doubles.
  const Case cases[] = {
      {"undefined", CefV8Value::CreateUndefined(), "U----------"},
      {"null", CefV8Value::CreateNull(), "-N---------"},
      {"bool", CefV8Value::CreateBool(false), "--B--------"},
      {"int 5", CefV8Value::CreateInt(5), "---IUD-----"},
      {"int -5", CefV8Value::CreateInt(-5), "---I-D-----"},
      {"uint 3e9", CefV8Value::CreateUInt(3000000000u), "----UD-----"},
      {"double 2.0", CefV8Value::CreateDouble(2.0), "---IUD-----"},
      {"double 1.5", CefV8Value::CreateDouble(1.5), "-----D-----"},
      {"double NaN", CefV8Value::CreateDouble(std::nan("")), "-----D-----"},
      {"date", CefV8Value::CreateDate(CefTime(1000.5)), "------T-O--"},
      {"string", CefV8Value::CreateString("x"), "-------S---"},
      {"object", CefV8Value::CreateObject(nullptr, nullptr), "--------O--"},
      {"array", CefV8Value::CreateArray(2), "--------OA-"},
      {"function", CefV8Value::CreateFunction("f", handler.get()),
       "--------O-F"},
  };
  for (const Case& c : cases) {
    CefRefPtr<CefV8Value> v = c.value;
    std::string flags;
    flags += v->IsUndefined() ? 'U' : '-';
    flags += v->IsNull() ? 'N' : '-';
    flags += v->IsBool() ? 'B' : '-';
    flags += v->IsInt() ? 'I' : '-';
    flags += v->IsUInt() ? 'U' : '-';
    flags += v->IsDouble() ? 'D' : '-';
    flags += v->IsDate() ? 'T' : '-';
    flags += v->IsString() ? 'S' : '-';
    flags += v->IsObject() ? 'O' : '-';
    flags += v->IsArray() ? 'A' : '-';
    flags += v->IsFunction() ? 'F' : '-';
    EXPECT_EQ(c.flags, flags) << c.name;
  }
  EXPECT_EQ(3000000000u, CefV8Value::CreateUInt(3000000000u)->GetUIntValue());
  EXPECT_EQ(-5, CefV8Value::CreateInt(-5)->GetIntValue());
  // Reading 1.9 as an int gives 1, so the conversion truncates rather than rounds.
  EXPECT_EQ(1, CefV8Value::CreateDouble(1.9)->GetIntValue());
  EXPECT_EQ(
      1000.5,
      CefV8Value::CreateDate(CefTime(1000.5))->GetDateValue().GetDoubleT());
  // The factories refuse bad input by returning null: a negative array length, an empty function
  // name, or a missing handler.
  EXPECT_EQ(nullptr, CefV8Value::CreateArray(-1).get());
  EXPECT_EQ(nullptr, CefV8Value::CreateFunction("", handler.get()).get());
  EXPECT_EQ(nullptr, CefV8Value::CreateFunction("f", nullptr).get());
}

TEST_F(V8ImplTest, SameMeansIdentityForObjectsAndValueOtherwise) {
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  EXPECT_TRUE(object->IsSame(object));
  EXPECT_FALSE(object->IsSame(CefV8Value::CreateObject(nullptr, nullptr)));
  // Number kinds compare by value, so int 4 matches double 4, but a string "4" does not match a
  // number.
  EXPECT_TRUE(CefV8Value::CreateInt(4)->IsSame(CefV8Value::CreateDouble(4)));
  EXPECT_FALSE(CefV8Value::CreateInt(4)->IsSame(CefV8Value::CreateString("4")));
  EXPECT_TRUE(CefV8Value::CreateNull()->IsSame(CefV8Value::CreateNull()));
}

TEST_F(V8ImplTest, PropertyAttributesAreEnforced) {
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  ASSERT_TRUE(object->SetValue("plain", CefV8Value::CreateInt(1),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  ASSERT_TRUE(object->SetValue("fixed", CefV8Value::CreateInt(2),
                               V8_PROPERTY_ATTRIBUTE_READONLY));
  ASSERT_TRUE(object->SetValue("hidden", CefV8Value::CreateInt(3),
                               V8_PROPERTY_ATTRIBUTE_DONTENUM));
  ASSERT_TRUE(object->SetValue("kept", CefV8Value::CreateInt(4),
                               V8_PROPERTY_ATTRIBUTE_DONTDELETE));

  // Read-only refuses the overwrite and keeps the old value 2, while a plain property accepts it.
  EXPECT_FALSE(object->SetValue("fixed", CefV8Value::CreateInt(20),
                                V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(2, object->GetValue("fixed")->GetIntValue());
  EXPECT_TRUE(object->SetValue("plain", CefV8Value::CreateInt(10),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(10, object->GetValue("plain")->GetIntValue());

  // GetKeys follows insertion order and leaves out the dont-enum property, although HasValue still
  // finds it.
  std::vector<CefString> keys;
  ASSERT_TRUE(object->GetKeys(keys));
  ASSERT_EQ(3u, keys.size());
  EXPECT_EQ("plain", keys[0].ToString());
  EXPECT_EQ("fixed", keys[1].ToString());
  EXPECT_EQ("kept", keys[2].ToString());
  EXPECT_TRUE(object->HasValue("hidden"));

  // Dont-delete makes DeleteValue fail and keeps the property. A deleted plain property then reads
  // as undefined rather than null.
  EXPECT_FALSE(object->DeleteValue("kept"));
  EXPECT_TRUE(object->HasValue("kept"));
  EXPECT_TRUE(object->DeleteValue("plain"));
  EXPECT_FALSE(object->HasValue("plain"));
  EXPECT_TRUE(object->GetValue("plain")->IsUndefined());

  // A null value and a non-object receiver are both refused.
  EXPECT_FALSE(object->SetValue("x", nullptr, V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_FALSE(CefV8Value::CreateInt(1)->SetValue("x", CefV8Value::CreateInt(1),
                                                  V8_PROPERTY_ATTRIBUTE_NONE));
}

TEST_F(V8ImplTest, ArraysGrowAndKeepHoles) {
  // CreateArray(2) reports length 2 but holds two holes, so index 0 is absent and reads as
  // undefined.
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(2);
  EXPECT_EQ(2, array->GetArrayLength());
  EXPECT_FALSE(array->HasValue(0));
  EXPECT_TRUE(array->GetValue(0)->IsUndefined());
  // Writing index 4 extends the length to 5. GetKeys then lists only the written indices "1" and
  // "4", in ascending order and as strings.
  ASSERT_TRUE(array->SetValue(4, CefV8Value::CreateString("e")));
  EXPECT_EQ(5, array->GetArrayLength());
  EXPECT_EQ("e", array->GetValue(4)->GetStringValue().ToString());
  ASSERT_TRUE(array->SetValue(1, CefV8Value::CreateInt(1)));
  std::vector<CefString> keys;
  array->GetKeys(keys);
  ASSERT_EQ(2u, keys.size());
  EXPECT_EQ("1", keys[0].ToString());
  EXPECT_EQ("4", keys[1].ToString());
  EXPECT_TRUE(array->DeleteValue(4));
  EXPECT_FALSE(array->HasValue(4));
  // A negative index is refused.
  EXPECT_FALSE(array->SetValue(-1, CefV8Value::CreateInt(1)));
}

// Serves every name from one shared int, except "bad", which reports an exception from both Get
// and Set. Returning true with |exception| set means the access was handled but threw.
class CountingAccessor : public CefV8Accessor {
 public:
  bool Get(const CefString& name,
           const CefRefPtr<CefV8Value> object,
           CefRefPtr<CefV8Value>& retval,
           CefString& exception) override {
    if (name == "bad") {
      exception = "no reading";
      return true;
    }
    retval = CefV8Value::CreateInt(value);
    return true;
  }
  bool Set(const CefString& name,
           const CefRefPtr<CefV8Value> object,
           const CefRefPtr<CefV8Value> new_value,
           CefString& exception) override {
    if (name == "bad") {
      exception = "no writing";
      return true;
    }
    value = new_value->GetIntValue();
    return true;
  }
  int value = 5;

  IMPLEMENT_REFCOUNTING(CountingAccessor);
};

// Claims only names that begin with "i_" (rfind at position 0 is a prefix test) and index 9.
// Returning false lets the lookup fall through to the object's own properties. "refused" is
// checked before the prefix test, so it raises an exception even without the prefix. Indexed sets
// are never taken.
class PrefixInterceptor : public CefV8Interceptor {
 public:
  bool Get(const CefString& name,
           const CefRefPtr<CefV8Value> object,
           CefRefPtr<CefV8Value>& retval,
           CefString& exception) override {
    if (name.ToString().rfind("i_", 0) != 0)
      return false;
    retval = CefV8Value::CreateString("intercepted " + name.ToString());
    return true;
  }
  bool Get(int index,
           const CefRefPtr<CefV8Value> object,
           CefRefPtr<CefV8Value>& retval,
           CefString& exception) override {
    if (index != 9)
      return false;
    retval = CefV8Value::CreateInt(99);
    return true;
  }
  bool Set(const CefString& name,
           const CefRefPtr<CefV8Value> object,
           const CefRefPtr<CefV8Value> value,
           CefString& exception) override {
    if (name == "refused") {
      exception = "not here";
      return true;
    }
    if (name.ToString().rfind("i_", 0) != 0)
      return false;
    sets.push_back(name.ToString());
    return true;
  }
  bool Set(int index,
           const CefRefPtr<CefV8Value> object,
           const CefRefPtr<CefV8Value> value,
           CefString& exception) override {
    return false;
  }
  std::vector<std::string> sets;

  IMPLEMENT_REFCOUNTING(PrefixInterceptor);
};

TEST_F(V8ImplTest, AccessorsServeTheirPropertiesAndReportExceptions) {
  CefRefPtr<CountingAccessor> accessor = new CountingAccessor;
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(accessor, nullptr);
  // Passing an access-control value instead of a value declares a property that the object's
  // accessor serves. Reads then return the accessor's int, and writes update it.
  ASSERT_TRUE(object->SetValue("count", V8_ACCESS_CONTROL_DEFAULT,
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(5, object->GetValue("count")->GetIntValue());
  EXPECT_TRUE(object->SetValue("count", CefV8Value::CreateInt(8),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(8, accessor->value);
  EXPECT_EQ(8, object->GetValue("count")->GetIntValue());

  ASSERT_TRUE(object->SetValue("bad", V8_ACCESS_CONTROL_DEFAULT,
                               V8_PROPERTY_ATTRIBUTE_NONE));
  // Declaring "bad" succeeds because the accessor is only consulted on access. The failed read
  // returns null and leaves the exception stored on the value until ClearException.
  EXPECT_FALSE(object->HasException());
  EXPECT_EQ(nullptr, object->GetValue("bad").get());
  ASSERT_TRUE(object->HasException());
  // The accessor's text comes back wrapped as an uncaught Error, the same form ErrorException
  // builds.
  EXPECT_EQ("Uncaught Error: no reading",
            object->GetException()->GetMessage().ToString());
  EXPECT_TRUE(object->ClearException());
  EXPECT_FALSE(object->SetValue("bad", CefV8Value::CreateInt(1),
                                V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ("Uncaught Error: no writing",
            object->GetException()->GetMessage().ToString());

  // A property declared with PROHIBITS_OVERWRITING refuses a later redeclaration of the same name.
  ASSERT_TRUE(object->SetValue("locked",
                               V8_ACCESS_CONTROL_PROHIBITS_OVERWRITING,
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_FALSE(object->SetValue("locked", V8_ACCESS_CONTROL_DEFAULT,
                                V8_PROPERTY_ATTRIBUTE_NONE));
  // Without an accessor there is nothing to serve the property.
  EXPECT_FALSE(CefV8Value::CreateObject(nullptr, nullptr)
                   ->SetValue("x", V8_ACCESS_CONTROL_DEFAULT,
                              V8_PROPERTY_ATTRIBUTE_NONE));
}

TEST_F(V8ImplTest, InterceptorsComeBeforeOwnProperties) {
  CefRefPtr<PrefixInterceptor> interceptor = new PrefixInterceptor;
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, interceptor);
  ASSERT_TRUE(object->SetValue("own", CefV8Value::CreateInt(1),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  // The interceptor takes the set for an "i_" name, so the write succeeds without creating an own
  // property.
  ASSERT_TRUE(object->SetValue("i_x", CefV8Value::CreateInt(2),
                               V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_FALSE(object->HasValue("i_x"));  // the interceptor took it
  ASSERT_EQ(1u, interceptor->sets.size());
  EXPECT_EQ("intercepted i_y",
            object->GetValue("i_y")->GetStringValue().ToString());
  // Names and indices the interceptor declines fall back to own properties. "own" is found there,
  // while index 8 has no own value and reads as undefined.
  EXPECT_EQ(1, object->GetValue("own")->GetIntValue());
  EXPECT_EQ(99, object->GetValue(9)->GetIntValue());
  EXPECT_TRUE(object->GetValue(8)->IsUndefined());
  // The interceptor's exception makes SetValue fail and stays recorded on the object.
  EXPECT_FALSE(object->SetValue("refused", CefV8Value::CreateInt(1),
                                V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_TRUE(object->HasException());
}

TEST_F(V8ImplTest, NativeFunctionsRunTheirHandler) {
  CefRefPtr<RecordingHandler> handler = new RecordingHandler;
  CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction("sum", handler);
  CefRefPtr<CefV8Value> receiver = CefV8Value::CreateObject(nullptr, nullptr);
  // The handler receives the receiver as passed, and the two arguments sum to 2.5.
  CefRefPtr<CefV8Value> result = function->ExecuteFunction(
      receiver, {CefV8Value::CreateInt(2), CefV8Value::CreateDouble(0.5)});
  ASSERT_TRUE(result);
  EXPECT_EQ(2.5, result->GetDoubleValue());
  EXPECT_EQ("sum", handler->names.back());
  EXPECT_TRUE(handler->receivers.back()->IsSame(receiver));
  EXPECT_EQ(handler, function->GetFunctionHandler().get());

  // No receiver: the context's global object.
  function->ExecuteFunctionWithContext(context_.get(), nullptr, {});
  EXPECT_TRUE(handler->receivers.back()->IsSame(context_->GetGlobal()));

  // A handler that returns false still produces a value, and that value is undefined.
  handler->handled = false;
  result = function->ExecuteFunction(nullptr, {});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->IsUndefined());

  // A handler exception gives a null result and is kept on the function value as an uncaught
  // Error.
  handler->exception_text = "broken";
  EXPECT_FALSE(function->ExecuteFunction(nullptr, {}));
  ASSERT_TRUE(function->HasException());
  EXPECT_EQ("Uncaught Error: broken",
            function->GetException()->GetMessage().ToString());

  // An invalid argument stops the call before the handler.
  size_t calls = handler->names.size();
  // A value created while |other| is entered belongs to it, so invalidating |other| makes |stale|
  // invalid even though this test still holds a reference.
  CefRefPtr<CefV8Value> stale;
  {
    CefRefPtr<V8ContextImpl> other =
        new V8ContextImpl(8, nullptr, nullptr, &bridge_);
    other->Enter();
    stale = CefV8Value::CreateInt(1);
    other->Exit();
    other->Invalidate();
  }
  EXPECT_FALSE(function->ExecuteFunction(nullptr, {stale}));
  EXPECT_EQ(calls, handler->names.size());
}

TEST_F(V8ImplTest, RethrownExceptionsReachTheRunningNativeCall) {
  CefRefPtr<RecordingHandler> inner_handler = new RecordingHandler;
  inner_handler->exception_text = "inner failure";
  CefRefPtr<CefV8Value> inner =
      CefV8Value::CreateFunction("inner", inner_handler);

  // The outer native function calls |inner| and reports success itself.
  class Outer : public CefV8Handler {
   public:
    explicit Outer(CefRefPtr<CefV8Value> inner) : inner_(inner) {}
    bool Execute(const CefString& name,
                 CefRefPtr<CefV8Value> object,
                 const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval,
                 CefString& exception) override {
      // Set before each call because |rethrow| changes between the two loop passes.
      inner_->SetRethrowExceptions(rethrow);
      inner_->ExecuteFunction(nullptr, {});
      retval = CefV8Value::CreateInt(1);
      return true;
    }
    bool rethrow = false;
    CefRefPtr<CefV8Value> inner_;
    IMPLEMENT_REFCOUNTING(Outer);
  };
  CefRefPtr<Outer> outer_handler = new Outer(inner);
  CefRefPtr<CefV8Value> outer =
      CefV8Value::CreateFunction("outer", outer_handler);

  // The outer handler ignores the inner failure and returns true. With rethrow off, the call
  // succeeds with 1. With rethrow on, the inner exception is recorded in the running
  // NativeCallScope and RunNativeFunction reports it as the call's failure.
  for (bool rethrow : {false, true}) {
    outer_handler->rethrow = rethrow;
    // A new scope per pass means a rethrow recorded in one pass belongs only to that scope; the
    // scope is destroyed at the end of the loop body.
    NativeCallScope scope({});
    CefRefPtr<CefV8Value> result;
    V8ExceptionData exception;
    bool ok = RunNativeFunction(context_.get(), outer, nullptr, {}, &result,
                                &exception);
    EXPECT_EQ(!rethrow, ok);
    if (rethrow)
      EXPECT_EQ("Uncaught Error: inner failure", exception.message.ToString());
    else
      EXPECT_EQ(1, result->GetIntValue());
  }
}

TEST_F(V8ImplTest, ReleasingAContextInvalidatesItsValues) {
  context_->Enter();
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(context_.get()));
  // Values created while the context is entered belong to it, plain numbers as well as objects.
  // |outside| is created with no context entered, so invalidation does not touch it.
  CefRefPtr<CefV8Value> inside = CefV8Value::CreateObject(nullptr, nullptr);
  CefRefPtr<CefV8Value> number = CefV8Value::CreateInt(3);
  context_->Exit();
  EXPECT_FALSE(CefV8Context::InContext());
  CefRefPtr<CefV8Value> outside = CefV8Value::CreateInt(4);

  context_->Invalidate();
  EXPECT_FALSE(context_->IsValid());
  EXPECT_FALSE(inside->IsValid());
  // An invalidated value fails its type predicates and reads as 0, and it refuses property writes.
  EXPECT_FALSE(inside->IsObject());
  EXPECT_FALSE(number->IsInt());
  EXPECT_EQ(0, number->GetIntValue());
  EXPECT_FALSE(inside->SetValue("x", outside, V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_TRUE(outside->IsValid());
  // An invalidated context has no global and cannot be entered again.
  EXPECT_EQ(nullptr, context_->GetGlobal().get());
  EXPECT_FALSE(context_->Enter());
}

TEST_F(V8ImplTest, ContextsNest) {
  CefRefPtr<V8ContextImpl> other =
      new V8ContextImpl(9, nullptr, nullptr, &bridge_);
  context_->Enter();
  other->Enter();
  // GetCurrentContext gives the innermost entered context, here |other|, while GetEnteredContext
  // gives |context_|.
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(other.get()));
  EXPECT_TRUE(CefV8Context::GetEnteredContext()->IsSame(context_.get()));
  other->Exit();
  EXPECT_TRUE(CefV8Context::GetCurrentContext()->IsSame(context_.get()));
  // Exiting once more than the number of Enter calls fails.
  EXPECT_FALSE(other->Exit());
  context_->Exit();
  EXPECT_EQ(nullptr, CefV8Context::GetCurrentContext().get());
  // Invalidated by hand because TearDown only invalidates |context_|.
  other->Invalidate();
}

TEST_F(V8ImplTest, ValuesCrossAsJsonWithHandles) {
  CefRefPtr<RecordingHandler> handler = new RecordingHandler;
  CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction("f", handler);
  struct Case {
    CefRefPtr<CefV8Value> value;
    const char* json;
  };
  // Plain JSON is used where it round-trips, and a tagged object with "t" is used otherwise, as
  // for undefined, -Infinity and dates. Dates carry milliseconds, so 2.5 seconds becomes 2500. A
  // uint above the int range is written as a double. A native function gets id 1 from this
  // context, and the global encodes as its tag alone.
  const Case cases[] = {
      {CefV8Value::CreateUndefined(), "{\"t\":\"undefined\"}"},
      {CefV8Value::CreateNull(), "null"},
      {CefV8Value::CreateBool(true), "true"},
      {CefV8Value::CreateInt(-3), "-3"},
      {CefV8Value::CreateUInt(4000000000u), "4000000000.0"},
      {CefV8Value::CreateDouble(0.5), "0.5"},
      {CefV8Value::CreateDouble(-HUGE_VAL),
       "{\"t\":\"number\",\"v\":\"-Infinity\"}"},
      {CefV8Value::CreateString("s\"q"), "\"s\\\"q\""},
      {CefV8Value::CreateDate(CefTime(2.5)), "{\"t\":\"date\",\"v\":2500.0}"},
      {function, "{\"id\":1.0,\"name\":\"f\",\"t\":\"function\"}"},
      {context_->GetGlobal(), "{\"t\":\"global\"}"},
  };
  for (const Case& c : cases) {
    CefRefPtr<CefValue> encoded = context_->Encode(c.value);
    EXPECT_EQ(c.json, Json(encoded));
    CefRefPtr<CefV8Value> back = context_->Decode(ParseJson(c.json));
    // Objects, undefined and null must decode to the very same value. Other primitives only need
    // to match numerically, since a value such as 4000000000 may come back as another number kind.
    if (c.value->IsObject() || c.value->IsUndefined() || c.value->IsNull())
      EXPECT_TRUE(back->IsSame(c.value)) << c.json;
    else
      EXPECT_TRUE(back->IsSame(c.value) ||
                  back->GetDoubleValue() == c.value->GetDoubleValue())
          << c.json;
  }

  // Objects and arrays go by value, with their id; a cycle ends at the id.
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  // Ids follow first encounter: the function already holds 1 from the table above, the array gets
  // 2 and the object 3. The second visit to |object| through "self" writes only its id and tag,
  // which ends the cycle.
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(0);
  array->SetValue(0, CefV8Value::CreateInt(1));
  array->SetValue(1, object);
  object->SetValue("self", object, V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue("f", function, V8_PROPERTY_ATTRIBUTE_NONE);
  EXPECT_EQ(
      "{\"id\":2.0,\"t\":\"array\",\"v\":[1,{\"id\":3.0,\"t\":\"object\","
      "\"v\":{\"f\":{\"id\":1.0,\"name\":\"f\",\"t\":\"function\"},"
      "\"self\":{\"id\":3.0,\"t\":\"object\"}}}]}",
      Json(context_->Encode(array)));
  // An id decodes to the registered value itself. The unknown id 77 decodes to undefined rather
  // than failing.
  EXPECT_TRUE(context_->Decode(ParseJson("{\"t\":\"object\",\"id\":3}"))
                  ->IsSame(object));
  EXPECT_TRUE(context_->Decode(ParseJson("{\"t\":\"object\",\"id\":77}"))
                  ->IsUndefined());

  // Page objects keep their identity by handle and bring their properties.
  CefRefPtr<CefV8Value> page = context_->Decode(ParseJson(
      "{\"t\":\"object\",\"h\":5,\"v\":{\"request\":\"hi\",\"n\":{\"t\":"
      "\"undefined\"},\"cb\":{\"t\":\"function\",\"h\":6,\"name\":\"cb\"}}}"));
  ASSERT_TRUE(page->IsObject());
  EXPECT_FALSE(page->IsUserCreated());
  EXPECT_EQ("hi", page->GetValue("request")->GetStringValue().ToString());
  EXPECT_TRUE(page->GetValue("n")->IsUndefined());
  CefRefPtr<CefV8Value> callback = page->GetValue("cb");
  ASSERT_TRUE(callback->IsFunction());
  EXPECT_EQ(nullptr, callback->GetFunctionHandler().get());
  // Decoding handle 6 again returns the same value. Encoding writes the handle back and assigns no
  // native id.
  EXPECT_TRUE(callback->IsSame(context_->Decode(
      ParseJson("{\"t\":\"function\",\"h\":6,\"name\":\"cb\"}"))));
  EXPECT_EQ("{\"h\":6.0,\"name\":\"cb\",\"t\":\"function\"}",
            Json(context_->Encode(callback)));
}

TEST_F(V8ImplTest, PageFunctionsRunInThePage) {
  CefRefPtr<CefV8Value> callback = context_->Decode(
      ParseJson("{\"t\":\"function\",\"h\":6,\"name\":\"cb\"}"));
  // The answer carries handle 8, so the result is a page array; its length of 2 comes from the
  // listed entries.
  bridge_.answer = "{\"t\":\"array\",\"h\":8,\"v\":[1,2]}";
  CefRefPtr<CefV8Value> result = callback->ExecuteFunction(
      nullptr, {CefV8Value::CreateString("a"), CefV8Value::CreateNull()});
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->IsArray());
  EXPECT_EQ(2, result->GetArrayLength());
  ASSERT_EQ(1u, bridge_.calls.size());
  EXPECT_EQ("{\"h\":6.0,\"name\":\"cb\",\"t\":\"function\"}",
            bridge_.calls[0].function);
  // With no receiver given, the global tag goes out as "this".
  EXPECT_EQ("{\"t\":\"global\"}", bridge_.calls[0].receiver);
  EXPECT_EQ("[\"a\",null]", bridge_.calls[0].arguments);

  // The page's message and line number reach the exception unchanged; unlike handler exceptions,
  // they are not wrapped as an Error.
  bridge_.throw_message = "Uncaught TypeError: x is not a function";
  EXPECT_FALSE(callback->ExecuteFunction(nullptr, {}));
  ASSERT_TRUE(callback->HasException());
  EXPECT_EQ(bridge_.throw_message,
            callback->GetException()->GetMessage().ToString());
  EXPECT_EQ(12, callback->GetException()->GetLineNumber());

  // Once the context is gone the page is not asked any more.
  context_->Invalidate();
  EXPECT_FALSE(callback->ExecuteFunction(nullptr, {}));
  // The count stays at the two earlier calls, so the invalidated context never reached the bridge.
  EXPECT_EQ(2u, bridge_.calls.size());
}

TEST_F(V8ImplTest, EvalAsksThePage) {
  // The answer 42 decodes to a number that reads back as an int, and success leaves no exception
  // object.
  bridge_.answer = "42";
  CefRefPtr<CefV8Value> retval;
  CefRefPtr<CefV8Exception> exception;
  ASSERT_TRUE(context_->Eval("6*7", "http://x/", 3, retval, exception));
  EXPECT_EQ(42, retval->GetIntValue());
  EXPECT_EQ(nullptr, exception.get());
  ASSERT_EQ(1u, bridge_.evals.size());
  EXPECT_EQ("6*7@http://x/:3", bridge_.evals[0]);
  bridge_.throw_message = "Uncaught SyntaxError";
  // A failed eval returns false and passes the page's exception back through the out parameter.
  EXPECT_FALSE(context_->Eval("(", "", 0, retval, exception));
  ASSERT_TRUE(exception);
  EXPECT_EQ("Uncaught SyntaxError", exception->GetMessage().ToString());
}

TEST_F(V8ImplTest, GlobalsReachThePageOnceTheContextIsReady) {
  CefRefPtr<RecordingHandler> handler = new RecordingHandler;
  CefRefPtr<CefV8Value> global = context_->GetGlobal();
  // Before MarkReady, global writes are only collected. The bridge hears nothing, and
  // TakeGlobalsForPage returns the write with its encoded value and attributes, here native id 1.
  global->SetValue("early", CefV8Value::CreateFunction("early", handler),
                   V8_PROPERTY_ATTRIBUTE_READONLY);
  EXPECT_TRUE(bridge_.globals.empty());
  std::vector<V8GlobalProperty> globals = context_->TakeGlobalsForPage();
  ASSERT_EQ(1u, globals.size());
  EXPECT_EQ("early", globals[0].name.ToString());
  EXPECT_EQ(V8_PROPERTY_ATTRIBUTE_READONLY, globals[0].attributes);
  EXPECT_EQ("{\"id\":1.0,\"name\":\"early\",\"t\":\"function\"}",
            Json(globals[0].value));

  // After MarkReady, each set and delete goes straight to GlobalChanged. DONTENUM arrives as
  // attributes 2, and the delete arrives with no value and attributes 0.
  context_->MarkReady();
  global->SetValue("late", CefV8Value::CreateInt(3),
                   V8_PROPERTY_ATTRIBUTE_DONTENUM);
  global->DeleteValue("late");
  ASSERT_EQ(2u, bridge_.globals.size());
  EXPECT_EQ("late=3/2", bridge_.globals[0]);
  EXPECT_EQ("late=<deleted>/0", bridge_.globals[1]);
}

TEST(V8StackTraceTest, TheRunningNativeCallHasTheStack) {
  // Outside any NativeCallScope there is no current stack, so GetCurrent returns null.
  EXPECT_EQ(nullptr, CefV8StackTrace::GetCurrent(10).get());
  V8StackFrameData inner;
  inner.function = "inner";
  inner.script = "http://x/a.js";
  inner.line = 3;
  V8StackFrameData outer;
  outer.function = "outer";
  outer.is_constructor = true;
  // The scope's frames are listed innermost first. GetCurrent(n) returns at most n of them, so 1
  // gives only "inner" and 5 gives both frames. An index past the end gives a null frame.
  NativeCallScope scope({inner, outer});
  CefRefPtr<CefV8StackTrace> trace = CefV8StackTrace::GetCurrent(1);
  ASSERT_TRUE(trace);
  ASSERT_EQ(1, trace->GetFrameCount());
  EXPECT_EQ("inner", trace->GetFrame(0)->GetFunctionName().ToString());
  EXPECT_EQ("http://x/a.js", trace->GetFrame(0)->GetScriptName().ToString());
  EXPECT_EQ(3, trace->GetFrame(0)->GetLineNumber());
  EXPECT_EQ(nullptr, trace->GetFrame(1).get());
  trace = CefV8StackTrace::GetCurrent(5);
  ASSERT_EQ(2, trace->GetFrameCount());
  EXPECT_TRUE(trace->GetFrame(1)->IsConstructor());
}

TEST(V8ExtensionTest, NativeFunctionDeclarationsAreFound) {
  struct Case {
    const char* code;
    std::vector<std::string> names;
  };
  // Only the exact word "native" followed by "function" and a name counts, so "mynative" matches
  // nothing and the nameless declaration yields nothing. Names may contain underscores, digits and
  // "$", and a space before the parenthesis is allowed.
  const Case cases[] = {
      {"var x = {}; native function a(); native function b_2 ();",
       {"a", "b_2"}},
      {"mynative function c();", {}},
      {"native function(); native function $d();", {"$d"}},
  };
  for (const Case& c : cases) {
    std::vector<CefString> found = FindNativeFunctionNames(c.code);
    std::vector<std::string> names;
    for (const CefString& name : found)
      names.push_back(name.ToString());
    EXPECT_EQ(c.names, names) << c.code;
  }
}

TEST(V8ExtensionTest, RegistrationRefusesDuplicatesAndMissingHandlers) {
  CefRefPtr<RecordingHandler> handler = new RecordingHandler;
  EXPECT_TRUE(
      CefRegisterExtension("v8test/one", "native function one();", handler));
  // A repeated name is refused. A handler is required only when the code declares native
  // functions, so "three" registers without one. An empty name is refused.
  EXPECT_FALSE(CefRegisterExtension("v8test/one", "var a;", handler));
  EXPECT_FALSE(
      CefRegisterExtension("v8test/two", "native function two();", nullptr));
  EXPECT_TRUE(CefRegisterExtension("v8test/three", "var plain = 1;", nullptr));
  EXPECT_FALSE(CefRegisterExtension("", "var a;", nullptr));
  // The two accepted extensions appear in registration order, and "one" lists the native name
  // found in its code.
  const std::vector<V8Extension>& all = RegisteredExtensions();
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ("one", all[0].natives.at(0).ToString());
}

}  // namespace
}  // namespace cef_internal
