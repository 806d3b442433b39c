// Win32 only. The host window `TTfrm_Main`: a small fixed dialog-style
// window in which one panel at a time is shown. Built on the window layer
// (base/window_win.h); panels are base/panel_win.h children of it.
#pragma once

#include <windows.h>

#include <functional>

#include "base/window_win.h"
#include "common/host.h"

namespace dorvex::win {

class TTfrm_Main final : public Window, public Host {
 public:
  static constexpr UINT WM_SPUSTIT = WM_USER + 1;

  // `spustit` is the run, started on the first showing.
  explicit TTfrm_Main(std::function<void()> spustit);
  ~TTfrm_Main() override;

  // Creates the (hidden) window, owned by `owner`.
  bool Create(HWND owner);
  bool firstShow() const { return FfirstShow; }

  // The first showing: starts the run at once, or posts WM_USER + 1 when
  // argument 9 is "0", then puts the window on screen (unless the run asked
  // the application to end).
  void Show();

  // Key preview, run by the message loop's pre-translate step before the
  // focused control sees the key: Enter moves the focus to the next
  // control, Escape closes (or cancels a modal showing). True when
  // consumed.
  bool PreTranslate(const MSG& msg) override;

  // Modal showing (the closing notice) in the window layer's modal loop
  // until a modal result is set; returns it (IDCANCEL when the application
  // is ending). The window is hidden afterwards.
  int ShowModal() override;
  void SetModalResult(int result) override { modal_result_ = result; }
  void SetVisible(bool visible) override;

  // Host
  void SetCaption(std::string_view caption) override;
  void setWindowSize(int new_width, int new_height) override;
  // Design units (96 DPI) in, pixels at the host's DPI out.
  void OuterSizeForClient(int client_width,
                          int client_height,
                          int& outer_width,
                          int& outer_height) const override;
  void WindowCenter() override;
  void* NativeHandle() const override { return hwnd(); }

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void FormShow();
  void RunGuarded();
  // The panel shown in front (the topmost visible layer child), if any.
  HWND FrontPanel() const;
  void FocusFirstControl();

  std::function<void()> spustit_;
  HWND p_center_ = nullptr;
  HWND last_focus_ = nullptr;
  bool FfirstShow = true;
  bool modal_ = false;
  int modal_result_ = 0;
};

// Shows an error that escaped a step, as the default error display would,
// in the program's message box.
void ShowError(const char* what);

}  // namespace dorvex::win
