// The real steps of a run, wired to the host window.
#pragma once

#include "app/data_module.h"
#include "common/host.h"

namespace dorvex {

class ProgramRunSteps final : public RunSteps {
 public:
  explicit ProgramRunSteps(Host& host) : host_(host) {}
  bool ZavriBeziciKlienty(TFrm_Data_Inst& data) override;
  void ZobrazInstalaci(TFrm_Data_Inst& data) override;
  UpdateReport AktualizujModuly(TFrm_Data_Inst& data, const UpdateRequest& request) override;
  LaunchResult SpustProces(const std::string& application,
                           const std::string& command_line) override;

 private:
  Host& host_;
};

}  // namespace dorvex
