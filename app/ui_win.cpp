// Win32 only. Message boxes and the message loop.
#include "app/ui_win.h"

#include "base/text.h"
#include "base/window_win.h"

namespace dorvex::win {

namespace {

// The owner of a message box (see WinUi::ShowMessage). The application
// window is never one: it is not on screen.
HWND MessageBoxOwner() {
  const DWORD thread = GetCurrentThreadId();
  auto takes_input = [thread](HWND w) {
    return w && w != ApplicationWindow() && GetWindowThreadProcessId(w, nullptr) == thread &&
           IsWindowVisible(w) && IsWindowEnabled(w);
  };
  if (HWND active = GetActiveWindow(); takes_input(active))
    return active;
  // Another program is in front: the window of ours nearest the top.
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (takes_input(w))
      return w;
  }
  return nullptr;
}

}  // namespace

MsgResult WinUi::ShowMessage(std::string_view text,
                             std::string_view caption,
                             MsgIcon icon,
                             MsgButtons buttons) {
  UINT flags = MB_TASKMODAL | MB_SETFOREGROUND;
  switch (icon) {
    case MsgIcon::kError:
      flags |= MB_ICONERROR;
      break;
    case MsgIcon::kWarning:
      flags |= MB_ICONWARNING;
      break;
    case MsgIcon::kInformation:
      flags |= MB_ICONINFORMATION;
      break;
    case MsgIcon::kQuestion:
      flags |= MB_ICONQUESTION;
      break;
    case MsgIcon::kNone:
      break;
  }
  flags |= buttons == MsgButtons::kYesNo ? MB_YESNO : MB_OK;
  const int r = MessageBoxW(MessageBoxOwner(), Widen(text).c_str(), Widen(caption).c_str(), flags);
  switch (r) {
    case IDYES:
      return MsgResult::kYes;
    case IDNO:
      return MsgResult::kNo;
    case IDOK:
      return MsgResult::kOk;
    default:
      return MsgResult::kCancel;
  }
}

void WinUi::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      // Leave it for the main loop, which ends on it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    DispatchLoopMessage(msg);
  }
}

void WinUi::Terminate() {
  if (!terminated_)
    PostQuitMessage(0);
  terminated_ = true;
}

void WinUi::SetSqlWaitCursor(bool on) {
  if (on) {
    saved_cursor_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  } else {
    SetCursor(saved_cursor_ ? saved_cursor_ : LoadCursorW(nullptr, IDC_ARROW));
  }
}

void WinUi::Pause(int ms) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms > 0 ? ms : 0);
  for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
    // Woken only for painting; input waits in the queue until the pause is
    // over.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_PAINT, 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      DispatchMessageW(&msg);
    }
  }
}

int WinUi::Run() {
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0)
    DispatchLoopMessage(msg);
  terminated_ = true;
  return msg.message == WM_QUIT ? static_cast<int>(msg.wParam) : 0;
}

}  // namespace dorvex::win
