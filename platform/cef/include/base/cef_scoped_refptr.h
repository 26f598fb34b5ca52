// scoped_refptr: the name code written for this API uses for a reference to a
// reference-counted helper object (such as CefResourceManager::Request). It
// is the same smart pointer as CefRefPtr.

#ifndef QUILLON_CEF_INCLUDE_BASE_CEF_SCOPED_REFPTR_H_
#define QUILLON_CEF_INCLUDE_BASE_CEF_SCOPED_REFPTR_H_

#include "internal/cef_ptr.h"

template <class T>
using scoped_refptr = CefRefPtr<T>;

#endif  // QUILLON_CEF_INCLUDE_BASE_CEF_SCOPED_REFPTR_H_
