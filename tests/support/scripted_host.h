// A host whose modal showing answers from a script: each answer acts on the
// closing notice (presses one of its buttons) while the host is modal.
#pragma once

#include <deque>
#include <functional>
#include <string_view>

#include "common/host.h"
#include "procctl/closing_notice.h"

namespace dorvex::test {

class ScriptedHost final : public Host {
 public:
  void SetCaption(std::string_view) override {}
  void setWindowSize(int, int) override {}
  void OuterSizeForClient(int cw, int ch, int& ow, int& oh) const override {
    ow = cw;
    oh = ch;
  }
  void WindowCenter() override {}
  void* NativeHandle() const override { return nullptr; }
  void SetVisible(bool) override {}
  // No answer left: cancel, as closing the host would.
  int ShowModal() override {
    ++questions;
    if (answers.empty())
      return kModalResultCancel;
    modal_ = true;
    result_ = kModalResultNone;
    answers.front()(*Frm_Compile());
    answers.pop_front();
    modal_ = false;
    return result_;
  }
  void SetModalResult(int r) override {
    if (modal_)
      result_ = r;
  }

  std::deque<std::function<void(TFrm_Compile&)>> answers;
  int questions = 0;

 private:
  bool modal_ = false;
  int result_ = kModalResultNone;
};

// Answers that press a button of the notice.
inline void PressUkoncitTavo(TFrm_Compile& p) {
  p.bUkoncitTavo.Click();
}

}  // namespace dorvex::test
