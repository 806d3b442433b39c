// Dorvex.exe as a whole program: one copy at a time, the first brought
// forward by a later one, the event log in the ANSI code page, and the exit
// codes of runs that end early.
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/data_module.h"
#include "app/instance_name.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "sync/module_identity.h"
#include "win_test_support.h"
#include "wine_run_support.h"

namespace dorvex::test {
namespace {

class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = WindowsPath("DORVEX_EXE");
    ASSERT_FALSE(exe_.empty()) << "DORVEX_EXE is not set";
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    dir_ = std::wstring(tmp) + L"dorvex-start-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount());
    CreateDirectoryW(dir_.c_str(), nullptr);
  }
  void TearDown() override {
    for (Process& p : started_)
      Kill(p);
    // The copies of the program go with their folder; an ended process's
    // image may stay open for a moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      if (!std::filesystem::exists(dir_, ec))
        break;
      Sleep(100);
    }
  }
  // A copy of the program under another name (in its own folder).
  std::wstring Copy(const std::wstring& subfolder, const std::wstring& name) {
    const std::wstring folder = dir_ + L"\\" + subfolder;
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\" + name;
    EXPECT_TRUE(CopyFileW(exe_.c_str(), path.c_str(), FALSE));
    return path;
  }
  Process& Launch(const std::wstring& exe, const std::wstring& args) {
    started_.push_back(Start(exe, args));
    return started_.back();
  }

  std::wstring exe_;
  std::wstring dir_;
  std::deque<Process> started_;  // references stay valid as it grows
};

TEST(InstanceName, FirstCharacterKeepsItsCase) {
  EXPECT_EQ(InstanceName("C:\\x\\DORVEX.EXE"), "Dorvex");
  EXPECT_EQ(InstanceName("C:\\x\\dorvex.exe"), "dorvex");
  EXPECT_EQ(InstanceName("C:\\x.y\\Setup"), "Setup");
}

TEST_F(ProgramStart, SecondCopyBringsTheFirstForwardAndEnds) {
  const std::wstring a = Copy(L"a", L"Dorvex.exe");
  Process& first = Launch(a, L"x");
  HWND host = WaitForWindow(first.pid, L"TTfrm_Main");
  ASSERT_NE(host, nullptr);

  ShowWindow(host, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(host));
  // Another folder, another letter case after the first: the same instance.
  const std::wstring b = Copy(L"b", L"DORVEX.EXE");
  Process& second = Launch(b, L"x");
  EXPECT_EQ(WaitForExit(second), 0u);
  bool restored = false;
  for (int i = 0; i < 100 && !restored; ++i) {
    Sleep(50);
    restored = !IsIconic(host);
  }
  EXPECT_TRUE(restored);
  EXPECT_EQ(GetForegroundWindow(), host);
  // The second copy logged nothing: its folder has no log.
  EXPECT_EQ(GetFileAttributesW((dir_ + L"\\b\\DORVEX.log").c_str()), INVALID_FILE_ATTRIBUTES);

  // A different base name is a different instance.
  const std::wstring c = Copy(L"c", L"Jiny.exe");
  Process& other = Launch(c, L"x");
  EXPECT_NE(WaitForWindow(other.pid, L"TTfrm_Main"), nullptr);
  // So is a different case of the first character.
  const std::wstring d = Copy(L"d", L"dorvex.exe");
  Process& lower = Launch(d, L"x");
  EXPECT_NE(WaitForWindow(lower.pid, L"TTfrm_Main"), nullptr);

  // Escape in the first copy's host ends it with exit code 0.
  PostMessageW(host, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(WaitForExit(first), 0u);
}

TEST_F(ProgramStart, LogIsWrittenInTheAnsiCodePage) {
  const std::wstring a = Copy(L"log", L"Dorvex.exe");
  // "p": the banner with its Czech letters, then the installation dialog.
  Process& p = Launch(a, L"p");
  HWND host = WaitForWindow(p.pid, L"TTfrm_Main");
  ASSERT_NE(host, nullptr);
  PostMessageW(host, WM_CLOSE, 0, 0);
  // The dialog closed without installing.
  EXPECT_EQ(WaitForExit(p), 3u);

  std::ifstream in(std::filesystem::path(dir_ + L"\\log\\Dorvex.log"), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  const std::wstring expected = L"------------ZAČÁTEK  REINSTALACE--------------- \r\n";
  char ansi[256];
  const int n =
      WideCharToMultiByte(CP_ACP, 0, expected.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr);
  ASSERT_GT(n, 1);
  EXPECT_NE(bytes.find(std::string(ansi)), std::string::npos) << bytes;
  EXPECT_EQ(GetACP(), 1250u);  // the tests run on a Czech workstation
  EXPECT_NE(bytes.find("Za\xE8\xE1tek samotn\xE9 reinstalace"), std::string::npos);
}

TEST_F(ProgramStart, CarriesItsManifestVersionAndCompileStamp) {
  const std::string exe = Narrow(exe_);
  const std::string stamp = DatumKompilaceSouboru(exe);
  ASSERT_EQ(stamp.size(), 12u);
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(VerzeSouboru(exe), "1.0.0.0");
  win::ScopedModule module(LoadLibraryExW(exe_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(module);
  HMODULE m = module.Get();
  HRSRC manifest = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(m, manifest)));
  const std::string xml(text, SizeofResource(m, manifest));
  EXPECT_NE(xml.find("asInvoker"), std::string::npos);
  EXPECT_NE(xml.find("PerMonitor"), std::string::npos);
  EXPECT_NE(xml.find("Microsoft.Windows.Common-Controls"), std::string::npos);
}

TEST_F(ProgramStart, UnreachableServerEndsTheRunAndKeepsTheWindow) {
  const std::wstring a = Copy(L"unreachable", L"Dorvex.exe");
  // Port 1 on loopback: the connection is refused at once.
  Process& p = Launch(a, L"/r 127.0.0.1,1 sa heslo FIRMA C:\\x\\TAVO.INI C:\\x");
  HWND host = WaitForWindow(p.pid, L"TTfrm_Main", 60000);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(WaitForExit(p, 500), static_cast<DWORD>(STILL_ACTIVE));  // stays open
  std::ifstream in(std::filesystem::path(dir_ + L"\\unreachable\\Dorvex.log"), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string log = s.str();
  const size_t failed = log.find("Nebyla otevirena databaze \r\n");
  ASSERT_NE(failed, std::string::npos) << log;
  EXPECT_NE(log.find("--------------KONEC  REINSTALACE--------------- ", failed),
            std::string::npos);
  EXPECT_EQ(log.find("Zobrazeni instalace"), std::string::npos);
  PostMessageW(host, WM_CLOSE, 0, 0);
  // The documented exit code of a run whose database was not opened.
  EXPECT_EQ(WaitForExit(p), static_cast<DWORD>(RunExit::kDatabaseNotOpened));
}

BOOL CALLBACK CollectText(HWND w, LPARAM lp) {
  wchar_t text[1024];
  const int n = GetWindowTextW(w, text, 1024);
  if (n > 0)
    reinterpret_cast<std::vector<std::wstring>*>(lp)->emplace_back(text, static_cast<size_t>(n));
  return TRUE;
}

// The texts of a message box's controls.
std::vector<std::wstring> BoxTexts(HWND box) {
  std::vector<std::wstring> texts;
  EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// The reinstalled client is no program: the modules are in place, the user
// confirms the message the program has always shown, and the run ends with
// its own exit code, the reason in the log.
TEST_F(ProgramStart, AClientThatCannotBeRestartedEndsTheRunWithItsOwnCode) {
  const int port = TdsTestServerPort();
  if (port == 0)
    GTEST_SKIP() << "no TDS test server (DORVEX_TDS_PORT_FILE unset)";
  ASSERT_GT(port, 0) << "cannot read the TDS test server's port";
  const std::wstring a = Copy(L"bin", L"Dorvex.exe");
  const std::wstring client = dir_ + L"\\Program Files č\\Klient Tavo";
  std::filesystem::create_directories(client);
  Process& p =
      Launch(a, L"/r 127.0.0.1," + std::to_wstring(port) + L" dorvex dorvex NESPUSTITELNY \"" +
                    client + L"\\TAVO.INI\" \"" + client + L"\"");
  const std::wstring log_file = dir_ + L"\\bin\\Dorvex.log";
  HWND box = WaitForWindow(p.pid, L"#32770", 60000);
  ASSERT_NE(box, nullptr) << Joined(LogMessages(log_file));
  const std::vector<std::wstring> texts = BoxTexts(box);
  const std::wstring expected_text = L" Nelze vytvorit proces -  Error code 193";
  EXPECT_NE(std::find(texts.begin(), texts.end(), expected_text), texts.end())
      << Narrow(texts.empty() ? L"" : texts.back());
  EXPECT_EQ(ReadAllBytes(client + L"\\UCTO.BPL"),
            ReadAllBytes(WindowsPath("DORVEX_FIXTURES") + L"\\demo_new.dll"));
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
  EXPECT_EQ(WaitForExit(p, 30000), static_cast<DWORD>(RunExit::kClientNotStarted));
  EXPECT_EQ(static_cast<int>(RunExit::kClientNotStarted), 7);
  const std::vector<std::string> log = LogMessages(log_file);
  EXPECT_EQ(MissingInOrder(log, {"Program " + Narrow(client) +
                                     "\\Tavo.Exe se nepodařilo spustit: soubor není spustitelný "
                                     "program (kód 193)",
                                 "--------------KONEC  REINSTALACE---------------"}),
            "")
      << Joined(log);
}

}  // namespace
}  // namespace dorvex::test
