// The terminal view of the installation dialog (native program): a prompt
// for each field with the current value as default, the search form as a
// numbered list, and the two buttons as the final choice. Without a
// terminal to ask, nothing is installed.
#pragma once

#include <cstdio>
#include <string>

#include "install/install_dialog.h"

namespace dorvex {

class TerminalInstallDialog final : public InstallDialogView {
 public:
  // `interactive`: somebody answers on `in` (a terminal).
  TerminalInstallDialog(TFrm_SRV_PASSWORD& dialog, std::FILE* in, std::FILE* out, bool interactive);
  ~TerminalInstallDialog() override;
  TerminalInstallDialog(const TerminalInstallDialog&) = delete;
  TerminalInstallDialog& operator=(const TerminalInstallDialog&) = delete;

  // Asks until the user installs or ends the program, or input ends (which
  // ends the program). Without a terminal: shows the preset and ends the
  // program.
  void Run();

  // InstallDialogView: a terminal shows the state when it asks for it.
  void Refresh(DialogControl) override {}
  ModalResult ShowSearchForm(Tfrm_Instalace& form) override;
  void* NativeHandle() const override { return nullptr; }

 private:
  void PrintState();
  // Every field once; false when input ended.
  bool AskFields();
  // One answer; false when input ended. `secret` turns the echo off.
  bool ReadAnswer(std::string& answer, bool secret = false);
  // Asks for an edit's new text: Enter keeps it, "-" clears it.
  bool AskEdit(DialogControl control, const char* caption, bool secret = false);
  void Print(const std::string& text);

  TFrm_SRV_PASSWORD& dialog_;
  std::FILE* in_;
  std::FILE* out_;
  bool interactive_;
};

}  // namespace dorvex
