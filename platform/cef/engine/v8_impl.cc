/*
 * Models script values, contexts and native calls in native memory, and carries them to and from
 * the page through a PageBridge. Each context shares a State with every value made while it is
 * entered, so values notice when their context is destroyed or invalidated without keeping it
 * alive. A thread-local stack of entered contexts decides which context a new value joins. Encode
 * and Decode turn values into CefValue trees, in which tags under "t" stand for undefined, dates,
 * non-finite numbers, the global object and compound values; native objects are known to the page
 * by id and page objects by handle. A NativeCallScope collects the first exception that a value
 * operation rethrows while a native handler is running.
 */
#include "v8_impl.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "cef_time.h"

namespace cef_internal {

// Shared between a context and every value made in it, so that values can
// tell that their context is gone without keeping it alive.
struct V8ContextImpl::State {
  // Cleared by the destructor and by Invalidate; once it is false, context() yields null for every
  // value sharing this State.
  bool alive = true;
  V8ContextImpl* context = nullptr;
};

namespace {

// The entered contexts of this thread, innermost last.
thread_local std::vector<CefRefPtr<V8ContextImpl>> g_context_stack;
// The innermost native call scope of this thread; each scope keeps the one it replaced and puts it
// back when it is destroyed.
thread_local NativeCallScope* g_native_scope = nullptr;

std::vector<V8Extension>& Extensions() {
  // The vector is created on the heap and never deleted, so it can still be used during static
  // destruction.
  static std::vector<V8Extension>* extensions = new std::vector<V8Extension>;
  return *extensions;
}

enum class Kind {
  kUndefined,
  kNull,
  kBool,
  kNumber,
  kString,
  kDate,
  kObject,
  kArray,
  kFunction,
};

// For an accessor property |value| stays null and reads and writes go to the object's accessor;
// |access_control| is checked only when the key is defined again as an accessor.
struct Property {
  CefRefPtr<CefV8Value> value;
  int attributes = V8_PROPERTY_ATTRIBUTE_NONE;
  bool accessor = false;
  int access_control = V8_ACCESS_CONTROL_DEFAULT;
};

// Holds a copy of the exception data, so its getters keep working after the context that raised it
// is gone.
class V8ExceptionImpl : public CefV8Exception {
 public:
  explicit V8ExceptionImpl(const V8ExceptionData& data) : data_(data) {}

  CefString GetMessage() override { return data_.message; }
  CefString GetSourceLine() override { return data_.source_line; }
  CefString GetScriptResourceName() override { return data_.script; }
  int GetLineNumber() override { return data_.line; }
  int GetStartPosition() override { return data_.start_position; }
  int GetEndPosition() override { return data_.end_position; }
  int GetStartColumn() override { return data_.start_column; }
  int GetEndColumn() override { return data_.end_column; }

 private:
  const V8ExceptionData data_;

  IMPLEMENT_REFCOUNTING(V8ExceptionImpl);
};

class V8StackFrameImpl : public CefV8StackFrame {
 public:
  explicit V8StackFrameImpl(const V8StackFrameData& data) : data_(data) {}

  // Each frame holds copied data and does not depend on any context, so it is always valid.
  bool IsValid() override { return true; }
  CefString GetScriptName() override { return data_.script; }
  CefString GetScriptNameOrSourceURL() override { return data_.script; }
  CefString GetFunctionName() override { return data_.function; }
  int GetLineNumber() override { return data_.line; }
  int GetColumn() override { return data_.column; }
  bool IsEval() override { return data_.is_eval; }
  bool IsConstructor() override { return data_.is_constructor; }

 private:
  const V8StackFrameData data_;

  IMPLEMENT_REFCOUNTING(V8StackFrameImpl);
};

class V8StackTraceImpl : public CefV8StackTrace {
 public:
  explicit V8StackTraceImpl(const std::vector<V8StackFrameData>& frames) {
    for (const V8StackFrameData& frame : frames)
      frames_.push_back(new V8StackFrameImpl(frame));
  }

  bool IsValid() override { return true; }
  int GetFrameCount() override { return static_cast<int>(frames_.size()); }
  // Indexes outside 0 to count-1 give null; for example, index 3 of a three-frame trace.
  CefRefPtr<CefV8StackFrame> GetFrame(int index) override {
    if (index < 0 || index >= GetFrameCount())
      return nullptr;
    return frames_[index];
  }

 private:
  std::vector<CefRefPtr<CefV8StackFrame>> frames_;

  IMPLEMENT_REFCOUNTING(V8StackTraceImpl);
};

// The innermost entered context, or null when nothing has been entered on this thread.
V8ContextImpl* CurrentContext() {
  return g_context_stack.empty() ? nullptr : g_context_stack.back().get();
}

// False for NaN and for infinities; 3.0 counts as whole, 3.5 does not.
bool IsWhole(double d) {
  return std::isfinite(d) && std::trunc(d) == d;
}

CefRefPtr<CefValue> NewValue() {
  return CefValue::Create();
}

// Builds {"t": type}, the marker for values without a plain CefValue form; Encode adds "v", "id",
// "h" or "name" beside it as needed.
CefRefPtr<CefValue> TypeTag(const char* type) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetString("t", type);
  CefRefPtr<CefValue> value = NewValue();
  value->SetDictionary(dict);
  return value;
}

}  // namespace

// One script value. Objects, arrays and functions are one instance each, so
// identity is the instance.
class V8ValueImpl : public CefV8Value {
 public:
  V8ValueImpl(Kind kind, std::shared_ptr<V8ContextImpl::State> state)
      : kind_(kind), state_(std::move(state)) {}

  // The value joins the current context's State; made outside any context, it has no State and
  // stays valid forever.
  static CefRefPtr<V8ValueImpl> Make(Kind kind) {
    V8ContextImpl* context = CurrentContext();
    return new V8ValueImpl(kind, context ? context->state_ : nullptr);
  }

  // The context this value belongs to (null when none or gone).
  V8ContextImpl* context() const {
    // Null both for values made outside any context and for values whose context has died.
    return state_ && state_->alive ? state_->context : nullptr;
  }

  // Fixed at creation; the Is* checks and the property operations all depend on it.
  Kind kind_;
  std::shared_ptr<V8ContextImpl::State> state_;
  bool bool_ = false;
  double number_ = 0;
  CefString string_;
  // Properties in insertion order.
  std::vector<CefString> order_;
  std::map<CefString, Property> properties_;
  std::vector<CefRefPtr<CefV8Value>> elements_;  // arrays; null = hole
  CefRefPtr<CefV8Accessor> accessor_;
  CefRefPtr<CefV8Interceptor> interceptor_;
  CefRefPtr<CefV8Handler> handler_;
  CefString function_name_;
  CefRefPtr<CefBaseRefCounted> user_data_;
  // A running total kept for the caller; nothing here allocates or frees memory because of it.
  int external_memory_ = 0;
  bool user_created_ = false;
  // Non-zero for objects of the page.
  int64 page_handle_ = 0;
  // Non-zero once the page knows this value by id.
  int64 native_id_ = 0;
  // The global object of |state_|'s context.
  bool is_global_ = false;
  // Set by Fail and kept until ClearException.
  CefRefPtr<CefV8Exception> exception_;
  bool rethrow_ = false;

  // Only a value bound to a State can become invalid; values made outside any context never do.
  bool IsValid() override { return !state_ || state_->alive; }
  bool IsUndefined() override { return Is(Kind::kUndefined); }
  bool IsNull() override { return Is(Kind::kNull); }
  bool IsBool() override { return Is(Kind::kBool); }
  // For example, 2147483648 fails here but passes IsUInt, and -1 passes here but fails IsUInt.
  bool IsInt() override {
    return Is(Kind::kNumber) && IsWhole(number_) && number_ >= INT32_MIN &&
           number_ <= INT32_MAX;
  }
  bool IsUInt() override {
    return Is(Kind::kNumber) && IsWhole(number_) && number_ >= 0 &&
           number_ <= UINT32_MAX;
  }
  bool IsDouble() override { return Is(Kind::kNumber); }
  bool IsDate() override { return Is(Kind::kDate); }
  bool IsString() override { return Is(Kind::kString); }
  // Dates count as objects, although IsObjectKind leaves them out, so property operations on a
  // date fail.
  bool IsObject() override {
    return Is(Kind::kObject) || Is(Kind::kArray) || Is(Kind::kFunction) ||
           Is(Kind::kDate);
  }
  bool IsArray() override { return Is(Kind::kArray); }
  bool IsFunction() override { return Is(Kind::kFunction); }

  // Primitives compare by content, and compound values only by instance, so two separate empty
  // objects differ; NaN numbers compare unequal because of ==.
  bool IsSame(CefRefPtr<CefV8Value> that) override {
    if (!that || !IsValid() || !that->IsValid())
      return false;
    V8ValueImpl* other = static_cast<V8ValueImpl*>(that.get());
    if (other == this)
      return true;
    if (other->kind_ != kind_)
      return false;
    switch (kind_) {
      case Kind::kUndefined:
      case Kind::kNull:
        return true;
      case Kind::kBool:
        return bool_ == other->bool_;
      case Kind::kNumber:
      case Kind::kDate:
        return number_ == other->number_;
      case Kind::kString:
        return string_ == other->string_;
      default:
        return false;  // objects: identity only
    }
  }

  bool GetBoolValue() override { return Is(Kind::kBool) && bool_; }
  // For example, -1.5 truncates to -1, fmod keeps -1, and adding 2^32 gives 4294967295, which
  // reads back as int32 -1; 4294967297.0 wraps to 1.
  int32_t GetIntValue() override {
    if (!IsNumberLike())
      return 0;
    // ToInt32: truncate, then wrap modulo 2^32.
    double wrapped = std::fmod(std::trunc(number_), 4294967296.0);
    if (wrapped < 0)
      wrapped += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
  }
  uint32_t GetUIntValue() override {
    // The same 32 bits as GetIntValue, so a value of -1 gives 4294967295.
    return static_cast<uint32_t>(GetIntValue());
  }
  double GetDoubleValue() override { return IsNumberLike() ? number_ : 0; }
  // Dates hold milliseconds, but SetDoubleT takes seconds; a value that is not a date gives a
  // default-constructed CefTime.
  CefTime GetDateValue() override {
    CefTime time;
    if (Is(Kind::kDate))
      time.SetDoubleT(number_ / 1000.0);
    return time;
  }
  CefString GetStringValue() override {
    return Is(Kind::kString) ? string_ : CefString();
  }

  bool IsUserCreated() override {
    // True only for values from CreateObject, CreateArray or CreateFunction; objects decoded from
    // the page are not marked as user-created.
    return IsValid() && IsObjectKind() && user_created_;
  }

  bool HasException() override { return exception_ != nullptr; }
  CefRefPtr<CefV8Exception> GetException() override { return exception_; }
  bool ClearException() override {
    exception_ = nullptr;
    return true;
  }
  bool WillRethrowExceptions() override { return rethrow_; }
  bool SetRethrowExceptions(bool rethrow) override {
    rethrow_ = rethrow;
    return true;
  }

  // Looks only at named properties, accessors included; array elements live in |elements_|, so
  // HasValue("0") on an array is false.
  bool HasValue(const CefString& key) override {
    if (!IsValid() || !IsObjectKind())
      return false;
    return properties_.count(key) != 0;
  }
  // Arrays answer from |elements_|, and a hole counts as absent; other objects look up the decimal
  // key, so 2 becomes "2".
  bool HasValue(int index) override {
    if (!IsValid() || !IsObjectKind() || index < 0)
      return false;
    if (Is(Kind::kArray))
      return static_cast<size_t>(index) < elements_.size() &&
             elements_[index] != nullptr;
    return HasValue(CefString(std::to_string(index)));
  }

  // A key that is not there counts as deleted; only DONTDELETE refuses. |order_| is edited too, so
  // that it always lists exactly the keys of |properties_|.
  bool DeleteValue(const CefString& key) override {
    if (!IsValid() || !IsObjectKind())
      return false;
    auto it = properties_.find(key);
    if (it == properties_.end())
      return true;
    if (it->second.attributes & V8_PROPERTY_ATTRIBUTE_DONTDELETE)
      return false;
    properties_.erase(it);
    for (auto o = order_.begin(); o != order_.end(); ++o) {
      if (*o == key) {
        order_.erase(o);
        break;
      }
    }
    // Deleting from a ready context's global object tells the page, passing null as the new value.
    if (is_global_ && context() && context()->ready() && context()->bridge())
      context()->bridge()->GlobalChanged(context(), key, nullptr, 0);
    return true;
  }
  bool DeleteValue(int index) override {
    if (!IsValid() || !IsObjectKind() || index < 0)
      return false;
    if (Is(Kind::kArray)) {
      // Leaves a hole without shrinking the array; an index past the end also succeeds.
      if (static_cast<size_t>(index) < elements_.size())
        elements_[index] = nullptr;
      return true;
    }
    return DeleteValue(CefString(std::to_string(index)));
  }

  // Tries the interceptor first, then the own property, and for an accessor property the accessor.
  // A missing key gives undefined, while null means an invalid value, a non-object or a recorded
  // exception.
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override {
    if (!IsValid() || !IsObjectKind())
      return nullptr;
    if (interceptor_) {
      CefRefPtr<CefV8Value> retval;
      CefString exception;
      bool handled = interceptor_->Get(key, this, retval, exception);
      if (!exception.empty())
        return Fail(exception);
      // A call that is not handled, or that returns no value, falls through to the stored
      // properties.
      if (handled && retval)
        return retval;
    }
    auto it = properties_.find(key);
    if (it == properties_.end())
      return CreateUndefined();
    if (it->second.accessor) {
      CefRefPtr<CefV8Value> retval;
      CefString exception;
      bool handled = accessor_ && accessor_->Get(key, this, retval, exception);
      if (!exception.empty())
        return Fail(exception);
      return handled && retval ? retval : CreateUndefined();
    }
    return it->second.value;
  }
  // The interceptor sees the index first; array holes and missing keys give undefined.
  CefRefPtr<CefV8Value> GetValue(int index) override {
    if (!IsValid() || !IsObjectKind() || index < 0)
      return nullptr;
    if (interceptor_) {
      CefRefPtr<CefV8Value> retval;
      CefString exception;
      bool handled = interceptor_->Get(index, this, retval, exception);
      if (!exception.empty())
        return Fail(exception);
      if (handled && retval)
        return retval;
    }
    if (Is(Kind::kArray)) {
      if (static_cast<size_t>(index) < elements_.size() && elements_[index])
        return elements_[index];
      return CreateUndefined();
    }
    auto it = properties_.find(CefString(std::to_string(index)));
    return it == properties_.end() ? CreateUndefined() : it->second.value;
  }

  // Refuses invalid values. An accessor property keeps its definition and forwards the value to
  // the accessor, so |attribute| is ignored in that case. New keys go to the end of |order_|.
  bool SetValue(const CefString& key,
                CefRefPtr<CefV8Value> value,
                PropertyAttribute attribute) override {
    if (!IsValid() || !IsObjectKind() || !value || !value->IsValid())
      return false;
    if (interceptor_) {
      CefString exception;
      bool handled = interceptor_->Set(key, this, value, exception);
      if (!exception.empty()) {
        Fail(exception);
        return false;
      }
      if (handled)
        return true;
    }
    auto it = properties_.find(key);
    if (it != properties_.end()) {
      if (it->second.attributes & V8_PROPERTY_ATTRIBUTE_READONLY)
        return false;
      if (it->second.accessor) {
        CefString exception;
        if (accessor_)
          accessor_->Set(key, this, value, exception);
        if (!exception.empty()) {
          Fail(exception);
          return false;
        }
        return true;
      }
    } else {
      order_.push_back(key);
    }
    // Replacing a value property rewrites its attributes and turns it back into a plain value
    // property.
    Property& property = properties_[key];
    property.value = value;
    property.attributes = attribute;
    property.accessor = false;
    // A change to a ready context's global object is sent to the page with its encoded value and
    // attributes.
    if (is_global_ && context() && context()->ready() && context()->bridge()) {
      context()->bridge()->GlobalChanged(context(), key,
                                         context()->Encode(value), attribute);
    }
    return true;
  }
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override {
    if (!IsValid() || !IsObjectKind() || index < 0 || !value ||
        !value->IsValid())
      return false;
    if (interceptor_) {
      CefString exception;
      bool handled = interceptor_->Set(index, this, value, exception);
      if (!exception.empty()) {
        Fail(exception);
        return false;
      }
      if (handled)
        return true;
    }
    if (Is(Kind::kArray)) {
      // Writing past the end grows the array: index 5 on a length-2 array gives length 6, with
      // holes at 2 to 4.
      if (static_cast<size_t>(index) >= elements_.size())
        elements_.resize(index + 1);
      elements_[index] = value;
      return true;
    }
    return SetValue(CefString(std::to_string(index)), value,
                    V8_PROPERTY_ATTRIBUTE_NONE);
  }
  // Defines |key| as an accessor property, which needs the object to have an accessor. The
  // existing entry's PROHIBITS_OVERWRITING flag blocks the definition, while READONLY plays no
  // part here.
  bool SetValue(const CefString& key,
                AccessControl settings,
                PropertyAttribute attribute) override {
    if (!IsValid() || !IsObjectKind() || !accessor_)
      return false;
    auto it = properties_.find(key);
    if (it != properties_.end()) {
      if (it->second.access_control & V8_ACCESS_CONTROL_PROHIBITS_OVERWRITING)
        return false;
    } else {
      order_.push_back(key);
    }
    Property& property = properties_[key];
    property.value = nullptr;
    property.accessor = true;
    property.access_control = settings;
    property.attributes = attribute;
    return true;
  }

  // Lists the filled array indices as decimal strings first, then the named keys in insertion
  // order without DONTENUM ones; [a, hole, b] with "x" gives "0", "2", "x".
  bool GetKeys(std::vector<CefString>& keys) override {
    keys.clear();
    if (!IsValid() || !IsObjectKind())
      return false;
    for (size_t i = 0; i < elements_.size(); ++i) {
      if (elements_[i])
        keys.push_back(std::to_string(i));
    }
    for (const CefString& key : order_) {
      if (!(properties_[key].attributes & V8_PROPERTY_ATTRIBUTE_DONTENUM))
        keys.push_back(key);
    }
    return true;
  }

  // Only values created through the Create* calls accept user data.
  bool SetUserData(CefRefPtr<CefBaseRefCounted> user_data) override {
    if (!IsValid() || !IsObjectKind() || !user_created_)
      return false;
    user_data_ = user_data;
    return true;
  }
  CefRefPtr<CefBaseRefCounted> GetUserData() override {
    return IsValid() ? user_data_ : nullptr;
  }
  int GetExternallyAllocatedMemory() override { return external_memory_; }
  // Adds to the running total and returns it, so +100 and then -40 gives 60; a value that is not
  // user-created always returns 0.
  int AdjustExternallyAllocatedMemory(int change_in_bytes) override {
    if (!IsValid() || !user_created_)
      return 0;
    external_memory_ += change_in_bytes;
    return external_memory_;
  }

  // Holes count, so CreateArray(3) has length 3 before anything is set.
  int GetArrayLength() override {
    return Is(Kind::kArray) ? static_cast<int>(elements_.size()) : 0;
  }

  CefString GetFunctionName() override {
    return Is(Kind::kFunction) ? function_name_ : CefString();
  }
  CefRefPtr<CefV8Handler> GetFunctionHandler() override {
    return Is(Kind::kFunction) ? handler_ : nullptr;
  }

  CefRefPtr<CefV8Value> ExecuteFunction(
      CefRefPtr<CefV8Value> object,
      const CefV8ValueList& arguments) override {
    return Execute(nullptr, object, arguments);
  }
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(
      CefRefPtr<CefV8Context> context,
      CefRefPtr<CefV8Value> object,
      const CefV8ValueList& arguments) override {
    if (!context || !context->IsValid())
      return nullptr;
    return Execute(static_cast<V8ContextImpl*>(context.get()), object,
                   arguments);
  }

  // Records a failure of an operation on this value; rethrows it into the
  // running native call when asked to.
  CefRefPtr<CefV8Value> Fail(const V8ExceptionData& data) {
    exception_ = CreateV8Exception(data);
    if (rethrow_ && g_native_scope)
      g_native_scope->Rethrow(data);
    return nullptr;
  }
  // The text gets the "Uncaught Error: " prefix from ErrorException.
  CefRefPtr<CefV8Value> Fail(const CefString& text) {
    return Fail(ErrorException(text));
  }

 private:
  // Once the context is gone every kind check fails, so a dead value reports no type at all.
  bool Is(Kind kind) const {
    return kind_ == kind && (!state_ || state_->alive);
  }
  bool IsNumberLike() const { return Is(Kind::kNumber); }
  // Ignores whether the value is alive; callers check IsValid separately.
  bool IsObjectKind() const {
    return kind_ == Kind::kObject || kind_ == Kind::kArray ||
           kind_ == Kind::kFunction;
  }

  // Runs in the given context, else in the current one, else in the function's own. Any invalid
  // receiver or argument makes it return null without running anything.
  CefRefPtr<CefV8Value> Execute(V8ContextImpl* with_context,
                                CefRefPtr<CefV8Value> object,
                                const CefV8ValueList& arguments) {
    if (!Is(Kind::kFunction))
      return nullptr;
    if (object && !object->IsValid())
      return nullptr;
    for (const CefRefPtr<CefV8Value>& argument : arguments) {
      if (!argument || !argument->IsValid())
        return nullptr;
    }
    V8ContextImpl* context = with_context;
    if (!context)
      context = CurrentContext();
    if (!context)
      context = this->context();
    // Page functions run through the bridge with their own context's encoding; a null receiver is
    // sent as the "global" tag so that the page uses its own global object.
    if (page_handle_ != 0) {
      // A page function runs in the page of its own context.
      V8ContextImpl* own = this->context();
      if (!own || !own->bridge())
        return Fail(CefString("renderer: the page is gone"));
      if (with_context) {
        with_context->Enter();
      }
      CefRefPtr<CefListValue> encoded_args = CefListValue::Create();
      for (size_t i = 0; i < arguments.size(); ++i)
        encoded_args->SetValue(i, own->Encode(arguments[i]));
      CefRefPtr<CefValue> encoded_result;
      V8ExceptionData exception;
      bool ok = own->bridge()->CallPageFunction(
          own, own->Encode(this),
          object ? own->Encode(object) : TypeTag("global"), encoded_args,
          &encoded_result, &exception);
      if (with_context)
        with_context->Exit();
      if (!ok)
        return Fail(exception);
      return own->Decode(encoded_result);
    }
    // The handler runs inside the context, so values it creates belong there; without a receiver
    // it gets the global object, or undefined when there is no context.
    if (context)
      context->Enter();
    CefRefPtr<CefV8Value> receiver = object;
    if (!receiver)
      receiver = context ? context->GetGlobal() : CreateUndefined();
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    bool handled = handler_ && handler_->Execute(function_name_, receiver,
                                                 arguments, retval, exception);
    if (context)
      context->Exit();
    // Exception text takes precedence over any return value; an unhandled call or a missing return
    // value gives undefined.
    if (!exception.empty())
      return Fail(exception);
    if (!handled || !retval)
      return CreateUndefined();
    return retval;
  }

  IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

namespace {

// A static cast, so every CefV8Value passed here must be a V8ValueImpl.
V8ValueImpl* Impl(const CefRefPtr<CefV8Value>& value) {
  return static_cast<V8ValueImpl*>(value.get());
}

// The "t" tag for compound values; anything that is not an array or a function is tagged "object".
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kArray:
      return "array";
    case Kind::kFunction:
      return "function";
    default:
      return "object";
  }
}

// Whole numbers in int32 range go as ints, except -0, which stays a double so that its sign
// survives; 5.0 becomes int 5 and 5.5 a double. NaN and the infinities go as a "number" tag naming
// them, and Decode maps that back.
CefRefPtr<CefValue> EncodeNumber(double d) {
  CefRefPtr<CefValue> value = NewValue();
  if (IsWhole(d) && d >= INT32_MIN && d <= INT32_MAX &&
      !(d == 0 && std::signbit(d))) {
    value->SetInt(static_cast<int>(d));
  } else if (std::isfinite(d)) {
    value->SetDouble(d);
  } else {
    CefRefPtr<CefValue> tag = TypeTag("number");
    tag->GetDictionary()->SetString("v", std::isnan(d) ? "NaN"
                                         : d > 0       ? "Infinity"
                                                       : "-Infinity");
    return tag;
  }
  return value;
}

}  // namespace

// --- Exceptions and stack traces -----------------------------------------

V8ExceptionData ErrorException(const CefString& text) {
  V8ExceptionData data;
  data.message = "Uncaught Error: " + text.ToString();
  return data;
}

CefRefPtr<CefV8Exception> CreateV8Exception(const V8ExceptionData& data) {
  return new V8ExceptionImpl(data);
}

CefRefPtr<CefValue> WriteExceptionData(const V8ExceptionData& data) {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetString("message", data.message);
  dict->SetString("source_line", data.source_line);
  dict->SetString("script", data.script);
  dict->SetInt("line", data.line);
  dict->SetInt("start_position", data.start_position);
  dict->SetInt("end_position", data.end_position);
  dict->SetInt("start_column", data.start_column);
  dict->SetInt("end_column", data.end_column);
  CefRefPtr<CefValue> value = NewValue();
  value->SetDictionary(dict);
  return value;
}

// Only a string "message" is required; the other fields are read as they are.
bool ReadExceptionData(CefRefPtr<CefValue> value, V8ExceptionData* data) {
  if (!value || value->GetType() != VTYPE_DICTIONARY)
    return false;
  CefRefPtr<CefDictionaryValue> dict = value->GetDictionary();
  if (dict->GetType("message") != VTYPE_STRING)
    return false;
  data->message = dict->GetString("message");
  data->source_line = dict->GetString("source_line");
  data->script = dict->GetString("script");
  data->line = dict->GetInt("line");
  data->start_position = dict->GetInt("start_position");
  data->end_position = dict->GetInt("end_position");
  data->start_column = dict->GetInt("start_column");
  data->end_column = dict->GetInt("end_column");
  return true;
}

CefRefPtr<CefV8StackTrace> CreateV8StackTrace(
    const std::vector<V8StackFrameData>& frames) {
  return new V8StackTraceImpl(frames);
}

// Entries that are not dictionaries are skipped, so the result can hold fewer frames than the
// list.
std::vector<V8StackFrameData> ReadStackFrames(CefRefPtr<CefListValue> list) {
  std::vector<V8StackFrameData> frames;
  if (!list)
    return frames;
  for (size_t i = 0; i < list->GetSize(); ++i) {
    CefRefPtr<CefDictionaryValue> dict = list->GetDictionary(i);
    if (!dict)
      continue;
    V8StackFrameData frame;
    frame.script = dict->GetString("script");
    frame.function = dict->GetString("function");
    frame.line = dict->GetInt("line");
    frame.column = dict->GetInt("column");
    frame.is_eval = dict->GetBool("eval");
    frame.is_constructor = dict->GetBool("constructor");
    frames.push_back(frame);
  }
  return frames;
}

// --- Native call scope ----------------------------------------------------

NativeCallScope::NativeCallScope(std::vector<V8StackFrameData> stack)
    : outer_(g_native_scope), stack_(std::move(stack)) {
  // Scopes form a stack through |outer_|, so they must be destroyed in the reverse order of their
  // creation.
  g_native_scope = this;
}

NativeCallScope::~NativeCallScope() {
  g_native_scope = outer_;
}

NativeCallScope* NativeCallScope::Current() {
  return g_native_scope;
}

// Later calls are ignored once an exception has been recorded.
void NativeCallScope::Rethrow(const V8ExceptionData& exception) {
  if (rethrown_)
    return;  // the first exception is the one the script sees
  rethrown_ = true;
  exception_ = exception;
}

// Runs a native function's handler inside |context| for a call coming from the page. Returns false
// with |exception| set when the handler gave exception text or a value operation rethrew;
// otherwise |result| is the handler's value, or undefined.
bool RunNativeFunction(V8ContextImpl* context,
                       CefRefPtr<CefV8Value> function,
                       CefRefPtr<CefV8Value> receiver,
                       const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>* result,
                       V8ExceptionData* exception) {
  V8ValueImpl* impl = Impl(function);
  if (!impl || !impl->IsFunction() || !impl->handler_) {
    *exception = ErrorException("not a native function");
    return false;
  }
  context->Enter();
  CefRefPtr<CefV8Value> retval;
  CefString text;
  bool handled = impl->handler_->Execute(
      impl->function_name_, receiver ? receiver : context->GetGlobal(),
      arguments, retval, text);
  context->Exit();
  NativeCallScope* scope = NativeCallScope::Current();
  // The handler's own text is checked before any exception rethrown during the call.
  if (!text.empty()) {
    *exception = ErrorException(text);
    return false;
  }
  // A rethrown exception fails the call even when the handler returned normally.
  if (scope && scope->rethrown()) {
    *exception = scope->rethrown_exception();
    return false;
  }
  *result = handled && retval && retval->IsValid()
                ? retval
                : CefV8Value::CreateUndefined();
  return true;
}

// --- Context --------------------------------------------------------------

V8ContextImpl::V8ContextImpl(int64 id,
                             CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefFrame> frame,
                             PageBridge* bridge)
    : id_(id),
      browser_(browser),
      frame_(frame),
      bridge_(bridge),
      state_(std::make_shared<State>()) {
  state_->context = this;
  // The global object is bound to |state_| directly, because Make would bind it to whatever
  // context is current.
  CefRefPtr<V8ValueImpl> global = new V8ValueImpl(Kind::kObject, state_);
  global->is_global_ = true;
  global_ = global;
}

V8ContextImpl::~V8ContextImpl() {
  // Values that outlive the context see it as dead instead of dangling.
  state_->alive = false;
  state_->context = nullptr;
}

// Encodes the global object's plain properties in insertion order and skips accessor properties;
// encoding can register natives as a side effect.
std::vector<V8GlobalProperty> V8ContextImpl::TakeGlobalsForPage() {
  std::vector<V8GlobalProperty> globals;
  V8ValueImpl* global = Impl(global_);
  for (const CefString& key : global->order_) {
    const Property& property = global->properties_[key];
    if (property.accessor)
      continue;
    V8GlobalProperty out;
    out.name = key;
    out.value = Encode(property.value);
    out.attributes = property.attributes;
    globals.push_back(out);
  }
  return globals;
}

// A value keeps its first id, so encoding it again gives the same id; |natives_| holds a reference
// so that Decode can still resolve the id.
int64 V8ContextImpl::RegisterNative(CefRefPtr<CefV8Value> value) {
  V8ValueImpl* impl = Impl(value);
  if (impl->native_id_ == 0)
    impl->native_id_ = next_native_id_++;
  natives_[impl->native_id_] = value;
  return impl->native_id_;
}

// Marks the context dead, drops the bridge and empties its tables; the values stay alive in the
// local maps until the end of this function.
void V8ContextImpl::Invalidate() {
  state_->alive = false;
  bridge_ = nullptr;
  // Objects may refer to each other; emptying the tables (and the global's
  // properties) breaks the cycles that go through the context.
  std::map<int64, CefRefPtr<CefV8Value>> natives;
  natives.swap(natives_);
  std::map<int64, CefRefPtr<CefV8Value>> pages;
  pages.swap(page_objects_);
  for (auto& entry : natives) {
    V8ValueImpl* impl = Impl(entry.second);
    impl->properties_.clear();
    impl->elements_.clear();
  }
  Impl(global_)->properties_.clear();
  Impl(global_)->order_.clear();
}

// Builds the tagged tree the page understands. Native compound values carry their id, and page
// objects carry only their handle. |visiting| holds the objects on the current path, so an object
// met again inside itself is sent by id alone: a.self = a gives
// {"t":"object","id":n,"v":{"self":{"t":"object","id":n}}}.
CefRefPtr<CefValue> V8ContextImpl::Encode(CefRefPtr<CefV8Value> value) {
  std::set<V8ValueImpl*> visiting;
  std::function<CefRefPtr<CefValue>(CefRefPtr<CefV8Value>)> encode =
      [&](CefRefPtr<CefV8Value> v) -> CefRefPtr<CefValue> {
    V8ValueImpl* impl = Impl(v);
    // Null or dead values are encoded as undefined.
    if (!impl || !impl->IsValid())
      return TypeTag("undefined");
    CefRefPtr<CefValue> out = NewValue();
    switch (impl->kind_) {
      case Kind::kUndefined:
        return TypeTag("undefined");
      case Kind::kNull:
        out->SetNull();
        return out;
      case Kind::kBool:
        out->SetBool(impl->bool_);
        return out;
      case Kind::kNumber:
        return EncodeNumber(impl->number_);
      case Kind::kString:
        out->SetString(impl->string_);
        return out;
      case Kind::kDate: {
        CefRefPtr<CefValue> tag = TypeTag("date");
        tag->GetDictionary()->SetDouble("v", impl->number_);
        return tag;
      }
      default:
        break;
    }
    // The global object goes as a tag, so the page uses its own global instead of a copy.
    if (impl->is_global_)
      return TypeTag("global");
    CefRefPtr<CefValue> tag = TypeTag(KindName(impl->kind_));
    CefRefPtr<CefDictionaryValue> dict = tag->GetDictionary();
    if (impl->kind_ == Kind::kFunction)
      dict->SetString("name", impl->function_name_);
    if (impl->page_handle_ != 0) {
      dict->SetDouble("h", static_cast<double>(impl->page_handle_));
      return tag;
    }
    dict->SetDouble("id", static_cast<double>(RegisterNative(v)));
    // A function's body never travels; the page calls it back by id.
    if (impl->kind_ == Kind::kFunction || visiting.count(impl))
      return tag;  // a cycle: the page already has this object by its id
    visiting.insert(impl);
    if (impl->kind_ == Kind::kArray) {
      CefRefPtr<CefListValue> list = CefListValue::Create();
      for (size_t i = 0; i < impl->elements_.size(); ++i) {
        list->SetValue(i, impl->elements_[i] ? encode(impl->elements_[i])
                                             : TypeTag("undefined"));
      }
      dict->SetList("v", list);
    } else {
      CefRefPtr<CefDictionaryValue> props = CefDictionaryValue::Create();
      for (const CefString& key : impl->order_) {
        // Reads through GetValue, so interceptors and accessors run and their results are what
        // gets encoded.
        CefRefPtr<CefV8Value> item = impl->GetValue(key);
        props->SetValue(key, encode(item));
      }
      dict->SetDictionary("v", props);
    }
    visiting.erase(impl);
    return tag;
  };
  return encode(value);
}

// Maps a tagged tree back to values of this context; unknown tags, unknown ids and unsupported
// types give undefined.
CefRefPtr<CefV8Value> V8ContextImpl::Decode(CefRefPtr<CefValue> value) {
  if (!value)
    return CefV8Value::CreateUndefined();
  // Decoded values belong to this context whatever context is current.
  Enter();
  CefRefPtr<CefV8Value> result;
  switch (value->GetType()) {
    case VTYPE_NULL:
      result = CefV8Value::CreateNull();
      break;
    case VTYPE_BOOL:
      result = CefV8Value::CreateBool(value->GetBool());
      break;
    // Stored as a number like every int, so the Is* checks later derive intness from the value.
    case VTYPE_INT:
      result = CefV8Value::CreateInt(value->GetInt());
      break;
    case VTYPE_DOUBLE:
      result = CefV8Value::CreateDouble(value->GetDouble());
      break;
    case VTYPE_STRING:
      result = CefV8Value::CreateString(value->GetString());
      break;
    case VTYPE_DICTIONARY: {
      CefRefPtr<CefDictionaryValue> dict = value->GetDictionary();
      std::string type = dict->GetString("t").ToString();
      if (type == "global") {
        result = global_;
      } else if (type == "date") {
        CefRefPtr<V8ValueImpl> date = V8ValueImpl::Make(Kind::kDate);
        date->number_ = dict->GetDouble("v");
        result = date;
      } else if (type == "number") {
        std::string name = dict->GetString("v").ToString();
        result = CefV8Value::CreateDouble(name == "Infinity"    ? HUGE_VAL
                                          : name == "-Infinity" ? -HUGE_VAL
                                                                : std::nan(""));
      } else if (type == "object" || type == "array" || type == "function") {
        // A native id resolves only to a value still held in |natives_|.
        if (dict->HasKey("id")) {
          auto it = natives_.find(static_cast<int64>(dict->GetDouble("id")));
          if (it != natives_.end())
            result = it->second;
          break;
        }
        if (!dict->HasKey("h"))
          break;
        int64 handle = static_cast<int64>(dict->GetDouble("h"));
        Kind kind = type == "array"      ? Kind::kArray
                    : type == "function" ? Kind::kFunction
                                         : Kind::kObject;
        CefRefPtr<V8ValueImpl> object;
        auto it = page_objects_.find(handle);
        // A cached page object is reused when its kind matches, so identity holds across decodes;
        // a kind mismatch replaces the entry with a new object.
        if (it != page_objects_.end() && Impl(it->second)->kind_ == kind) {
          object = Impl(it->second);
        } else {
          object = V8ValueImpl::Make(kind);
          object->page_handle_ = handle;
          page_objects_[handle] = object.get();
        }
        object->function_name_ = dict->GetString("name");
        // A fresh copy of the page object's own properties.
        if (dict->GetType("v") == VTYPE_LIST) {
          CefRefPtr<CefListValue> list = dict->GetList("v");
          object->elements_.clear();
          for (size_t i = 0; i < list->GetSize(); ++i)
            object->elements_.push_back(Decode(list->GetValue(i)));
        } else if (dict->GetType("v") == VTYPE_DICTIONARY) {
          CefRefPtr<CefDictionaryValue> props = dict->GetDictionary("v");
          CefDictionaryValue::KeyList keys;
          props->GetKeys(keys);
          object->properties_.clear();
          object->order_.clear();
          for (const CefString& key : keys) {
            object->order_.push_back(key);
            object->properties_[key].value = Decode(props->GetValue(key));
          }
        }
        result = object.get();
      }
      break;
    }
    default:
      break;
  }
  Exit();
  return result ? result : CefV8Value::CreateUndefined();
}

CefRefPtr<CefTaskRunner> V8ContextImpl::GetTaskRunner() {
  return CefTaskRunner::GetForThread(TID_RENDERER);
}

bool V8ContextImpl::IsValid() {
  return state_->alive;
}

CefRefPtr<CefBrowser> V8ContextImpl::GetBrowser() {
  return state_->alive ? browser_ : nullptr;
}

CefRefPtr<CefFrame> V8ContextImpl::GetFrame() {
  return state_->alive ? frame_ : nullptr;
}

CefRefPtr<CefV8Value> V8ContextImpl::GetGlobal() {
  return state_->alive ? global_ : nullptr;
}

// A dead context cannot be entered; each Enter pushes an entry, so nested entries of the same
// context are counted one by one.
bool V8ContextImpl::Enter() {
  if (!state_->alive)
    return false;
  g_context_stack.push_back(this);
  ++enter_count_;
  return true;
}

// Removes the innermost entry of this context and fails when there is none.
bool V8ContextImpl::Exit() {
  if (enter_count_ == 0)
    return false;
  // The stack's reference may be the last one.
  CefRefPtr<V8ContextImpl> keep(this);
  // Contexts exit in the reverse order of entering; find the innermost
  // entry of this one.
  for (auto it = g_context_stack.rbegin(); it != g_context_stack.rend(); ++it) {
    if (it->get() == this) {
      // std::next(it).base() is the forward iterator of the element |it| points to.
      g_context_stack.erase(std::next(it).base());
      --enter_count_;
      return true;
    }
  }
  return false;
}

bool V8ContextImpl::IsSame(CefRefPtr<CefV8Context> that) {
  return that.get() == this;
}

bool V8ContextImpl::Eval(const CefString& code,
                         const CefString& script_url,
                         int start_line,
                         CefRefPtr<CefV8Value>& retval,
                         CefRefPtr<CefV8Exception>& exception) {
  // Both outputs are reset first, so a failure never leaves values from an earlier call.
  retval = nullptr;
  exception = nullptr;
  if (!state_->alive || !bridge_) {
    exception = CreateV8Exception(ErrorException("renderer: the page is gone"));
    return false;
  }
  CefRefPtr<CefValue> result;
  V8ExceptionData data;
  if (!bridge_->EvalInPage(this, code, script_url, start_line, &result,
                           &data)) {
    exception = CreateV8Exception(data);
    return false;
  }
  // The page's result is decoded into this context.
  retval = Decode(result);
  return true;
}

// --- Extensions -----------------------------------------------------------

const std::vector<V8Extension>& RegisteredExtensions() {
  return Extensions();
}

// Collects the identifiers after each whole-word "native function". "native function foo();
// xnative function bar()" gives only foo. Whitespace is required between the keyword and the name,
// so "native functionfoo" gives nothing, and "native function (" gives nothing either.
std::vector<CefString> FindNativeFunctionNames(const std::string& code) {
  std::vector<CefString> names;
  const std::string keyword = "native function";
  size_t pos = 0;
  while ((pos = code.find(keyword, pos)) != std::string::npos) {
    // Only a whole word: "native" must not end another identifier.
    bool starts_word =
        pos == 0 || !(isalnum(static_cast<unsigned char>(code[pos - 1])) ||
                      code[pos - 1] == '_' || code[pos - 1] == '$');
    pos += keyword.size();
    if (!starts_word)
      continue;
    size_t start = pos;
    while (start < code.size() &&
           isspace(static_cast<unsigned char>(code[start])))
      ++start;
    size_t end = start;
    while (end < code.size() &&
           (isalnum(static_cast<unsigned char>(code[end])) ||
            code[end] == '_' || code[end] == '$'))
      ++end;
    if (end > start && start > pos)
      names.push_back(code.substr(start, end - start));
  }
  return names;
}

}  // namespace cef_internal

using cef_internal::Kind;
using cef_internal::V8ContextImpl;
using cef_internal::V8ValueImpl;

// --- Public statics -------------------------------------------------------

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  return cef_internal::CurrentContext();
}

// The outermost entered context, while GetCurrentContext gives the innermost.
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() {
  return cef_internal::g_context_stack.empty()
             ? nullptr
             : cef_internal::g_context_stack.front().get();
}

bool CefV8Context::InContext() {
  return !cef_internal::g_context_stack.empty();
}

// Only native calls from the page carry a stack; the copy keeps the first |frame_limit| frames.
CefRefPtr<CefV8StackTrace> CefV8StackTrace::GetCurrent(int frame_limit) {
  cef_internal::NativeCallScope* scope =
      cef_internal::NativeCallScope::Current();
  if (!scope || frame_limit <= 0)
    return nullptr;
  std::vector<cef_internal::V8StackFrameData> frames = scope->stack();
  if (frames.size() > static_cast<size_t>(frame_limit))
    frames.resize(frame_limit);
  return cef_internal::CreateV8StackTrace(frames);
}

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
  // Each call makes a new instance, and IsSame treats all undefined values as equal.
  return V8ValueImpl::Make(Kind::kUndefined).get();
}

CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
  return V8ValueImpl::Make(Kind::kNull).get();
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  CefRefPtr<V8ValueImpl> v = V8ValueImpl::Make(Kind::kBool);
  v->bool_ = value;
  return v.get();
}

// Ints and unsigned ints are stored as doubles; IsInt and IsUInt are worked out from the value
// itself.
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
  return CreateDouble(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
  return CreateDouble(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  CefRefPtr<V8ValueImpl> v = V8ValueImpl::Make(Kind::kNumber);
  v->number_ = value;
  return v.get();
}

// Rounded to the millisecond: 1.2345 seconds becomes 1235.
CefRefPtr<CefV8Value> CefV8Value::CreateDate(const CefTime& date) {
  CefRefPtr<V8ValueImpl> v = V8ValueImpl::Make(Kind::kDate);
  // Whole milliseconds, as script dates hold them.
  v->number_ = std::round(date.GetDoubleT() * 1000.0);
  return v.get();
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  CefRefPtr<V8ValueImpl> v = V8ValueImpl::Make(Kind::kString);
  v->string_ = value;
  return v.get();
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(
    CefRefPtr<CefV8Accessor> accessor,
    CefRefPtr<CefV8Interceptor> interceptor) {
  CefRefPtr<V8ValueImpl> v = V8ValueImpl::Make(Kind::kObject);
  v->accessor_ = accessor;
  v->interceptor_ = interceptor;
  v->user_created_ = true;
  return v.get();
}

// Negative lengths are refused; length n starts as n holes.
CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  if (length < 0)
    return nullptr;
  CefRefPtr<V8ValueImpl> v = V8ValueImpl::Make(Kind::kArray);
  v->elements_.resize(length);
  v->user_created_ = true;
  return v.get();
}

// A function needs both a name and a handler.
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(
    const CefString& name,
    CefRefPtr<CefV8Handler> handler) {
  if (name.empty() || !handler)
    return nullptr;
  CefRefPtr<V8ValueImpl> v = V8ValueImpl::Make(Kind::kFunction);
  v->function_name_ = name;
  v->handler_ = handler;
  v->user_created_ = true;
  return v.get();
}

// Names must be unique and non-empty; code that declares native functions needs a handler, while
// code with none may have a null handler.
bool CefRegisterExtension(const CefString& extension_name,
                          const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler) {
  if (extension_name.empty() || javascript_code.empty())
    return false;
  std::vector<cef_internal::V8Extension>& extensions =
      cef_internal::Extensions();
  for (const cef_internal::V8Extension& extension : extensions) {
    if (extension.name == extension_name)
      return false;
  }
  cef_internal::V8Extension extension;
  extension.name = extension_name;
  extension.code = javascript_code;
  extension.handler = handler;
  extension.natives =
      cef_internal::FindNativeFunctionNames(javascript_code.ToString());
  if (!extension.natives.empty() && !handler)
    return false;
  extensions.push_back(extension);
  return true;
}
