// Win32 only. Substitute for the Tavo client program. It owns one main
// window of the client's class, exits on WM_CLOSE and on a WM_QUIT posted to
// that window, and can be steered by tests through the environment (see
// README.md): TAVO_RECORD, TAVO_RECORD_ARGS, TAVO_REFUSE_CLOSE, TAVO_HOLD,
// TAVO_NO_WINDOW.
#include <windows.h>
// windows.h first
#include <shellapi.h>

#include <string>

#include "base/scoped_handle_win.h"
#include "base/window_win.h"

namespace {

constexpr wchar_t kClassName[] = L"TFRM_MAIN_TAVO";
constexpr UINT_PTR kReleaseTimer = 1;

using dorvex::win::ScopedKernelHandle;
using dorvex::win::Window;

std::wstring Env(const wchar_t* name) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  return n > 0 && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

std::string Utf8(const std::wstring& w) {
  if (w.empty())
    return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// Appends the raw command line and the working folder, one per line.
void Record(const std::wstring& file) {
  wchar_t cwd[MAX_PATH * 4];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, cwd);
  const std::string text =
      Utf8(GetCommandLineW()) + "\n" + Utf8(std::wstring(cwd, n < MAX_PATH * 4 ? n : 0)) + "\n";
  ScopedKernelHandle h(CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h)
    return;
  DWORD written = 0;
  WriteFile(h.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Appends one line: every argument as a program that splits its command
// line with CommandLineToArgvW reads it, argument 0 included, each in
// square brackets.
void RecordArguments(const std::wstring& file) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string text;
  for (int i = 0; argv && i < argc; ++i) {
    text += '[';
    text += Utf8(argv[i]);
    text += ']';
  }
  text += "\n";
  LocalFree(argv);
  ScopedKernelHandle h(CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h)
    return;
  DWORD written = 0;
  WriteFile(h.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

class ClientWindow final : public Window {
 public:
  bool refuse_close = false;

  // Holds the file open with no sharing at all, so that renaming, deleting
  // or even reading it fails until "<file>.release" appears.
  void Hold(const std::wstring& file) {
    held_.Reset(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held_)
      return;
    release_marker_ = file + L".release";
    SetTimer(hwnd(), kReleaseTimer, 100, nullptr);
  }

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_CLOSE:
        if (refuse_close)
          return 0;
        DestroyWindow(hwnd());
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      case WM_TIMER:
        if (wp == kReleaseTimer &&
            GetFileAttributesW(release_marker_.c_str()) != INVALID_FILE_ATTRIBUTES) {
          KillTimer(hwnd(), kReleaseTimer);
          held_.Reset();
        }
        return 0;
      default:
        return CallDefault(msg, wp, lp);
    }
  }

 private:
  ScopedKernelHandle held_;
  std::wstring release_marker_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  if (const std::wstring record = Env(L"TAVO_RECORD"); !record.empty())
    Record(record);
  if (const std::wstring record = Env(L"TAVO_RECORD_ARGS"); !record.empty())
    RecordArguments(record);
  if (Env(L"TAVO_NO_WINDOW") == L"1") {
    // A client without a window: nothing can be posted to it, only a
    // forced end stops it.
    for (;;)
      Sleep(1000);
  }

  ClientWindow window;
  window.refuse_close = Env(L"TAVO_REFUSE_CLOSE") == L"1";
  Window::CreateArgs args;
  args.class_name = kClassName;
  args.text = L"Tavo";
  args.style = WS_OVERLAPPEDWINDOW;
  args.width = 480;
  args.height = 320;
  args.background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  if (!window.Create(args))
    return 1;
  if (const std::wstring hold = Env(L"TAVO_HOLD"); !hold.empty())
    window.Hold(hold);
  ShowWindow(window.hwnd(), show);
  UpdateWindow(window.hwnd());

  // A WM_QUIT posted to the window ends this loop as well.
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0)
    dorvex::win::DispatchLoopMessage(msg);
  return 0;
}
