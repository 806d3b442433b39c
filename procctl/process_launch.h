// Starting another program without waiting for it, and writing the command
// line it is started with so that it reads its arguments back whole.
#pragma once

#include <string>
#include <string_view>

namespace dorvex {

// How a start ended.
struct LaunchResult {
  // 0 when the program runs; otherwise the system's code of the failed
  // start (GetLastError on Windows, errno elsewhere).
  int error = 0;
  bool Started() const { return error == 0; }
};

// Starts `application` with `command_line` (which begins with the started
// program's name or path), in this program's own folder, and does not wait
// for it. Nothing is shown: the caller reports a failure (see
// OhlasNespusteni) or passes it on.
[[nodiscard]] LaunchResult SpustProces(const std::string& application,
                                       const std::string& command_line);

// The text a user is shown for a failed start: " Nelze vytvorit proces -
// Error code <n>".
std::string ProcessLaunchErrorText(int code);

// The system's reason for a failed start in Czech, with its code.
std::string ProcessLaunchReason(int code);

// Reports a failed start of `application`: the reason goes to the event log,
// then the user confirms the message box with the system's code.
void OhlasNespusteni(const std::string& application, const LaunchResult& result);

// The started program's path and one argument as the command line of
// SpustProces carries them on this platform: quoted where the started
// program would otherwise split or drop them. `always_quote` quotes even a
// value that would not need it. A value the platform's command line cannot
// carry raises std::runtime_error.
std::string CommandLineProgram(std::string_view path);
std::string CommandLineArgument(std::string_view value, bool always_quote = false);

// The two sets of rules behind them, for every platform's tests.
//
// Windows programs split their command line as CommandLineToArgvW and the C
// runtime do: the program path ends at the first blank or, when it begins
// with a double quote, at the next one; in an argument, 2n backslashes
// before a double quote stand for n backslashes and the quote opens or
// closes a quoted stretch, 2n+1 for n backslashes and a literal quote;
// other backslashes are literal.
std::string WindowsCommandLineProgram(std::string_view path);
std::string WindowsCommandLineArgument(std::string_view value, bool always_quote);
// Elsewhere the command line is split by SplitCommandLine (app/command_line.h),
// which has no escape character: a value with a double quote cannot be
// carried, and an empty one takes no position even when quoted.
std::string SplitCommandLineArgument(std::string_view value, bool always_quote);

}  // namespace dorvex
