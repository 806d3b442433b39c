// Win32 only: starting a program with CreateProcessW.
#include <windows.h>

#include <vector>

#include "base/path.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "base/ui.h"
#include "procctl/process_launch.h"

namespace dorvex {

void SpustProces(const std::string& application, const std::string& command_line) {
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
  if (CreateProcessW(app.c_str(), cmd_buf.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                     nullptr, folder.c_str(), &si, &pi)) {
    // The client runs on its own; nothing here waits for it.
    win::ScopedKernelHandle thread(pi.hThread);
    win::ScopedKernelHandle process(pi.hProcess);
    return;
  }
  const int code = static_cast<int>(GetLastError());
  CurrentUi().ShowMessage(ProcessLaunchErrorText(code), "", MsgIcon::kError, MsgButtons::kOk);
}

}  // namespace dorvex
