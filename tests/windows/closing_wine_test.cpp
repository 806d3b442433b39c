// Reinstallations with argument 9 "0" while substitute clients run, as a
// workstation sees them: the real Dorvex.exe closes the clients of the
// client folder (quietly first, then with the notice and its three
// choices, pressed with the mouse, a button message and the keyboard),
// leaves the client of another folder alone, and then swaps and restarts,
// or gives up and changes nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "procctl/closing_notice.h"
#include "user_input.h"
#include "win_test_support.h"
#include "wine_run_support.h"

namespace dorvex::test {
namespace {

// Waits in slices: each wait is bounded, and generous for a loaded machine.
constexpr int kStartMs = 45000;
constexpr int kStepMs = 30000;

const std::string kHyphens(47, '-');

std::wstring Text(HWND hwnd) {
  wchar_t buf[256] = {};
  const int n = GetWindowTextW(hwnd, buf, 256);
  return std::wstring(buf, static_cast<size_t>(n > 0 ? n : 0));
}

class WineClosing : public DorvexRunTest {
 protected:
  WineClosing() : DorvexRunTest(L"closing") {}

  void SetUpRun() override {
    client_bytes_ = ReadAllBytes(client_exe_);
    ASSERT_FALSE(client_bytes_.empty()) << "TAVO.EXE not built";
    client_ = root_ + L"\\Klient Tavo č";
    other_ = root_ + L"\\Jinde";
    record_ = root_ + L"\\restart.txt";
    for (const std::wstring& d : {client_, other_})
      ASSERT_TRUE(CreateDirectoryW(d.c_str(), nullptr)) << Narrow(d);
    // A runnable client in both folders.
    ASSERT_TRUE(CopyFileW(client_exe_.c_str(), (client_ + L"\\TAVO.EXE").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(client_exe_.c_str(), (other_ + L"\\TAVO.EXE").c_str(), FALSE));
    WriteAllBytes(client_ + L"\\UCTO.BPL", demo_old_);
    WriteAllBytes(client_ + L"\\TAVO.INI", "[SQL]\r\nServer=demo\r\n");
  }

  // A client started from `folder`, with extra environment; returns once
  // its main window is up.
  Process& StartClient(const std::wstring& folder, const ExtraEnvironment& env = {}) {
    Process& p = Launch(folder + L"\\TAVO.EXE", L"", folder, env);
    EXPECT_NE(p.handle, nullptr) << "cannot start the client in " << Narrow(folder);
    EXPECT_NE(WaitForWindow(p.pid, L"TFRM_MAIN_TAVO", kStartMs), nullptr);
    return p;
  }

  std::wstring Arguments() const {
    return L"/r " + Server() + L" dorvex dorvex KLIENT \"" + client_ + L"\\TAVO.INI\" \"" +
           client_ + L"\" 1 0";
  }

  void StartDorvex() {
    ASSERT_NE(DorvexRunTest::StartDorvex(Arguments(), {{L"TAVO_RECORD", record_.c_str()}}).handle,
              nullptr)
        << "cannot start Dorvex.exe";
  }

  // The visible host window of Dorvex, looked for once.
  HWND HostWindow() const { return WaitForWindow(dorvex_->pid, L"TTfrm_Main", 1); }
  HWND Notice(HWND host) const {
    return host ? FindWindowExW(host, nullptr, kNoticeWindowClass, nullptr) : nullptr;
  }

  // Waits until the host is shown modally with the three buttons; returns
  // the notice window.
  HWND WaitForQuestion() {
    for (int waited = 0; waited < kStartMs; waited += 100) {
      const HWND host = HostWindow();
      const HWND notice = Notice(host);
      // Shown modally: the window that owns the host is disabled meanwhile.
      const HWND owner = host ? GetWindow(host, GW_OWNER) : nullptr;
      if (notice && IsWindowVisible(GetDlgItem(notice, kIdbPokracovat)) && owner &&
          !IsWindowEnabled(owner)) {
        return notice;
      }
      if (WaitForSingleObject(dorvex_->handle, 0) == WAIT_OBJECT_0)
        break;
      Sleep(100);
    }
    ADD_FAILURE() << "no question from Dorvex; its log:\n" << Joined(Log());
    return nullptr;
  }

  // The whole screen as an artifact; the window must show more than a
  // blank face.
  void Screenshot(const wchar_t* name, HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(700);
    const ScreenShot shot = CaptureScreen();
    EXPECT_TRUE(SaveBmp(shot, ArtifactsFolder() + L"\\" + name));
    RECT r{};
    if (GetWindowRect(window, &r)) {
      EXPECT_GT(ColoursIn(shot, r), 2u) << "the notice is not painted";
    }
  }

  // The client folder as the log names it: every letter upper-cased.
  std::string Folder() const {
    std::wstring upper = client_ + L"\\";
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    return Narrow(upper);
  }
  static std::string Klient(const Process& p) {
    return "klient TAVO.EXE (proces " + std::to_string(p.pid) + ")";
  }

  // Restarted client: its record, then it is closed.
  void ExpectRestarted() {
    const std::string record = WaitForContent(record_, kStepMs);
    EXPECT_EQ(record.rfind("\"" + Narrow(client_) + "\\Tavo.Exe\" " + Narrow(Arguments()), 0), 0u)
        << record;
  }

  std::wstring client_, other_, record_;
  std::string client_bytes_;
};

TEST_F(WineClosing, ClosesQuietlyThenAsksAndEachChoiceActs) {
  // In the client folder: one that closes and holds a module until then,
  // and one that refuses; in another folder: one that must be left alone.
  const std::wstring held = client_ + L"\\UCTO.BPL";
  Process& closes = StartClient(client_, {{L"TAVO_HOLD", held.c_str()}});
  Process& refuses = StartClient(client_, {{L"TAVO_REFUSE_CLOSE", L"1"}});
  Process& elsewhere = StartClient(other_);
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(StartDorvex());

  // The quiet request closes the first at once; the second stays, and after
  // the pause the notice asks.
  EXPECT_EQ(WaitForExit(closes, kStepMs), 0u);
  HWND notice = WaitForQuestion();
  ASSERT_NE(notice, nullptr);
  const HWND host = GetParent(notice);
  EXPECT_EQ(Text(GetDlgItem(notice, kIdL_Compile)), L" Zavírám spuštěné TAVOy ");
  EXPECT_EQ(Text(host), L"Dorvex");
  for (int id : {kIdbUkoncitTavo, kIdbUkoncitProgram, kIdbPokracovat})
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(notice, id))) << id;
  Screenshot(L"closing_notice.bmp", host);

  // "Pokračovat", clicked with the mouse: the notice waits, and asks again
  // after five seconds while the client still runs.
  SetForegroundWindow(host);
  UserInput().Click(GetDlgItem(notice, kIdbPokracovat));
  bool waiting = false;
  for (int waited = 0; waited < kStepMs && !waiting; waited += 50) {
    waiting = !IsWindowVisible(GetDlgItem(notice, kIdbPokracovat)) && IsWindowVisible(host) &&
              Text(GetDlgItem(notice, kIdL_Compile)) == L" Chviličku strpení ";
    Sleep(50);
  }
  EXPECT_TRUE(waiting) << "after Pokračovat the notice should wait, on screen";
  if (waiting)
    Screenshot(L"closing_wait.bmp", host);
  EXPECT_TRUE(WaitForSingleObject(refuses.handle, 0) == WAIT_TIMEOUT);
  notice = WaitForQuestion();
  ASSERT_NE(notice, nullptr);

  // "Ukončit program TAVO", pressed through its button window: the client
  // gets WM_QUIT and ends; the run goes on.
  PostMessageW(GetDlgItem(notice, kIdbUkoncitTavo), BM_CLICK, 0, 0);
  EXPECT_EQ(WaitForExit(refuses, kStepMs), 0u);
  ASSERT_EQ(WaitForExit(*dorvex_, kStartMs + kStepMs), 0u) << Joined(Log());

  EXPECT_EQ(ReadAllBytes(held), demo_new_);
  EXPECT_EQ(ReadAllBytes(client_ + L"\\TAVO.EXE"), client_bytes_);
  EXPECT_EQ(WaitForSingleObject(elsewhere.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the client in another folder was closed";
  ExpectRestarted();

  const std::vector<std::string> log = Log();
  EXPECT_EQ(
      MissingInOrder(
          log, {"Zavírání spuštěných klientů TAVO.EXE ve složce " + Folder(),
                "Žádost o zavření: " + Klient(closes), "Žádost o zavření: " + Klient(refuses),
                "Zavřen: " + Klient(closes), "Dotaz na ukončení: " + Klient(refuses),
                "Volba Pokračovat: čeká se na zavření, " + Klient(refuses),
                "Dotaz na ukončení: " + Klient(refuses),
                "Volba Ukončit program TAVO: vynucené ukončení, " + Klient(refuses),
                "Zavřen: " + Klient(refuses),
                "Ve složce " + Folder() + " neběží žádný klient TAVO.EXE: reinstalace pokračuje",
                "Začátek samotné reinstalace", "Otevirani databaze",
                "--------------KONEC  REINSTALACE---------------"}),
      "")
      << Joined(log);
  const std::string other_pid = "(proces " + std::to_string(elsewhere.pid) + ")";
  for (const std::string& line : log)
    EXPECT_EQ(line.find(other_pid), std::string::npos) << line;
  // The module was free once the client had closed: no locked file.
  for (const std::string& line : log)
    EXPECT_EQ(line.find("je blokován"), std::string::npos) << line;
}

TEST_F(WineClosing, EscapeGivesUpTheUpdateAndChangesNothing) {
  Process& refuses = StartClient(client_, {{L"TAVO_REFUSE_CLOSE", L"1"}});
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(StartDorvex());
  // The quiet pause: the notice asks for patience, without buttons.
  HWND quiet = nullptr;
  for (int waited = 0; waited < kStartMs && !quiet; waited += 50) {
    const HWND n = Notice(HostWindow());
    if (n && Text(GetDlgItem(n, kIdL_Compile)) == L" Chviličku strpení ")
      quiet = n;
    else
      Sleep(50);
  }
  ASSERT_NE(quiet, nullptr) << Joined(Log());
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(quiet, kIdbPokracovat)));
  Screenshot(L"closing_quiet.bmp", GetParent(quiet));

  HWND notice = WaitForQuestion();
  ASSERT_NE(notice, nullptr);
  const HWND host = GetParent(notice);
  SetForegroundWindow(host);
  Sleep(200);
  UserInput().Press(VK_ESCAPE);
  // Exit code 3: the user gave up.
  ASSERT_EQ(WaitForExit(*dorvex_, kStepMs), 3u) << Joined(Log());

  EXPECT_EQ(WaitForSingleObject(refuses.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the client was not left running";
  EXPECT_EQ(ReadAllBytes(client_ + L"\\UCTO.BPL"), demo_old_);
  EXPECT_EQ(ReadAllBytes(client_ + L"\\TAVO.EXE"), client_bytes_);
  EXPECT_EQ(GetFileAttributesW((client_ + L"\\reinstalaceKlient").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(ChildrenOf(dorvex_->pid).empty()) << "a client was started";
  EXPECT_EQ(GetFileAttributesW(record_.c_str()), INVALID_FILE_ATTRIBUTES);
  const std::vector<std::string> log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Volba Ukončit update TAVOu: update TAVOu ukončen, nic se nemění, " +
                            Klient(refuses) + " zůstává spuštěný")
      << Joined(log);
  EXPECT_EQ(CountLines(log, "Začátek samotné reinstalace"), 0u);
}

}  // namespace
}  // namespace dorvex::test
