// Engine-side helpers for CefProcessMessage.

#ifndef QUILLON_CEF_ENGINE_PROCESS_MESSAGE_IMPL_H_
#define QUILLON_CEF_ENGINE_PROCESS_MESSAGE_IMPL_H_

#include "cef_process_message.h"

namespace cef_internal {

// A received message: |arguments| (taken over) and the message are
// read-only. Null for an empty name.
CefRefPtr<CefProcessMessage> CreateReceivedProcessMessage(
    const CefString& name,
    CefRefPtr<CefListValue> arguments);

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_PROCESS_MESSAGE_IMPL_H_
