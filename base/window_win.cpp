// Win32 only. The window layer: class registration, message routing to C++
// objects, subclassing, reflection of control notifications, the message
// loop's pre-translate step, the modal loop, the Tab navigation of layer
// windows and the move to another DPI.
#include "base/window_win.h"

#include <windows.h>
// windows.h first
#include <commctrl.h>

#include <exception>
#include <set>
#include <vector>

#include "base/font_cache_win.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "base/ui.h"

namespace dorvex::win {

namespace {

// The property that ties an HWND to its layer object.
constexpr wchar_t kObjectProp[] = L"DorvexWindowObject";
constexpr UINT_PTR kSubclassId = 0x44565857;  // one subclass of ours per window

bool RegisterLayerClass(const Window::CreateArgs& args, WNDPROC proc) {
  static std::set<std::wstring> registered;
  if (registered.count(args.class_name))
    return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, args.cursor);
  wc.hbrBackground = args.background;
  wc.lpszClassName = args.class_name;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return false;
  registered.insert(args.class_name);
  return true;
}

// The control a parent's message is about, for the reflected messages.
HWND ReflectedSource(UINT msg, WPARAM, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
      return reinterpret_cast<HWND>(lp);
    case WM_NOTIFY:
      return lp ? reinterpret_cast<const NMHDR*>(lp)->hwndFrom : nullptr;
    case WM_DRAWITEM:
      return lp ? reinterpret_cast<const DRAWITEMSTRUCT*>(lp)->hwndItem : nullptr;
    default:
      return nullptr;
  }
}

void ReportHandlerError(const char* what) {
  CurrentUi().ShowMessage(what, "Dorvex", MsgIcon::kError, MsgButtons::kOk);
}

// What the system says about a window's DPI.
UINT SystemDpiOf(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi && hwnd) {
    if (const UINT dpi = get_dpi(hwnd))
      return dpi;
  }
  const ScopedGetDc dc(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc.Get(), LOGPIXELSY) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

UINT DpiOf(HWND hwnd) {
  if (hwnd) {
    if (Window* root = Window::FromHandle(GetAncestor(hwnd, GA_ROOT)); root && root->dpi_)
      return root->dpi_;
  }
  return SystemDpiOf(hwnd);
}

void ScalePlace(HWND child, UINT from_dpi, UINT to_dpi) {
  if (from_dpi == 0)
    return;
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  auto scaled = [&](LONG v) {
    return MulDiv(v, static_cast<int>(to_dpi), static_cast<int>(from_dpi));
  };
  SetWindowPos(child, nullptr, scaled(r.left), scaled(r.top), scaled(r.right - r.left),
               scaled(r.bottom - r.top), SWP_NOZORDER | SWP_NOACTIVATE);
}

Window::~Window() {
  if (!hwnd_)
    return;
  // Unhook first: the derived parts of this object are already gone, so
  // the messages of the destruction must not reach them.
  HWND hwnd = hwnd_;
  Detach();
  DestroyWindow(hwnd);
}

bool Window::Create(const CreateArgs& args) {
  if (!RegisterLayerClass(args, ClassProc))
    return false;
  HWND hwnd = CreateWindowExW(args.ex_style, args.class_name, args.text.c_str(), args.style, args.x,
                              args.y, args.width, args.height, args.parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)),
                              GetModuleHandleW(nullptr), this);
  return hwnd != nullptr;
}

bool Window::CreateSubclassed(const CreateArgs& args) {
  HWND hwnd = CreateWindowExW(args.ex_style, args.class_name, args.text.c_str(), args.style, args.x,
                              args.y, args.width, args.height, args.parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)),
                              GetModuleHandleW(nullptr), nullptr);
  if (!hwnd)
    return false;
  if (!SetWindowSubclass(hwnd, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) {
    const DWORD error = GetLastError();
    DestroyWindow(hwnd);
    SetLastError(error);
    return false;
  }
  subclassed_ = true;
  Attach(hwnd);
  return true;
}

void Window::Destroy() {
  if (hwnd_)
    DestroyWindow(hwnd_);
}

Window* Window::FromHandle(HWND hwnd) {
  return hwnd ? static_cast<Window*>(GetPropW(hwnd, kObjectProp)) : nullptr;
}

bool Window::PreTranslate(const MSG&) {
  return false;
}

LRESULT Window::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  return CallDefault(msg, wp, lp);
}

LRESULT Window::CallDefault(UINT msg, WPARAM wp, LPARAM lp) {
  return subclassed_ ? DefSubclassProc(hwnd_, msg, wp, lp) : DefWindowProcW(hwnd_, msg, wp, lp);
}

bool Window::OnReflected(UINT, WPARAM, LPARAM, LRESULT&) {
  return false;
}

void Window::OnDpiChanged(UINT old_dpi, UINT new_dpi) {
  for (HWND c = GetWindow(hwnd_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    RefontForDpi(c, new_dpi);
    ScalePlace(c, old_dpi, new_dpi);
  }
}

void Window::ChangeDpi(UINT dpi, const RECT* suggested) {
  if (!hwnd_ || dpi == 0)
    return;
  HWND root = GetAncestor(hwnd_, GA_ROOT);
  Window* top = FromHandle(root);
  if (!top)
    return;
  const UINT old_dpi = top->Dpi();
  top->dpi_ = dpi;
  if (suggested) {
    SetWindowPos(root, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (old_dpi == dpi)
    return;
  RefontForDpi(root, dpi);
  top->RescaleTree(old_dpi, dpi);
  RedrawWindow(root, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void Window::RescaleTree(UINT old_dpi, UINT new_dpi) {
  HWND self = hwnd_;
  OnDpiChanged(old_dpi, new_dpi);
  if (!IsWindow(self))
    return;
  // Gathered first: a child's own layout may change its siblings' order.
  std::vector<Window*> children;
  for (HWND c = GetWindow(self, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (Window* w = FromHandle(c))
      children.push_back(w);
  }
  for (Window* w : children)
    w->RescaleTree(old_dpi, new_dpi);
}

void Window::Attach(HWND hwnd) {
  hwnd_ = hwnd;
  dpi_ = SystemDpiOf(hwnd);
  SetPropW(hwnd, kObjectProp, this);
}

void Window::Detach() {
  if (!hwnd_)
    return;
  RemovePropW(hwnd_, kObjectProp);
  if (subclassed_)
    RemoveWindowSubclass(hwnd_, SubclassProc, kSubclassId);
  hwnd_ = nullptr;
}

LRESULT Window::Dispatch(UINT msg, WPARAM wp, LPARAM lp) {
  HWND self = hwnd_;
  LRESULT result = 0;
  try {
    if (HWND source = ReflectedSource(msg, wp, lp); source && source != self) {
      if (Window* child = FromHandle(source); child && child->OnReflected(msg, wp, lp, result))
        return result;
    }
    if (msg == WM_DPICHANGED && !(GetWindowLongW(self, GWL_STYLE) & WS_CHILD)) {
      ChangeDpi(HIWORD(wp), reinterpret_cast<const RECT*>(lp));
      return 0;
    }
    result = WndProc(msg, wp, lp);
  } catch (const std::exception& e) {
    ReportHandlerError(e.what());
    result = 0;
  }
  if (msg == WM_NCDESTROY && hwnd_ == self) {
    Detach();
    OnDestroyed();
  }
  return result;
}

LRESULT CALLBACK Window::ClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* self = FromHandle(hwnd);
  if (!self && msg == WM_NCCREATE) {
    self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    if (self)
      self->Attach(hwnd);
  }
  return self ? self->Dispatch(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK
Window::SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
  auto* self = reinterpret_cast<Window*>(ref);
  if (self && self->hwnd_ == hwnd)
    return self->Dispatch(msg, wp, lp);
  return DefSubclassProc(hwnd, msg, wp, lp);
}

bool PreTranslateMessage(const MSG& msg) {
  if (!msg.hwnd)
    return false;
  // The chain from the top-level window down to the message's window.
  std::vector<HWND> chain;
  for (HWND w = msg.hwnd; w; w = (GetWindowLongW(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr)
    chain.push_back(w);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // Looked up again each time: an earlier step may have destroyed it.
    if (!IsWindow(*it))
      return true;
    if (Window* w = Window::FromHandle(*it); w && w->PreTranslate(msg))
      return true;
  }
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0 &&
      GetKeyState(VK_MENU) >= 0) {
    HWND root = chain.back();
    if (Window::FromHandle(root))
      return FocusNextTabItem(root, GetKeyState(VK_SHIFT) < 0);
  }
  return false;
}

bool FocusNextTabItem(HWND root, bool previous) {
  HWND focus = GetFocus();
  if (focus && focus != root && !IsChild(root, focus))
    focus = nullptr;
  // A control inside another control (the edit's button) moves on from
  // the control that holds it: the tab order knows only that one.
  while (focus && focus != root) {
    HWND parent = GetParent(focus);
    if (!parent || parent == root || (GetWindowLongW(parent, GWL_EXSTYLE) & WS_EX_CONTROLPARENT))
      break;
    focus = parent;
  }
  HWND next = GetNextDlgTabItem(root, focus == root ? nullptr : focus, previous ? TRUE : FALSE);
  if (!next)
    return false;
  SetFocus(next);
  // As the dialog manager does: an edit reached by keyboard selects its
  // whole text.
  if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
    SendMessageW(next, EM_SETSEL, 0, -1);
  return true;
}

void DispatchLoopMessage(const MSG& msg) {
  if (PreTranslateMessage(msg))
    return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

ModalEnd RunModalLoop(HWND window, const std::function<bool()>& done) {
  HWND owner = GetWindow(window, GW_OWNER);
  HWND focus_before = GetFocus();
  // An owner disabled already belongs to a modal showing further out,
  // which enables it again when it ends.
  const bool disable_owner = owner && IsWindowEnabled(owner);
  if (disable_owner)
    EnableWindow(owner, FALSE);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  // The activation may have put the focus on a control already (the host
  // goes back to the one it had); else the first tab stop takes it.
  if (HWND focus = GetFocus(); !focus || !IsChild(window, focus)) {
    HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
    SetFocus(first ? first : window);
  }
  ModalEnd end = ModalEnd::kDone;
  while (!done()) {
    if (!IsWindow(window)) {
      end = ModalEnd::kWindowGone;
      break;
    }
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // The main loop ends the program with this code.
      if (got == 0)
        PostQuitMessage(static_cast<int>(msg.wParam));
      end = ModalEnd::kQuit;
      break;
    }
    DispatchLoopMessage(msg);
  }
  // The owner comes back before the window hides, so it gets the
  // activation.
  if (disable_owner && IsWindow(owner))
    EnableWindow(owner, TRUE);
  if (IsWindow(window))
    ShowWindow(window, SW_HIDE);
  if (focus_before && IsWindow(focus_before) && IsWindowVisible(focus_before) &&
      IsWindowEnabled(focus_before))
    SetFocus(focus_before);
  return end;
}

namespace {
HWND g_application_window = nullptr;
}  // namespace

HWND ApplicationWindow() {
  return g_application_window;
}

void SetApplicationWindow(HWND window) {
  g_application_window = window;
}

}  // namespace dorvex::win
