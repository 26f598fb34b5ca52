/*
 * Holds the contents of a drag (link, text or HTML fragment, file list, in-memory file contents
 * and a drag image) in one Data record guarded by mutex_. The string setters, AddFile and
 * ResetFileContents do nothing once the object is read-only. SetFileContents, SetImage and
 * SetReadOnly ignore that flag. Link, fragment and file are exclusive readings of the same record:
 * files outrank a link, and a link outranks a fragment.
 */
#include "drag_data_impl.h"

#include "cef_stream.h"

namespace cef_internal {

void DragDataImpl::SetFileContents(const CefString& file_name,
                                   std::string contents) {
  std::lock_guard<std::mutex> lock(mutex_);
  data_.file_name = file_name;
  data_.file_contents = std::move(contents);
  data_.has_file_contents = true;
}

void DragDataImpl::SetImage(CefRefPtr<CefImage> image,
                            const CefPoint& hotspot) {
  std::lock_guard<std::mutex> lock(mutex_);
  data_.image = image;
  data_.image_hotspot = hotspot;
}

void DragDataImpl::SetReadOnly(bool read_only) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_only_ = read_only;
}

std::vector<std::pair<CefString, CefString>> DragDataImpl::GetFiles() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.files;
}

CefRefPtr<CefDragData> DragDataImpl::Clone() {
  // The copy shares the image object but has its own strings and file list. read_only_ is not
  // copied, so the copy starts writable.
  CefRefPtr<DragDataImpl> copy = new DragDataImpl();
  std::lock_guard<std::mutex> lock(mutex_);
  copy->data_ = data_;
  return copy.get();
}

bool DragDataImpl::IsReadOnly() {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_only_;
}

bool DragDataImpl::IsLink() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A link only counts when no file data is present: with a link URL and one added file, IsFile is
  // true and IsLink false.
  return !data_.link_url.empty() && !data_.has_file_contents &&
         data_.files.empty();
}

bool DragDataImpl::IsFragment() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.link_url.empty() && !data_.has_file_contents &&
         data_.files.empty() &&
         (!data_.fragment_text.empty() || !data_.fragment_html.empty());
}

bool DragDataImpl::IsFile() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.has_file_contents || !data_.files.empty();
}

CefString DragDataImpl::GetLinkURL() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.link_url;
}

CefString DragDataImpl::GetLinkTitle() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.link_title;
}

CefString DragDataImpl::GetLinkMetadata() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.link_metadata;
}

CefString DragDataImpl::GetFragmentText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.fragment_text;
}

CefString DragDataImpl::GetFragmentHtml() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.fragment_html;
}

CefString DragDataImpl::GetFragmentBaseURL() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.fragment_base_url;
}

CefString DragDataImpl::GetFileName() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.file_name;
}

size_t DragDataImpl::GetFileContents(CefRefPtr<CefStreamWriter> writer) {
  std::string contents;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With no contents set the result is 0. With a null writer it is the byte count, so passing
    // null queries the size.
    if (!data_.has_file_contents)
      return 0;
    if (!writer)
      return data_.file_contents.size();
    contents = data_.file_contents;
  }
  // Written outside the lock: the writer is the program's and may be slow.
  if (contents.empty())
    return 0;
  // Writes items of size 1, so the count the writer returns is a byte count.
  return writer->Write(contents.data(), 1, contents.size());
}

// Appends the paths, not the display names, without clearing |names|. It returns false and leaves
// |names| untouched when there are no files.
bool DragDataImpl::GetFileNames(std::vector<CefString>& names) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (data_.files.empty())
    return false;
  for (const auto& file : data_.files)
    names.push_back(file.first);
  return true;
}

// A pointer to member lets every string setter share one locked assignment that checks read_only_.
void DragDataImpl::Set(CefString Data::*field, const CefString& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_)
    return;
  data_.*field = value;
}

void DragDataImpl::SetLinkURL(const CefString& url) {
  Set(&Data::link_url, url);
}

void DragDataImpl::SetLinkTitle(const CefString& title) {
  Set(&Data::link_title, title);
}

void DragDataImpl::SetLinkMetadata(const CefString& data) {
  Set(&Data::link_metadata, data);
}

void DragDataImpl::SetFragmentText(const CefString& text) {
  Set(&Data::fragment_text, text);
}

void DragDataImpl::SetFragmentHtml(const CefString& html) {
  Set(&Data::fragment_html, html);
}

void DragDataImpl::SetFragmentBaseURL(const CefString& base_url) {
  Set(&Data::fragment_base_url, base_url);
}

void DragDataImpl::ResetFileContents() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_)
    return;
  data_.file_contents.clear();
  data_.has_file_contents = false;
  data_.file_name.clear();
}

void DragDataImpl::AddFile(const CefString& path,
                           const CefString& display_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_)
    return;
  data_.files.emplace_back(path, display_name);
}

CefRefPtr<CefImage> DragDataImpl::GetImage() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.image;
}

CefPoint DragDataImpl::GetImageHotspot() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.image_hotspot;
}

bool DragDataImpl::HasImage() {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.image != nullptr;
}

}  // namespace cef_internal

CefRefPtr<CefDragData> CefDragData::Create() {
  return new cef_internal::DragDataImpl();
}
