#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "app/instance_guard_posix.h"
#include "app/terminal_host.h"
#include "base/text.h"

namespace dorvex {

bool TerminalEchoesInput(std::FILE* in) {
  termios t{};
  const int fd = fileno(in);
  return !isatty(fd) || tcgetattr(fd, &t) != 0 || (t.c_lflag & ECHO);
}

TerminalHost::TerminalHost(std::FILE* out, std::FILE* in)
    : out_(out), in_(in), interactive_(isatty(fileno(in)) && isatty(fileno(out))) {}

void TerminalHost::SetCaption(std::string_view caption) {
  if (caption == caption_)
    return;
  caption_ = caption;
  std::fprintf(out_, "== %s ==\n", caption_.c_str());
  std::fflush(out_);
}

MsgResult TerminalHost::ShowMessage(std::string_view text,
                                    std::string_view caption,
                                    MsgIcon,
                                    MsgButtons buttons) {
  std::fprintf(out_, "\n[%.*s] %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  if (!interactive_) {
    // Nobody to ask: the answer that changes nothing.
    const MsgResult r = buttons == MsgButtons::kYesNo ? MsgResult::kNo : MsgResult::kOk;
    std::fprintf(out_, "%s\n", buttons == MsgButtons::kYesNo ? "(Ne)" : "(OK)");
    std::fflush(out_);
    return r;
  }
  if (buttons == MsgButtons::kOk) {
    std::fprintf(out_, "[Enter] OK ");
    std::fflush(out_);
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') {
    }
    if (!TerminalEchoesInput(in_))
      std::fputc('\n', out_);
    return MsgResult::kOk;
  }
  for (;;) {
    std::fprintf(out_, "[a]no / [n]e: ");
    std::fflush(out_);
    char line[64];
    if (!std::fgets(line, sizeof line, in_))
      return MsgResult::kNo;
    if (!TerminalEchoesInput(in_))
      std::fprintf(out_, "%s\n", Trim(line).c_str());
    const std::string answer = LowerAscii(Trim(line));
    if (answer == "a" || answer == "ano" || answer == "y" || answer == "yes")
      return MsgResult::kYes;
    if (answer == "n" || answer == "ne" || answer == "no")
      return MsgResult::kNo;
  }
}

void TerminalHost::ProcessMessages() {
  if (TakeInstanceMessage())
    BringToFront();
  std::fflush(out_);
}

void TerminalHost::WaitUntilClosed() {
  if (!interactive_)
    return;
  std::fprintf(out_, "\n(Enter nebo Esc zavře okno)\n");
  std::fflush(out_);
  int c;
  while ((c = std::fgetc(in_)) != EOF && c != '\n' && c != 27) {
  }
}

void TerminalHost::BringToFront() {
  if (interactive_) {
    std::fputc('\a', out_);
    std::fflush(out_);
  }
}

}  // namespace dorvex
