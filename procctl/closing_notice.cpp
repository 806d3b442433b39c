#include "procctl/closing_notice.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "common/host.h"

namespace dorvex {

void NoticeLabel::SetCaption(std::string caption) {
  if (caption == caption_)
    return;
  caption_ = std::move(caption);
  owner_.Changed();
}

void NoticeButton::SetVisible(bool visible) {
  if (visible == visible_)
    return;
  visible_ = visible;
  owner_.Changed();
}

void NoticeButton::Click() {
  (owner_.*on_click_)();
}

TFrm_Compile::TFrm_Compile(Host& owner, std::unique_ptr<ClosingNoticeView> view)
    : owner_(owner), view_(std::move(view)) {}

void TFrm_Compile::bPokracovatClick() {
  owner_.SetModalResult(kModalResultOk);
}

void TFrm_Compile::bUkoncitTavoClick() {
  owner_.SetModalResult(kModalResultIgnore);
}

void TFrm_Compile::bUkoncitProgramClick() {
  owner_.SetModalResult(kModalResultCancel);
}

void TFrm_Compile::SetButtonsVisible(bool visible) {
  for (NoticeButton* b : buttons_)
    b->SetVisible(visible);
}

void TFrm_Compile::Show() {
  shown_ = true;
  if (view_)
    view_->Show(*this);
}

void TFrm_Compile::Repaint() {
  if (view_)
    view_->Repaint(*this);
}

void TFrm_Compile::Changed() {
  if (view_ && shown_)
    view_->Update(*this);
}

namespace {

std::unique_ptr<TFrm_Compile>& Panel() {
  static std::unique_ptr<TFrm_Compile> panel;
  return panel;
}

}  // namespace

TFrm_Compile* Frm_Compile() {
  return Panel().get();
}

TFrm_Compile& EmbedClosingNotice(
    Host& host,
    const std::function<std::unique_ptr<ClosingNoticeView>(Host&)>& make_view) {
  std::unique_ptr<TFrm_Compile>& panel = Panel();
  if (!panel) {
    panel = std::make_unique<TFrm_Compile>(
        host, make_view ? make_view(host) : CreateClosingNoticeView(host));
  }
  // Embedded without a border: the host's client area is the panel.
  int w = 0, h = 0;
  host.OuterSizeForClient(TFrm_Compile::kClientWidth, TFrm_Compile::kClientHeight, w, h);
  host.setWindowSize(w, h);
  host.WindowCenter();
  host.SetCaption("Dorvex");
  return *panel;
}

void ReleaseClosingNotice() {
  Panel().reset();
}

NoticeButton* ButtonForAnswer(TFrm_Compile& panel, std::string_view answer) {
  const std::string a = LowerAscii(Trim(answer));
  if (a.empty())
    return nullptr;
  if (a == "p" || a == "1" || a == LowerAscii(panel.bPokracovat.Caption()))
    return &panel.bPokracovat;
  if (a == "t" || a == "2" || a == LowerAscii(panel.bUkoncitTavo.Caption()))
    return &panel.bUkoncitTavo;
  if (a == "u" || a == "3" || a == LowerAscii(panel.bUkoncitProgram.Caption()))
    return &panel.bUkoncitProgram;
  return nullptr;
}

std::string ChoicesPrompt(const TFrm_Compile& panel) {
  struct Choice {
    const NoticeButton* button;
    const char* key;
  };
  std::vector<Choice> choices = {
      {&panel.bPokracovat, "p"}, {&panel.bUkoncitTavo, "t"}, {&panel.bUkoncitProgram, "u"}};
  std::stable_sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) {
    return a.button->Left() < b.button->Left();
  });
  std::string line;
  for (const Choice& c : choices) {
    if (!c.button->Visible())
      continue;
    if (!line.empty())
      line += "  ";
    line += "[";
    line += c.key;
    line += "] ";
    line += c.button->Caption();
  }
  return line;
}

}  // namespace dorvex
