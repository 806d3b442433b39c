#include "base/ui.h"

#include <chrono>
#include <thread>

namespace dorvex {

namespace {

class SilentUi final : public Ui {
 public:
  MsgResult ShowMessage(std::string_view, std::string_view, MsgIcon, MsgButtons buttons) override {
    return buttons == MsgButtons::kYesNo ? MsgResult::kNo : MsgResult::kOk;
  }
  void ProcessMessages() override {}
  void Terminate() override { terminated_ = true; }
  bool Terminated() const override { return terminated_; }
  void SetSqlWaitCursor(bool) override {}

 private:
  bool terminated_ = false;
};

Ui* g_ui = nullptr;

}  // namespace

void Ui::Pause(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Ui& CurrentUi() {
  static SilentUi silent;
  return g_ui ? *g_ui : silent;
}

void InstallUi(Ui* ui) {
  g_ui = ui;
}

}  // namespace dorvex
