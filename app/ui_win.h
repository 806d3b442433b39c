#pragma once

#include "app/host_window_win.h"
#include "base/ui.h"

namespace dorvex::win {

// Message boxes and the message pump of the Windows program.
class WinUi final : public Ui {
 public:
  void SetHost(TTfrm_Main* host) { host_ = host; }
  MsgResult ShowMessage(std::string_view text,
                        std::string_view caption,
                        MsgIcon icon,
                        MsgButtons buttons) override;
  void ProcessMessages() override;
  void Terminate() override;
  bool Terminated() const override { return terminated_; }
  void SetSqlWaitCursor(bool on) override;
  // The main message loop; returns when the application ends.
  void Run();

 private:
  TTfrm_Main* host_ = nullptr;
  bool terminated_ = false;
  HCURSOR saved_cursor_ = nullptr;
};

}  // namespace dorvex::win
