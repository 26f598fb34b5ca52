// The engine's CefDragData. The core fills the parts the public setters do
// not reach (dragged file contents, the drag image) and marks objects it
// hands to handlers read only. Locked, so a handler on another thread may
// read it while the core still holds it.

#ifndef QUILLON_CEF_ENGINE_DRAG_DATA_IMPL_H_
#define QUILLON_CEF_ENGINE_DRAG_DATA_IMPL_H_

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cef_drag_data.h"

namespace cef_internal {

class DragDataImpl : public CefDragData {
 public:
  DragDataImpl() = default;

  // Engine-side setters; they work on read-only objects too, because the
  // core builds the data before it hands it out.
  void SetFileContents(const CefString& file_name, std::string contents);
  void SetImage(CefRefPtr<CefImage> image, const CefPoint& hotspot);
  void SetReadOnly(bool read_only);
  // Dragged files as (path, display name).
  std::vector<std::pair<CefString, CefString>> GetFiles();

  // CefDragData:
  CefRefPtr<CefDragData> Clone() override;
  bool IsReadOnly() override;
  bool IsLink() override;
  bool IsFragment() override;
  bool IsFile() override;
  CefString GetLinkURL() override;
  CefString GetLinkTitle() override;
  CefString GetLinkMetadata() override;
  CefString GetFragmentText() override;
  CefString GetFragmentHtml() override;
  CefString GetFragmentBaseURL() override;
  CefString GetFileName() override;
  size_t GetFileContents(CefRefPtr<CefStreamWriter> writer) override;
  bool GetFileNames(std::vector<CefString>& names) override;
  void SetLinkURL(const CefString& url) override;
  void SetLinkTitle(const CefString& title) override;
  void SetLinkMetadata(const CefString& data) override;
  void SetFragmentText(const CefString& text) override;
  void SetFragmentHtml(const CefString& html) override;
  void SetFragmentBaseURL(const CefString& base_url) override;
  void ResetFileContents() override;
  void AddFile(const CefString& path, const CefString& display_name) override;
  CefRefPtr<CefImage> GetImage() override;
  CefPoint GetImageHotspot() override;
  bool HasImage() override;

 private:
  // Everything but the lock, so Clone can copy it in one go.
  struct Data {
    CefString link_url;
    CefString link_title;
    CefString link_metadata;
    CefString fragment_text;
    CefString fragment_html;
    CefString fragment_base_url;
    CefString file_name;
    std::string file_contents;
    bool has_file_contents = false;
    std::vector<std::pair<CefString, CefString>> files;
    CefRefPtr<CefImage> image;
    CefPoint image_hotspot;
  };

  // Sets |field| unless read only.
  void Set(CefString Data::*field, const CefString& value);

  std::mutex mutex_;
  Data data_;
  bool read_only_ = false;

  IMPLEMENT_REFCOUNTING(DragDataImpl);
};

}  // namespace cef_internal

#endif  // QUILLON_CEF_ENGINE_DRAG_DATA_IMPL_H_
