// The closing notice on a terminal: the three choices as a prompt, typed
// answers pressing the buttons, Escape and the end of input cancelling, and
// the safe answer when nobody is there.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common/host.h"
#include "common/terminal_host.h"
#include "procctl/closing_notice.h"

namespace dorvex {
namespace {

class TerminalModal : public ::testing::Test {
 protected:
  void TearDown() override {
    if (in_)
      std::fclose(in_);
    std::fclose(out_);
  }
  TerminalHost& Host(const std::string& typed, bool interactive = true) {
    input_ = typed;
    // fmemopen cannot open an empty buffer.
    in_ =
        input_.empty() ? std::fopen("/dev/null", "r") : fmemopen(input_.data(), input_.size(), "r");
    host_.emplace(out_, in_, interactive);
    return *host_;
  }
  std::string Output() {
    std::fflush(out_);
    std::rewind(out_);
    std::string s;
    int c;
    while ((c = std::fgetc(out_)) != EOF)
      s += static_cast<char>(c);
    return s;
  }

  std::string input_;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = std::tmpfile();
  std::optional<TerminalHost> host_;
};

const std::string kPrompt =
    "[p] Pokračovat  [t] Ukončit program TAVO  [u] Ukončit update TAVOu  (Esc = Ukončit update "
    "TAVOu): ";

TEST_F(TerminalModal, TypedAnswersPressTheVisibleButtons) {
  const std::pair<const char*, int> cases[] = {{"p\n", kModalResultOk},
                                               {"nevím\n\nt\n", kModalResultIgnore},
                                               {"u\n", kModalResultCancel},
                                               {"\x1b\n", kModalResultCancel},
                                               {"", kModalResultCancel}};
  for (const auto& [typed, result] : cases) {
    SCOPED_TRACE(typed);
    TerminalHost& host = Host(typed);
    TFrm_Compile panel(host, CreateClosingNoticeView(host));
    panel.Show();
    panel.SetButtonsVisible(true);
    EXPECT_EQ(host.ShowModal(), result);
    std::fclose(in_);
    in_ = nullptr;
  }
}

TEST_F(TerminalModal, ThePromptRepeatsUntilAnAnswerFits) {
  TerminalHost& host = Host("x\nt\n");
  TFrm_Compile panel(host, CreateClosingNoticeView(host));
  panel.Show();
  panel.SetButtonsVisible(true);
  EXPECT_EQ(host.ShowModal(), kModalResultIgnore);
  EXPECT_EQ(Output(), kPrompt + kPrompt);
}

TEST_F(TerminalModal, HiddenButtonsAndPressesOutsideTheModalShowingDoNothing) {
  TerminalHost& host = Host("p\n");
  TFrm_Compile panel(host, CreateClosingNoticeView(host));
  panel.Show();
  panel.bPokracovat.Click();  // not modal: no effect
  // The buttons are hidden: "p" presses nothing, the end of input cancels.
  EXPECT_EQ(host.ShowModal(), kModalResultCancel);
}

TEST_F(TerminalModal, NobodyToAnswerGivesNoResultAtOnce) {
  TerminalHost& host = Host("p\n", false);
  TFrm_Compile panel(host, CreateClosingNoticeView(host));
  panel.Show();
  panel.SetButtonsVisible(true);
  EXPECT_EQ(host.ShowModal(), kModalResultNone);
  EXPECT_EQ(Output(), "(bez obsluhy: nikdo nemůže odpovědět)\n");
}

}  // namespace
}  // namespace dorvex
