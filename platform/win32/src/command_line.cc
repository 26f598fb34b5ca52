/*
 * Converts between a Windows command line and its argument list, for wide and 8-bit strings alike,
 * with one template per direction. Split reads the program by its own rule (up to a space or tab,
 * or between quotes) and the rest by the backslash and quote rules. Quote and QuoteFirst write
 * arguments so that Split reads them back, and Join puts the program first through QuoteFirst and
 * the rest through Quote. The public overloads only instantiate these templates; nothing keeps
 * state.
 */
#include "command_line.h"

namespace win32 {
namespace {

template <typename Char>
bool IsSeparator(Char c) {
  return c == ' ' || c == '\t';
}

template <typename Char>
std::vector<std::basic_string<Char>> Split(
    const std::basic_string<Char>& line) {
  using String = std::basic_string<Char>;
  std::vector<String> arguments;
  const size_t n = line.size();
  // An empty line gives no arguments at all, not even an empty program.
  if (n == 0)
    return arguments;

  size_t i = 0;
  String program;
  // In a quoted program backslashes are literal and the first quote ends it; an unterminated quote
  // takes the rest of the line.
  if (line[0] == '"') {
    for (i = 1; i < n && line[i] != '"'; ++i)
      program.push_back(line[i]);
    if (i < n)
      ++i;  // The closing quote.
  } else {
    for (; i < n && !IsSeparator(line[i]); ++i)
      program.push_back(line[i]);
  }
  arguments.push_back(program);

  String current;
  // in_argument tells an empty quoted argument ("") from a run of separators: a quote sets it
  // though it adds no character.
  bool in_argument = false;
  bool in_quotes = false;
  while (i < n) {
    const Char c = line[i];
    if (IsSeparator(c) && !in_quotes) {
      if (in_argument)
        arguments.push_back(current);
      current.clear();
      in_argument = false;
      ++i;
      continue;
    }
    in_argument = true;
    // The whole run of backslashes is read at once, since its meaning depends on what follows it.
    // Example: a\\\"b (three backslashes, then a quote) gives count 3, so one backslash is kept
    // and, the count being odd, the quote is literal: a\"b.
    if (c == '\\') {
      size_t count = 0;
      while (i < n && line[i] == '\\') {
        ++count;
        ++i;
      }
      if (i < n && line[i] == '"') {
        current.append(count / 2, '\\');
        if (count % 2) {
          current.push_back('"');
          ++i;
        }
        // With an even count the quote is handled as a quote below.
      } else {
        current.append(count, '\\');
      }
      continue;
    }
    if (c == '"') {
      // Inside quotes, "" is one literal quote and quoting goes on, so "a""b" gives a"b.
      if (in_quotes && i + 1 < n && line[i + 1] == '"') {
        current.push_back('"');
        i += 2;
      } else {
        in_quotes = !in_quotes;
        ++i;
      }
      continue;
    }
    current.push_back(c);
    ++i;
  }
  if (in_argument)
    arguments.push_back(current);
  return arguments;
}

template <typename Char>
std::basic_string<Char> Quote(const std::basic_string<Char>& argument) {
  using String = std::basic_string<Char>;
  static const Char kSpecial[] = {' ', '\t', '\n', '\v', '"', 0};
  // A non-empty argument without space, tab, newline, vertical tab or quote goes out unchanged,
  // backslashes included; an empty one must become "" to exist at all.
  if (!argument.empty() && argument.find_first_of(kSpecial) == String::npos)
    return argument;
  String out(1, '"');
  size_t i = 0;
  const size_t n = argument.size();
  while (true) {
    size_t backslashes = 0;
    while (i < n && argument[i] == '\\') {
      ++backslashes;
      ++i;
    }
    if (i == n) {
      // Doubled, so that the closing quote stays a quote.
      out.append(backslashes * 2, '\\');
      break;
    }
    if (argument[i] == '"') {
      // Backslashes before a quote are doubled and one more escapes the quote: back\"quote becomes
      // back\\\"quote inside the quotes.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out.push_back(argument[i]);
    ++i;
  }
  out.push_back('"');
  return out;
}

template <typename Char>
std::basic_string<Char> QuoteFirst(const std::basic_string<Char>& program) {
  using String = std::basic_string<Char>;
  static const Char kSeparators[] = {' ', '\t', 0};
  // A program with no space or tab and no leading quote is left as it is, even with a quote
  // further on, since Split reads it only up to a separator.
  if (!program.empty() && program[0] != '"' &&
      program.find_first_of(kSeparators) == String::npos) {
    return program;
  }
  String out(1, '"');
  // Quotes are dropped because a quoted program ends at its first quote and has no escape; an
  // empty program becomes "".
  for (Char c : program) {
    if (c != '"')
      out.push_back(c);
  }
  out.push_back('"');
  return out;
}

template <typename Char>
std::basic_string<Char> Join(
    const std::vector<std::basic_string<Char>>& arguments) {
  std::basic_string<Char> line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i == 0) {
      line = QuoteFirst(arguments[0]);
    } else {
      line.push_back(' ');
      line += Quote(arguments[i]);
    }
  }
  return line;
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(const std::wstring& command_line) {
  return Split(command_line);
}
std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  return Split(command_line);
}
std::wstring QuoteArgument(const std::wstring& argument) {
  return Quote(argument);
}
std::string QuoteArgument(const std::string& argument) {
  return Quote(argument);
}
std::wstring QuoteProgram(const std::wstring& program) {
  return QuoteFirst(program);
}
std::string QuoteProgram(const std::string& program) {
  return QuoteFirst(program);
}
std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments) {
  return Join(arguments);
}
std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  return Join(arguments);
}

}  // namespace win32
