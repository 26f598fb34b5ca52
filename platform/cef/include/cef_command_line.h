// CefCommandLine: a program, switches and arguments.
//
// Syntax. After the program, a token "--name", "--name=value", "-name" or
// "-name=value" is a switch; any other token is an argument, and so is every
// token after a lone "--" (which is dropped). A lone "-" is an argument. A
// token starting with '/' is an argument too: on Linux it is a path, not a
// switch. Switch names are ASCII-lower-cased, so lookups ignore case.
//
// Order. Switches keep the order in which they were first given or appended;
// setting a switch again replaces its value in place. GetArgv and
// GetCommandLineString give the program, then the switches (each with the
// prefix it came with, "--" by default), then "--" if some argument would
// otherwise read as a switch, then the arguments.
//
// Names given to AppendSwitch* and the lookups may carry their prefix:
// AppendSwitch("--no-sandbox") adds the switch "no-sandbox", and
// HasSwitch("no-sandbox") and HasSwitch("--no-sandbox") both find it. An "="
// in a name given to AppendSwitch starts the value: AppendSwitch("--a=b") is
// AppendSwitchWithValue("a", "b").
//
// Threads: an object may be used by one thread at a time. The global command
// line is read-only and may be read from any thread.

#ifndef QUILLON_CEF_INCLUDE_CEF_COMMAND_LINE_H_
#define QUILLON_CEF_INCLUDE_CEF_COMMAND_LINE_H_

#include <map>
#include <vector>

#include "cef_base.h"

class CefCommandLine : public virtual CefBaseRefCounted {
 public:
  typedef std::vector<CefString> ArgumentList;
  typedef std::map<CefString, CefString> SwitchMap;

  // A new, empty, writable command line.
  static CefRefPtr<CefCommandLine> CreateCommandLine();
  // The process's command line, read-only. Until the engine has set it, it is
  // the command line this process was started with.
  static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

  virtual bool IsValid() = 0;
  // Read-only command lines ignore every change.
  virtual bool IsReadOnly() = 0;
  // A writable copy.
  virtual CefRefPtr<CefCommandLine> Copy() = 0;

  // Replace the content. argv[0] is the program; a non-UTF-8 byte becomes
  // U+FFFD.
  virtual void InitFromArgv(int argc, const char* const* argv) = 0;
  // Splits |command_line| the way Windows programs split their command line:
  // white space separates tokens except inside double quotes; 2n backslashes
  // before a quote give n backslashes and the quote opens or closes quoting;
  // 2n+1 backslashes before a quote give n backslashes and a literal quote;
  // backslashes elsewhere are literal; "" inside quotes is a literal quote.
  // The first token is the program: it ends at the first white space, or at
  // the closing quote when it starts with one, and backslashes there are
  // plain characters.
  virtual void InitFromString(const CefString& command_line) = 0;
  // Empties everything, the program included.
  virtual void Reset() = 0;

  // Replaces the content of |argv| with the tokens (see Order above).
  virtual void GetArgv(std::vector<CefString>& argv) = 0;
  // The tokens joined by spaces and quoted as InitFromString reads them, so
  // that it gives back the same command line. (A wrapper from PrependWrapper
  // whose own tokens look like switches does not survive the trip.)
  virtual CefString GetCommandLineString() = 0;

  virtual CefString GetProgram() = 0;
  virtual void SetProgram(const CefString& program) = 0;

  virtual bool HasSwitches() = 0;
  virtual bool HasSwitch(const CefString& name) = 0;
  // The value, or the empty string when the switch is absent or has none.
  virtual CefString GetSwitchValue(const CefString& name) = 0;
  // Replaces the content of |switches| with name -> value.
  virtual void GetSwitches(SwitchMap& switches) = 0;
  // Adds a switch without a value (or clears the value of an existing one).
  // An empty name is ignored.
  virtual void AppendSwitch(const CefString& name) = 0;
  virtual void AppendSwitchWithValue(const CefString& name,
                                     const CefString& value) = 0;

  virtual bool HasArguments() = 0;
  // Replaces the content of |arguments| with the arguments in order.
  virtual void GetArguments(ArgumentList& arguments) = 0;
  virtual void AppendArgument(const CefString& argument) = 0;

  // Runs the program through |wrapper| (for example "gdb --args"): the
  // wrapper, split at spaces, goes in front, its first token becoming the
  // program.
  virtual void PrependWrapper(const CefString& wrapper) = 0;
};

#endif  // QUILLON_CEF_INCLUDE_CEF_COMMAND_LINE_H_
