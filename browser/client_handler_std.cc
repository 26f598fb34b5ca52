/*
 * Constructs the windowed handler, passing delegate and start URL to ClientHandler.
 */
#include "browser/client_handler_std.h"

namespace client {

ClientHandlerStd::ClientHandlerStd(Delegate* delegate,
                                   const std::string& start_url)
    : ClientHandler(delegate, start_url) {}

}  // namespace client
