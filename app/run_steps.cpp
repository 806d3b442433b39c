#include "app/run_steps.h"

#include "install/show_install_dialog.h"
#include "procctl/process_launch.h"
#include "sync/update_pass.h"

namespace dorvex {

bool ProgramRunSteps::ZavriBeziciKlienty(TFrm_Data_Inst&) {
  // Closing running clients is not built yet: the run goes on as if none
  // were running.
  return true;
}

void ProgramRunSteps::ZobrazInstalaci(TFrm_Data_Inst& data) {
  ZobrazInstalacniDialog(data, host_);
}

void ProgramRunSteps::AktualizujModuly(TFrm_Data_Inst& data,
                                       const std::string& cesta_klienta,
                                       bool prvni_instalace) {
  UpdatePassContext ctx{data, host_};
  dorvex::AktualizujModuly(ctx, cesta_klienta, prvni_instalace);
  data.pass_result = ctx.result;
}

void ProgramRunSteps::SpustProces(const std::string& application, const std::string& command_line) {
  dorvex::SpustProces(application, command_line);
}

}  // namespace dorvex
