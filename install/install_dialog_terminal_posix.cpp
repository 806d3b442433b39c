// POSIX only: the installation dialog on a terminal. The password is read
// with the terminal's echo off.
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "base/ui.h"
#include "common/terminal_host.h"
#include "install/install_dialog_terminal.h"
#include "install/installation_types.h"

namespace dorvex {

using namespace install_dialog;

namespace {

// Turns the echo of a terminal off for the life of the object.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (isatty(fd_) && tcgetattr(fd_, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      active_ = tcsetattr(fd_, TCSANOW, &quiet) == 0;
    }
  }
  ~EchoOff() {
    if (active_)
      tcsetattr(fd_, TCSANOW, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

std::string Masked(const std::string& password) {
  return std::string(password.size(), '*');
}

}  // namespace

TerminalInstallDialog::TerminalInstallDialog(TFrm_SRV_PASSWORD& dialog,
                                             std::FILE* in,
                                             std::FILE* out,
                                             bool interactive)
    : dialog_(dialog), in_(in), out_(out), interactive_(interactive) {
  dialog_.SetView(this);
}

TerminalInstallDialog::~TerminalInstallDialog() {
  dialog_.SetView(nullptr);
}

void TerminalInstallDialog::Print(const std::string& text) {
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

bool TerminalInstallDialog::ReadAnswer(std::string& answer, bool secret) {
  std::fflush(out_);
  // A terminal that does not echo (a script feeding the answers) gets the
  // answer printed back, so its transcript shows it.
  const bool silent = !TerminalEchoesInput(in_);
  EchoOff echo(secret && !silent ? fileno(in_) : -1);
  answer.clear();
  char buf[512];
  bool got = false;
  while (std::fgets(buf, sizeof buf, in_)) {
    got = true;
    answer += buf;
    if (!answer.empty() && answer.back() == '\n')
      break;
  }
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
    answer.pop_back();
  if (silent && got) {
    Print((secret ? Masked(answer) : answer) + "\n");
  } else if (echo.active()) {
    Print("\n");
  }
  return got;
}

bool TerminalInstallDialog::AskEdit(DialogControl control, const char* caption, bool secret) {
  const std::string& current = dialog_.Edit(control).text;
  Print(std::string("  ") + caption + " [" + (secret ? Masked(current) : current) + "]: ");
  std::string answer;
  if (!ReadAnswer(answer, secret))
    return false;
  if (answer == "-") {
    dialog_.UserTyped(control, "");
  } else if (!answer.empty()) {
    dialog_.UserTyped(control, answer);
  }
  return true;
}

void TerminalInstallDialog::PrintState() {
  Print(std::string("  Typ instalace: ") + dialog_.cxCB_InstalationType().text + "\n");
  Print(std::string("  ") + kLabelServer + ": " + dialog_.E_Server().text + "\n");
  Print(std::string("  ") + kAutentifikace + ": " + (dialog_.Ch_Autentifikace() ? "ano" : "ne") +
        "\n");
  Print(std::string("  ") + kLabelUser + ": " + dialog_.kUser().text + "\n");
  Print(std::string("  ") + kLabelPassword + ": " + Masked(dialog_.ED_Password().text) + "\n");
  Print(std::string("  ") + kLabelCesta + ": " + dialog_.kCestaTavou().text + "\n");
  Print(std::string("  ") + kLabelDatabaze + ": " + dialog_.kHlavniDatabaze().text + "\n");
}

bool TerminalInstallDialog::AskFields() {
  std::string answer;
  Print("  Typy instalace:");
  for (int i = 0; i < kInstalationTypeCount; ++i)
    Print("  " + std::to_string(i + 1) + ") " + kInstalationTypes[i]);
  Print("\n  Typ instalace [" + dialog_.cxCB_InstalationType().text + "]: ");
  if (!ReadAnswer(answer))
    return false;
  if (answer.size() == 1 && answer[0] >= '1' && answer[0] < '1' + kInstalationTypeCount) {
    dialog_.UserSelectedType(answer[0] - '1');
  } else if (!answer.empty()) {
    dialog_.UserTyped(DialogControl::kInstalationType, answer);
  }

  if (!AskEdit(DialogControl::kServer, kLabelServer))
    return false;

  Print(std::string("  ") + kAutentifikace + " [" + (dialog_.Ch_Autentifikace() ? "A/n" : "a/N") +
        "]: ");
  if (!ReadAnswer(answer))
    return false;
  if (answer == "a" || answer == "A" || answer == "ano") {
    dialog_.UserSetAutentifikace(true);
  } else if (answer == "n" || answer == "N" || answer == "ne") {
    dialog_.UserSetAutentifikace(false);
  }

  if (dialog_.kUser().enabled) {
    if (!AskEdit(DialogControl::kUser, kLabelUser) ||
        !AskEdit(DialogControl::kPassword, kLabelPassword, true)) {
      return false;
    }
  } else {
    // Disabled with Windows authentication: shown, not asked.
    Print(std::string("  ") + kLabelUser + ": " + dialog_.kUser().text + " (nepoužije se)\n");
    Print(std::string("  ") + kLabelPassword + ": " + Masked(dialog_.ED_Password().text) +
          " (nepoužije se)\n");
  }

  if (!AskEdit(DialogControl::kCestaTavou, kLabelCesta))
    return false;
  dialog_.Handle(DialogEvent::kCestaTavouExit);

  for (;;) {
    Print(std::string("  ") + kLabelDatabaze + " [" + dialog_.kHlavniDatabaze().text +
          "] (? vyhledá databáze na serveru): ");
    if (!ReadAnswer(answer))
      return false;
    if (answer != "?") {
      if (answer == "-") {
        dialog_.UserTyped(DialogControl::kHlavniDatabaze, "");
      } else if (!answer.empty()) {
        dialog_.UserTyped(DialogControl::kHlavniDatabaze, answer);
      }
      return true;
    }
    dialog_.Handle(DialogEvent::kHlavniDatabazeButton);
    if (CurrentUi().Terminated())
      return true;
  }
}

ModalResult TerminalInstallDialog::ShowSearchForm(Tfrm_Instalace& form) {
  Print(std::string("\n  == ") + Tfrm_Instalace::kCaption + " ==\n");
  const auto& items = form.ListBox1();
  if (items.empty())
    Print("  (žádná databáze klienta)\n");
  for (size_t i = 0; i < items.size(); ++i)
    Print("  " + std::to_string(i + 1) + ") " + items[i] + "\n");
  if (!interactive_)
    return ModalResult::kCancel;
  for (;;) {
    const std::string selected =
        form.ItemIndex() >= 0 ? std::to_string(form.ItemIndex() + 1) : std::string("-");
    Print(std::string("  ") + Tfrm_Instalace::kPrevzit + " číslo [" + selected + "], 0 " +
          Tfrm_Instalace::kZrusit + ": ");
    std::string answer;
    if (!ReadAnswer(answer) || answer == "0")
      return ModalResult::kCancel;
    // Enter takes the selected line; with none selected nothing changes.
    if (answer.empty())
      return ModalResult::kOk;
    char* end = nullptr;
    const long n = std::strtol(answer.c_str(), &end, 10);
    if (end && *end == '\0' && n >= 1 && n <= static_cast<long>(items.size())) {
      form.SetItemIndex(static_cast<int>(n - 1));
      return ModalResult::kOk;
    }
  }
}

void TerminalInstallDialog::Run() {
  Print(std::string("\n") + kNadpis + "  (" + TFrm_SRV_PASSWORD::LinkTarget() + ")\n");
  if (!interactive_) {
    // Nobody to ask: the preset is shown and nothing is installed.
    PrintState();
    Print(std::string("  Bez terminálu nelze údaje zadat: ") + kUkoncitProgram + "\n");
    dialog_.Handle(DialogEvent::kUkoncitProgram);
    return;
  }
  Print("  (Enter ponechá hodnotu v závorkách, - ji vymaže.)\n");
  bool ask_fields = true;
  for (;;) {
    if (ask_fields && !AskFields())
      break;
    if (CurrentUi().Terminated())
      return;
    ask_fields = false;
    Print(std::string("\n  1) ") + kProvestInstalaci + "  2) " + kUkoncitProgram +
          "  3) Upravit údaje  4) Otevřít " + TFrm_SRV_PASSWORD::LinkTarget() + "\n  Volba: ");
    std::string answer;
    if (!ReadAnswer(answer))
      break;
    if (answer == "1") {
      dialog_.Handle(DialogEvent::kProvestInstalaci);
      if (CurrentUi().Terminated())
        return;
      // The dialog stays (a failed login, a folder not made, an error):
      // the fields are asked again with what was entered.
      ask_fields = true;
    } else if (answer == "2") {
      dialog_.Handle(DialogEvent::kUkoncitProgram);
      return;
    } else if (answer == "3") {
      ask_fields = true;
    } else if (answer == "4") {
      dialog_.Handle(DialogEvent::kOdkaz);
    }
  }
  // Input ended: nobody is left to answer.
  Print(std::string("\n  ") + kUkoncitProgram + "\n");
  dialog_.Handle(DialogEvent::kUkoncitProgram);
}

}  // namespace dorvex
