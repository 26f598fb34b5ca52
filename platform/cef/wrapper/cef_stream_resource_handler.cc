#include "wrapper/cef_stream_resource_handler.h"

#include <utility>

CefStreamResourceHandler::CefStreamResourceHandler(
    const CefString& mime_type,
    CefRefPtr<CefStreamReader> stream)
    : CefStreamResourceHandler(200,
                               "OK",
                               mime_type,
                               CefResponse::HeaderMap(),
                               stream) {}

CefStreamResourceHandler::CefStreamResourceHandler(
    int status_code,
    const CefString& status_text,
    const CefString& mime_type,
    CefResponse::HeaderMap header_map,
    CefRefPtr<CefStreamReader> stream)
    : status_code_(status_code),
      status_text_(status_text),
      mime_type_(mime_type),
      header_map_(std::move(header_map)),
      stream_(stream) {}

bool CefStreamResourceHandler::ProcessRequest(CefRefPtr<CefRequest> request,
                                              CefRefPtr<CefCallback> callback) {
  // Everything needed is at hand: the headers are ready at once.
  callback->Continue();
  return true;
}

void CefStreamResourceHandler::GetResponseHeaders(
    CefRefPtr<CefResponse> response,
    int64_t& response_length,
    CefString& redirectUrl) {
  response->SetStatus(status_code_);
  response->SetStatusText(status_text_);
  response->SetMimeType(mime_type_);
  if (!header_map_.empty())
    response->SetHeaderMap(header_map_);
  // The stream's size is not known up front: read until it ends.
  response_length = stream_ ? -1 : 0;
}

bool CefStreamResourceHandler::ReadResponse(void* data_out,
                                            int bytes_to_read,
                                            int& bytes_read,
                                            CefRefPtr<CefCallback> callback) {
  bytes_read = 0;
  if (!stream_ || !data_out || bytes_to_read <= 0)
    return false;
  // A stream may hand out fewer bytes than asked before its end; keep
  // reading until the buffer is full or the stream has nothing more.
  char* out = static_cast<char*>(data_out);
  while (bytes_read < bytes_to_read) {
    size_t want = static_cast<size_t>(bytes_to_read - bytes_read);
    size_t got = stream_->Read(out + bytes_read, 1, want);
    if (got == 0)
      break;
    // A reader may not claim more than it was asked for.
    if (got > want)
      got = want;
    bytes_read += static_cast<int>(got);
  }
  return bytes_read > 0;
}

void CefStreamResourceHandler::Cancel() {}
