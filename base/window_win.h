// Win32 only. The window layer every window of the program stands on: one
// place that registers window classes and routes a window's messages to a
// C++ object, subclassing of standard controls into the same kind of
// object, the message loop's pre-translate step, and layout in 96-DPI
// design units.
//
// How to use it:
//   * A window of our own: derive from `Window`, override `WndProc` (call
//     `CallDefault` for what you leave alone) and create it with
//     `Create(CreateArgs{...})`. The class named in the arguments is
//     registered on first use; `this` is reachable from the HWND with
//     `Window::FromHandle`.
//   * A standard control with behaviour of its own (the validating edit is
//     an EDIT): derive from `Window` and create it with `CreateSubclassed`;
//     messages you do not handle reach the control's own procedure.
//   * Messages a control sends its parent about itself (WM_COMMAND,
//     WM_NOTIFY, WM_CTLCOLOR*, WM_DRAWITEM) are first offered to the
//     control's own object through `OnReflected`, so a control can answer
//     its colours or its notifications itself; what it leaves goes to the
//     parent's `WndProc`.
//   * The message loop calls `PreTranslateMessage` for every message before
//     TranslateMessage/DispatchMessage. It offers the message to each
//     layer window from the top-level window down to the window it is for
//     (the form sees keys before its controls, as a key preview does), then
//     moves the focus on Tab and Shift+Tab between tab stops of a top-level
//     window of the layer (descending into WS_EX_CONTROLPARENT children).
//   * An exception that escapes a handler ends that handler only; it is
//     shown through the installed user interface (base/ui.h) as an error.
//   * Sizes and positions are written in design units of a 96-DPI screen
//     and scaled with `Scale(value, dpi)` / `Window::Px` by the window's DPI.
// Child controls and the borderless embedded panel are in base/panel_win.h.
#pragma once

#include <windows.h>

#include <string>

namespace dorvex::win {

// The DPI a window is drawn at: the per-window DPI when the system tells
// it, else the screen's logical DPI; 96 when neither is known.
UINT DpiOf(HWND hwnd);

// The program's application window: the owner of its top-level windows
// and of the shell's dialogs. nullptr until the program has made it.
HWND ApplicationWindow();
void SetApplicationWindow(HWND window);
// A length in 96-DPI design units at `dpi`, rounded to the nearest pixel.
inline int Scale(int design, UINT dpi) {
  return MulDiv(design, static_cast<int>(dpi), 96);
}

class Window {
 public:
  struct CreateArgs {
    // Registered by the layer on first use (Create); a standard class such
    // as L"EDIT" (CreateSubclassed).
    const wchar_t* class_name = nullptr;
    std::wstring text;
    DWORD style = 0;
    DWORD ex_style = 0;
    // Pixels; CW_USEDEFAULT for a top-level window placed by the system.
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    int width = 0;
    int height = 0;
    HWND parent = nullptr;
    int id = 0;  // control identifier of a child window
    // Class settings, used when the layer registers the class.
    HBRUSH background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    const wchar_t* cursor = IDC_ARROW;
  };

  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  // Destroys the window if it still exists.
  virtual ~Window();

  // Creates a window of the layer's class `args.class_name`. False (with
  // the system's last error) when the class or the window cannot be made.
  bool Create(const CreateArgs& args);
  // Creates a standard control and routes its messages through this
  // object first.
  bool CreateSubclassed(const CreateArgs& args);
  void Destroy();

  HWND hwnd() const { return hwnd_; }
  // The layer object of a window, or nullptr for a window of another kind.
  static Window* FromHandle(HWND hwnd);

  UINT Dpi() const { return DpiOf(hwnd_); }
  int Px(int design) const { return Scale(design, Dpi()); }

  // Key preview and similar: called by PreTranslateMessage before the
  // message is translated and dispatched; true consumes it.
  virtual bool PreTranslate(const MSG& msg);

 protected:
  // Every message of the window. The default hands it to CallDefault.
  virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
  // The usual handling: DefWindowProc for a class of the layer, the
  // control's own procedure for a subclassed control.
  LRESULT CallDefault(UINT msg, WPARAM wp, LPARAM lp);
  // A message the parent received about this control (WM_COMMAND,
  // WM_NOTIFY, WM_CTLCOLOR*, WM_DRAWITEM). True when handled; `result` is
  // then what the parent returns.
  virtual bool OnReflected(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
  // The window is gone (WM_NCDESTROY); hwnd() is already null.
  virtual void OnDestroyed() {}

 private:
  static LRESULT CALLBACK ClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK
  SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR ref);
  LRESULT Dispatch(UINT msg, WPARAM wp, LPARAM lp);
  void Attach(HWND hwnd);
  void Detach();

  HWND hwnd_ = nullptr;
  bool subclassed_ = false;
};

// The message loop's step before TranslateMessage/DispatchMessage (see the
// top of this file). True when the message was consumed.
bool PreTranslateMessage(const MSG& msg);

// Moves the focus to the next (or previous) tab stop of the top-level
// window `root`, descending into WS_EX_CONTROLPARENT children; an edit so
// reached selects its whole text. False when there is no tab stop.
bool FocusNextTabItem(HWND root, bool previous);

// Pre-translates, translates and dispatches one message.
void DispatchLoopMessage(const MSG& msg);

}  // namespace dorvex::win
