// Win32 only. Panels, modal forms and their child controls.
#include "base/panel_win.h"

#include <windows.h>
// windows.h first
#include <commctrl.h>

namespace dorvex::win {

namespace {

void EnsureCommonControls(DWORD classes) {
  INITCOMMONCONTROLSEX icc{sizeof icc, classes};
  InitCommonControlsEx(&icc);
}

// The description of a font at `dpi`: the cache's own, or what the font's
// LOGFONT says of one from elsewhere (the system's GUI font).
FontDesc Describe(HFONT font, UINT dpi) {
  FontDesc desc;
  UINT made_for = 0;
  if (Fonts().Find(font, desc, made_for))
    return desc;
  LOGFONTW lf{};
  GetObjectW(font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  desc.face = lf.lfFaceName;
  desc.height = MulDiv(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight, 96, static_cast<int>(dpi));
  desc.bold = lf.lfWeight >= FW_BOLD;
  desc.charset = lf.lfCharSet;
  desc.italic = lf.lfItalic != 0;
  desc.underline = lf.lfUnderline != 0;
  return desc;
}

}  // namespace

void FitToText(HWND control) {
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  ScopedGetDc dc(control);
  if (!dc)
    return;
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  ScopedSelectObject select(dc.Get(), font ? font : GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{};
  TEXTMETRICW tm{};
  GetTextMetricsW(dc.Get(), &tm);
  if (!text.empty())
    GetTextExtentPoint32W(dc.Get(), text.c_str(), length, &size);
  SetWindowPos(control, nullptr, 0, 0, size.cx, tm.tmHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool Panel::CreatePanel(const PanelArgs& args) {
  width_ = args.width;
  height_ = args.height;
  const UINT dpi = DpiOf(args.host);
  CreateArgs c;
  c.class_name = args.class_name;
  c.text = args.caption;
  c.style = (args.host ? WS_CHILD : WS_POPUP) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  c.ex_style = WS_EX_CONTROLPARENT;
  c.x = 0;
  c.y = 0;
  c.width = Scale(width_, dpi);
  c.height = Scale(height_, dpi);
  c.parent = args.host;
  return Create(c);
}

bool Panel::CreateForm(HWND owner, const PanelArgs& args) {
  width_ = args.width;
  height_ = args.height;
  form_ = true;
  const UINT dpi = DpiOf(owner);
  constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | DS_MODALFRAME;
  constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT r{0, 0, Scale(width_, dpi), Scale(height_, dpi)};
  AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
  CreateArgs c;
  c.class_name = args.class_name;
  c.text = args.caption;
  c.style = kStyle;
  c.ex_style = kExStyle;
  c.width = r.right - r.left;
  c.height = r.bottom - r.top;
  c.x = GetSystemMetrics(SM_CXSCREEN) / 2 - c.width / 2;
  c.y = GetSystemMetrics(SM_CYSCREEN) / 2 - c.height / 2;
  c.parent = owner;
  return Create(c);
}

void Panel::ShowInFront() {
  const SIZE size = ClientSize();
  SetWindowPos(hwnd(), HWND_TOP, 0, 0, size.cx, size.cy, SWP_SHOWWINDOW);
}

int Panel::ShowModal() {
  modal_ = true;
  modal_result_ = 0;
  RunModalLoop(hwnd(), [this] { return modal_result_ != 0; });
  if (modal_result_ == 0)
    modal_result_ = IDCANCEL;
  modal_ = false;
  return modal_result_;
}

HFONT Panel::Font(const FontDesc& desc) {
  return Fonts().Get(desc, Dpi());
}

void Panel::SetTextColor(HWND label, COLORREF color) {
  text_colors_[label] = color;
  InvalidateRect(label, nullptr, TRUE);
}

HWND Panel::AddControl(const wchar_t* cls,
                       const ControlArgs& args,
                       DWORD style,
                       DWORD ex_style,
                       bool set_font) {
  HWND control = CreateWindowExW(
      ex_style, cls, args.text.c_str(), WS_CHILD | WS_VISIBLE | style | args.extra_style,
      Px(args.rect.left), Px(args.rect.top), Px(args.rect.width), Px(args.rect.height), hwnd(),
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)), GetModuleHandleW(nullptr), nullptr);
  if (!control)
    return nullptr;
  if (set_font) {
    HFONT font = args.font ? args.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  places_[control] = {args.rect, Fit::kNone};
  return control;
}

HWND Panel::AddLabel(const ControlArgs& args, bool fit_to_text) {
  HWND label = AddControl(L"STATIC", args, SS_LEFT | SS_NOPREFIX);
  if (label && fit_to_text) {
    places_[label].fit = Fit::kText;
    FitToText(label);
  }
  return label;
}

HWND Panel::AddButton(const ControlArgs& args,
                      std::function<void()> on_click,
                      HICON icon,
                      bool default_button) {
  HWND button =
      AddControl(L"BUTTON", args, WS_TABSTOP | (default_button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON));
  if (button && icon)
    SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
  on_command_[args.id] = std::move(on_click);
  return button;
}

HWND Panel::AddCheckBox(const ControlArgs& args,
                        bool caption_left,
                        std::function<void()> on_click) {
  HWND box =
      AddControl(L"BUTTON", args, WS_TABSTOP | BS_AUTOCHECKBOX | (caption_left ? BS_LEFTTEXT : 0));
  on_command_[args.id] = std::move(on_click);
  return box;
}

HWND Panel::AddEditableComboBox(const ControlArgs& args,
                                const std::vector<std::wstring>& items,
                                std::function<void()> on_change) {
  ControlArgs a = args;
  a.text.clear();
  HWND combo = AddControl(L"COMBOBOX", a, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL);
  if (!combo)
    return nullptr;
  for (const std::wstring& item : items)
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  SetWindowTextW(combo, args.text.c_str());
  on_command_[args.id] = std::move(on_change);
  return combo;
}

HWND Panel::AddListBox(const ControlArgs& args, std::function<void()> on_select) {
  HWND list =
      AddControl(L"LISTBOX", args, WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                 WS_EX_CLIENTEDGE);
  on_command_[args.id] = std::move(on_select);
  return list;
}

HWND Panel::AddLinkLabel(const ControlArgs& args, std::function<void()> on_click) {
  // An owner-drawn button rather than the common link control: Wine's link
  // control leaves the last letter of the address out of its drawing. A
  // button is a tab stop, is pressed by Space and by a click, and its window
  // text is the address itself.
  FontDesc desc = Describe(args.font, Dpi());
  desc.underline = true;
  ControlArgs a = args;
  a.font = Font(desc);
  HWND link = AddControl(L"BUTTON", a, WS_TABSTOP | BS_OWNERDRAW);
  if (!link)
    return nullptr;
  places_[link].fit = Fit::kLink;
  on_command_[args.id] = std::move(on_click);
  FitLink(link);
  return link;
}

void Panel::FitLink(HWND link) {
  // As wide as the address with room for the focus rectangle and a letter
  // to spare: under Wine the measured extent of a text falls short of its
  // drawing by part of the last letter (the link control clipped it so).
  FitToText(link);
  TEXTMETRICW tm{};
  {
    ScopedGetDc dc(link);
    ScopedSelectObject select(dc.Get(),
                              reinterpret_cast<HFONT>(SendMessageW(link, WM_GETFONT, 0, 0)));
    GetTextMetricsW(dc.Get(), &tm);
  }
  RECT r{};
  GetWindowRect(link, &r);
  SetWindowPos(link, nullptr, 0, 0, r.right - r.left + Px(4) + tm.tmMaxCharWidth,
               r.bottom - r.top + Px(2), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool Panel::IsLink(HWND control) const {
  auto it = places_.find(control);
  return it != places_.end() && it->second.fit == Fit::kLink;
}

void Panel::DrawLink(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  const int length = GetWindowTextLengthW(item.hwndItem);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(item.hwndItem, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  ScopedSelectObject font(dc,
                          reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, IsWindowEnabled(item.hwndItem) ? GetSysColor(COLOR_HIGHLIGHT)
                                                    : GetSysColor(COLOR_GRAYTEXT));
  // From the left: what the measure left over stays on the right.
  r.left += Px(2);
  DrawTextW(dc, text.c_str(), length, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT))
    DrawFocusRect(dc, &item.rcItem);
}

HWND Panel::AddPicture(const ControlArgs& args, HBITMAP bitmap) {
  ControlArgs a = args;
  a.text.clear();
  HWND picture = AddControl(L"STATIC", a, SS_BITMAP | SS_REALSIZECONTROL, 0, false);
  bitmaps_.emplace_back(bitmap);
  if (picture) {
    SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    // A picture has no text of its own: its name is what a screen reader
    // says. Stored past the control's own WM_SETTEXT, which takes the text
    // of a picture for the name of an image resource to show instead.
    DefWindowProcW(picture, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args.text.c_str()));
    SetWindowPos(picture, nullptr, 0, 0, Px(args.rect.width), Px(args.rect.height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return picture;
}

HWND Panel::AddProgressBar(const ControlArgs& args, int min, int max) {
  EnsureCommonControls(ICC_PROGRESS_CLASS);
  HWND bar = AddControl(PROGRESS_CLASSW, args, 0, 0, false);
  if (bar)
    SendMessageW(bar, PBM_SETRANGE32, static_cast<WPARAM>(min), max);
  return bar;
}

void Panel::OnCommand(int id, int code, HWND control) {
  auto it = on_command_.find(id);
  if (it == on_command_.end() || !it->second)
    return;
  wchar_t cls[16] = {};
  GetClassNameW(control, cls, 16);
  bool fire = false;
  if (lstrcmpiW(cls, L"BUTTON") == 0)
    fire = code == BN_CLICKED;
  else if (lstrcmpiW(cls, L"COMBOBOX") == 0)
    fire = code == CBN_EDITCHANGE || code == CBN_SELCHANGE;
  else if (lstrcmpiW(cls, L"LISTBOX") == 0)
    fire = code == LBN_SELCHANGE;
  if (fire)
    it->second();
}

void Panel::OnDpiChanged(UINT old_dpi, UINT new_dpi) {
  if (!form_ && (GetWindowLongW(hwnd(), GWL_STYLE) & WS_CHILD)) {
    const SIZE size = ClientSize();
    SetWindowPos(hwnd(), nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (HWND c = GetWindow(hwnd(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    RefontForDpi(c, new_dpi);
    auto it = places_.find(c);
    if (it == places_.end()) {
      ScalePlace(c, old_dpi, new_dpi);
      continue;
    }
    const DesignRect& d = it->second.rect;
    SetWindowPos(c, nullptr, Px(d.left), Px(d.top), Px(d.width), Px(d.height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (it->second.fit == Fit::kText)
      FitToText(c);
    else if (it->second.fit == Fit::kLink)
      FitLink(c);
  }
  if (relayout_)
    relayout_();
}

bool Panel::PreTranslate(const MSG& msg) {
  if (!form_ || !modal_ || msg.message != WM_KEYDOWN)
    return false;
  if (msg.wParam == VK_ESCAPE) {
    modal_result_ = IDCANCEL;
    return true;
  }
  if (msg.wParam == VK_RETURN) {
    // Enter presses the default button, as in a dialog.
    for (HWND c = GetWindow(hwnd(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      if ((GetWindowLongW(c, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON && IsWindowEnabled(c)) {
        SendMessageW(c, BM_CLICK, 0, 0);
        return true;
      }
    }
  }
  return false;
}

LRESULT Panel::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (lp) {
        OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
        return 0;
      }
      break;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (item && IsLink(item->hwndItem)) {
        DrawLink(*item);
        return TRUE;
      }
      break;
    }
    case WM_SETCURSOR:
      if (IsLink(reinterpret_cast<HWND>(wp))) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_CTLCOLORSTATIC: {
      auto it = text_colors_.find(reinterpret_cast<HWND>(lp));
      if (it != text_colors_.end()) {
        HDC dc = reinterpret_cast<HDC>(wp);
        ::SetTextColor(dc, it->second);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    }
    case WM_CLOSE:
      if (form_) {
        if (modal_)
          modal_result_ = IDCANCEL;
        else
          ShowWindow(hwnd(), SW_HIDE);
        return 0;
      }
      break;
    default:
      break;
  }
  return CallDefault(msg, wp, lp);
}

}  // namespace dorvex::win
