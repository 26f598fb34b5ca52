// Private to the platform layer: Windows command lines.
#pragma once

#include <string>
#include <vector>

namespace win32 {

// Splits a command line into arguments by the rules CommandLineToArgvW
// follows. The first argument (the program) ends at the first space or tab,
// or, when it starts with a quote, at the next quote; backslashes mean nothing
// in it. In the others, arguments are separated by spaces and tabs; quotes
// group and are removed; 2n backslashes before a quote give n backslashes and
// the quote groups, 2n+1 give n and a literal quote; other backslashes are
// literal; inside quotes, "" is a literal quote.
std::vector<std::wstring> SplitCommandLine(const std::wstring& command_line);
std::vector<std::string> SplitCommandLine(const std::string& command_line);

// Quotes one argument so that SplitCommandLine gives it back. The program
// (first argument) has its own rule; a program name holding a quote cannot be
// written (Windows file names cannot hold one), such quotes are dropped.
std::wstring QuoteArgument(const std::wstring& argument);
std::wstring QuoteProgram(const std::wstring& program);
std::string QuoteArgument(const std::string& argument);
std::string QuoteProgram(const std::string& program);

// The program and the arguments, quoted and joined by single spaces.
std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments);
std::string JoinCommandLine(const std::vector<std::string>& arguments);

}  // namespace win32
