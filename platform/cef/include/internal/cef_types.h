// Plain types and enumerations of the engine API.

#ifndef QUILLON_CEF_INCLUDE_INTERNAL_CEF_TYPES_H_
#define QUILLON_CEF_INCLUDE_INTERNAL_CEF_TYPES_H_

// Type of a CefValue or of a list or dictionary entry.
typedef enum {
  VTYPE_INVALID = 0,
  VTYPE_NULL,
  VTYPE_BOOL,
  VTYPE_INT,
  VTYPE_DOUBLE,
  VTYPE_STRING,
  VTYPE_BINARY,
  VTYPE_DICTIONARY,
  VTYPE_LIST,
} cef_value_type_t;

// Options of CefParseJSON (bit flags).
typedef enum {
  // Strict RFC 8259 JSON.
  JSON_PARSER_RFC = 0,
  // Accept one trailing comma after the last element of a list or dictionary.
  JSON_PARSER_ALLOW_TRAILING_COMMAS = 1 << 0,
} cef_json_parser_options_t;

// Error codes of CefParseJSONAndReturnError.
typedef enum {
  JSON_NO_ERROR = 0,
  JSON_INVALID_ESCAPE,
  JSON_SYNTAX_ERROR,
  JSON_UNEXPECTED_TOKEN,
  JSON_TRAILING_COMMA,
  JSON_TOO_MUCH_NESTING,
  JSON_UNEXPECTED_DATA_AFTER_ROOT,
  JSON_UNSUPPORTED_ENCODING,
  JSON_UNQUOTED_DICTIONARY_KEY,
  JSON_PARSE_ERROR_COUNT
} cef_json_parser_error_t;

// Options of CefWriteJSON (bit flags).
typedef enum {
  JSON_WRITER_DEFAULT = 0,
  // Leave out binary values (entries of dictionaries and lists); without it a
  // binary value makes the write fail.
  JSON_WRITER_OMIT_BINARY_VALUES = 1 << 0,
  // Write integral doubles as integers ("1" rather than "1.0"), so they read
  // back as VTYPE_INT.
  JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION = 1 << 1,
  // Line breaks and indentation.
  JSON_WRITER_PRETTY_PRINT = 1 << 2,
} cef_json_writer_options_t;

// Rules of CefURIDecode (bit flags). Any non-zero rule unescapes the
// characters that cannot change the meaning of a URL; the flags add more.
typedef enum {
  // Unescape nothing; the text comes back as it is.
  UU_NONE = 0,
  // Unescape everything that cannot change the meaning of a URL.
  UU_NORMAL = 1 << 0,
  // Also unescape spaces (%20).
  UU_SPACES = 1 << 1,
  // Also unescape '/' and '\' (%2F, %5C).
  UU_PATH_SEPARATORS = 1 << 2,
  // Also unescape the characters that delimit parts of a URL or of a query:
  // " # % & + , : ; < = > ? @ [ ] ^ ` { | }
  UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS = 1 << 3,
  // Turn '+' into a space (form encoding); %2B then becomes '+'.
  UU_REPLACE_PLUS_WITH_SPACE = 1 << 4,
} cef_uri_unescape_rule_t;

#endif  // QUILLON_CEF_INCLUDE_INTERNAL_CEF_TYPES_H_
