#include "browser/recovery_url.h"

namespace client {

CefString recovery_url;

}  // namespace client
