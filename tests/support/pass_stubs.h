// Silent stand-ins for the seams an update pass needs besides the database:
// a host that remembers what it was told, a panel view that draws nothing,
// run steps that do nothing, and run steps that only run the real update
// pass. Shared by the tests and the benchmark.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_module.h"
#include "common/host.h"
#include "procctl/process_launch.h"
#include "sync/progress_panel.h"
#include "sync/update_pass.h"

namespace dorvex::test {

class NullHost final : public Host {
 public:
  void SetCaption(std::string_view c) override { caption = c; }
  void setWindowSize(int w, int h) override {
    width = w;
    height = h;
  }
  void OuterSizeForClient(int cw, int ch, int& ow, int& oh) const override {
    ow = cw;
    oh = ch;
  }
  void WindowCenter() override {}
  void* NativeHandle() const override { return nullptr; }
  void SetVisible(bool v) override { visible = v; }
  int ShowModal() override { return kModalResultNone; }
  void SetModalResult(int) override {}

  std::string caption;
  bool visible = false;
  int width = 0, height = 0;
};

class NullPanelView final : public ProgressPanelView {
 public:
  void Show(const TFrm_Reinstalace&) override {}
  void Update(const TFrm_Reinstalace&) override {}
  void Repaint(const TFrm_Reinstalace&) override {}
};

class NoRunSteps final : public RunSteps {
 public:
  bool ZavriBeziciKlienty(TFrm_Data_Inst&) override { return true; }
  void ZobrazInstalaci(TFrm_Data_Inst&) override {}
  UpdateReport AktualizujModuly(TFrm_Data_Inst&, const UpdateRequest&) override { return {}; }
  LaunchResult SpustProces(const std::string&, const std::string&) override { return {}; }
};

// The update pass as the program runs it, without a panel to draw; the
// other steps do nothing. Every client start is recorded, and made for real
// when `really_start` is set.
class PassSteps final : public RunSteps {
 public:
  explicit PassSteps(Host& host, bool start_for_real = false)
      : really_start(start_for_real), host_(host) {}
  bool ZavriBeziciKlienty(TFrm_Data_Inst&) override { return true; }
  void ZobrazInstalaci(TFrm_Data_Inst&) override {}
  UpdateReport AktualizujModuly(TFrm_Data_Inst& data, const UpdateRequest& request) override {
    UpdatePassContext ctx{data.Adc_data, host_};
    ctx.make_view = [](Host&) { return std::make_unique<NullPanelView>(); };
    return dorvex::AktualizujModuly(ctx, request);
  }
  LaunchResult SpustProces(const std::string& app, const std::string& cmd) override {
    started.push_back(app + " | " + cmd);
    return really_start ? dorvex::SpustProces(app, cmd) : LaunchResult{};
  }

  std::vector<std::string> started;
  bool really_start;

 private:
  Host& host_;
};

}  // namespace dorvex::test
