/*
 * Storage for the two process-wide URL strings that the header declares.
 */
#include "browser/recovery_url.h"

namespace client {

CefString recovery_url;
CefString error_page_url;

}  // namespace client
