/*
 * Keeps the live MainContext in a file-local pointer, which construction sets and destruction
 * clears.
 */
#include "browser/main_context.h"

#include "base/cef_logging.h"

namespace client {
namespace {
MainContext* g_main_context = nullptr;
}  // namespace

// static
MainContext* MainContext::Get() {
  return g_main_context;
}

MainContext::MainContext() {
  // Debug builds reject a second live instance.
  DCHECK(!g_main_context);
  g_main_context = this;
}

MainContext::~MainContext() {
  g_main_context = nullptr;
}

}  // namespace client
