// Substitute for the Tavo client program (Windows). It owns one main window
// of the client's class, exits on WM_CLOSE and on a WM_QUIT posted to that
// window, and can be steered by tests through the environment (see
// README.md): TAVO_RECORD, TAVO_REFUSE_CLOSE, TAVO_HOLD.
#include <windows.h>

#include <string>

namespace {

constexpr wchar_t kClassName[] = L"TFRM_MAIN_TAVO";
constexpr UINT_PTR kReleaseTimer = 1;

bool g_refuse_close = false;
HANDLE g_held = INVALID_HANDLE_VALUE;
std::wstring g_release_marker;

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
  HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return;
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
}

// Holds the file open with no sharing at all, so that renaming, deleting or
// even reading it fails until "<file>.release" appears.
void Hold(HWND window, const std::wstring& file) {
  g_held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  if (g_held == INVALID_HANDLE_VALUE)
    return;
  g_release_marker = file + L".release";
  SetTimer(window, kReleaseTimer, 100, nullptr);
}

LRESULT CALLBACK WindowProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      if (g_refuse_close)
        return 0;
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_TIMER:
      if (wp == kReleaseTimer &&
          GetFileAttributesW(g_release_marker.c_str()) != INVALID_FILE_ATTRIBUTES) {
        KillTimer(window, kReleaseTimer);
        CloseHandle(g_held);
        g_held = INVALID_HANDLE_VALUE;
      }
      return 0;
    default:
      return DefWindowProcW(window, msg, wp, lp);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  if (const std::wstring record = Env(L"TAVO_RECORD"); !record.empty())
    Record(record);
  g_refuse_close = Env(L"TAVO_REFUSE_CLOSE") == L"1";

  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc))
    return 1;
  HWND window = CreateWindowExW(0, kClassName, L"Tavo", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 480, 320, nullptr, nullptr, instance, nullptr);
  if (!window)
    return 1;
  if (const std::wstring hold = Env(L"TAVO_HOLD"); !hold.empty())
    Hold(window, hold);
  ShowWindow(window, show);
  UpdateWindow(window);

  // A WM_QUIT posted to the window ends this loop as well.
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (g_held != INVALID_HANDLE_VALUE)
    CloseHandle(g_held);
  return 0;
}
