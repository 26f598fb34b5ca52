/*
 * Gives CefProcessMessage a name plus an argument list. CefProcessMessage::Create makes a writable
 * message over a new empty list. CreateReceivedProcessMessage wraps the given list, or an empty
 * one, in a read-only message. Copy always yields a writable message over a copied list. Both
 * creators return null for an empty name.
 */
#include "process_message_impl.h"

#include "values_impl.h"

namespace cef_internal {

namespace {

class ProcessMessageImpl : public CefProcessMessage {
 public:
  ProcessMessageImpl(const CefString& name,
                     CefRefPtr<CefListValue> arguments,
                     bool read_only)
      : name_(name), arguments_(arguments), read_only_(read_only) {
    // Hands the shared list itself to MakeReadOnly, so code reaching it through GetArgumentList
    // sees the same read-only list.
    if (read_only_)
      MakeReadOnly(arguments_);
  }

  bool IsValid() override { return arguments_->IsValid(); }
  bool IsReadOnly() override { return read_only_; }
  CefRefPtr<CefProcessMessage> Copy() override {
    return new ProcessMessageImpl(name_, arguments_->Copy(), false);
  }
  CefString GetName() override { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() override { return arguments_; }

 private:
  const CefString name_;
  CefRefPtr<CefListValue> arguments_;
  const bool read_only_;

  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

}  // namespace

CefRefPtr<CefProcessMessage> CreateReceivedProcessMessage(
    const CefString& name,
    CefRefPtr<CefListValue> arguments) {
  if (name.empty())
    return nullptr;
  if (!arguments)
    arguments = CefListValue::Create();
  return new ProcessMessageImpl(name, arguments, true);
}

}  // namespace cef_internal

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  if (name.empty())
    return nullptr;
  return new cef_internal::ProcessMessageImpl(name, CefListValue::Create(),
                                              false);
}
