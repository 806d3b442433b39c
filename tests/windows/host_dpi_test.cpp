// The host sized to the progress panel at the screen's DPI: the whole panel,
// progress bar included, lies in the host's client area. Run at 96 DPI with
// the other Windows tests and at 144 DPI in a prefix of its own
// (tests/scripts/dpi), where DORVEX_EXPECT_DPI says what the screen must be.
#include <windows.h>
// windows.h first
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "app/host_window_win.h"
#include "base/clock.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "base/window_win.h"
#include "common/command_line.h"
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

// The embedding steps of the update pass.
void EmbedAsThePassDoes(Host& host) {
  int w = 0, h = 0;
  host.OuterSizeForClient(kPanelWidth, kPanelHeight, w, h);
  host.setWindowSize(w, h);
  host.WindowCenter();
  host.SetCaption("Dorvex");
}

constexpr int kLabelIds[] = {kIdL_Sablona,  kIdLabel1,   kIdL_Velikost, kIdLabel2,
                             kIdL_Rychlost, kIdL_Soubor, kIdL_Verze};

// No label of the panel runs into another, and each lies in the panel.
void ExpectLabelsApart(HWND view) {
  RECT client;
  GetClientRect(view, &client);
  for (size_t i = 0; i < std::size(kLabelIds); ++i) {
    const RECT a = InClient(view, GetDlgItem(view, kLabelIds[i]));
    EXPECT_GE(a.left, 0) << kLabelIds[i];
    EXPECT_LE(a.right, client.right) << kLabelIds[i];
    for (size_t j = i + 1; j < std::size(kLabelIds); ++j) {
      const RECT b = InClient(view, GetDlgItem(view, kLabelIds[j]));
      RECT both;
      EXPECT_FALSE(a.right > a.left && b.right > b.left && IntersectRect(&both, &a, &b))
          << "labels " << kLabelIds[i] << " and " << kLabelIds[j] << " overlap";
    }
  }
}

std::wstring TextOf(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), n + 1)));
  return text;
}

// The width of a label's whole text in its font.
int TextWidth(HWND label) {
  const std::wstring text = TextOf(label);
  win::ScopedGetDc dc(label);
  win::ScopedSelectObject font(dc.Get(),
                               reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// The host with the progress panel embedded as the pass embeds it. The
// host is destroyed after each test, and the WM_QUIT its destruction posts
// is taken off the queue, so that the next test's loops do not end at once.
class HostDpi : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program declares itself DPI aware in its manifest; this test
    // program says so here, before its first window.
    SetProcessDPIAware();
    SetProcessCommandLine(CommandLine("Dorvex.exe /r a b c d e f g"));
    ASSERT_TRUE(host.Create(nullptr));
    dpi = host.Dpi();
    panel_ = std::make_unique<TFrm_Reinstalace>(clock, CreateProgressPanelView(host), ",");
    EmbedAsThePassDoes(host);
  }
  void TearDown() override {
    DestroyWindow(host.hwnd());
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }

  win::TTfrm_Main host{[] {}};
  UINT dpi = 0;
  StillClock clock;
  std::unique_ptr<TFrm_Reinstalace> panel_;
};

TEST_F(HostDpi, ProgressPanelFitsInTheHost) {
  if (const char* expect = std::getenv("DORVEX_EXPECT_DPI")) {
    ASSERT_EQ(dpi, static_cast<UINT>(std::atoi(expect))) << "the screen's DPI";
  }
  TFrm_Reinstalace& panel = *panel_;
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
  ExpectLabelsApart(view);

  const std::wstring artifacts = ArtifactsFolder();
  if (!artifacts.empty()) {
    RECT r;
    GetWindowRect(host.hwnd(), &r);
    EXPECT_TRUE(
        SaveBmp(Capture(r), artifacts + L"\\progress_panel_" + std::to_wstring(dpi) + L"dpi.bmp"));
  }
}

// Moved to a screen of another DPI (WM_DPICHANGED with the new DPI and the
// rectangle the system suggests), the host takes the rectangle and the
// panel in it is laid out at the new DPI: places, fonts and the labels'
// fits to their texts. Moved back, everything is as it was.
TEST_F(HostDpi, MovedToAScreenOfAnotherDpiTheHostTakesTheRectAndRescales) {
  TFrm_Reinstalace& panel = *panel_;
  panel.L_Sablona.SetCaption(" Reinstaluje se soubor: ");
  panel.SetSoubor("MODUL_S_DLOUHYM_NAZVEM.BPL");
  panel.Setverze("Zkompilováno dne:202601011200");
  panel.Show();
  panel.SetVelikost(1572864);
  panel.PrgC.SetPosition(60);
  host.Show();
  const HWND view = FindWindowExW(host.hwnd(), nullptr, kPanelWindowClass, nullptr);
  ASSERT_TRUE(view);
  auto font_height = [&](int id) {
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(view, id), WM_GETFONT, 0, 0)),
               sizeof lf, &lf);
    return lf.lfHeight;
  };

  // Up from 96 DPI, down from 144: the moved host stays on the screen.
  const UINT other = dpi == 96 ? 144 : 96;
  for (const UINT to : {other, dpi}) {
    SCOPED_TRACE(to);
    RECT before;
    GetWindowRect(host.hwnd(), &before);
    const auto scaled = [&](LONG v) {
      return MulDiv(v, static_cast<int>(to), static_cast<int>(host.Dpi()));
    };
    const RECT suggested{before.left - 40, before.top - 20,
                         before.left - 40 + scaled(before.right - before.left),
                         before.top - 20 + scaled(before.bottom - before.top)};
    SendMessageW(host.hwnd(), WM_DPICHANGED, MAKEWPARAM(to, to),
                 reinterpret_cast<LPARAM>(&suggested));
    for (int i = 0; i < 10; ++i) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        win::DispatchLoopMessage(msg);
      Sleep(20);
    }

    RECT now;
    GetWindowRect(host.hwnd(), &now);
    EXPECT_TRUE(EqualRect(&now, &suggested)) << "the host took the suggested rectangle";
    EXPECT_EQ(host.Dpi(), to);
    RECT p{};
    GetClientRect(view, &p);
    EXPECT_EQ(p.right, win::Scale(kPanelWidth, to));
    EXPECT_EQ(p.bottom, win::Scale(kPanelHeight, to));
    const RECT bar = InClient(view, GetDlgItem(view, kIdPrgC));
    EXPECT_EQ(bar.left, win::Scale(8, to));
    EXPECT_EQ(bar.top, win::Scale(80, to));
    EXPECT_EQ(bar.right - bar.left, win::Scale(601, to));
    EXPECT_EQ(bar.bottom - bar.top, win::Scale(17, to));
    EXPECT_EQ(font_height(kIdL_Sablona), -win::Scale(19, to));
    EXPECT_EQ(font_height(kIdLabel1), -win::Scale(13, to));
    const RECT label = InClient(view, GetDlgItem(view, kIdLabel1));
    EXPECT_EQ(label.left, win::Scale(10, to));
    EXPECT_EQ(label.top, win::Scale(33, to));
    EXPECT_EQ(label.right - label.left, TextWidth(GetDlgItem(view, kIdLabel1)))
        << "sized to its text in the new font";
    ExpectLabelsApart(view);

    const std::wstring artifacts = ArtifactsFolder();
    if (!artifacts.empty() && to != dpi) {
      EXPECT_TRUE(SaveBmp(Capture(now), artifacts + L"\\progress_panel_" + std::to_wstring(dpi) +
                                            L"dpi_moved_to_" + std::to_wstring(to) + L"dpi.bmp"));
    }
  }
}

// The module's name and its compile date on the top line, whatever the
// name's length: the date moves down to the size's line for a long name,
// and a name longer than the line is cut on screen, never in its text.
TEST_F(HostDpi, ModuleNameAndCompileDateNeverOverlap) {
  TFrm_Reinstalace& panel = *panel_;
  panel.L_Sablona.SetCaption(" Reinstaluje se soubor: ");
  panel.SetVelikost(1572864);
  panel.Show();
  const HWND view = FindWindowExW(host.hwnd(), nullptr, kPanelWindowClass, nullptr);
  ASSERT_TRUE(view);
  const HWND name = GetDlgItem(view, kIdL_Soubor);
  const HWND date = GetDlgItem(view, kIdL_Verze);
  EXPECT_TRUE(GetWindowLongW(name, GWL_STYLE) & SS_ENDELLIPSIS);

  const std::string kDate = "Zkompilováno dne:202601011200";
  const std::string very_long(60, 'M');
  struct Case {
    std::string name;
    bool date_on_top;
    bool whole;  // the label as wide as the whole name
  } cases[] = {
      {"A.BPL", true, true},
      {"MODUL_S_DLOUHYM_NAZVEM.BPL", false, true},
      {very_long + ".BPL", false, false},
      {"B.BPL", true, true},
  };
  for (const Case& c : cases) {
    panel.SetSoubor(c.name);
    panel.Setverze(kDate);
    panel.Repaint();
    const RECT n = InClient(view, name);
    const RECT d = InClient(view, date);
    EXPECT_EQ(Narrow(TextOf(name)), c.name) << "the text stays whole";
    EXPECT_EQ(d.top, win::Scale(c.date_on_top ? 8 : 33, dpi)) << c.name;
    if (c.whole) {
      EXPECT_EQ(n.right - n.left, TextWidth(name)) << c.name;
    } else {
      EXPECT_LT(n.right - n.left, TextWidth(name)) << c.name;
      EXPECT_EQ(n.right, win::Scale(609, dpi)) << c.name;
    }
    ExpectLabelsApart(view);
    if (::testing::Test::HasFailure())
      break;
  }
  const std::wstring artifacts = ArtifactsFolder();
  if (!artifacts.empty()) {
    panel.SetSoubor("MODUL_S_DLOUHYM_NAZVEM_A_JESTE_DELSIM_NEZ_RADEK.BPL");
    host.Show();
    for (int i = 0; i < 20; ++i) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        win::DispatchLoopMessage(msg);
      Sleep(20);
    }
    RECT r;
    GetWindowRect(host.hwnd(), &r);
    EXPECT_TRUE(SaveBmp(Capture(r), artifacts + L"\\progress_panel_long_name_" +
                                        std::to_wstring(dpi) + L"dpi.bmp"));
  }
}

}  // namespace
}  // namespace dorvex::test
