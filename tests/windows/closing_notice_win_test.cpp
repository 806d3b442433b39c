// The closing notice in the real host window: design values, fonts, tab
// order, and the buttons, Escape and closing ending the modal showing with
// their results, pressed as a user would.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/host_window_win.h"
#include "base/text.h"
#include "common/command_line.h"
#include "common/host.h"
#include "procctl/closing_notice.h"

namespace dorvex {
namespace {

int ScreenDpi() {
  HDC dc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return dpi;
}

int Px(int logical) {
  return MulDiv(logical, ScreenDpi(), 96);
}

std::wstring Text(HWND hwnd) {
  wchar_t buf[256] = {};
  const int n = GetWindowTextW(hwnd, buf, 256);
  return std::wstring(buf, static_cast<size_t>(n > 0 ? n : 0));
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT)
      return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The real host, with every modal result the notice sets kept on the way:
// a test sees that a press reached the host, and can tell whether the host
// took it.
class RecordingHost final : public Host {
 public:
  explicit RecordingHost(win::TTfrm_Main& host) : host_(host) {}
  void SetCaption(std::string_view caption) override { host_.SetCaption(caption); }
  void setWindowSize(int w, int h) override { host_.setWindowSize(w, h); }
  void OuterSizeForClient(int cw, int ch, int& ow, int& oh) const override {
    host_.OuterSizeForClient(cw, ch, ow, oh);
  }
  void WindowCenter() override { host_.WindowCenter(); }
  void* NativeHandle() const override { return host_.NativeHandle(); }
  void SetVisible(bool visible) override { host_.SetVisible(visible); }
  int ShowModal() override { return host_.ShowModal(); }
  void SetModalResult(int result) override {
    results.push_back(result);
    host_.SetModalResult(result);
  }
  std::vector<int> results;

 private:
  win::TTfrm_Main& host_;
};

class NoticeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProcessCommandLine(CommandLine("Dorvex.exe x"));
    host_.emplace([] {});
    ASSERT_TRUE(host_->Create(nullptr));
    recording_.emplace(*host_);
    panel_ = &EmbedClosingNotice(*recording_, {});
    panel_->L_Compile.SetCaption(kTextZaviram);
    panel_->Repaint();
    panel_->Show();
    host_->SetVisible(true);
  }
  void TearDown() override {
    ReleaseClosingNotice();
    if (host_ && host_->hwnd())
      DestroyWindow(host_->hwnd());
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }
  HWND Host() const { return host_->hwnd(); }
  HWND Notice() const { return FindWindowExW(Host(), nullptr, kNoticeWindowClass, nullptr); }
  HWND Item(int id) const { return GetDlgItem(Notice(), id); }

  std::optional<win::TTfrm_Main> host_;
  std::optional<RecordingHost> recording_;
  TFrm_Compile* panel_ = nullptr;
};

LOGFONTW FontOf(HWND hwnd) {
  LOGFONTW lf{};
  const auto font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  GetObjectW(font, sizeof lf, &lf);
  return lf;
}

TEST_F(NoticeWindow, DesignValuesInTheHost) {
  ASSERT_TRUE(Notice());
  EXPECT_EQ(Text(Host()), L"Dorvex");
  RECT host_client{};
  GetClientRect(Host(), &host_client);
  EXPECT_EQ(host_client.right, TFrm_Compile::kClientWidth);
  EXPECT_EQ(host_client.bottom, TFrm_Compile::kClientHeight);
  RECT host_rect{};
  GetWindowRect(Host(), &host_rect);
  EXPECT_EQ(host_rect.left,
            GetSystemMetrics(SM_CXSCREEN) / 2 - (host_rect.right - host_rect.left) / 2);

  const LONG style = GetWindowLongW(Notice(), GWL_STYLE);
  EXPECT_TRUE(style & WS_CHILD);
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_FALSE(style & (WS_BORDER | WS_CAPTION | WS_THICKFRAME));
  RECT rc{};
  GetClientRect(Notice(), &rc);
  EXPECT_EQ(rc.right, Px(TFrm_Compile::kClientWidth));
  EXPECT_EQ(rc.bottom, Px(TFrm_Compile::kClientHeight));

  const HWND label = Item(kIdL_Compile);
  ASSERT_TRUE(label);
  EXPECT_EQ(Text(label), L" Zavírám spuštěné TAVOy ");
  EXPECT_TRUE(GetWindowLongW(label, GWL_STYLE) & SS_CENTER);
  RECT lr{};
  GetClientRect(label, &lr);
  EXPECT_EQ(lr.right, rc.right);
  EXPECT_EQ(lr.bottom, rc.bottom);
  LOGFONTW lf = FontOf(label);
  EXPECT_EQ(lf.lfHeight, -Px(34));
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_STREQ(lf.lfFaceName, L"MS Sans Serif");

  const struct {
    int id;
    const wchar_t* caption;
    int left;
  } buttons[] = {{kIdbUkoncitTavo, L"Ukončit program TAVO", 305},
                 {kIdbUkoncitProgram, L"Ukončit update TAVOu", 530},
                 {kIdbPokracovat, L"Pokračovat", 80}};
  for (const auto& b : buttons) {
    const HWND button = Item(b.id);
    ASSERT_TRUE(button) << b.id;
    EXPECT_EQ(Text(button), b.caption);
    EXPECT_FALSE(IsWindowVisible(button)) << "hidden at first";
    EXPECT_TRUE(GetWindowLongW(button, GWL_STYLE) & WS_TABSTOP);
    RECT br{};
    GetWindowRect(button, &br);
    MapWindowPoints(nullptr, Notice(), reinterpret_cast<POINT*>(&br), 2);
    EXPECT_EQ(br.left, Px(b.left));
    EXPECT_EQ(br.top, Px(40));
    EXPECT_EQ(br.right - br.left, Px(200));
    EXPECT_EQ(br.bottom - br.top, Px(25));
    lf = FontOf(button);
    EXPECT_EQ(lf.lfHeight, -Px(11));
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
  }

  // The model drives the windows.
  panel_->SetButtonsVisible(true);
  for (const auto& b : buttons)
    EXPECT_TRUE(IsWindowVisible(Item(b.id)));
  panel_->L_Compile.SetCaption(kTextStrpeni);
  EXPECT_EQ(Text(label), L" Chviličku strpení ");

  // Tab order as designed, wrapping round.
  HWND at = GetNextDlgTabItem(Host(), nullptr, FALSE);
  EXPECT_EQ(at, Item(kIdbUkoncitTavo));
  at = GetNextDlgTabItem(Host(), at, FALSE);
  EXPECT_EQ(at, Item(kIdbUkoncitProgram));
  at = GetNextDlgTabItem(Host(), at, FALSE);
  EXPECT_EQ(at, Item(kIdbPokracovat));
  EXPECT_EQ(GetNextDlgTabItem(Host(), at, FALSE), Item(kIdbUkoncitTavo));
}

TEST_F(NoticeWindow, EachButtonEscapeAndClosingEndTheModalShowing) {
  panel_->SetButtonsVisible(true);
  const struct {
    const char* what;
    int id;  // button to click, or 0
    UINT msg;
    WPARAM wp;
    int result;
  } cases[] = {
      {"Pokračovat", kIdbPokracovat, BM_CLICK, 0, kModalResultOk},
      {"Ukončit program TAVO", kIdbUkoncitTavo, BM_CLICK, 0, kModalResultIgnore},
      {"Ukončit update TAVOu", kIdbUkoncitProgram, BM_CLICK, 0, kModalResultCancel},
      {"Escape", kIdbPokracovat, WM_KEYDOWN, VK_ESCAPE, kModalResultCancel},
      {"closing the host", 0, WM_CLOSE, 0, kModalResultCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PostMessageW(c.id ? Item(c.id) : Host(), c.msg, c.wp, 0);
    EXPECT_EQ(host_->ShowModal(), c.result);
    EXPECT_FALSE(IsWindowVisible(Host())) << "hidden after the modal showing";
    EXPECT_TRUE(IsWindow(Host()));
  }
}

TEST_F(NoticeWindow, PressesOutsideTheModalShowingOrOnHiddenButtonsDoNothing) {
  panel_->SetButtonsVisible(true);
  // Not modal: the press reaches the host, which does not keep it for the
  // next modal showing.
  SendMessageW(Item(kIdbPokracovat), BM_CLICK, 0, 0);
  Pump();
  ASSERT_EQ(recording_->results, std::vector<int>{kModalResultOk}) << "the press did not arrive";
  PostMessageW(Host(), WM_CLOSE, 0, 0);
  EXPECT_EQ(host_->ShowModal(), kModalResultCancel);

  // Modal, but the button is hidden: the press does not even reach the
  // host.
  recording_->results.clear();
  panel_->SetButtonsVisible(false);
  PostMessageW(Item(kIdbPokracovat), BM_CLICK, 0, 0);
  PostMessageW(Host(), WM_CLOSE, 0, 0);
  EXPECT_EQ(host_->ShowModal(), kModalResultCancel);
  EXPECT_EQ(recording_->results, std::vector<int>{});
}

void Key(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
}

TEST_F(NoticeWindow, KeyboardTabsToTheButtonsAndPressesThem) {
  // As the closing step asks: the host hidden, the buttons shown, then the
  // modal showing.
  host_->SetVisible(false);
  panel_->SetButtonsVisible(true);
  // The modal showing puts the focus on the first button in tab order;
  // typed from the keyboard: Tab, Tab, Space presses the third.
  std::atomic<bool> done{false};
  const HWND host = Host();
  std::thread typist([&] {
    Sleep(500);
    for (WORD vk : {VK_TAB, VK_TAB, VK_SPACE}) {
      Key(vk, false);
      Key(vk, true);
      Sleep(100);
    }
    // A keyboard that reached nothing must not hang the test.
    for (int i = 0; i < 50 && !done; ++i)
      Sleep(100);
    if (!done)
      PostMessageW(host, WM_CLOSE, 0, 0);
  });
  const int result = host_->ShowModal();
  done = true;
  typist.join();
  EXPECT_EQ(result, kModalResultOk);
}

}  // namespace
}  // namespace dorvex
