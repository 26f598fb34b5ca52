// File extension <-> MIME type table of the common web types.

#include <string>

#include "cef_parser.h"
#include "string_conversions.h"

namespace {

// Each entry pairs a lowercase extension, without its dot, with one type. Lookups compare exact
// strings against already-lowercased input, so an entry with capitals or a leading dot could never
// match.
struct MimeMapping {
  const char* extension;
  const char* mime_type;
};

// For each type the first extension listed is its usual one.
constexpr MimeMapping kMimeTypes[] = {
    {"html", "text/html"},
    {"htm", "text/html"},
    {"shtml", "text/html"},
    {"shtm", "text/html"},
    {"xhtml", "application/xhtml+xml"},
    {"xht", "application/xhtml+xml"},
    {"xhtm", "application/xhtml+xml"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"xml", "text/xml"},
    {"xsl", "text/xml"},
    {"xbl", "text/xml"},
    {"txt", "text/plain"},
    {"text", "text/plain"},
    {"csv", "text/csv"},
    {"ics", "text/calendar"},
    {"vtt", "text/vtt"},
    {"png", "image/png"},
    {"apng", "image/apng"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"jfif", "image/jpeg"},
    {"pjpeg", "image/jpeg"},
    {"pjp", "image/jpeg"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"svg", "image/svg+xml"},
    {"svgz", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mp4v", "video/mp4"},
    {"webm", "video/webm"},
    {"ogv", "video/ogg"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"weba", "audio/webm"},
    {"m4a", "audio/x-m4a"},
    {"flac", "audio/flac"},
    {"pdf", "application/pdf"},
    {"wasm", "application/wasm"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"tgz", "application/gzip"},
    {"rss", "application/rss+xml"},
    {"swf", "application/x-shockwave-flash"},
    {"mht", "multipart/related"},
    {"mhtml", "multipart/related"},
    {"eml", "message/rfc822"},
    {"bin", "application/octet-stream"},
    {"exe", "application/octet-stream"},
};

// Lowercases the ASCII letters of the UTF-16 text and then converts to UTF-8. This lets "PNG" and
// "png" compare equal to the same table entry.
std::string Lower(const CefString& text) {
  return CefString(cef_internal::AsciiLower(text.str16())).ToString();
}

}  // namespace

// The extension is lowercased, one leading dot is stripped, and the first entry with the same
// extension gives the result. For example, ".Html" becomes "html" and then "text/html". Input
// matching no entry, such as "", "unknownext" or "png.gz", gives an empty CefString.
CefString CefGetMimeType(const CefString& extension) {
  std::string ext = Lower(extension);
  if (!ext.empty() && ext[0] == '.')
    ext.erase(0, 1);
  for (const MimeMapping& mapping : kMimeTypes) {
    if (ext == mapping.extension)
      return mapping.mime_type;
  }
  return CefString();
}

// Appends to the caller's vector without clearing it, in table order, so a type's usual extension
// comes first. An unknown or empty type adds nothing.
void CefGetExtensionsForMimeType(const CefString& mime_type,
                                 std::vector<CefString>& extensions) {
  std::string type = Lower(mime_type);
  // Parameters after ';' are dropped and trailing spaces are trimmed, so "IMAGE/JPEG; charset=x"
  // becomes "image/jpeg".
  size_t params = type.find(';');
  if (params != std::string::npos)
    type.erase(params);
  while (!type.empty() && type.back() == ' ')
    type.pop_back();
  // "image/*" names every image type.
  bool wildcard =
      type.size() > 2 && type.compare(type.size() - 2, 2, "/*") == 0;
  std::string prefix = wildcard ? type.substr(0, type.size() - 1) : type;
  for (const MimeMapping& mapping : kMimeTypes) {
    std::string candidate = mapping.mime_type;
    bool match = wildcard ? candidate.compare(0, prefix.size(), prefix) == 0
                          : candidate == type;
    if (!match)
      continue;
    CefString ext(mapping.extension);
    // The whole vector is searched, including entries the caller put there, so repeated calls
    // never add an extension twice.
    bool present = false;
    for (const CefString& existing : extensions)
      present = present || existing == ext;
    if (!present)
      extensions.push_back(ext);
  }
}
