// The client handler of a windowed browser: ClientHandler with reference
// counting and no render callbacks (the engine paints into its own window).
#pragma once

#include <string>

#include "browser/client_handler.h"

namespace client {

class ClientHandlerStd : public ClientHandler {
 public:
  // `delegate` is not owned and must stay valid until DetachDelegate.
  ClientHandlerStd(Delegate* delegate, const std::string& start_url);

  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return nullptr; }

 private:
  IMPLEMENT_REFCOUNTING(ClientHandlerStd);
  DISALLOW_COPY_AND_ASSIGN(ClientHandlerStd);
};

}  // namespace client
