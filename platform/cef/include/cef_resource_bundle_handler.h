// CefResourceBundleHandler: lets the program supply the engine's own
// strings and data resources in place of the built-in ones.
//
// The engine asks for the strings it shows itself: the labels of the
// default context-menu items, whose string id is the item's command id
// (MENU_ID_BACK, MENU_ID_COPY, ... of cef_menu_model.h). It keeps no data
// resource files (no packs to look things up in), so the data calls are
// there for programs that implement them and are not asked by the engine.
//
// Threads: the engine calls it on the UI thread of the browser process; a
// program that answers data resources must keep the memory it hands out
// alive for the life of the process.

#ifndef QUILLON_CEF_INCLUDE_CEF_RESOURCE_BUNDLE_HANDLER_H_
#define QUILLON_CEF_INCLUDE_CEF_RESOURCE_BUNDLE_HANDLER_H_

#include <cstddef>

#include "cef_base.h"

// Device scale factors resources come in.
typedef enum {
  SCALE_FACTOR_NONE = 0,
  SCALE_FACTOR_100P,
  SCALE_FACTOR_125P,
  SCALE_FACTOR_133P,
  SCALE_FACTOR_140P,
  SCALE_FACTOR_150P,
  SCALE_FACTOR_180P,
  SCALE_FACTOR_200P,
  SCALE_FACTOR_250P,
  SCALE_FACTOR_300P,
} cef_scale_factor_t;

class CefResourceBundleHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_scale_factor_t ScaleFactor;

  // True with |string| set to use it for |string_id|; false for the
  // engine's own text.
  virtual bool GetLocalizedString(int string_id, CefString& string) {
    return false;
  }
  // True with |data| and |data_size| set to memory that stays valid for the
  // life of the process; false for the engine's own resource.
  virtual bool GetDataResource(int resource_id,
                               void*& data,
                               size_t& data_size) {
    return false;
  }
  // As GetDataResource, for the resource at |scale_factor|.
  virtual bool GetDataResourceForScale(int resource_id,
                                       ScaleFactor scale_factor,
                                       void*& data,
                                       size_t& data_size) {
    return false;
  }
};

#endif  // QUILLON_CEF_INCLUDE_CEF_RESOURCE_BUNDLE_HANDLER_H_
