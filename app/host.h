// The host window as the run and the panels see it: one small window in
// which one panel at a time is shown. Win32 window or terminal host.
#pragma once

#include <string_view>

namespace dorvex {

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
};

}  // namespace dorvex
