// Entry point of the native program: the same run as on Windows, hosted in
// the terminal.
#include <exception>
#include <string>
#include <vector>

#include "app/data_module.h"
#include "app/instance_guard_posix.h"
#include "app/instance_name.h"
#include "app/log_failures.h"
#include "app/run_steps.h"
#include "base/path.h"
#include "base/text.h"
#include "common/command_line.h"
#include "common/terminal_host.h"
#include "install/show_install_dialog.h"

int main(int argc, char** argv) {
  using namespace dorvex;
  std::vector<std::string> args;
  args.push_back(ProgramPath());
  for (int i = 1; i < argc; ++i)
    args.emplace_back(argv[i]);
  SetProcessCommandLine(CommandLine(JoinArgv(args)));

  if (!JePrvniInstance(InstanceName(ProgramPath())))
    return 0;

  TerminalHost host;
  host.SetComeForwardRequests(TakeInstanceMessage);
  InstallUi(&host);
  ShowLogFailuresToUser();
  ProgramRunSteps steps(host);
  TFrm_Data_Inst data(steps, ProcessCommandLine());
  try {
    data.DataModuleCreate();
    host.SetCaption("Spouštím Dorvex");
    data.Spustit();
  } catch (const std::exception& e) {
    host.ShowMessage(e.what(), "Dorvex", MsgIcon::kError, MsgButtons::kOk);
  }
  host.ProcessMessages();
  if (!host.Terminated())
    host.WaitUntilClosed();
  ReleaseInstallDialog();
  InstallUi(nullptr);
  return static_cast<int>(data.exit_code);
}
