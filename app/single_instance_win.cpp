#include <windows.h>

#include "app/app_window_win.h"
#include "app/instance_name.h"
#include "base/text.h"

namespace dorvex {

namespace win {

namespace {
HWND g_app_window = nullptr;
HWND g_main_form = nullptr;
UINT g_instance_message = 0;
WNDPROC g_previous_proc = nullptr;

LRESULT CALLBACK InstanceProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == g_instance_message && g_instance_message != 0) {
    if (g_main_form) {
      if (IsIconic(hwnd) || IsIconic(g_main_form)) {
        ShowWindow(g_main_form, SW_RESTORE);
      }
      SetForegroundWindow(g_main_form);
    }
    return -1;
  }
  return CallWindowProcW(g_previous_proc, hwnd, msg, wp, lp);
}

LRESULT CALLBACK AppWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_RESTORE && g_main_form) {
    ShowWindow(g_main_form, SW_RESTORE);
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}
}  // namespace

HWND CreateApplicationWindow(const std::wstring& instance_name) {
  g_instance_message = RegisterWindowMessageW(instance_name.c_str());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = AppWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TApplication";
  RegisterClassExW(&wc);
  // A zero-sized popup: it carries the taskbar button and owns the host.
  g_app_window = CreateWindowExW(0, L"TApplication", instance_name.c_str(),
                                 WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0,
                                 nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(g_app_window, SW_HIDE);
  return g_app_window;
}

HWND ApplicationWindow() {
  return g_app_window;
}
UINT InstanceMessage() {
  return g_instance_message;
}
void SetMainForm(HWND form) {
  g_main_form = form;
}

void RestoreInstanceProcedure() {
  if (g_previous_proc && g_app_window) {
    SetWindowLongPtrW(g_app_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous_proc));
    g_previous_proc = nullptr;
  }
}

}  // namespace win

bool JePrvniInstance(const std::string& instance_name) {
  const std::wstring name = Widen(instance_name);
  if (HANDLE other = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str())) {
    CloseHandle(other);
    DWORD recipients = BSM_APPLICATIONS;
    BroadcastSystemMessageW(BSF_IGNORECURRENTTASK | BSF_POSTMESSAGE, &recipients,
                            win::InstanceMessage(), 0, 0);
    return false;
  }
  ShowWindow(win::g_app_window, SW_SHOWNORMAL);
  if (win::g_app_window) {
    win::g_previous_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        win::g_app_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(win::InstanceProc)));
  }
  // Never closed: the system releases it when the process ends.
  CreateMutexW(nullptr, FALSE, name.c_str());
  return true;
}

}  // namespace dorvex
