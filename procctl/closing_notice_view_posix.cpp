// POSIX only: the terminal view of the closing notice. The label is printed
// as a line whenever its text changes; the buttons become the host's
// prompt while it is shown modally, and a typed answer presses one.
#include <iostream>

#include "base/text.h"
#include "common/host.h"
#include "procctl/closing_notice.h"

namespace dorvex {

namespace {

class TerminalNoticeView final : public ClosingNoticeView {
 public:
  TerminalNoticeView(Host& host, std::ostream& out) : host_(host), out_(out) {}

  void Show(TFrm_Compile& panel) override {
    TFrm_Compile* p = &panel;
    host_.SetLineInput(
        {[p] { return ChoicesPrompt(*p) + "  (Esc = " + p->bUkoncitProgram.Caption() + ")"; },
         [p](std::string_view line) {
           if (NoticeButton* b = ButtonForAnswer(*p, line); b && b->Visible())
             b->Click();
         }});
    shown_ = true;
    Repaint(panel);
  }

  // The label changes seldom: every change is a line.
  void Update(const TFrm_Compile& panel) override { Repaint(panel); }

  void Repaint(const TFrm_Compile& panel) override {
    if (!shown_)
      return;
    const std::string text = Trim(panel.L_Compile.Caption());
    if (text.empty() || text == last_)
      return;
    last_ = text;
    out_ << text << '\n' << std::flush;
  }

 private:
  Host& host_;
  std::ostream& out_;
  bool shown_ = false;
  std::string last_;
};

}  // namespace

std::unique_ptr<ClosingNoticeView> CreateClosingNoticeView(Host& host) {
  return std::make_unique<TerminalNoticeView>(host, std::cout);
}

}  // namespace dorvex
