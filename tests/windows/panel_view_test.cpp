#include <windows.h>
// windows.h first
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "common/host.h"
#include "sync/progress_panel.h"

namespace dorvex {
namespace {

class WindowHost : public Host {
 public:
  explicit WindowHost(HWND hwnd) : hwnd_(hwnd) {}
  void SetCaption(std::string_view) override {}
  void setWindowSize(int, int) override {}
  void OuterSizeForClient(int w, int h, int& ow, int& oh) const override {
    ow = w;
    oh = h;
  }
  void WindowCenter() override {}
  void* NativeHandle() const override { return hwnd_; }
  void SetVisible(bool) override {}
  int ShowModal() override { return kModalResultNone; }
  void SetModalResult(int) override {}

 private:
  HWND hwnd_;
};

class StillClock : public Clock {
 public:
  LocalTime Now() override { return {}; }
  int64_t NowMs() override { return 0; }
};

std::wstring Text(HWND hwnd) {
  wchar_t buf[256] = {};
  const int n = GetWindowTextW(hwnd, buf, 256);
  return std::wstring(buf, static_cast<size_t>(n));
}

int ScreenDpi() {
  win::ScopedGetDc dc(nullptr);
  return GetDeviceCaps(dc.Get(), LOGPIXELSY);
}

class PanelViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700,
                              200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(parent_);
  }
  void TearDown() override { DestroyWindow(parent_); }
  HWND Panel() const { return FindWindowExW(parent_, nullptr, kPanelWindowClass, nullptr); }

  HWND parent_ = nullptr;
  StillClock clock_;
};

TEST_F(PanelViewTest, ChildWindowShowsTheModelsTextsAndBar) {
  WindowHost host(parent_);
  auto panel = std::make_unique<TFrm_Reinstalace>(clock_, CreateProgressPanelView(host), ".");
  panel->L_Sablona.SetCaption("Reinstalace");
  panel->SetSoubor("MODUL.DLL");
  panel->Setverze("12.01.2024 10:30");
  panel->Show();
  panel->SetVelikost(1572864);
  panel->PrgC.SetPosition(42);
  panel->Zapni();
  panel->ZapisRychlost();

  const HWND hwnd = Panel();
  ASSERT_TRUE(hwnd);
  EXPECT_EQ(GetParent(hwnd), parent_);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_CHILD);
  EXPECT_FALSE(style & (WS_BORDER | WS_CAPTION | WS_THICKFRAME));
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const int dpi = ScreenDpi();
  EXPECT_EQ(rc.right, MulDiv(kPanelWidth, dpi, 96));
  EXPECT_EQ(rc.bottom, MulDiv(kPanelHeight, dpi, 96));

  const std::pair<int, const wchar_t*> texts[] = {
      {kIdL_Sablona, L"Reinstalace"},
      {kIdL_Soubor, L"MODUL.DLL"},
      {kIdL_Verze, L"12.01.2024 10:30"},
      {kIdLabel1, L"Stahuji soubor"},
      {kIdL_Velikost, L"1.5 MB"},
      {kIdLabel2, L"Rychlost"},
      {kIdL_Rychlost, L"0 MB/sStaženo za 99 s"},
  };
  for (const auto& [id, text] : texts) {
    const HWND label = GetDlgItem(hwnd, id);
    ASSERT_TRUE(label) << id;
    EXPECT_EQ(Text(label), text) << id;
    RECT lr{};
    GetClientRect(label, &lr);
    EXPECT_GT(lr.right, 0) << "sized to its text: " << id;
  }
  const HWND bar = GetDlgItem(hwnd, kIdPrgC);
  wchar_t cls[64] = {};
  GetClassNameW(bar, cls, 64);
  EXPECT_EQ(lstrcmpiW(cls, PROGRESS_CLASSW), 0);
  EXPECT_EQ(Text(bar), L"Průběh") << "the name a screen reader reads";
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 42);
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);

  // A longer text widens its label.
  RECT before{};
  GetClientRect(GetDlgItem(hwnd, kIdL_Soubor), &before);
  panel->SetSoubor("A_MUCH_LONGER_MODULE_NAME.DLL");
  RECT after{};
  GetClientRect(GetDlgItem(hwnd, kIdL_Soubor), &after);
  EXPECT_GT(after.right, before.right);

  panel.reset();
  EXPECT_FALSE(Panel()) << "the panel window goes with the model";
}

// The pass names the next module within the repaint interval, so the
// panel only takes the texts over; the transfer's start draws them before
// the interface thread goes to wait for it.
TEST_F(PanelViewTest, ModuleIsOnScreenWhenItsTransferStarts) {
  WindowHost host(parent_);
  TFrm_Reinstalace panel(clock_, CreateProgressPanelView(host), ".");
  panel.SetRepaintInterval(100);
  panel.SetSoubor("A.BPL");
  panel.Setverze("Zkompilováno dne:202601011200");
  panel.Show();
  UpdateWindow(parent_);
  const HWND hwnd = Panel();
  ASSERT_TRUE(hwnd);
  const HWND windows[] = {hwnd, GetDlgItem(hwnd, kIdL_Soubor), GetDlgItem(hwnd, kIdL_Verze),
                          GetDlgItem(hwnd, kIdL_Velikost)};
  auto undrawn = [&] {
    int n = 0;
    for (HWND w : windows)
      n += GetUpdateRect(w, nullptr, FALSE) ? 1 : 0;
    return n;
  };
  ASSERT_EQ(undrawn(), 0);

  panel.SetSoubor("MODUL_S_DELSIM_NAZVEM.BPL");
  panel.Setverze("Zkompilováno dne:202602021200");
  panel.SetVelikost(50 * 1048576);
  panel.Repaint();
  ASSERT_GT(undrawn(), 0) << "within the interval the texts wait for a paint";
  panel.Zapni();
  EXPECT_EQ(undrawn(), 0) << "the module is drawn when its transfer starts";
  EXPECT_EQ(Text(GetDlgItem(hwnd, kIdL_Soubor)), L"MODUL_S_DELSIM_NAZVEM.BPL");
  EXPECT_EQ(Text(GetDlgItem(hwnd, kIdL_Velikost)), L"50 MB");
}

TEST_F(PanelViewTest, LabelFontsAreBoldArialEastEuropean) {
  WindowHost host(parent_);
  TFrm_Reinstalace panel(clock_, CreateProgressPanelView(host), ".");
  panel.Show();
  const int dpi = ScreenDpi();
  const std::pair<int, int> heights[] = {{kIdL_Sablona, 19},
                                         {kIdL_Soubor, 19},
                                         {kIdL_Verze, 13},
                                         {kIdLabel1, 13},
                                         {kIdL_Rychlost, 13}};
  for (const auto& [id, px] : heights) {
    const auto font =
        reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(Panel(), id), WM_GETFONT, 0, 0));
    ASSERT_TRUE(font) << id;
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, -MulDiv(px, dpi, 96)) << id;
    EXPECT_EQ(lf.lfWeight, FW_BOLD) << id;
    EXPECT_EQ(lf.lfCharSet, EASTEUROPE_CHARSET) << id;
    EXPECT_STREQ(lf.lfFaceName, L"Arial") << id;
  }
}

TEST(PanelLocale, DecimalSeparatorComesFromTheUserLocale) {
  wchar_t buf[8] = {};
  GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8);
  EXPECT_EQ(Utf8ToUtf16(WorkstationDecimalSeparator()), std::u16string(buf, buf + lstrlenW(buf)));
}

}  // namespace
}  // namespace dorvex
