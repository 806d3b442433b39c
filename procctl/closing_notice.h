// The notice shown in the host while running clients are closed: a label
// and three buttons (wait, force the client to quit, give up the update).
// The model holds texts, visibility and the button handlers; a thin view
// per platform draws it.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace dorvex {

class Host;
class TFrm_Compile;

// Texts of the label, each with one leading and one trailing space.
inline constexpr const char* kTextZaviram = " Zavírám spuštěné TAVOy ";
inline constexpr const char* kTextStrpeni = " Chviličku strpení ";

// Window class of the Win32 view and the control IDs of its child windows
// (tests look them up).
inline constexpr wchar_t kNoticeWindowClass[] = L"DorvexClosingNotice";
enum NoticeControlId : int {
  kIdL_Compile = 201,
  kIdbUkoncitTavo,
  kIdbUkoncitProgram,
  kIdbPokracovat,
};

class ClosingNoticeView {
 public:
  virtual ~ClosingNoticeView() = default;
  // Embeds the panel in the host and shows it. The view keeps the panel to
  // hand button presses back to it.
  virtual void Show(TFrm_Compile& panel) = 0;
  // Takes over the current texts and visibility; drawn with the next paint.
  virtual void Update(const TFrm_Compile& panel) = 0;
  // Takes over the current state and draws it at once: the caller holds the
  // interface thread and will not process messages for a while.
  virtual void Repaint(const TFrm_Compile& panel) = 0;
};

// The Win32 view (a child window of host.NativeHandle()) or the terminal
// view (lines on standard output; the three choices as a prompt when the
// host is shown modally).
std::unique_ptr<ClosingNoticeView> CreateClosingNoticeView(Host& host);

class NoticeLabel {
 public:
  explicit NoticeLabel(TFrm_Compile& owner) : owner_(owner) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  // Design: fills the panel, text centred, bold MS Sans Serif of this
  // character height.
  static constexpr int kFontHeight = 34;

 private:
  TFrm_Compile& owner_;
  std::string caption_;
};

class NoticeButton {
 public:
  NoticeButton(TFrm_Compile& owner,
               std::string caption,
               int left,
               int tab_order,
               void (TFrm_Compile::*on_click)())
      : owner_(owner),
        caption_(std::move(caption)),
        left_(left),
        tab_order_(tab_order),
        on_click_(on_click) {}
  const std::string& Caption() const { return caption_; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  // Design position and size (pixels at 96 DPI).
  int Left() const { return left_; }
  static constexpr int kTop = 40;
  static constexpr int kWidth = 200;
  static constexpr int kHeight = 25;
  // Bold MS Sans Serif of this character height.
  static constexpr int kFontHeight = 11;
  int TabOrder() const { return tab_order_; }
  // A press of the button: runs its handler.
  void Click();

 private:
  TFrm_Compile& owner_;
  std::string caption_;
  int left_;
  int tab_order_;
  void (TFrm_Compile::*on_click_)();
  bool visible_ = false;
};

class TFrm_Compile {
 public:
  // `owner` is the host the panel is embedded in; its modal result is what
  // the buttons set. `view` may be null (nothing drawn).
  TFrm_Compile(Host& owner, std::unique_ptr<ClosingNoticeView> view);
  TFrm_Compile(const TFrm_Compile&) = delete;
  TFrm_Compile& operator=(const TFrm_Compile&) = delete;

  // Design values: the caption (not seen without the border) and the
  // client size, which the host takes over.
  static constexpr const char* kCaption = "Zavírání programu tavo";
  static constexpr int kClientWidth = 847;
  static constexpr int kClientHeight = 69;

  NoticeLabel L_Compile{*this};
  NoticeButton bUkoncitTavo{*this, "Ukončit program TAVO", 305, 0,
                            &TFrm_Compile::bUkoncitTavoClick};
  NoticeButton bUkoncitProgram{*this, "Ukončit update TAVOu", 530, 1,
                               &TFrm_Compile::bUkoncitProgramClick};
  NoticeButton bPokracovat{*this, "Pokračovat", 80, 2, &TFrm_Compile::bPokracovatClick};

  // Button handlers: the host's modal result (no effect unless the host is
  // shown modally).
  void bPokracovatClick();
  void bUkoncitTavoClick();
  void bUkoncitProgramClick();

  // The three buttons in tab order.
  std::span<NoticeButton* const, 3> Buttons() const { return buttons_; }
  void SetButtonsVisible(bool visible);

  void Show();
  void Repaint();
  // Called by the label and the buttons when they change.
  void Changed();

 private:
  Host& owner_;
  std::unique_ptr<ClosingNoticeView> view_;
  NoticeButton* const buttons_[3] = {&bUkoncitTavo, &bUkoncitProgram, &bPokracovat};
  bool shown_ = false;
};

// The panel instance of the program; it lives as long as the host.
TFrm_Compile* Frm_Compile();
// Creates the panel for a host (once) and embeds it: parent, size, centred
// host, host caption "Dorvex". The panel is not shown yet.
TFrm_Compile& EmbedClosingNotice(
    Host& host,
    const std::function<std::unique_ptr<ClosingNoticeView>(Host&)>& make_view);
// Frees the panel (the host is going away, or a test is done with it).
void ReleaseClosingNotice();

// The terminal's three choices: which button a typed answer presses
// ("p"/"1" Pokračovat, "t"/"2" Ukončit program TAVO, "u"/"3" Ukončit update
// TAVOu, or a caption in full, case ignored); nullptr for anything else.
NoticeButton* ButtonForAnswer(TFrm_Compile& panel, std::string_view answer);
// The prompt line listing the visible buttons in their order on screen.
std::string ChoicesPrompt(const TFrm_Compile& panel);

}  // namespace dorvex
