// Win32 only: starting a program with CreateProcessW.
#include <windows.h>

#include <vector>

#include "base/file_error.h"
#include "base/path.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "procctl/process_launch.h"

namespace dorvex {

LaunchResult SpustProces(const std::string& application, const std::string& command_line) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWDEFAULT;
  PROCESS_INFORMATION pi{};
  const std::wstring app = Widen(application);
  // CreateProcessW may write into the command line buffer.
  std::wstring cmd = Widen(command_line);
  std::vector<wchar_t> cmd_buf(cmd.begin(), cmd.end());
  cmd_buf.push_back(L'\0');
  const std::wstring folder = Widen(ProgramFolder());
  if (!CreateProcessW(app.c_str(), cmd_buf.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                      nullptr, folder.c_str(), &si, &pi)) {
    return {static_cast<int>(GetLastError())};
  }
  // The client runs on its own; nothing here waits for it.
  win::ScopedKernelHandle thread(pi.hThread);
  win::ScopedKernelHandle process(pi.hProcess);
  return {};
}

std::string ProcessLaunchReason(int code) {
  if (code == ERROR_BAD_EXE_FORMAT || code == ERROR_EXE_MACHINE_TYPE_MISMATCH)
    return "soubor není spustitelný program (kód " + std::to_string(code) + ")";
  return SystemErrorText(code);
}

// Windows programs split their command line themselves, by the rules of
// CommandLineToArgvW and the C runtime.
std::string CommandLineProgram(std::string_view path) {
  return WindowsCommandLineProgram(path);
}

std::string CommandLineArgument(std::string_view value, bool always_quote) {
  return WindowsCommandLineArgument(value, always_quote);
}

}  // namespace dorvex
