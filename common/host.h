// The host window as the run and the panels see it: one small window in
// which one panel at a time is shown. Win32 window or terminal host.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dorvex {

// Results of the host's modal showing. The numbers are the platform's
// (IDOK, IDCANCEL, IDIGNORE); kModalResultNone is what a host that nobody
// can answer (a terminal without a user) gives back.
inline constexpr int kModalResultNone = 0;
inline constexpr int kModalResultOk = 1;
inline constexpr int kModalResultCancel = 2;
inline constexpr int kModalResultIgnore = 5;

// Typed input for a host that reads lines (the terminal host) while it is
// shown modally: `prompt` is printed before each line is read, `take` gets
// the line (trimmed). Escape and the end of input are the host's own: they
// cancel the modal showing.
struct LineInput {
  std::function<std::string()> prompt;
  std::function<void(std::string_view line)> take;
};

class Host {
 public:
  virtual ~Host() = default;
  virtual void SetCaption(std::string_view caption) = 0;
  // Outer width, then outer height.
  virtual void setWindowSize(int new_width, int new_height) = 0;
  // The outer size a host window needs so that its client area holds a
  // panel of the given client size (panels are embedded without a border).
  // The client size is in design units of a 96-DPI screen, as panels are
  // laid out; the Win32 host scales it by its DPI, so the result is in
  // pixels, ready for setWindowSize. The terminal host has no pixels and
  // hands the size back unchanged.
  virtual void OuterSizeForClient(int client_width,
                                  int client_height,
                                  int& outer_width,
                                  int& outer_height) const = 0;
  // Centres the host on the primary screen.
  virtual void WindowCenter() = 0;
  // HWND on Windows; nullptr for the terminal host.
  virtual void* NativeHandle() const = 0;

  // Shows or hides the host (not modally).
  virtual void SetVisible(bool visible) = 0;
  // Shows the host modally and returns its modal result once one is set:
  // by SetModalResult (a panel's button), or kModalResultCancel for Escape
  // or closing the host. A host that nobody can answer returns
  // kModalResultNone at once. The host is hidden afterwards.
  virtual int ShowModal() = 0;
  // Ends a modal showing under way with `result`; has no effect when none
  // is under way.
  virtual void SetModalResult(int result) = 0;
  // Where typed lines go during a modal showing (text hosts only; a window
  // host hands keys to its child windows and ignores this).
  virtual void SetLineInput(LineInput) {}
};

}  // namespace dorvex
