// The renderer's own delegate: the message router in every script context,
// and a report to the browser process whenever keyboard focus moves between
// editable and non-editable page elements.
#pragma once

#include "renderer/client_app_renderer.h"

namespace client {
namespace renderer {

// Creates the renderer delegates of this unit.
void CreateDelegates(ClientAppRenderer::DelegateSet& delegates);

}  // namespace renderer
}  // namespace client
