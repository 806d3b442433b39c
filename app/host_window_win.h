// The host window `TTfrm_Main`: a small fixed dialog-style window in which
// one panel at a time is shown.
#pragma once

#include <windows.h>

#include <functional>

#include "app/host.h"

namespace dorvex::win {

class TTfrm_Main final : public Host {
 public:
  static constexpr UINT WM_SPUSTIT = WM_USER + 1;

  // `spustit` is the run, started on the first showing.
  explicit TTfrm_Main(std::function<void()> spustit);
  ~TTfrm_Main() override;

  // Creates the (hidden) window, owned by `owner`.
  bool Create(HWND owner);
  HWND hwnd() const { return hwnd_; }
  bool firstShow() const { return FfirstShow; }

  // The first showing: starts the run at once, or posts WM_USER + 1 when
  // argument 9 is "0", then puts the window on screen (unless the run asked
  // the application to end).
  void Show();

  // Key preview for a message about to be dispatched: Enter moves the
  // focus, Escape closes (or cancels a modal showing). True when consumed.
  bool PreTranslate(const MSG& msg);

  // Modal showing (the closing notice): runs a nested loop until a modal
  // result is set; returns it. The window is hidden afterwards.
  int ShowModal();
  void SetModalResult(int result) { modal_result_ = result; }

  // Host
  void SetCaption(std::string_view caption) override;
  void setWindowSize(int new_width, int new_height) override;
  void OuterSizeForClient(int client_width,
                          int client_height,
                          int& outer_width,
                          int& outer_height) const override;
  void WindowCenter() override;
  void* NativeHandle() const override { return hwnd_; }

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void FormShow();
  void RunGuarded();

  std::function<void()> spustit_;
  HWND hwnd_ = nullptr;
  HWND p_center_ = nullptr;
  HFONT font_ = nullptr;
  bool FfirstShow = true;
  bool modal_ = false;
  int modal_result_ = 0;
};

// Shows an error that escaped a step, as the default error display would.
void ShowError(const char* what);

}  // namespace dorvex::win
