// The terminal host of the native program: the host window's job on a
// terminal. Captions become title lines, message boxes become prompts on a
// TTY (fixed safe answers when not interactive), and the panel views draw
// below.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "base/ui.h"
#include "common/host.h"

namespace dorvex {

// False when `in` is a terminal that does not echo what is typed (the
// terminal of a script that feeds the answers): the answer is then printed
// back, so the transcript shows it.
bool TerminalEchoesInput(std::FILE* in);

class TerminalHost final : public Host, public Ui {
 public:
  explicit TerminalHost(std::FILE* out = stdout, std::FILE* in = stdin);
  // Tests: a host on streams that are not terminals but answer anyway.
  TerminalHost(std::FILE* out, std::FILE* in, bool interactive);

  // Host
  void SetCaption(std::string_view caption) override;
  void setWindowSize(int, int) override {}
  void OuterSizeForClient(int cw, int ch, int& ow, int& oh) const override {
    ow = cw;
    oh = ch;
  }
  void WindowCenter() override {}
  void* NativeHandle() const override { return nullptr; }
  void SetVisible(bool) override {}
  // Reads answers until one sets the modal result; Escape or the end of
  // input cancel. Without a user (no terminal) it returns kModalResultNone
  // at once.
  int ShowModal() override;
  void SetModalResult(int result) override;
  void SetLineInput(LineInput input) override { line_input_ = std::move(input); }

  // Ui
  MsgResult ShowMessage(std::string_view text,
                        std::string_view caption,
                        MsgIcon icon,
                        MsgButtons buttons) override;
  void ProcessMessages() override;
  void Terminate() override { terminated_ = true; }
  bool Terminated() const override { return terminated_; }
  void SetSqlWaitCursor(bool) override {}

  // What the host does after the run while the window would stay open:
  // waits for Enter, Escape or the end of input.
  void WaitUntilClosed();
  bool interactive() const { return interactive_; }
  // How a later copy's request to come forward is noticed (the program's
  // single-instance guard); asked at every ProcessMessages.
  void SetComeForwardRequests(std::function<bool()> taken) { come_forward_ = std::move(taken); }
  // The streams it asks on, for the panels that ask too.
  std::FILE* in() const { return in_; }
  std::FILE* out() const { return out_; }
  // A later copy asked this one to come forward.
  void BringToFront();

 private:
  std::FILE* out_;
  std::FILE* in_;
  bool interactive_;
  bool terminated_ = false;
  std::string caption_;
  LineInput line_input_;
  std::function<bool()> come_forward_;
  bool modal_ = false;
  int modal_result_ = kModalResultNone;
};

}  // namespace dorvex
