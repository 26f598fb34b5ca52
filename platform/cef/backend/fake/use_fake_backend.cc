/*
 * Registers a factory so each later engine start makes a fresh FakeBackend.
 */
#include "backend/fake/use_fake_backend.h"

#include <memory>

#include "backend/fake/fake_backend.h"

namespace cef_internal {

void UseFakeBackend() {
  SetBackendFactory([] { return std::make_unique<FakeBackend>(); });
}

}  // namespace cef_internal
