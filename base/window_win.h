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
//     and scaled with `Scale(value, dpi)` / `Window::Px` by the window's DPI:
//     the DPI its top-level window was laid out at. A top-level window that
//     the system moves to a screen of another DPI (WM_DPICHANGED) takes the
//     rectangle the system suggests and the new DPI, and every layer window
//     in it then places its children anew (`OnDpiChanged`); fonts come from
//     the font cache (base/font_cache_win.h), which has each font at each
//     DPI.
//   * Modal showing has one loop, `RunModalLoop`, used by the host and by
//     modal forms alike.
// Child controls and the borderless embedded panel are in base/panel_win.h.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace dorvex::win {

// The DPI a window is laid out at: the DPI of its top-level window when
// that is a window of the layer (which follows WM_DPICHANGED), else the
// per-window DPI when the system tells it, else the screen's logical DPI;
// 96 when none is known.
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

  // Lays the window out for `dpi`, as when the system moves it to a screen
  // of that DPI: a top-level window takes `suggested` (the outer rectangle
  // in screen pixels; nullptr keeps its place) and every layer window in it
  // places its children for the new DPI. WM_DPICHANGED comes here.
  void ChangeDpi(UINT dpi, const RECT* suggested);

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
  // The window's DPI has changed from `old_dpi` to `new_dpi` (Dpi() tells
  // the new one already): place and size the child windows for it. The
  // default takes each child's font at the new DPI from the font cache and
  // scales its place by new_dpi / old_dpi; a window that knows its
  // children's design places, or sizes them to their texts, does better.
  // Layer windows among the children are asked after their parent.
  virtual void OnDpiChanged(UINT old_dpi, UINT new_dpi);

 private:
  friend UINT DpiOf(HWND hwnd);
  static LRESULT CALLBACK ClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK
  SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR ref);
  LRESULT Dispatch(UINT msg, WPARAM wp, LPARAM lp);
  void Attach(HWND hwnd);
  void Detach();
  void RescaleTree(UINT old_dpi, UINT new_dpi);

  HWND hwnd_ = nullptr;
  bool subclassed_ = false;
  // The DPI the window is laid out at; it counts for a top-level window.
  UINT dpi_ = 0;
};

// Moves and sizes a child window by `to_dpi` / `from_dpi` inside its
// parent.
void ScalePlace(HWND child, UINT from_dpi, UINT to_dpi);

// The message loop's step before TranslateMessage/DispatchMessage (see the
// top of this file). True when the message was consumed.
bool PreTranslateMessage(const MSG& msg);

// Moves the focus to the next (or previous) tab stop of the top-level
// window `root`, descending into WS_EX_CONTROLPARENT children; an edit so
// reached selects its whole text. False when there is no tab stop.
bool FocusNextTabItem(HWND root, bool previous);

// Pre-translates, translates and dispatches one message.
void DispatchLoopMessage(const MSG& msg);

// How a modal loop ended.
enum class ModalEnd {
  kDone,        // `done` said so
  kWindowGone,  // the window was destroyed
  kQuit,        // WM_QUIT arrived; it is in the queue again for the main loop
};

// The modal showing of the top-level `window`: disables its owner (unless
// a modal showing further out has done so), shows the window in front with
// the focus in it, and handles messages the way the main loop does
// (DispatchLoopMessage) until `done` returns true, the window is destroyed
// or WM_QUIT arrives. A WM_QUIT is posted again with its exit code, so that
// the main loop ends the program with it. Afterwards the owner is enabled
// again before the window hides (so that the owner is activated), and the
// focus goes back to the control that had it, if it is still on screen.
ModalEnd RunModalLoop(HWND window, const std::function<bool()>& done);

}  // namespace dorvex::win
