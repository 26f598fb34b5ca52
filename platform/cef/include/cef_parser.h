// JSON, Base64, URI escaping and MIME types. All functions may be called on
// any thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_PARSER_H_
#define QUILLON_CEF_INCLUDE_CEF_PARSER_H_

#include <cstddef>
#include <vector>

#include "cef_base.h"
#include "cef_values.h"

// Parses JSON text into a new unowned, writable value; null when the text is
// not JSON. Numbers without fraction or exponent that fit 32 bits become
// VTYPE_INT, all others VTYPE_DOUBLE. Nesting deeper than 200 levels is
// refused.
CefRefPtr<CefValue> CefParseJSON(const CefString& json_string,
                                 cef_json_parser_options_t options);
// The same for |json_size| bytes of UTF-8.
CefRefPtr<CefValue> CefParseJSON(const void* json,
                                 size_t json_size,
                                 cef_json_parser_options_t options);
// As CefParseJSON; on failure also gives an error code and a message that
// names the line and column.
CefRefPtr<CefValue> CefParseJSONAndReturnError(
    const CefString& json_string,
    cef_json_parser_options_t options,
    cef_json_parser_error_t& error_code_out,
    CefString& error_msg_out);

// Writes |node| as JSON; the empty string when it cannot be written: the value
// is null or invalid, it holds a binary value (unless
// JSON_WRITER_OMIT_BINARY_VALUES drops them), or a double that is not finite.
// Dictionary keys come out in order. Integral doubles are written as "1.0" so
// that they read back as doubles, unless
// JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION. Pretty printing indents by three
// spaces and ends with a line break.
CefString CefWriteJSON(CefRefPtr<CefValue> node,
                       cef_json_writer_options_t options);

// Standard Base64 (RFC 4648, with padding).
CefString CefBase64Encode(const void* data, size_t data_size);
// Decodes standard Base64, with or without padding; null for anything else
// (other characters, white space, bad padding). The empty text gives an empty
// binary value.
CefRefPtr<CefBinaryValue> CefBase64Decode(const CefString& data);

// Escapes |text| for a URI query value: every character except ASCII letters,
// digits and - _ . ! ~ * ' ( ) becomes %XX of its UTF-8 bytes; with
// |use_plus| a space becomes '+' instead of %20.
CefString CefURIEncode(const CefString& text, bool use_plus);
// Unescapes %XX sequences as |unescape_rule| allows (see
// cef_uri_unescape_rule_t); control characters stay escaped. With
// |convert_to_utf8| the unescaped bytes are read as UTF-8 (ill-formed
// sequences become U+FFFD); without it each %XX becomes the character XX.
CefString CefURIDecode(const CefString& text,
                       bool convert_to_utf8,
                       cef_uri_unescape_rule_t unescape_rule);

// The MIME type of a file extension ("png", also ".png"; any case), or the
// empty string when unknown.
CefString CefGetMimeType(const CefString& extension);
// Appends the extensions of |mime_type| (any case, parameters ignored;
// "type/*" matches every subtype) to |extensions|, most common first, skipping
// ones already there.
void CefGetExtensionsForMimeType(const CefString& mime_type,
                                 std::vector<CefString>& extensions);

#endif  // QUILLON_CEF_INCLUDE_CEF_PARSER_H_
