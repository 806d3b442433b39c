// The real steps of a run, wired to the host window.
#pragma once

#include "app/data_module.h"
#include "app/host.h"

namespace dorvex {

class ProgramRunSteps final : public RunSteps {
 public:
  explicit ProgramRunSteps(Host& host) : host_(host) {}
  bool ZavriBeziciKlienty(TFrm_Data_Inst& data) override;
  void ZobrazInstalaci(TFrm_Data_Inst& data) override;
  void AktualizujModuly(TFrm_Data_Inst& data,
                        const std::string& cesta_klienta,
                        bool prvni_instalace) override;
  LaunchResult SpustProces(const std::string& application,
                           const std::string& command_line) override;

 private:
  Host& host_;
};

}  // namespace dorvex
