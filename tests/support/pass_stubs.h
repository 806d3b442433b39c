// Silent stand-ins for the seams an update pass needs besides the database:
// a host that remembers what it was told, a panel view that draws nothing,
// and run steps that do nothing. Shared by the tests and the benchmark.
#pragma once

#include <string>
#include <string_view>

#include "app/data_module.h"
#include "common/host.h"
#include "sync/progress_panel.h"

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

}  // namespace dorvex::test
