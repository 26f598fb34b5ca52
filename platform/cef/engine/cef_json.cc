// JSON reading and writing. nlohmann's SAX parser does the lexing (numbers,
// escapes, UTF-8 checks) and builds our value nodes directly; the writer is
// ours because it must keep int/double types apart and skip binary values,
// and uses nlohmann only to escape strings and format doubles.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cef_parser.h"
#include "values_impl.h"

namespace {

using cef_internal::DictionaryNode;
using cef_internal::ListNode;
using cef_internal::ValueData;
using cef_internal::ValueNode;

// Both ScanText and ValueBuilder::Open use this limit: ScanText records the offset of the 201st
// opening bracket, and Open refuses to open a 201st container, so 200 levels parse and 201 do not.
constexpr size_t kMaxDepth = 200;

// Filled only when Parse fails; the defaults stand until then.
struct ParseFailure {
  cef_json_parser_error_t code = JSON_NO_ERROR;
  std::string message;
};

// What a pass over the raw text finds outside of strings: trailing commas
// (by the offset of the bracket that follows them) and the offset of the
// bracket that first goes past kMaxDepth.
struct TextScan {
  std::vector<size_t> trailing_comma_brackets;
  // This vector is filled in step with trailing_comma_brackets, so entry k of each belongs to the
  // same comma.
  std::vector<size_t> trailing_commas;
  // npos means no bracket went past the limit.
  size_t too_deep_at = std::string::npos;
};

// Only the four white-space characters that the JSON grammar allows are skipped.
bool IsJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// For example, in "[1,]" the comma at offset 2 follows '1', so it becomes pending, and the ']' at
// offset 3 records the pair (2, 3). In "[,]" the comma follows '[', so it never becomes pending;
// it stays an error even when trailing commas are allowed.
TextScan ScanText(const std::string& text) {
  TextScan scan;
  size_t depth = 0;
  bool in_string = false;
  // Offset of the last comma outside strings whose only followers so far are
  // white space, if the character before it ended a value.
  size_t pending_comma = std::string::npos;
  char last_significant = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skipping the escaped character keeps an escaped quote from closing the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (IsJsonSpace(c))
      continue;
    if ((c == ']' || c == '}') && pending_comma != std::string::npos) {
      scan.trailing_commas.push_back(pending_comma);
      scan.trailing_comma_brackets.push_back(i);
    }
    // Any other significant character cancels the pending comma; in "[1, 2]" the '2' clears it.
    pending_comma = std::string::npos;
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxDepth && scan.too_deep_at == std::string::npos)
          scan.too_deep_at = i;
        break;
      case ']':
      case '}':
        // The guard keeps unmatched closers from wrapping the unsigned depth below zero; the
        // parser reports those errors itself.
        if (depth)
          --depth;
        break;
      case ',':
        // "[," "{," ",," and ":," are errors in any mode; keep them.
        if (last_significant != '[' && last_significant != '{' &&
            last_significant != ',' && last_significant != ':' &&
            last_significant != 0) {
          pending_comma = i;
        }
        break;
      default:
        break;
    }
    // An opening quote also counts as significant, so in ["a",] the comma follows '"' and can
    // become pending.
    last_significant = c;
  }
  return scan;
}

std::string Position(const std::string& text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Builds value nodes from nlohmann's SAX events.
class ValueBuilder {
 public:
  bool null() { return Add(ValueData()); }

  bool boolean(bool value) {
    ValueData data;
    data.type = VTYPE_BOOL;
    data.bool_value = value;
    return Add(std::move(data));
  }

  // Values outside the int range become doubles; 2147483648 is stored as a double.
  bool number_integer(int64_t value) {
    if (value >= std::numeric_limits<int>::min() &&
        value <= std::numeric_limits<int>::max()) {
      ValueData data;
      data.type = VTYPE_INT;
      data.int_value = static_cast<int>(value);
      return Add(std::move(data));
    }
    return AddDouble(static_cast<double>(value));
  }

  // Values above INT_MAX become doubles and may round; 18446744073709551615 is stored as
  // 1.8446744073709552e+19.
  bool number_unsigned(uint64_t value) {
    if (value <= static_cast<uint64_t>(std::numeric_limits<int>::max()))
      return number_integer(static_cast<int64_t>(value));
    return AddDouble(static_cast<double>(value));
  }

  // The parser's raw number text is ignored; only the parsed double is kept.
  bool number_float(double value, const std::string&) {
    return AddDouble(value);
  }

  bool string(std::string& value) {
    ValueData data;
    data.type = VTYPE_STRING;
    data.string_value = CefString(value);
    return Add(std::move(data));
  }

  // Only reachable from binary input formats, which are not used.
  bool binary(std::vector<uint8_t>&) { return false; }

  bool start_object(size_t) {
    return Open(VTYPE_DICTIONARY, std::make_shared<DictionaryNode>());
  }

  // The key is held until the next Add, which stores that value under it.
  bool key(std::string& key) {
    key_ = CefString(key);
    return true;
  }

  // Removes the container pushed by Open; the nested nodes stay owned by their parents.
  bool end_object() {
    stack_.pop_back();
    return true;
  }

  bool start_array(size_t) {
    return Open(VTYPE_LIST, std::make_shared<ListNode>());
  }

  bool end_array() {
    stack_.pop_back();
    return true;
  }

  // Returning false stops the parse. Offset and message text are kept for Parse to turn into a
  // position and an error code through Classify.
  bool parse_error(size_t position,
                   const std::string&,
                   const nlohmann::detail::exception& error) {
    parser_error_ = true;
    error_position_ = position;
    error_what_ = error.what();
    return false;
  }

  ValueData& root() { return root_; }
  bool too_deep() const { return too_deep_; }
  bool parser_error() const { return parser_error_; }
  size_t error_position() const { return error_position_; }
  const std::string& error_what() const { return error_what_; }

 private:
  bool AddDouble(double value) {
    ValueData data;
    data.type = VTYPE_DOUBLE;
    data.double_value = value;
    return Add(std::move(data));
  }

  // The node goes into its parent before it is pushed, so it is stored in the parent rather than
  // in itself, and a dictionary entry uses the current key_ before nested keys replace it. The
  // shared_ptr in the stored data keeps the node alive; stack_ holds only the raw pointer. At 200
  // open containers the next Open fails, which ends the parse.
  bool Open(cef_value_type_t type, std::shared_ptr<ValueNode> node) {
    if (stack_.size() >= kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    ValueNode* raw = node.get();
    ValueData data;
    data.type = type;
    data.node = std::move(node);
    Add(std::move(data));
    stack_.push_back(raw);
    return true;
  }

  // An empty stack means this value is the root. Otherwise it goes into the innermost open
  // container, and list items are appended at index items.size().
  bool Add(ValueData data) {
    if (stack_.empty()) {
      root_ = std::move(data);
      return true;
    }
    ValueNode* top = stack_.back();
    if (top->type == VTYPE_DICTIONARY) {
      // A repeated key keeps its last value.
      static_cast<DictionaryNode*>(top)->Store(key_, std::move(data));
    } else {
      auto* list = static_cast<ListNode*>(top);
      list->Store(list->items.size(), std::move(data));
    }
    return true;
  }

  // Owns the whole tree; nodes are reached through its data.node.
  ValueData root_;
  // Non-owning pointers to the open containers, with the innermost last.
  std::vector<ValueNode*> stack_;
  CefString key_;
  bool too_deep_ = false;
  bool parser_error_ = false;
  size_t error_position_ = 0;
  std::string error_what_;
};

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Maps nlohmann's exception text to an error code by substring, so it depends on that text's
// wording. The order matters: "; expected end of input" must be tested before "unexpected end of
// input", and the broad "unexpected" goes last so the more specific codes win.
cef_json_parser_error_t Classify(const std::string& what) {
  if (Contains(what, "UTF-8"))
    return JSON_UNSUPPORTED_ENCODING;
  if (Contains(what, "surrogate") || Contains(what, "after backslash") ||
      Contains(what, "'\\u'")) {
    return JSON_INVALID_ESCAPE;
  }
  if (Contains(what, "; expected end of input"))
    return JSON_UNEXPECTED_DATA_AFTER_ROOT;
  if (Contains(what, "unexpected end of input"))
    return JSON_SYNTAX_ERROR;
  if (Contains(what, "parsing object key"))
    return JSON_UNQUOTED_DICTIONARY_KEY;
  if (Contains(what, "unexpected"))
    return JSON_UNEXPECTED_TOKEN;
  return JSON_SYNTAX_ERROR;
}

// The scan runs on the caller's text before any blanking, so its offsets refer to the original. On
// failure the checks run in this order: nesting, then trailing comma, then a code taken from the
// parser's message.
bool Parse(const std::string& original,
           cef_json_parser_options_t options,
           ValueData* out,
           ParseFailure* failure) {
  TextScan scan = ScanText(original);
  // The copy can be changed by blanking commas while original stays untouched.
  std::string text = original;
  bool allow_trailing = (options & JSON_PARSER_ALLOW_TRAILING_COMMAS) != 0;
  if (allow_trailing) {
    // Blanking the comma keeps every offset, so error positions still point
    // into the caller's text.
    for (size_t comma : scan.trailing_commas)
      text[comma] = ' ';
  }

  ValueBuilder builder;
  if (nlohmann::json::sax_parse(text, &builder)) {
    *out = std::move(builder.root());
    return true;
  }

  // When Open stops the parse, the position comes from the scan's too_deep_at, the 201st opening
  // bracket. For objects made of {"k": that bracket is at offset 1000, so the message gives column
  // 1001.
  if (builder.too_deep()) {
    failure->code = JSON_TOO_MUCH_NESTING;
    failure->message = "parse error at " + Position(text, scan.too_deep_at) +
                       ": nesting deeper than " + std::to_string(kMaxDepth) +
                       " levels";
    return false;
  }
  // The parser reports the offset just past the token it choked on.
  size_t offset = builder.error_position() ? builder.error_position() - 1 : 0;
  // With the option on, trailing commas were blanked and cannot be what stopped the parser.
  if (!allow_trailing) {
    for (size_t bracket : scan.trailing_comma_brackets) {
      if (bracket == offset) {
        failure->code = JSON_TRAILING_COMMA;
        failure->message =
            "parse error at " + Position(text, offset) + ": trailing comma";
        return false;
      }
    }
  }
  const std::string& what = builder.error_what();
  failure->code = Classify(what);
  // nlohmann's text reads "[json.exception.parse_error.101] parse error at
  // line L, column C: description"; its line and column are off after a raw
  // line break inside a string, so the position is recomputed.
  size_t column = what.find("column ");
  size_t description =
      what.find(": ", column == std::string::npos ? 0 : column);
  failure->message =
      "parse error at " + Position(text, offset) + ": " +
      (description == std::string::npos ? what : what.substr(description + 2));
  return false;
}

// Writing.

std::string Quote(const std::string& utf8) {
  return nlohmann::json(utf8).dump(-1, ' ', false,
                                   nlohmann::json::error_handler_t::replace);
}

bool WriteDouble(double value, int options, std::string* out) {
  // JSON has no NaN or infinity, so such a value makes the whole write fail.
  if (!std::isfinite(value))
    return false;
  // With this option, 1.0 is written as "1" and 4294967296.0 as "4294967296", while 1e300 is at or
  // above 2^53 and keeps the "1e+300" form.
  if ((options & JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION) &&
      std::trunc(value) == value && std::fabs(value) < 9007199254740992.0) {
    // Exactly representable integers only: below 2^53 every one is.
    *out += std::to_string(static_cast<int64_t>(value));
    return true;
  }
  // nlohmann prints the shortest text that reads back to the same double and
  // keeps a ".0" on integral values.
  *out += nlohmann::json(value).dump();
  return true;
}

void Indent(int depth, std::string* out) {
  // Each nesting level adds three spaces.
  out->append(static_cast<size_t>(depth) * 3, ' ');
}

// Recurses into containers, with depth counting levels for pretty-print indentation. A failure at
// any depth returns false at once and leaves out partly written, and CefWriteJSON then discards
// it.
bool Write(const ValueData& data, int options, int depth, std::string* out) {
  const bool pretty = (options & JSON_WRITER_PRETTY_PRINT) != 0;
  const bool omit_binary = (options & JSON_WRITER_OMIT_BINARY_VALUES) != 0;
  switch (data.type) {
    case VTYPE_NULL:
      *out += "null";
      return true;
    case VTYPE_BOOL:
      *out += data.bool_value ? "true" : "false";
      return true;
    case VTYPE_INT:
      *out += std::to_string(data.int_value);
      return true;
    case VTYPE_DOUBLE:
      return WriteDouble(data.double_value, options, out);
    case VTYPE_STRING:
      *out += Quote(data.string_value.ToString());
      return true;
    case VTYPE_DICTIONARY: {
      const auto& items = static_cast<DictionaryNode&>(*data.node).items;
      *out += '{';
      bool first = true;
      for (const auto& item : items) {
        // Skipped entries come before the comma logic, so omitting one never leaves a stray comma.
        if (item.second.type == VTYPE_BINARY && omit_binary)
          continue;
        if (!first)
          *out += ',';
        first = false;
        if (pretty) {
          *out += '\n';
          Indent(depth + 1, out);
        }
        *out += Quote(item.first.ToString());
        *out += pretty ? ": " : ":";
        if (!Write(item.second, options, depth + 1, out))
          return false;
      }
      // The newline and indent come only after at least one entry, so empty containers stay "{}"
      // in pretty mode.
      if (pretty && !first) {
        *out += '\n';
        Indent(depth, out);
      }
      *out += '}';
      return true;
    }
    case VTYPE_LIST: {
      const auto& items = static_cast<ListNode&>(*data.node).items;
      *out += '[';
      bool first = true;
      for (const auto& item : items) {
        if (item.type == VTYPE_BINARY && omit_binary)
          continue;
        if (!first)
          *out += ',';
        first = false;
        if (pretty) {
          *out += '\n';
          Indent(depth + 1, out);
        }
        if (!Write(item, options, depth + 1, out))
          return false;
      }
      // As for dictionaries, an empty or fully omitted list stays "[]".
      if (pretty && !first) {
        *out += '\n';
        Indent(depth, out);
      }
      *out += ']';
      return true;
    }
    // Every other type, including binary, ends the write with false.
    default:
      // Binary values have no JSON form.
      return false;
  }
}

// Returns null on failure, with the details left in failure; otherwise the parsed tree is wrapped
// in a new CefValue.
CefRefPtr<CefValue> ParseUtf8(const std::string& text,
                              cef_json_parser_options_t options,
                              ParseFailure* failure) {
  ValueData data;
  if (!Parse(text, options, &data, failure))
    return nullptr;
  return cef_internal::CreateValue(std::move(data));
}

}  // namespace

// The failure details are dropped; callers only see null on error.
CefRefPtr<CefValue> CefParseJSON(const CefString& json_string,
                                 cef_json_parser_options_t options) {
  ParseFailure failure;
  return ParseUtf8(json_string.ToString(), options, &failure);
}

CefRefPtr<CefValue> CefParseJSON(const void* json,
                                 size_t json_size,
                                 cef_json_parser_options_t options) {
  // A null pointer with a nonzero size is refused. A null pointer with size 0 is parsed as empty
  // text, which fails as a syntax error.
  if (!json && json_size)
    return nullptr;
  ParseFailure failure;
  // The empty literal keeps a null pointer out of the std::string constructor.
  std::string text(json_size ? static_cast<const char*>(json) : "", json_size);
  return ParseUtf8(text, options, &failure);
}

CefRefPtr<CefValue> CefParseJSONAndReturnError(
    const CefString& json_string,
    cef_json_parser_options_t options,
    cef_json_parser_error_t& error_code_out,
    CefString& error_msg_out) {
  ParseFailure failure;
  CefRefPtr<CefValue> value =
      ParseUtf8(json_string.ToString(), options, &failure);
  // Both outputs are written on every call, so a success clears a code and message left by an
  // earlier failure.
  error_code_out = value ? JSON_NO_ERROR : failure.code;
  error_msg_out = value ? CefString() : CefString(failure.message);
  return value;
}

// A value that cannot be read, such as null, gives an empty string, and so does a failed write; an
// empty result is the only failure signal. Pretty output ends with one newline.
CefString CefWriteJSON(CefRefPtr<CefValue> node,
                       cef_json_writer_options_t options) {
  ValueData data;
  if (!cef_internal::GetValueData(node, &data))
    return CefString();
  std::string out;
  if (!Write(data, options, 0, &out))
    return CefString();
  if (options & JSON_WRITER_PRETTY_PRINT)
    out += '\n';
  return CefString(out);
}
