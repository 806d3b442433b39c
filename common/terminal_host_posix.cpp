#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "base/text.h"
#include "common/terminal_host.h"

namespace dorvex {

bool TerminalEchoesInput(std::FILE* in) {
  termios t{};
  const int fd = fileno(in);
  return !isatty(fd) || tcgetattr(fd, &t) != 0 || (t.c_lflag & ECHO);
}

TerminalHost::TerminalHost(std::FILE* out, std::FILE* in)
    : out_(out), in_(in), interactive_(isatty(fileno(in)) && isatty(fileno(out))) {}

TerminalHost::TerminalHost(std::FILE* out, std::FILE* in, bool interactive)
    : out_(out), in_(in), interactive_(interactive) {}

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

namespace {

// One line of input without its line end; false at the end of input.
bool ReadLine(std::FILE* in, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(in)) != EOF && c != '\n')
    line += static_cast<char>(c);
  return c != EOF || !line.empty();
}

}  // namespace

int TerminalHost::ShowModal() {
  if (!interactive_) {
    // Nobody to answer: no result, which the caller treats as the answer
    // that gives up.
    std::fprintf(out_, "(bez obsluhy: nikdo nemůže odpovědět)\n");
    std::fflush(out_);
    return kModalResultNone;
  }
  modal_ = true;
  modal_result_ = kModalResultNone;
  std::string line;
  while (modal_result_ == kModalResultNone) {
    if (line_input_.prompt)
      std::fprintf(out_, "%s: ", line_input_.prompt().c_str());
    std::fflush(out_);
    if (!ReadLine(in_, line) || line.find('\x1b') != std::string::npos) {
      // The end of input closes the host; Escape cancels, as in the window.
      modal_result_ = kModalResultCancel;
      break;
    }
    if (line_input_.take)
      line_input_.take(Trim(line));
  }
  modal_ = false;
  return modal_result_;
}

void TerminalHost::SetModalResult(int result) {
  if (modal_)
    modal_result_ = result;
}

void TerminalHost::ProcessMessages() {
  if (come_forward_ && come_forward_())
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
