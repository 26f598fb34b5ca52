/*
 * Parses, edits and rebuilds process command lines held as four parts: a program, wrapper tokens,
 * an ordered switch list and plain arguments. Input comes from SplitCommandLine (Windows-style
 * quoting), from argv arrays or from /proc/self/cmdline, and every path ends in InitFromTokens,
 * which sorts the tokens into those parts. Output goes through Tokens(), shared by GetArgv and
 * GetCommandLineString; the latter quotes so that SplitCommandLine reads the string back
 * unchanged. Switch names are lower-cased and matched without their prefix, and the interface
 * mutators do nothing once SetReadOnly has been called. A process-wide instance, guarded by
 * g_global_lock, is either a read-only copy given to SetGlobalCommandLine or, when none is set,
 * read lazily from the process's own command line.
 */
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>

#include "command_line_impl.h"
#include "string_conversions.h"

namespace cef_internal {

namespace {

// Only space and tab separate tokens; a newline or any other whitespace is an ordinary character
// to SplitCommandLine and PrependWrapper.
bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// The prefix is kept so that each switch is written back with the dashes it came in with, while
// the name alone decides which switch it is.
struct Switch {
  std::u16string prefix;  // "--" or "-"
  std::u16string name;    // lower-cased
  std::u16string value;
};

// Splits a switch token ("--name=value", "-name"); false when |token| is not
// one.
bool ParseSwitch(const std::u16string& token, Switch* out) {
  // Only the first '=' splits, so "--Eq=x=y" gives prefix "--", name "eq" and value "x=y". "-",
  // "--" and "--=v" have an empty name and are rejected, as is anything not starting with a dash,
  // such as "/s".
  size_t prefix;
  if (token.compare(0, 2, u"--") == 0)
    prefix = 2;
  else if (!token.empty() && token[0] == u'-')
    prefix = 1;
  else
    return false;
  size_t equals = token.find(u'=', prefix);
  std::u16string name = token.substr(
      prefix, equals == std::u16string::npos ? equals : equals - prefix);
  if (name.empty())
    return false;
  out->prefix = token.substr(0, prefix);
  out->name = AsciiLower(name);
  out->value = equals == std::u16string::npos ? std::u16string()
                                              : token.substr(equals + 1);
  return true;
}

// A name as given to AppendSwitch or a lookup: an optional prefix, the name,
// and for AppendSwitch an optional "=value".
Switch NormalizeName(const std::u16string& given) {
  Switch result;
  // A bare name gets "--" so that ParseSwitch accepts it, while "-x" keeps its single dash. Both
  // "" and "--" end with an empty name, which callers treat as no switch.
  bool prefixed = !given.empty() && given[0] == u'-';
  if (!ParseSwitch(prefixed ? given : u"--" + given, &result))
    return Switch();
  return result;
}

// Quotes |token| so that SplitCommandLine reads it back unchanged.
std::u16string QuoteArgument(const std::u16string& token) {
  // Empty tokens and tokens holding blanks, newlines, vertical tabs or quotes are wrapped in
  // quotes; others pass through as they are. For example, a\"b becomes "a\\\"b", whose three
  // backslashes and quote read back as one backslash and a literal quote.
  if (!token.empty() &&
      token.find_first_of(u" \t\n\v\"") == std::u16string::npos) {
    return token;
  }
  std::u16string out = u"\"";
  for (size_t i = 0; i < token.size(); ++i) {
    size_t backslashes = 0;
    while (i < token.size() && token[i] == u'\\') {
      ++backslashes;
      ++i;
    }
    if (i == token.size()) {
      // Doubled, so that the closing quote stays a quote.
      out.append(backslashes * 2, u'\\');
      break;
    }
    if (token[i] == u'"') {
      // n backslashes before a quote become 2n+1: SplitCommandLine halves them back to n, and the
      // odd one makes the quote literal.
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      // Backslashes not followed by a quote are read literally, so they are copied unchanged.
      out.append(backslashes, u'\\');
    }
    out.push_back(token[i]);
  }
  out.push_back(u'"');
  return out;
}

// The program cannot hold escapes (its backslashes are plain), so it is only
// put in quotes when it has blanks or is empty.
std::u16string QuoteProgram(const std::u16string& program) {
  if (!program.empty() && program.find_first_of(u" \t") == std::u16string::npos)
    return program;
  return u"\"" + program + u"\"";
}

// The parts are stored in output order. Because Tokens() concatenates them, switches come out in
// insertion order ahead of all arguments, whatever their order in the input.
class CommandLineImpl : public CefCommandLine {
 public:
  CommandLineImpl() = default;

  void SetReadOnly() { read_only_ = true; }

  // Token 0 is the program even if it looks like a switch. The first "--" is dropped and ends
  // switch parsing, so later tokens, including another "--", become arguments. A repeated switch
  // keeps its first position and takes the last value. read_only_ is not checked here.
  void InitFromTokens(const std::vector<std::u16string>& tokens) {
    ClearAll();
    if (tokens.empty())
      return;
    program_ = tokens[0];
    bool parse_switches = true;
    for (size_t i = 1; i < tokens.size(); ++i) {
      const std::u16string& token = tokens[i];
      if (parse_switches && token == u"--") {
        parse_switches = false;
        continue;
      }
      Switch parsed;
      if (parse_switches && ParseSwitch(token, &parsed))
        SetSwitch(parsed);
      else
        arguments_.push_back(token);
    }
  }

  bool IsValid() override { return true; }
  bool IsReadOnly() override { return read_only_; }

  // read_only_ is left false, so copies of the read-only global are writable. Each part is
  // assigned by value, so later edits to one object do not reach the other.
  CefRefPtr<CefCommandLine> Copy() override {
    CefRefPtr<CommandLineImpl> copy = new CommandLineImpl();
    copy->program_ = program_;
    copy->wrapper_ = wrapper_;
    copy->switches_ = switches_;
    copy->arguments_ = arguments_;
    return copy.get();
  }

  void InitFromArgv(int argc, const char* const* argv) override {
    if (read_only_)
      return;
    std::vector<std::u16string> tokens;
    // A null argv gives no tokens and so clears the line; null entries become empty strings.
    for (int i = 0; i < argc && argv; ++i)
      tokens.push_back(CefString(argv[i] ? argv[i] : "").ToString16());
    InitFromTokens(tokens);
  }

  void InitFromString(const CefString& command_line) override {
    if (read_only_)
      return;
    std::vector<std::u16string> tokens;
    for (const CefString& token : SplitCommandLine(command_line))
      tokens.push_back(token.ToString16());
    InitFromTokens(tokens);
  }

  void Reset() override {
    if (!read_only_)
      ClearAll();
  }

  void GetArgv(std::vector<CefString>& argv) override {
    argv.clear();
    for (std::u16string& token : Tokens())
      argv.push_back(CefString(std::move(token)));
  }

  CefString GetCommandLineString() override {
    std::vector<std::u16string> tokens = Tokens();
    // A line holding only an empty program, whether new or after Reset, gives an empty string.
    // When more tokens follow, QuoteProgram writes the empty program as "" so that it survives as
    // token 0.
    if (tokens.size() == 1 && tokens[0].empty())
      return CefString();
    std::u16string out = QuoteProgram(tokens[0]);
    for (size_t i = 1; i < tokens.size(); ++i) {
      out.push_back(u' ');
      out += QuoteArgument(tokens[i]);
    }
    return CefString(std::move(out));
  }

  CefString GetProgram() override { return CefString(program_); }

  void SetProgram(const CefString& program) override {
    if (!read_only_)
      program_ = program.ToString16();
  }

  bool HasSwitches() override { return !switches_.empty(); }

  bool HasSwitch(const CefString& name) override {
    // Find normalizes the name, so "ALPHA", "-alpha", "--alpha" and "alpha=x" all match the same
    // switch.
    return Find(name) != nullptr;
  }

  CefString GetSwitchValue(const CefString& name) override {
    const Switch* found = Find(name);
    return found ? CefString(found->value) : CefString();
  }

  void GetSwitches(SwitchMap& switches) override {
    switches.clear();
    // Keys are the lower-cased names without prefix; any old entries are cleared first.
    for (const Switch& entry : switches_)
      switches[CefString(entry.name)] = CefString(entry.value);
  }

  void AppendSwitch(const CefString& name) override {
    if (read_only_)
      return;
    // "-Short=v" keeps its single dash and takes v as its value; names that normalize to empty,
    // such as "" and "--", are ignored.
    Switch entry = NormalizeName(name.ToString16());
    if (!entry.name.empty())
      SetSwitch(entry);
  }

  void AppendSwitchWithValue(const CefString& name,
                             const CefString& value) override {
    if (read_only_)
      return;
    Switch entry = NormalizeName(name.ToString16());
    if (entry.name.empty())
      return;
    // Any "=value" inside name is overwritten by value.
    entry.value = value.ToString16();
    SetSwitch(entry);
  }

  bool HasArguments() override { return !arguments_.empty(); }

  void GetArguments(ArgumentList& arguments) override {
    arguments.clear();
    for (const std::u16string& argument : arguments_)
      arguments.push_back(CefString(argument));
  }

  void AppendArgument(const CefString& argument) override {
    if (!read_only_)
      arguments_.push_back(argument.ToString16());
  }

  void PrependWrapper(const CefString& wrapper) override {
    if (read_only_)
      return;
    // Splits on blanks only, with no quote handling; the first part becomes the program. The
    // remaining parts go before the old program, which moves into wrapper_ ahead of any earlier
    // wrapper. For example, "gdb --args" on quillon gives program gdb and wrapper [--args,
    // quillon]; a later "valgrind" gives program valgrind and wrapper [gdb, --args, quillon].
    std::vector<std::u16string> parts;
    const std::u16string text = wrapper.ToString16();
    size_t pos = 0;
    while (pos < text.size()) {
      while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
      size_t end = pos;
      while (end < text.size() && !IsBlank(text[end]))
        ++end;
      if (end > pos)
        parts.push_back(text.substr(pos, end - pos));
      pos = end;
    }
    // A wrapper made only of blanks changes nothing.
    if (parts.empty())
      return;
    std::vector<std::u16string> wrapper_tokens(parts.begin() + 1, parts.end());
    wrapper_tokens.push_back(program_);
    wrapper_tokens.insert(wrapper_tokens.end(), wrapper_.begin(),
                          wrapper_.end());
    wrapper_ = std::move(wrapper_tokens);
    program_ = parts[0];
  }

 private:
  void ClearAll() {
    program_.clear();
    wrapper_.clear();
    switches_.clear();
    arguments_.clear();
  }

  const Switch* Find(const CefString& name) const {
    // Stored names are never empty, so an empty lookup name finds nothing.
    Switch wanted = NormalizeName(name.ToString16());
    for (const Switch& entry : switches_) {
      if (entry.name == wanted.name)
        return &entry;
    }
    return nullptr;
  }

  // Adds a switch at the end, or replaces the value of the switch of that
  // name where it stands.
  void SetSwitch(const Switch& entry) {
    // Replacing in place keeps the switch's first prefix and position; only its value changes.
    for (Switch& existing : switches_) {
      if (existing.name == entry.name) {
        existing.value = entry.value;
        return;
      }
    }
    switches_.push_back(entry);
  }

  std::vector<std::u16string> Tokens() const {
    std::vector<std::u16string> tokens;
    tokens.push_back(program_);
    tokens.insert(tokens.end(), wrapper_.begin(), wrapper_.end());
    for (const Switch& entry : switches_) {
      std::u16string token = entry.prefix + entry.name;
      // A switch with an empty value is written without "=", so "--name=" reads back as "--name".
      if (!entry.value.empty())
        token += u"=" + entry.value;
      tokens.push_back(std::move(token));
    }
    // If any argument would parse as a switch or is "--" itself, a "--" goes before the arguments
    // so that InitFromTokens keeps them as arguments. For example, arguments [x, -y] are written
    // as "--", "x", "-y".
    bool needs_separator = false;
    for (const std::u16string& argument : arguments_) {
      Switch ignored;
      if (argument == u"--" || ParseSwitch(argument, &ignored))
        needs_separator = true;
    }
    if (needs_separator)
      tokens.push_back(u"--");
    tokens.insert(tokens.end(), arguments_.begin(), arguments_.end());
    return tokens;
  }

  std::u16string program_;
  // Tokens between the program and the switches, put there by PrependWrapper.
  std::vector<std::u16string> wrapper_;
  std::vector<Switch> switches_;
  std::vector<std::u16string> arguments_;
  // Once set it is never cleared, and each mutator of the CefCommandLine interface returns early
  // while it is true.
  bool read_only_ = false;

  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

// The command line this process was started with, from the kernel's copy.
CefRefPtr<CommandLineImpl> ReadProcessCommandLine() {
  CefRefPtr<CommandLineImpl> command_line = new CommandLineImpl();
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(file)),
                  std::istreambuf_iterator<char>());
  std::vector<std::u16string> tokens;
  // The file holds the arguments, each ended by a NUL byte. Stepping past each NUL means the last
  // one adds no empty token. An unreadable file gives an empty program and no other parts.
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos)
      end = raw.size();
    tokens.push_back(CefString(raw.substr(start, end - start)).ToString16());
    start = end + 1;
  }
  command_line->InitFromTokens(tokens);
  return command_line;
}

// Taken by both SetGlobalCommandLine and GetGlobalCommandLine around every access to
// g_global_command_line.
std::mutex g_global_lock;
CefRefPtr<CefCommandLine> g_global_command_line;

}  // namespace

std::vector<CefString> SplitCommandLine(const CefString& command_line) {
  const std::u16string& text = command_line.str16();
  std::vector<CefString> tokens;
  size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos]))
    ++pos;
  // Text that is empty or all blanks gives no tokens at all, not even a program.
  if (pos == text.size())
    return tokens;

  std::u16string program;
  if (text[pos] == u'"') {
    size_t end = text.find(u'"', pos + 1);
    if (end == std::u16string::npos)
      end = text.size();
    program = text.substr(pos + 1, end - pos - 1);
    pos = end < text.size() ? end + 1 : end;
  } else {
    size_t end = pos;
    while (end < text.size() && !IsBlank(text[end]))
      ++end;
    program = text.substr(pos, end - pos);
    pos = end;
  }
  tokens.push_back(CefString(std::move(program)));

  while (true) {
    while (pos < text.size() && IsBlank(text[pos]))
      ++pos;
    if (pos == text.size())
      break;
    std::u16string token;
    bool quoted = false;
    // Blanks end a token only outside quotes, so an unterminated quote runs to the end of the
    // text.
    while (pos < text.size()) {
      char16_t c = text[pos];
      if (!quoted && IsBlank(c))
        break;
      if (c == u'\\') {
        size_t backslashes = 0;
        while (pos < text.size() && text[pos] == u'\\') {
          ++backslashes;
          ++pos;
        }
        if (pos < text.size() && text[pos] == u'"') {
          token.append(backslashes / 2, u'\\');
          if (backslashes % 2) {
            token.push_back(u'"');
            ++pos;
          }
          // With an even count the quote is left for the next round, where
          // it opens or closes quoting.
        } else {
          token.append(backslashes, u'\\');
        }
      } else if (c == u'"') {
        // Inside quotes, a doubled quote gives one literal quote and quoting stays on, so "a""b"
        // gives a"b.
        if (quoted && pos + 1 < text.size() && text[pos + 1] == u'"') {
          token.push_back(u'"');
          pos += 2;
        } else {
          quoted = !quoted;
          ++pos;
        }
      } else {
        token.push_back(c);
        ++pos;
      }
    }
    // A pair of quotes alone, as in "", still yields an empty token.
    tokens.push_back(CefString(std::move(token)));
  }
  return tokens;
}

void SetGlobalCommandLine(CefRefPtr<CefCommandLine> command_line) {
  CefRefPtr<CefCommandLine> global;
  // Storing a copy keeps later changes by the caller from showing through; the cast requires that
  // Copy on the given object returns a CommandLineImpl. A null argument clears the global, so the
  // next GetGlobalCommandLine reads the process command line again.
  if (command_line) {
    CefRefPtr<CefCommandLine> copy = command_line->Copy();
    static_cast<CommandLineImpl*>(copy.get())->SetReadOnly();
    global = copy;
  }
  std::lock_guard<std::mutex> lock(g_global_lock);
  // |global| takes the old object and releases it after the lock is gone.
  g_global_command_line.swap(global);
}

}  // namespace cef_internal

// static
CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() {
  // Returns an empty, writable line.
  return new cef_internal::CommandLineImpl();
}

// static
CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  std::lock_guard<std::mutex> lock(cef_internal::g_global_lock);
  // Building under the lock means concurrent first calls create only one object. A caller's
  // reference stays valid after SetGlobalCommandLine replaces the global.
  if (!cef_internal::g_global_command_line) {
    CefRefPtr<cef_internal::CommandLineImpl> command_line =
        cef_internal::ReadProcessCommandLine();
    command_line->SetReadOnly();
    cef_internal::g_global_command_line = command_line.get();
  }
  return cef_internal::g_global_command_line;
}
