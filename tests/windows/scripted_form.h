// A form of the window layer that runs a step of the test when WM_APP
// reaches it: a way to act from inside a modal showing.
#pragma once

#include <windows.h>

#include <functional>

#include "base/panel_win.h"

namespace dorvex::test {

class ScriptedForm : public win::Panel {
 public:
  std::function<void()> on_app;

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_APP && on_app) {
      on_app();
      return 0;
    }
    return Panel::WndProc(msg, wp, lp);
  }
};

}  // namespace dorvex::test
