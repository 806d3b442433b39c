// Keys and mouse clicks as a user gives them: through SendInput, to the
// window in the foreground, so that they take the same way through the
// system as a real keyboard's and mouse's.
#pragma once

#include <windows.h>

#include <string>

namespace dorvex::test {

inline void SleepMs(int ms) {
  Sleep(static_cast<DWORD>(ms));
}

// The receiving window handles every key and click in its own time, so each
// is followed by a wait: a test whose window lives in another process
// sleeps (the default), one that owns the window turns its own message loop
// for that long instead.
class UserInput {
 public:
  using Wait = void (*)(int ms);

  explicit UserInput(Wait wait = SleepMs, int after_key_ms = 90, int after_click_ms = 250)
      : wait_(wait), after_key_ms_(after_key_ms), after_click_ms_(after_click_ms) {}

  // One key pressed and let go, with Shift held around it when `shift`.
  void Press(WORD vk, bool shift = false) const {
    if (shift)
      Key(VK_SHIFT, false);
    Key(vk, false);
    Key(vk, true);
    if (shift)
      Key(VK_SHIFT, true);
    wait_(after_key_ms_);
  }

  // Letters, digits, space, "." and "-" as the keys of the keyboard; any
  // other character as an input method types it (VK_PACKET).
  void Type(const std::wstring& text) const {
    for (wchar_t c : text) {
      if (c >= L'a' && c <= L'z') {
        Press(static_cast<WORD>(c - L'a' + 'A'));
      } else if (c >= L'A' && c <= L'Z') {
        Press(static_cast<WORD>(c), true);
      } else if (c >= L'0' && c <= L'9') {
        Press(static_cast<WORD>(c));
      } else if (c == L' ') {
        Press(VK_SPACE);
      } else if (c == L'.') {
        Press(VK_OEM_PERIOD);
      } else if (c == L'-') {
        Press(VK_OEM_MINUS);
      } else {
        Key(0, false, KEYEVENTF_UNICODE, c);
        Key(0, true, KEYEVENTF_UNICODE, c);
        wait_(after_key_ms_);
      }
    }
  }

  // A left click in the middle of a window.
  void Click(HWND window) const {
    RECT r{};
    GetWindowRect(window, &r);
    const int x = (r.left + r.right) / 2;
    const int y = (r.top + r.bottom) / 2;
    // Absolute coordinates: 0 to 65535 over the primary screen, rounded up
    // so that they come back to the same pixel.
    const int w = GetSystemMetrics(SM_CXSCREEN);
    const int h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in[3]{};
    for (INPUT& i : in) {
      i.type = INPUT_MOUSE;
      i.mi.dx = (x * 65536 + w - 1) / w;
      i.mi.dy = (y * 65536 + h - 1) / h;
    }
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    // The pointer arrives before the button goes down, as a hand moves it.
    SendInput(1, &in[0], sizeof in[0]);
    wait_(50);
    SendInput(2, &in[1], sizeof in[0]);
    wait_(after_click_ms_);
  }

 private:
  static void Key(WORD vk, bool up, DWORD flags = 0, WCHAR scan = 0) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = scan;
    in.ki.dwFlags = flags | (up ? KEYEVENTF_KEYUP : 0);
    SendInput(1, &in, sizeof in);
  }

  Wait wait_;
  int after_key_ms_;
  int after_click_ms_;
};

}  // namespace dorvex::test
