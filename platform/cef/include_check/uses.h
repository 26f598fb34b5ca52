// Each uses_*.cc file includes one engine header and nothing else of the
// engine API, then uses the types that header hands to the program. When a
// header only forward-declares such a type, its file fails to compile, which
// is the point: the program includes the header it names and nothing more.
// The functions return what they saw so the test can check the types work.

#ifndef QUILLON_CEF_INCLUDE_CHECK_USES_H_
#define QUILLON_CEF_INCLUDE_CHECK_USES_H_

#include <string>

namespace include_check {

// cef_browser.h: PDF print settings and callback, navigation entry.
std::string UseBrowserHeader();
// cef_frame.h: string visitor (and the DOM visitor and request it names).
std::string UseFrameHeader();
// cef_context_menu_handler.h: menu model.
std::string UseContextMenuHandlerHeader();
// cef_download_handler.h: download item and its callbacks.
std::string UseDownloadHandlerHeader();
// cef_geolocation_handler.h: geolocation callback.
std::string UseGeolocationHandlerHeader();

}  // namespace include_check

#endif  // QUILLON_CEF_INCLUDE_CHECK_USES_H_
