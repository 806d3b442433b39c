// Win32 only. The user interface seam of the Windows program.
#pragma once

#include <windows.h>

#include "base/ui.h"

namespace dorvex::win {

// Message boxes and the message pump of the Windows program. Every message
// goes through the window layer's pre-translate step (the host's key
// preview, Tab between controls) before it is dispatched.
class WinUi final : public Ui {
 public:
  // The program's one message box. It belongs to the window of ours the
  // user works in: the active window of this thread when it is on screen
  // and takes input, else the topmost such window of the thread (so a
  // modal form while one is up, else the host); it keeps that window from
  // input while it is up and hands the activation back to it when it
  // closes. With no window of ours on screen it stands alone, and every
  // window of the thread waits for it. The system centres it on the
  // screen.
  MsgResult ShowMessage(std::string_view text,
                        std::string_view caption,
                        MsgIcon icon,
                        MsgButtons buttons) override;
  void ProcessMessages() override;
  void Terminate() override;
  bool Terminated() const override { return terminated_; }
  void SetSqlWaitCursor(bool on) override;
  // Paints what needs painting while it waits: a window shown or changed
  // just before would otherwise stay unpainted (or show what it showed
  // before) for the whole pause.
  void Pause(int ms) override;
  // The main message loop; returns the exit code of the WM_QUIT that ends
  // it.
  int Run();

 private:
  bool terminated_ = false;
  HCURSOR saved_cursor_ = nullptr;
};

}  // namespace dorvex::win
