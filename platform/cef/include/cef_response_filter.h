// Rewrites the body of a response on its way to the page. Implemented by the
// program; returned by CefRequestHandler::GetResourceResponseFilter. IO thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_RESPONSE_FILTER_H_
#define QUILLON_CEF_INCLUDE_CEF_RESPONSE_FILTER_H_

#include <cstddef>

#include "cef_base.h"
#include "internal/cef_types_net.h"

class CefResponseFilter : public virtual CefBaseRefCounted {
 public:
  typedef cef_response_filter_status_t FilterStatus;

  // Called once before the first Filter; false drops the filter (the body
  // passes unchanged).
  virtual bool InitFilter() = 0;

  // Filters one piece of the body. |data_in| holds |data_in_size| bytes, or is
  // null with size 0 when the body has ended and the filter may flush what it
  // holds. Set |data_in_read| to the bytes consumed (all of them, normally),
  // write at most |data_out_size| bytes to |data_out| and set
  // |data_out_written|. Return RESPONSE_FILTER_NEED_MORE_DATA to be called
  // again (with more input, or with none to drain output that did not fit),
  // RESPONSE_FILTER_DONE when this call's output is complete, or
  // RESPONSE_FILTER_ERROR to fail the request.
  virtual FilterStatus Filter(void* data_in,
                              size_t data_in_size,
                              size_t& data_in_read,
                              void* data_out,
                              size_t data_out_size,
                              size_t& data_out_written) = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_RESPONSE_FILTER_H_
