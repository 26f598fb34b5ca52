// CefDragData: what is being dragged (a link, an HTML fragment, files, an
// image).
//
// Objects the engine hands to handlers (OnDragEnter, StartDragging) are read
// only: setters do nothing on them; Clone() gives a writable copy. A drag data
// object may be used from any thread, one thread at a time.

#ifndef QUILLON_CEF_INCLUDE_CEF_DRAG_DATA_H_
#define QUILLON_CEF_INCLUDE_CEF_DRAG_DATA_H_

#include <cstddef>
#include <vector>

#include "cef_base.h"
#include "cef_image.h"
#include "internal/cef_browser_types.h"
#include "internal/cef_types_wrappers.h"

class CefStreamWriter;

class CefDragData : public virtual CefBaseRefCounted {
 public:
  // A new, empty, writable object.
  static CefRefPtr<CefDragData> Create();

  // A writable deep copy (the image is shared; images are not changed by
  // drag data).
  virtual CefRefPtr<CefDragData> Clone() = 0;
  virtual bool IsReadOnly() = 0;

  // A link: a link URL is set and no file is dragged.
  virtual bool IsLink() = 0;
  // A fragment: text or HTML without a link URL.
  virtual bool IsFragment() = 0;
  // Files: file names or file contents are present.
  virtual bool IsFile() = 0;

  virtual CefString GetLinkURL() = 0;
  virtual CefString GetLinkTitle() = 0;
  virtual CefString GetLinkMetadata() = 0;
  virtual CefString GetFragmentText() = 0;
  virtual CefString GetFragmentHtml() = 0;
  virtual CefString GetFragmentBaseURL() = 0;
  // The name of the file whose contents are dragged (e.g. a dragged image).
  virtual CefString GetFileName() = 0;
  // Writes the dragged file's contents to |writer| and returns the number of
  // bytes written; with a null |writer| returns their size.
  virtual size_t GetFileContents(CefRefPtr<CefStreamWriter> writer) = 0;
  // The paths of dragged files; false when there are none.
  virtual bool GetFileNames(std::vector<CefString>& names) = 0;

  virtual void SetLinkURL(const CefString& url) = 0;
  virtual void SetLinkTitle(const CefString& title) = 0;
  virtual void SetLinkMetadata(const CefString& data) = 0;
  virtual void SetFragmentText(const CefString& text) = 0;
  virtual void SetFragmentHtml(const CefString& html) = 0;
  virtual void SetFragmentBaseURL(const CefString& base_url) = 0;
  // Drops the dragged file contents (and their file name), so that the data
  // can be reused for a drag into the page.
  virtual void ResetFileContents() = 0;
  // Adds a file path; |display_name| may be empty.
  virtual void AddFile(const CefString& path,
                       const CefString& display_name) = 0;

  // The drag image, its hotspot (pointer position within the image), and
  // whether there is one. Only drags started by the page have an image.
  virtual CefRefPtr<CefImage> GetImage() = 0;
  virtual CefPoint GetImageHotspot() = 0;
  virtual bool HasImage() = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_DRAG_DATA_H_
