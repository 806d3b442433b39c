// The host sized to the progress panel at the screen's DPI: the whole panel,
// progress bar included, lies in the host's client area. Run at 96 DPI with
// the other Windows tests and at 144 DPI in a prefix of its own
// (tests/scripts/dpi), where DORVEX_EXPECT_DPI says what the screen must be.
#include <windows.h>
// windows.h first
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/host_window_win.h"
#include "base/clock.h"
#include "base/window_win.h"
#include "sync/progress_panel.h"
#include "win_test_support.h"

namespace dorvex::test {
namespace {

class StillClock : public Clock {
 public:
  LocalTime Now() override { return {}; }
  int64_t NowMs() override { return 0; }
};

RECT InClient(HWND host, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST(HostDpi, ProgressPanelFitsInTheHost) {
  // The program declares itself DPI aware in its manifest; this test
  // program says so here, before its first window.
  SetProcessDPIAware();
  SetProcessCommandLine(CommandLine("Dorvex.exe /r a b c d e f g"));
  win::TTfrm_Main host([] {});
  ASSERT_TRUE(host.Create(nullptr));
  const UINT dpi = host.Dpi();
  if (const char* expect = std::getenv("DORVEX_EXPECT_DPI")) {
    ASSERT_EQ(dpi, static_cast<UINT>(std::atoi(expect))) << "the screen's DPI";
  }

  StillClock clock;
  TFrm_Reinstalace panel(clock, CreateProgressPanelView(host), ",");
  // The embedding steps of the update pass.
  int w = 0, h = 0;
  host.OuterSizeForClient(kPanelWidth, kPanelHeight, w, h);
  host.setWindowSize(w, h);
  host.WindowCenter();
  host.SetCaption("Dorvex");
  panel.L_Sablona.SetCaption("Reinstalace modulů");
  panel.SetSoubor("MODUL_S_DLOUHYM_NAZVEM.BPL");
  panel.Setverze("12.01.2024 10:30");
  panel.Show();
  panel.SetVelikost(1572864);
  panel.PrgC.SetPosition(60);
  host.Show();
  SetForegroundWindow(host.hwnd());
  for (int i = 0; i < 20; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      win::DispatchLoopMessage(msg);
    Sleep(20);
  }

  RECT client;
  GetClientRect(host.hwnd(), &client);
  EXPECT_EQ(client.right, win::Scale(kPanelWidth, dpi));
  EXPECT_EQ(client.bottom, win::Scale(kPanelHeight, dpi));
  const HWND view = FindWindowExW(host.hwnd(), nullptr, kPanelWindowClass, nullptr);
  ASSERT_TRUE(view);
  const RECT p = InClient(host.hwnd(), view);
  EXPECT_GE(p.left, 0);
  EXPECT_GE(p.top, 0);
  EXPECT_LE(p.right, client.right);
  EXPECT_LE(p.bottom, client.bottom);
  const RECT bar = InClient(host.hwnd(), GetDlgItem(view, kIdPrgC));
  EXPECT_EQ(bar.right - bar.left, win::Scale(601, dpi));
  EXPECT_LE(bar.right, client.right) << "the progress bar is whole";
  EXPECT_LE(bar.bottom, client.bottom) << "the progress bar is whole";

  const std::wstring artifacts = ArtifactsFolder();
  if (!artifacts.empty()) {
    RECT r;
    GetWindowRect(host.hwnd(), &r);
    EXPECT_TRUE(
        SaveBmp(Capture(r), artifacts + L"\\progress_panel_" + std::to_wstring(dpi) + L"dpi.bmp"));
  }
  DestroyWindow(host.hwnd());
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

}  // namespace
}  // namespace dorvex::test
