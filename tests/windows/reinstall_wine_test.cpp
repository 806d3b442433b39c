// The whole reinstallation, as a workstation sees it: the real Dorvex.exe
// reads the KLIENT database through Wine's ODBC from the TDS test server,
// meets a module that a running client holds open, asks, and then either
// swaps every module in and restarts the client, or leaves the client
// folder as it was.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "win_test_support.h"
#include "wine_run_support.h"

namespace dorvex::test {
namespace {

// Waits in slices: each wait is bounded, and generous for a loaded machine.
constexpr int kStartMs = 45000;
constexpr int kStepMs = 30000;

const std::wstring kLockedQuestionTail =
    L"\\UCTO.BPL je blokován. Po uvolnění souboru pokračujte nebo reinstalaci klienta "
    L"ukončete. Pokračovat? ";
const std::string kDictionaryText = "ahoj\nnazdar\nčeština\n";
const std::string kOldClientBytes = "old client\r\n";
const std::string kHyphens(47, '-');

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> EndBanner() {
  return {"", kHyphens, "--------------KONEC  REINSTALACE---------------", kHyphens, ""};
}

struct TextSearch {
  std::wstring prefix;
  std::wstring found;
};

BOOL CALLBACK MatchText(HWND w, LPARAM lp) {
  auto* search = reinterpret_cast<TextSearch*>(lp);
  wchar_t text[1024];
  const int n = GetWindowTextW(w, text, 1024);
  if (n > 0 && std::wstring(text, static_cast<size_t>(n)).rfind(search->prefix, 0) == 0) {
    search->found.assign(text, static_cast<size_t>(n));
    return FALSE;
  }
  return TRUE;
}

// The text of the dialog's child control that starts with `prefix`.
std::wstring DialogText(HWND dialog, const std::wstring& prefix) {
  TextSearch search{prefix, {}};
  EnumChildWindows(dialog, MatchText, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class WineReinstall : public DorvexRunTest {
 protected:
  WineReinstall() : DorvexRunTest(L"reinstall") {}

  void SetUpRun() override {
    artifacts_ = ArtifactsFolder();
    client_bytes_ = ReadAllBytes(client_exe_);
    ASSERT_FALSE(client_bytes_.empty()) << "TAVO.EXE not built";
    // A folder name with a space and Czech letters, as on a real workstation.
    client_ = root_ + L"\\Klient Tavo č";
    record_ = root_ + L"\\record.txt";
    ASSERT_TRUE(CreateDirectoryW(client_.c_str(), nullptr));

    // Last year's workstation, with a leftover of an interrupted pass.
    ini_text_ = "[SQL]\r\nServer=demo\r\n[UPGRADE]\r\nucto.bpl=1\r\n";
    WriteAllBytes(client_ + L"\\TAVO.EXE", kOldClientBytes);
    WriteAllBytes(client_ + L"\\UCTO.BPL", demo_old_);
    WriteAllBytes(client_ + L"\\UCTO.BPL.old", demo_old_);
    WriteAllBytes(client_ + L"\\TAVO.INI", ini_text_);
  }

  // A client started from the build, holding UCTO.BPL of the client folder.
  void StartHolder() {
    const std::wstring held = client_ + L"\\UCTO.BPL";
    holder_ = &Launch(client_exe_, L"", L"", {{L"TAVO_HOLD", held.c_str()}});
    ASSERT_NE(holder_->handle, nullptr) << "cannot start " << Narrow(client_exe_);
    // The file is held before the window is shown.
    ASSERT_NE(WaitForWindow(holder_->pid, L"TFRM_MAIN_TAVO", kStartMs), nullptr);
    HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
    ASSERT_EQ(h, INVALID_HANDLE_VALUE) << "the client does not hold UCTO.BPL";
  }

  // Argument 9 "0": the run starts once the host is on screen, so the
  // progress panel is visible behind the question.
  std::wstring Arguments() const {
    return L"/r " + Server() + L" dorvex dorvex KLIENT \"" + client_ + L"\\TAVO.INI\" \"" +
           client_ + L"\" 1 0";
  }

  // Starts the reinstallation and waits for its question about the locked
  // module; returns the dialog.
  HWND RunUntilQuestion() {
    if (!StartDorvex(Arguments(), {{L"TAVO_RECORD", record_.c_str()}}).handle) {
      ADD_FAILURE() << "cannot start Dorvex.exe";
      return nullptr;
    }
    HWND dialog = nullptr;
    for (int waited = 0; waited < kStartMs && !dialog; waited += 250) {
      dialog = WaitForWindow(dorvex_->pid, L"#32770", 250);
      // A run that ended or could not open the database asks nothing.
      if (!dialog && (WaitForSingleObject(dorvex_->handle, 0) == WAIT_OBJECT_0 ||
                      CountLines(Log(), "Nebyla otevirena databaze") > 0)) {
        break;
      }
    }
    if (!dialog) {
      ADD_FAILURE() << "no question from Dorvex; its log:\n" << Joined(Log());
      return nullptr;
    }
    EXPECT_EQ(DialogText(dialog, L"Soubor "), L"Soubor " + client_ + kLockedQuestionTail)
        << "log:\n"
        << Joined(Log());
    return dialog;
  }

  // While the question is shown every rename has been undone; only the
  // leftover .old of UCTO.BPL is gone (removed by the repair at start, as
  // its module is there). While the pass runs it holds the folder's lock
  // file, which goes with the pass.
  void ExpectClientFolderAsBefore(bool pass_running) {
    std::set<std::string> expected = {"REINSTALACEKLIENT", "TAVO.EXE", "TAVO.INI", "UCTO.BPL"};
    if (pass_running)
      expected.insert("REINSTALACEKLIENT.LOCK");
    EXPECT_EQ(Entries(client_), expected);
    EXPECT_EQ(ReadAllBytes(client_ + L"\\TAVO.EXE"), kOldClientBytes);
    EXPECT_EQ(ReadAllBytes(client_ + L"\\TAVO.INI"), ini_text_);
  }

  void Release() {
    const std::wstring held = client_ + L"\\UCTO.BPL";
    WriteAllBytes(held + L".release", "");
    bool free = false;
    for (int waited = 0; waited < kStepMs && !free; waited += 100) {
      HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      free = h != INVALID_HANDLE_VALUE;
      if (free)
        CloseHandle(h);
      else
        Sleep(100);
    }
    ASSERT_TRUE(free) << "the client did not let UCTO.BPL go";
    DeleteFileW((held + L".release").c_str());
  }

  static void Answer(HWND dialog, int button) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
  }

  std::string Staging() const { return Narrow(client_) + "\\reinstalaceKlient"; }

  // The log lines of one plain download into the staging folder.
  std::vector<std::string> Download(const std::string& module) const {
    const std::string into = " do adresáře " + Staging();
    return {"Stažení souboru " + module + into, "Konec stažení souboru " + module + into,
            "Stažení souboru " + module + into};
  }

  std::vector<std::string> Tail(size_t n) const {
    const std::vector<std::string> log = Log();
    return {log.end() - static_cast<std::ptrdiff_t>(std::min(n, log.size())), log.end()};
  }

  std::wstring artifacts_, client_, record_;
  std::string client_bytes_, ini_text_;
  Process* holder_ = nullptr;
};

TEST_F(WineReinstall, LockedModuleThenYesSwapsEveryModuleAndRestartsTheClient) {
  ASSERT_NO_FATAL_FAILURE(StartHolder());
  HWND dialog = RunUntilQuestion();
  ASSERT_NE(dialog, nullptr);
  ExpectClientFolderAsBefore(true);

  // A picture of the screen with the question, kept as a test artifact.
  // The box paints its text a moment after it appears.
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(700);
  const ScreenShot shot = CaptureScreen();
  EXPECT_TRUE(SaveBmp(shot, artifacts_ + L"\\reinstall_locked.bmp"));
  RECT r{};
  if (GetWindowRect(dialog, &r)) {
    EXPECT_GT(ColoursIn(shot, r), 2u) << "the question is not painted";
  }

  ASSERT_NO_FATAL_FAILURE(Release());
  Answer(dialog, IDYES);
  ASSERT_EQ(WaitForExit(*dorvex_, kStepMs), 0u) << Joined(Log());

  EXPECT_EQ(ReadAllBytes(client_ + L"\\UCTO.BPL"), demo_new_);
  EXPECT_EQ(ReadAllBytes(client_ + L"\\TAVO.EXE"), client_bytes_);
  EXPECT_EQ(ReadAllBytes(client_ + L"\\CS.DIC"), kDictionaryText);
  EXPECT_EQ(ReadAllBytes(client_ + L"\\TAVO.INI"), ini_text_);
  // No .old left, the settings template and other.dll not handled.
  EXPECT_EQ(Entries(client_), (std::set<std::string>{"CS.DIC", "REINSTALACEKLIENT", "TAVO.EXE",
                                                     "TAVO.INI", "UCTO.BPL"}));
  EXPECT_TRUE(Entries(client_ + L"\\reinstalaceKlient").empty());

  const std::vector<std::string> log = Log();
  std::vector<std::string> expected = {"Otevirani databaze", "Zobrazeni instalace",
                                       "Z-ObnovaSpoustecichSouboru"};
  for (const char* m : {"TAVO.EXE", "UCTO.BPL"}) {
    for (std::string& line : Download(m))
      expected.push_back(std::move(line));
  }
  const std::string into = " do adresáře " + Staging();
  for (const std::string& line :
       {"Stažení souboru CS.DIC" + into, "Konec stažení souboru CS.DIC" + into,
        "Rozzipování CS.DIC" + into, "Konec rozzipování CS.DIC" + into,
        "Soubor " + Narrow(client_) + "\\UCTO.BPL je blokován "}) {
    expected.push_back(line);
  }
  for (std::string& line : EndBanner())
    expected.push_back(std::move(line));
  EXPECT_EQ(MissingInOrder(log, expected), "") << Joined(log);
  EXPECT_EQ(Tail(5), EndBanner());
  // One refusal only: after Yes the file was free.
  EXPECT_EQ(CountLines(log, "Soubor " + Narrow(client_) + "\\UCTO.BPL je blokován "), 1u);
  EXPECT_EQ(CountLines(log, "Stažení souboru other.dll" + into), 0u);

  // The restarted client: Dorvex's own arguments from /r on, started in
  // Dorvex's folder. Only the restart writes the record.
  const std::string record = WaitForContent(record_, kStepMs);
  const std::string client = Narrow(client_);
  const std::string expected_record =
      "\"" + client + "\\Tavo.Exe\" " + Narrow(Arguments()) + "\n" + Narrow(bin_) + "\n";
  EXPECT_EQ(record, expected_record);

  const std::vector<DWORD> children = ChildrenOf(dorvex_->pid);
  ASSERT_EQ(children.size(), 1u);
  const Process restarted = started_.emplace_back(OpenRunning(children[0]));
  HWND window = WaitForWindow(restarted.pid, L"TFRM_MAIN_TAVO", kStepMs);
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForExit(restarted, kStepMs), 0u);
}

TEST_F(WineReinstall, LockedModuleThenNoLeavesTheClientFolderAsItWas) {
  ASSERT_NO_FATAL_FAILURE(StartHolder());
  HWND dialog = RunUntilQuestion();
  ASSERT_NE(dialog, nullptr);
  Answer(dialog, IDNO);
  // Exit code 3: the user gave up.
  ASSERT_EQ(WaitForExit(*dorvex_, kStepMs), 3u) << Joined(Log());

  ExpectClientFolderAsBefore(false);
  ASSERT_NO_FATAL_FAILURE(Release());
  EXPECT_EQ(ReadAllBytes(client_ + L"\\UCTO.BPL"), demo_old_);
  // The transfers stay staged for the next pass.
  const std::wstring staging = client_ + L"\\reinstalaceKlient";
  EXPECT_EQ(Entries(staging), (std::set<std::string>{"CS.DIC", "TAVO.EXE", "UCTO.BPL"}));
  EXPECT_EQ(ReadAllBytes(staging + L"\\TAVO.EXE"), client_bytes_);
  EXPECT_EQ(ReadAllBytes(staging + L"\\UCTO.BPL"), demo_new_);

  EXPECT_TRUE(ChildrenOf(dorvex_->pid).empty()) << "the client was restarted";
  EXPECT_FALSE(Exists(record_));
  const std::vector<std::string> log = Log();
  EXPECT_EQ(CountLines(log, "Soubor " + Narrow(client_) + "\\UCTO.BPL je blokován "), 1u)
      << Joined(log);
  EXPECT_EQ(Tail(5), EndBanner()) << Joined(log);
}

}  // namespace
}  // namespace dorvex::test
