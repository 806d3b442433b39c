// Win32 only. The validating edit's binding to a real EDIT window.
#include "controls/k_edit_win.h"

#include <windows.h>

#include "base/font_cache_win.h"
#include "base/text.h"
#include "base/ui.h"
#include "controls/edit_locale.h"

namespace dorvex::controls {

namespace {

// Posted to the edit after an exit that asked for the focus back or left a
// message to show: the focus change is over when it arrives.
constexpr UINT kAfterExit = WM_APP + 0x4B0;
// Root-window properties: the edit the focus is being sent back to, and
// the edit that was entered last and has not exited.
constexpr wchar_t kRefocusProp[] = L"DorvexEditRefocus";
constexpr wchar_t kActiveProp[] = L"DorvexEditActive";
constexpr char kWarningCaption[] = "Upozornění";

std::wstring W(const std::u16string& s) {
  return std::wstring(s.begin(), s.end());
}

win::FontDesc DescOf(const EditFont& font) {
  win::FontDesc desc{W(font.name), font.height, font.bold, DEFAULT_CHARSET};
  desc.italic = font.italic;
  return desc;
}

ShiftState CurrentShiftState() {
  return {GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0};
}

}  // namespace

// The "··" button: a BUTTON child of the edit. Focus that leaves it for
// anything but its edit leaves the edit as well.
class KEditWindow::Button final : public win::Window {
 public:
  explicit Button(KEditWindow& owner) : owner_(owner) {}

  bool PreTranslate(const MSG& msg) override {
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB || msg.hwnd != hwnd() ||
        GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0)
      return false;
    HWND edit = owner_.hwnd();
    const HWND root = GetAncestor(edit, GA_ROOT);
    SetFocus(edit);
    if (GetKeyState(VK_SHIFT) >= 0) {
      // This object may be gone after the move (the exit removes the
      // button): nothing of it is touched afterwards.
      win::FocusNextTabItem(root, false);
    }
    return true;
  }

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_KILLFOCUS) {
      const LRESULT r = CallDefault(msg, wp, lp);
      HWND next = reinterpret_cast<HWND>(wp);
      if (next != owner_.hwnd())
        owner_.OnFocusLost(next);
      return r;
    }
    return CallDefault(msg, wp, lp);
  }

 private:
  KEditWindow& owner_;
};

KEditWindow::KEditWindow() = default;

KEditWindow::~KEditWindow() {
  if (hwnd()) {
    HWND root = Root();
    if (GetPropW(root, kActiveProp) == hwnd())
      RemovePropW(root, kActiveProp);
    if (GetPropW(root, kRefocusProp) == hwnd())
      RemovePropW(root, kRefocusProp);
  }
  edit_.reset();
  button_.reset();
}

bool KEditWindow::Create(const Args& args) {
  const UINT dpi = win::DpiOf(args.parent);
  CreateArgs c;
  c.class_name = L"EDIT";
  c.text = W(args.text);
  // WS_CLIPCHILDREN: the edit's painting leaves its button alone.
  c.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | WS_CLIPCHILDREN |
            (args.password_char ? ES_PASSWORD : 0);
  c.x = win::Scale(args.rect.left, dpi);
  c.y = win::Scale(args.rect.top, dpi);
  c.width = win::Scale(args.rect.width, dpi);
  c.height = win::Scale(args.rect.height, dpi);
  c.parent = args.parent;
  c.id = args.id;
  if (!CreateSubclassed(c))
    return false;
  rect_ = args.rect;
  brush_.Reset(CreateSolidBrush(Resolve(color_)));
  edit_ = std::make_unique<TKEdit>(*this);
  if (args.password_char)
    SetPasswordChar(args.password_char);
  if (args.border)
    SetBorder(true);
  return true;
}

HWND KEditWindow::ButtonHandle() const {
  return button_ ? button_->hwnd() : nullptr;
}

void KEditWindow::SetPasswordChar(char16_t c) {
  password_char_ = c;
  SendMessageW(hwnd(), EM_SETPASSWORDCHAR, c, 0);
  Invalidate();
}

void KEditWindow::SetEnabled(bool enabled) {
  EnableWindow(hwnd(), enabled ? TRUE : FALSE);
}

HWND KEditWindow::Root() const {
  return GetAncestor(hwnd(), GA_ROOT);
}

COLORREF KEditWindow::Resolve(TColor c) const {
  if (c & 0xFF000000)
    return GetSysColor(static_cast<int>(c & 0xFF));
  return static_cast<COLORREF>(c);
}

// EditWidget -----------------------------------------------------------

std::u16string KEditWindow::Text() const {
  const int n = GetWindowTextLengthW(hwnd());
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(hwnd(), buf.data(), n + 1);
  return std::u16string(buf.begin(), buf.begin() + got);
}

void KEditWindow::SetText(const std::u16string& text) {
  if (Text() == text)
    return;
  // The edit reports the change (EN_CHANGE), which runs HandleTextChange.
  SetWindowTextW(hwnd(), W(text).c_str());
}

int KEditWindow::Caret() const {
  DWORD start = 0;
  SendMessageW(hwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  return static_cast<int>(start);
}

void KEditWindow::SetCaret(int pos) {
  SendMessageW(hwnd(), EM_SETSEL, static_cast<WPARAM>(pos), pos);
}

void KEditWindow::SetSelLength(int length) {
  const int start = Caret();
  SendMessageW(hwnd(), EM_SETSEL, static_cast<WPARAM>(start), start + length);
}

int KEditWindow::Width() const {
  RECT r{};
  GetWindowRect(hwnd(), &r);
  return MulDiv(r.right - r.left, 96, static_cast<int>(Dpi()));
}

int KEditWindow::Height() const {
  RECT r{};
  GetWindowRect(hwnd(), &r);
  return MulDiv(r.bottom - r.top, 96, static_cast<int>(Dpi()));
}

int KEditWindow::LeftMargin() const {
  const auto margins = static_cast<DWORD>(SendMessageW(hwnd(), EM_GETMARGINS, 0, 0));
  return MulDiv(LOWORD(margins), 96, static_cast<int>(Dpi()));
}

void KEditWindow::SetRightMargin(int margin) {
  SendMessageW(hwnd(), EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, Px(margin)));
}

void KEditWindow::SetFormattingRect(int left, int top, int right, int bottom) {
  RECT r{Px(left), Px(top), Px(right), Px(bottom)};
  SendMessageW(hwnd(), EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
  // A single-line edit ignores EM_SETRECT: what the rectangle leaves free
  // on the right becomes its right margin, so text never runs under the
  // button.
  const int free_right = Width() - right;
  SetRightMargin(free_right > 0 ? free_right : 0);
}

void KEditWindow::SetColor(TColor color) {
  if (color == color_)
    return;
  color_ = color;
  brush_.Reset(CreateSolidBrush(Resolve(color_)));
  Invalidate();
}

void KEditWindow::SetFont(const EditFont& font) {
  font_ = font;
  SendMessageW(hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(win::Fonts().Get(DescOf(font), Dpi())),
               TRUE);
}

bool KEditWindow::HasBorder() const {
  return (GetWindowLongW(hwnd(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0 ||
         (GetWindowLongW(hwnd(), GWL_STYLE) & WS_BORDER) != 0;
}

void KEditWindow::SetBorder(bool single) {
  LONG ex = GetWindowLongW(hwnd(), GWL_EXSTYLE);
  ex = single ? (ex | WS_EX_CLIENTEDGE) : (ex & ~WS_EX_CLIENTEDGE);
  SetWindowLongW(hwnd(), GWL_EXSTYLE, ex);
  SetWindowLongW(hwnd(), GWL_STYLE, GetWindowLongW(hwnd(), GWL_STYLE) & ~WS_BORDER);
  SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

bool KEditWindow::Enabled() const {
  return IsWindowEnabled(hwnd()) != 0;
}

void KEditWindow::SetReadOnly(bool read_only) {
  SendMessageW(hwnd(), EM_SETREADONLY, read_only ? TRUE : FALSE, 0);
}

void KEditWindow::Invalidate() {
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void KEditWindow::TakeFocus() {
  if (in_exit_) {
    // Inside the focus change: the focus comes back once it is over.
    refocus_pending_ = true;
    return;
  }
  SetFocus(hwnd());
}

void KEditWindow::MoveFocus(bool previous) {
  SendMessageW(Root(), WM_NEXTDLGCTL, previous ? 1 : 0, 0);
}

void KEditWindow::CreateButton(const std::u16string& caption, int width, int height) {
  button_ = std::make_unique<Button>(*this);
  CreateArgs c;
  c.class_name = L"BUTTON";
  c.text = W(caption);
  c.style = WS_CHILD | BS_PUSHBUTTON | WS_TABSTOP;
  c.x = 0;
  c.y = 0;
  c.width = Px(width);
  c.height = Px(height);
  c.parent = hwnd();
  c.id = 1;
  if (!button_->CreateSubclassed(c))
    button_.reset();
}

void KEditWindow::DestroyButton() {
  if (!button_)
    return;
  HWND b = button_->hwnd();
  // The button may be running one of its own handlers (it had the focus):
  // its window goes now, the object once that handler is over.
  std::unique_ptr<Button> dead = std::move(button_);
  if (b)
    DestroyWindow(b);
  if (hwnd())
    PostMessageW(hwnd(), kAfterExit, 0, reinterpret_cast<LPARAM>(dead.release()));
}

void KEditWindow::ShowButton() {
  if (button_)
    ShowWindow(button_->hwnd(), SW_SHOWNA);
}

void KEditWindow::SetButtonBounds(int left, int top, int width, int height) {
  if (button_)
    SetWindowPos(button_->hwnd(), nullptr, Px(left), Px(top), Px(width), Px(height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void KEditWindow::SetButtonCaption(const std::u16string& caption) {
  if (button_)
    SetWindowTextW(button_->hwnd(), W(caption).c_str());
}

void KEditWindow::SetButtonFont(const EditFont& font) {
  if (!button_)
    return;
  SendMessageW(button_->hwnd(), WM_SETFONT,
               reinterpret_cast<WPARAM>(win::Fonts().Get(DescOf(font), Dpi())), TRUE);
}

void KEditWindow::ShowWarning(const std::u16string& message) {
  if (in_exit_) {
    pending_warning_ = message;
    return;
  }
  CurrentUi().ShowMessage(Utf16ToUtf8(message), kWarningCaption, MsgIcon::kWarning,
                          MsgButtons::kOk);
}

char16_t KEditWindow::ToUpper(char16_t c) const {
  return LocaleUpper(c);
}
char16_t KEditWindow::ToLower(char16_t c) const {
  return LocaleLower(c);
}
char16_t KEditWindow::DecimalSeparator() const {
  return LocaleDecimalSeparator();
}
bool KEditWindow::EastAsianLocale() const {
  return LocaleIsEastAsian();
}

// Messages ---------------------------------------------------------------

bool KEditWindow::PreTranslate(const MSG& msg) {
  // Tab from the edit reaches its button first.
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && msg.hwnd == hwnd() && button_ &&
      IsWindowVisible(button_->hwnd()) && GetKeyState(VK_SHIFT) >= 0 &&
      GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0) {
    SetFocus(button_->hwnd());
    return true;
  }
  return false;
}

void KEditWindow::OnFocusGained() {
  if (!edit_ || edit_->Focused())
    return;  // back from a message box, another program or the button
  HWND root = Root();
  if (HWND target = static_cast<HWND>(GetPropW(root, kRefocusProp)); target && target != hwnd())
    return;  // passing through while the focus goes back to another edit
  if (auto* active = static_cast<HWND>(GetPropW(root, kActiveProp)); active && active != hwnd()) {
    // The focus left that edit for another window and came back here: it
    // exits now, as it would have had the focus come straight here.
    if (auto* other = dynamic_cast<KEditWindow*>(FromHandle(active)); other) {
      other->RunExit();
      if (GetPropW(root, kRefocusProp))
        return;
    }
  }
  SetPropW(root, kActiveProp, hwnd());
  edit_->Enter();
}

void KEditWindow::OnFocusLost(HWND next) {
  if (!edit_ || !edit_->Focused())
    return;
  if (next && button_ && next == button_->hwnd())
    return;
  if (!next || GetAncestor(next, GA_ROOT) != Root())
    return;  // a message box or another window: no exit
  RunExit();
}

void KEditWindow::RunExit() {
  HWND root = Root();
  if (GetPropW(root, kActiveProp) == hwnd())
    RemovePropW(root, kActiveProp);
  std::u16string error;
  in_exit_ = true;
  try {
    edit_->Exit();
  } catch (const ConvertError& e) {
    error = e.message();
  }
  in_exit_ = false;
  if (!error.empty()) {
    // The application's error display, once the focus change is over.
    pending_warning_ = error;
    pending_is_error_ = true;
  }
  if (refocus_pending_)
    SetPropW(root, kRefocusProp, hwnd());
  if (refocus_pending_ || !pending_warning_.empty())
    PostMessageW(hwnd(), kAfterExit, 0, 0);
}

void KEditWindow::Paint(HDC dc) {
  RECT r{};
  GetClientRect(hwnd(), &r);
  const auto hfont = reinterpret_cast<HFONT>(SendMessageW(hwnd(), WM_GETFONT, 0, 0));
  win::ScopedSelectObject font(
      dc, hfont ? static_cast<HGDIOBJ>(hfont) : GetStockObject(DEFAULT_GUI_FONT));
  SetBkColor(dc, Resolve(color_));
  SetTextColor(dc, Enabled() ? Resolve(font_.color) : GetSysColor(COLOR_GRAYTEXT));
  const std::u16string s = edit_->DrawnText();
  const std::wstring text = W(s);
  const int b = HasBorder() ? 1 : 0;
  const int x0 = Px(LeftMargin()) + b;
  const int y0 = b;
  SIZE size{};
  if (!text.empty())
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  int x = x0;
  switch (edit_->DrawAlignment()) {
    case TAlignment::taLeftJustify:
      break;
    case TAlignment::taRightJustify:
      x = r.right - size.cx - x0 - 1;
      break;
    case TAlignment::taCenter:
      x = (r.right - size.cx) / 2;
      break;
  }
  ExtTextOutW(dc, x, y0, ETO_OPAQUE | ETO_CLIPPED, &r, text.c_str(), static_cast<UINT>(text.size()),
              nullptr);
  last_drawn_ = s;
}

void KEditWindow::OnDpiChanged(UINT old_dpi, UINT new_dpi) {
  Window::OnDpiChanged(old_dpi, new_dpi);  // the button
  SetWindowPos(hwnd(), nullptr, Px(rect_.left), Px(rect_.top), Px(rect_.width), Px(rect_.height),
               SWP_NOZORDER | SWP_NOACTIVATE);
  // The new font has reset the margins, and the button's place is in
  // design units: both are laid out again.
  if (edit_)
    edit_->Resized();
  Invalidate();
}

bool KEditWindow::OnReflected(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
  switch (msg) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wp);
      SetBkColor(dc, Resolve(color_));
      SetTextColor(dc, Enabled() ? Resolve(font_.color) : GetSysColor(COLOR_GRAYTEXT));
      result = reinterpret_cast<LRESULT>(brush_.Get());
      return true;
    }
    case WM_COMMAND:
      if (HIWORD(wp) == EN_CHANGE && edit_)
        edit_->HandleTextChange();
      return false;  // the form hears of the change as well
    default:
      return false;
  }
}

LRESULT KEditWindow::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (!edit_)
    return CallDefault(msg, wp, lp);
  switch (msg) {
    case WM_CHAR: {
      const char16_t ch = edit_->Char(static_cast<char16_t>(wp));
      if (ch == 0)
        return 0;
      return CallDefault(msg, ch, lp);
    }
    case WM_KEYDOWN: {
      auto key = static_cast<uint16_t>(wp);
      edit_->KeyDown(key, CurrentShiftState());
      if (key == 0)
        return 0;
      return CallDefault(msg, key, lp);
    }
    case WM_SETFOCUS: {
      const LRESULT r = CallDefault(msg, wp, lp);
      OnFocusGained();
      return r;
    }
    case WM_KILLFOCUS: {
      const LRESULT r = CallDefault(msg, wp, lp);
      OnFocusLost(reinterpret_cast<HWND>(wp));
      return r;
    }
    case WM_SIZE: {
      const LRESULT r = CallDefault(msg, wp, lp);
      edit_->Resized();
      return r;
    }
    case WM_PAINT:
      if (edit_->SelfDrawn()) {
        PAINTSTRUCT ps;
        if (wp) {
          Paint(reinterpret_cast<HDC>(wp));
        } else {
          HDC dc = BeginPaint(hwnd(), &ps);
          Paint(dc);
          EndPaint(hwnd(), &ps);
        }
        return 0;
      }
      return CallDefault(msg, wp, lp);
    case WM_PRINTCLIENT:
      // Asked for a picture of itself: the control draws it.
      Paint(reinterpret_cast<HDC>(wp));
      return 0;
    case WM_SETCURSOR:
      if (button_ && reinterpret_cast<HWND>(wp) == button_->hwnd()) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      return CallDefault(msg, wp, lp);
    case WM_COMMAND:
      if (button_ && reinterpret_cast<HWND>(lp) == button_->hwnd() && HIWORD(wp) == BN_CLICKED) {
        edit_->ClickButton();
        return 0;
      }
      return CallDefault(msg, wp, lp);
    case kAfterExit: {
      if (lp) {
        // A button whose window is gone.
        delete reinterpret_cast<Button*>(lp);
        return 0;
      }
      const std::u16string message = std::move(pending_warning_);
      const bool is_error = pending_is_error_;
      pending_warning_.clear();
      pending_is_error_ = false;
      if (!message.empty()) {
        CurrentUi().ShowMessage(Utf16ToUtf8(message), is_error ? "Dorvex" : kWarningCaption,
                                is_error ? MsgIcon::kError : MsgIcon::kWarning, MsgButtons::kOk);
      }
      if (refocus_pending_) {
        refocus_pending_ = false;
        RemovePropW(Root(), kRefocusProp);
        SetFocus(hwnd());
      }
      return 0;
    }
    default:
      return CallDefault(msg, wp, lp);
  }
}

}  // namespace dorvex::controls
