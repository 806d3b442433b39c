#include "app/run_steps.h"

#include "base/text.h"
#include "base/ui.h"
#include "install/show_install_dialog.h"
#include "procctl/client_folder.h"
#include "procctl/closing_step.h"
#include "procctl/process_launch.h"
#include "procctl/processes.h"
#include "sync/update_pass.h"

namespace dorvex {

bool ProgramRunSteps::ZavriBeziciKlienty(TFrm_Data_Inst& data) {
  const CommandLine& cl = data.command_line();
  // Position 7 names the client folder only in a reinstallation.
  const std::string cesta_klienta = LowerAscii(cl.ParamStr(1)) == "/r" ? cl.ParamStr(7) : "";
  ClosingContext ctx{host_,
                     SystemProcesses(),
                     CurrentUi(),
                     [](int ms) { CurrentUi().Pause(ms); },
                     ClosingFolder(cesta_klienta),
                     {}};
  if (dorvex::ZavriBeziciKlienty(ctx))
    return true;
  // Given up: nothing is swapped and nothing restarted, and the program has
  // nothing left to do (its host is hidden after the question).
  CurrentUi().Terminate();
  return false;
}

void ProgramRunSteps::ZobrazInstalaci(TFrm_Data_Inst& data) {
  ZobrazInstalacniDialog(data, host_);
}

UpdateReport ProgramRunSteps::AktualizujModuly(TFrm_Data_Inst& data, const UpdateRequest& request) {
  UpdatePassContext ctx{data.Adc_data, host_};
  return dorvex::AktualizujModuly(ctx, request);
}

LaunchResult ProgramRunSteps::SpustProces(const std::string& application,
                                          const std::string& command_line) {
  return dorvex::SpustProces(application, command_line);
}

}  // namespace dorvex
