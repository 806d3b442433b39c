// Win32 only. The application window and the single-instance guard.
#include <windows.h>

#include <memory>

#include "app/app_window_win.h"
#include "app/instance_name.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "base/window_win.h"

namespace dorvex {

namespace win {

namespace {

// The hidden application window: it carries the taskbar button, owns the
// host and, in the first copy, answers the instance message.
class ApplicationWindowObject final : public Window {
 public:
  // The instance procedure: in the first copy the window answers the
  // instance message by bringing the main form forward.
  bool instance_procedure = false;
  HWND main_form = nullptr;
  UINT instance_message = 0;

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (instance_procedure && instance_message != 0 && msg == instance_message) {
      if (main_form) {
        if (IsIconic(hwnd()) || IsIconic(main_form))
          ShowWindow(main_form, SW_RESTORE);
        SetForegroundWindow(main_form);
      }
      return -1;
    }
    if (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_RESTORE && main_form)
      ShowWindow(main_form, SW_RESTORE);
    return CallDefault(msg, wp, lp);
  }
};

// Lives for the whole process, as the application object does.
std::unique_ptr<ApplicationWindowObject> g_app;

}  // namespace

HWND CreateApplicationWindow(const std::wstring& instance_name) {
  g_app = std::make_unique<ApplicationWindowObject>();
  g_app->instance_message = RegisterWindowMessageW(instance_name.c_str());
  Window::CreateArgs args;
  args.class_name = L"TApplication";
  args.text = instance_name;
  // A zero-sized popup: it carries the taskbar button and owns the host.
  args.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  args.x = args.y = 0;
  args.background = nullptr;
  g_app->Create(args);
  ShowWindow(g_app->hwnd(), SW_HIDE);
  SetApplicationWindow(g_app->hwnd());
  return g_app->hwnd();
}

UINT InstanceMessage() {
  return g_app ? g_app->instance_message : 0;
}
void SetMainForm(HWND form) {
  if (g_app)
    g_app->main_form = form;
}

void RestoreInstanceProcedure() {
  if (g_app)
    g_app->instance_procedure = false;
}

}  // namespace win

bool JePrvniInstance(const std::string& instance_name) {
  const std::wstring name = Widen(instance_name);
  if (win::ScopedKernelHandle other(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str())); other) {
    DWORD recipients = BSM_APPLICATIONS;
    BroadcastSystemMessageW(BSF_IGNORECURRENTTASK | BSF_POSTMESSAGE, &recipients,
                            win::InstanceMessage(), 0, 0);
    return false;
  }
  ShowWindow(win::ApplicationWindow(), SW_SHOWNORMAL);
  if (win::g_app && win::g_app->hwnd())
    win::g_app->instance_procedure = true;
  // Never closed: the system releases the mutex when the process ends, and
  // a later copy finds it until then.
  win::ScopedKernelHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  mutex.Take();
  return true;
}

}  // namespace dorvex
