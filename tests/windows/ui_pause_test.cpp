// The pause of the Windows interface: windows are painted during it, input
// waits until it is over.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/ui_win.h"

namespace dorvex::win {
namespace {

int g_paints = 0;

LRESULT CALLBACK CountPaints(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    ++g_paints;
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST(WinUiPause, PaintsButLeavesInputQueued) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = CountPaints;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"DorvexPauseTest";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                           100, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_TRUE(w);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    DispatchMessageW(&msg);
  g_paints = 0;
  InvalidateRect(w, nullptr, TRUE);
  PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);

  WinUi ui;
  ui.Pause(200);
  EXPECT_EQ(g_paints, 1);
  EXPECT_TRUE(PeekMessageW(&msg, w, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) << "input was taken";
  DestroyWindow(w);
}

}  // namespace
}  // namespace dorvex::win
