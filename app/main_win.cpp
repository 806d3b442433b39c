// Entry point of Dorvex.exe.
#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include "app/app_window_win.h"
#include "app/data_module.h"
#include "app/host_window_win.h"
#include "app/instance_name.h"
#include "app/log_failures.h"
#include "app/run_steps.h"
#include "app/ui_win.h"
#include "base/path.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "common/command_line.h"
#include "install/show_install_dialog.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace dorvex;
  SetProcessCommandLine(CommandLine(Narrow(GetCommandLineW())));

  const std::string name = InstanceName(ProgramPath());
  win::CreateApplicationWindow(Widen(name));
  if (!JePrvniInstance(name))
    return 0;

  // The shell's folder browser and shell links are COM objects used on
  // this, the interface thread.
  win::ScopedComInit com;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);

  win::WinUi ui;
  InstallUi(&ui);
  ShowLogFailuresToUser();
  int exit_code = 0;
  {
    TFrm_Data_Inst* data = nullptr;
    win::TTfrm_Main host([&data] { data->Spustit(); });
    ProgramRunSteps steps(host);
    TFrm_Data_Inst data_module(steps, ProcessCommandLine());
    data = &data_module;
    try {
      data_module.DataModuleCreate();
    } catch (const std::exception& e) {
      win::ShowError(e.what());
    }
    if (host.Create(win::ApplicationWindow())) {
      win::SetMainForm(host.hwnd());
      host.Show();
      ui.Run();
    }
    ReleaseInstallDialog();
    exit_code = static_cast<int>(data_module.exit_code);
  }
  InstallUi(nullptr);
  win::RestoreInstanceProcedure();
  return exit_code;
}
