/*
 * Gives ClientAppOther its constructor, which does nothing beyond constructing the ClientApp base.
 */
#include "common/client_app_other.h"

namespace client {

ClientAppOther::ClientAppOther() {}

}  // namespace client
