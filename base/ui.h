// The user-interface seam: message boxes, the message pump and the
// application's terminate request. Implementations: Win32, the terminal,
// and scripted fakes in tests.
#pragma once

#include <string>
#include <string_view>

namespace dorvex {

enum class MsgIcon { kNone, kError, kWarning, kInformation, kQuestion };
enum class MsgButtons { kOk, kYesNo };
enum class MsgResult { kOk, kYes, kNo, kCancel };

class Ui {
 public:
  virtual ~Ui() = default;
  // A modal message box centred on the screen.
  virtual MsgResult ShowMessage(std::string_view text,
                                std::string_view caption,
                                MsgIcon icon,
                                MsgButtons buttons) = 0;
  // Handles pending window messages (or terminal input) and returns.
  virtual void ProcessMessages() = 0;
  // Asks the application to end once control is back in its message loop.
  virtual void Terminate() = 0;
  virtual bool Terminated() const = 0;
  // Shows or clears the wait cursor while a statement runs.
  virtual void SetSqlWaitCursor(bool on) = 0;
  // Blocks the interface thread for `ms` milliseconds without taking any
  // input. Where windows need it, they are still repainted meanwhile.
  virtual void Pause(int ms);
};

// The process-wide user interface, installed once at start-up. Until one is
// installed, a silent implementation answers every question with its
// default (OK, or No for a Yes/No question).
Ui& CurrentUi();
void InstallUi(Ui* ui);

}  // namespace dorvex
