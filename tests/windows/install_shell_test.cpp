// The installation's shell operations on Windows (run under Wine): special
// folders, the start-menu and desktop shell links read back through
// IShellLinkW, the folder browser opening on the typed folder, and a first
// installation from the TDS test server through ODBC into an empty folder.
#include <windows.h>
// windows.h first
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/data_module.h"
#include "base/files.h"
#include "base/path.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "common/event_log.h"
#include "common/settings_file.h"
#include "install/install_dialog.h"
#include "install/shell.h"
#include "install/shortcuts.h"
#include "pass_stubs.h"
#include "procctl/process_launch.h"
#include "shell_link_reading.h"
#include "sync/update_pass.h"
#include "test_support.h"
#include "win_test_support.h"

namespace dorvex {
namespace {

using test::LinkContent;
using test::ReadLink;
using test::RemoveClientLinks;
using test::StartMenuLink;

// What a program that splits its command line with CommandLineToArgvW
// reads; argument 0 included.
std::vector<std::string> ParsedArguments(const std::string& command_line) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(Widen(command_line).c_str(), &argc);
  std::vector<std::string> args;
  for (int i = 0; argv && i < argc; ++i)
    args.push_back(Narrow(argv[i]));
  LocalFree(argv);
  return args;
}

// Every value comes back whole through the platform's own parser: blanks,
// backslashes before the closing quote, quotes with backslashes in front.
TEST(ClientCommandLine, CommandLineToArgvWReadsEveryValueBack) {
  const std::vector<std::string> values = {"FIRMA",
                                           "",
                                           " heslo s mezerou ",
                                           "C:\\Program Files\\Můj klient",
                                           "C:\\Program Files\\",
                                           "he\\slo\\\\",
                                           "a\"b",
                                           "a\\\"b\\",
                                           "\\\\server\\share\\",
                                           "tab\there"};
  for (const bool always : {false, true}) {
    const std::string program = "C:\\Program Files\\TAVO\\Tavo.Exe";
    std::string line = CommandLineProgram(program);
    std::vector<std::string> expected = {program};
    for (const std::string& v : values) {
      line += ' ';
      line += CommandLineArgument(v, always);
      expected.push_back(v);
    }
    EXPECT_EQ(ParsedArguments(line), expected) << line;
  }
}

TEST(WinShell, SpecialFoldersAreRealFolders) {
  const std::string programs = CestaSpecialniSlozky(kCsidlPrograms, true);
  const std::string desktop = CestaPlochy();
  EXPECT_TRUE(RealFileSystem().FolderExists(programs)) << programs;
  EXPECT_TRUE(RealFileSystem().FolderExists(desktop)) << desktop;
  EXPECT_NE(programs, desktop);
  EXPECT_EQ(CestaSpecialniSlozky(kCsidlDesktop, false), desktop);
}

TEST(WinShell, VytvorZastupceMakesLinksThatNameTheClient) {
  test::TempDir dir;
  test::CapturedLog log;
  test::ScriptedUi ui;
  const std::string exe = dir.File("Tavo.Exe");
  test::WriteFile(exe, "client");
  RemoveClientLinks();

  // No: the start menu only.
  VytvorZastupce(RealShell(), exe, kPopisZastupce, kCsidlPrograms, false, false);
  EXPECT_TRUE(test::Exists(StartMenuLink()));
  EXPECT_FALSE(test::Exists(CestaPlochy() + "\\Tavo.lnk"));
  EXPECT_EQ(ui.shown, std::vector<std::string>{kDotazIkonaNaPlose});

  // Yes, for the first edition: the same link again on the desktop; the
  // start-menu link is overwritten.
  ui.answers = {MsgResult::kYes};
  VytvorZastupce(RealShell(), exe, kPopisZastupce, kCsidlPrograms, true, true);
  for (const std::string& file : {StartMenuLink(), CestaPlochy() + "\\TavoLIRO.lnk"}) {
    const LinkContent c = ReadLink(file);
    EXPECT_TRUE(EqualsIgnoreCase(c.path, exe)) << file << ": " << c.path;
    EXPECT_EQ(c.description, "Quenta - TAVO") << file;
  }
  EXPECT_FALSE(test::Exists(CestaPlochy() + "\\TavoDunor.lnk"));
  EXPECT_TRUE(log.Messages().empty());
  RemoveClientLinks();
}

struct Found {
  HWND window = nullptr;
  const wchar_t* cls = nullptr;
  std::wstring text;
};

BOOL CALLBACK FindChild(HWND w, LPARAM lp) {
  auto* f = reinterpret_cast<Found*>(lp);
  wchar_t cls[64] = {};
  GetClassNameW(w, cls, 64);
  wchar_t text[256] = {};
  GetWindowTextW(w, text, 256);
  if ((f->cls && lstrcmpiW(cls, f->cls) == 0) || (!f->text.empty() && f->text == text)) {
    f->window = w;
    return FALSE;
  }
  return TRUE;
}

HWND Child(HWND parent, const wchar_t* cls, const std::wstring& text = L"") {
  Found f{nullptr, cls, text};
  EnumChildWindows(parent, FindChild, reinterpret_cast<LPARAM>(&f));
  return f.window;
}

// The text of the tree view's selected item, asked from this process.
std::wstring SelectedTreeItem(HWND tree) {
  const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item)
    return {};
  wchar_t text[MAX_PATH] = {};
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = MAX_PATH;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}

TEST(WinShell, FolderBrowserOpensOnTheTypedFolderAndCancelChoosesNothing) {
  const test::DriveRootFolder root(L"dorvex-browse");
  ASSERT_FALSE(root.path().empty());
  const std::string typed = Narrow(root.path()) + "\\Vybraná složka";
  ASSERT_TRUE(RealFileSystem().CreateFolders(typed));

  std::atomic<bool> done{false};
  bool chosen = true;
  std::string selected = "unchanged";
  std::thread browser([&] {
    chosen = BrowseForDirectory(nullptr, typed, selected);
    done = true;
  });

  // The browser is a dialog of this process with the title text inside.
  HWND dialog = nullptr;
  for (int waited = 0; waited < 30000 && !dialog && !done; waited += 100) {
    Sleep(100);
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, L"#32770", nullptr)) != nullptr) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      if (pid == GetCurrentProcessId() && IsWindowVisible(w) &&
          Child(w, nullptr, L"Vyberte adresář, kam se bude nahrávat tavo")) {
        dialog = w;
        break;
      }
    }
  }
  ASSERT_NE(dialog, nullptr) << "no folder browser";
  HWND tree = Child(dialog, L"SysTreeView32");
  ASSERT_NE(tree, nullptr);
  std::wstring item;
  for (int waited = 0; waited < 30000 && item != L"Vybraná složka"; waited += 100) {
    item = SelectedTreeItem(tree);
    Sleep(100);
  }
  EXPECT_EQ(Narrow(item), "Vybraná složka");

  SetForegroundWindow(dialog);
  Sleep(300);
  EXPECT_TRUE(test::SaveBmp(test::CaptureScreen(),
                            test::ArtifactsFolder() + L"\\install_folder_browser.bmp"));

  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  browser.join();
  EXPECT_FALSE(chosen);
  EXPECT_EQ(selected, "unchanged");
}

// ---- a first installation from the TDS test server -------------------

class PickingView final : public InstallDialogView {
 public:
  void Refresh(DialogControl) override {}
  ModalResult ShowSearchForm(Tfrm_Instalace& form) override {
    listed = form.ListBox1();
    const auto it = std::find(listed.begin(), listed.end(), "KLIENT");
    form.SetItemIndex(it == listed.end() ? -1 : static_cast<int>(it - listed.begin()));
    return ModalResult::kOk;
  }
  void* NativeHandle() const override { return nullptr; }
  std::vector<std::string> listed;
};

// Ends every process whose program lies in `folder`: asks its window to
// close, and ends it when it has not gone within 20 seconds. The started
// client shares this test's output, so a client left running would keep
// the test runner waiting.
void StopClientsIn(const std::string& folder) {
  for (int waited = 0;; waited += 200) {
    std::vector<DWORD> running;
    win::ScopedKernelHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap.Get(), &e); ok; ok = Process32NextW(snap.Get(), &e)) {
      win::ScopedKernelHandle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                                            FALSE, e.th32ProcessID));
      wchar_t image[MAX_PATH * 2] = {};
      DWORD size = MAX_PATH * 2;
      if (!p || !QueryFullProcessImageNameW(p.Get(), 0, image, &size) ||
          FindIgnoreCase(Narrow(image), folder) != 0) {
        continue;
      }
      running.push_back(e.th32ProcessID);
      if (waited >= 20000)
        TerminateProcess(p.Get(), 1);
    }
    if (running.empty() || waited > 25000)
      return;
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, L"TFRM_MAIN_TAVO", nullptr)) != nullptr) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      if (std::find(running.begin(), running.end(), pid) != running.end())
        PostMessageW(w, WM_CLOSE, 0, 0);
    }
    Sleep(200);
  }
}

TEST(WinInstall, FromTheTdsServerThroughOdbcIntoAnEmptyFolder) {
  const int port = test::TdsTestServerPort();
  if (port == 0)
    GTEST_SKIP() << "no TDS test server (DORVEX_TDS_PORT_FILE unset)";
  ASSERT_GT(port, 0);

  test::TempDir dir;
  test::CapturedLog log;
  test::ScriptedUi ui;
  RemoveClientLinks();
  // Not there yet; blanks and a Czech letter as under "Program Files".
  const std::string folder = dir.File("Program Files č") + "\\Klient Tavo";
  const std::string record = dir.File("record.txt");
  const std::string args = dir.File("args.txt");
  SetEnvironmentVariableW(L"TAVO_RECORD", Widen(record).c_str());
  SetEnvironmentVariableW(L"TAVO_RECORD_ARGS", Widen(args).c_str());
  // Also when an assertion ends the test early.
  struct ClientStopper {
    std::string folder;
    ~ClientStopper() { StopClientsIn(folder); }
  } stopper{folder};

  test::NullHost host;
  test::PassSteps steps(host, /*really_start=*/true);
  TFrm_Data_Inst data(steps, CommandLine("Dorvex.exe"));
  PickingView view;
  {
    TFrm_SRV_PASSWORD dialog(data, "Dorvex.exe", RealShell(), RealFileSystem());
    dialog.SetView(&view);
    const std::string server = "127.0.0.1," + std::to_string(port);
    dialog.UserTyped(DialogControl::kServer, server);
    dialog.UserTyped(DialogControl::kUser, "dorvex");
    dialog.UserTyped(DialogControl::kPassword, "dorvex");
    dialog.UserTyped(DialogControl::kHlavniDatabaze, "");
    dialog.UserTyped(DialogControl::kCestaTavou, folder);
    dialog.Handle(DialogEvent::kHlavniDatabazeButton);
    ASSERT_NE(std::find(view.listed.begin(), view.listed.end(), "KLIENT"), view.listed.end());
    ASSERT_EQ(dialog.kHlavniDatabaze().text, "KLIENT");

    ui.answers = {MsgResult::kYes, MsgResult::kYes};  // make the folder, desktop link
    dialog.Handle(DialogEvent::kProvestInstalaci);
    SetEnvironmentVariableW(L"TAVO_RECORD", nullptr);
    SetEnvironmentVariableW(L"TAVO_RECORD_ARGS", nullptr);
    ASSERT_TRUE(ui.terminated) << (ui.shown.empty() ? "" : ui.shown.back());
    EXPECT_EQ(data.exit_code, RunExit::kDone);

    // The modules and the settings file.
    const std::string binary = Narrow(test::WindowsPath("DORVEX_BINARY_DIR"));
    EXPECT_EQ(test::ReadFile(folder + "\\TAVO.EXE"), test::ReadFile(binary + "\\client\\TAVO.EXE"));
    EXPECT_TRUE(test::Exists(folder + "\\UCTO.BPL"));
    EXPECT_EQ(test::ReadFile(folder + "\\CS.DIC"), "ahoj\nnazdar\nčeština\n");
    EXPECT_FALSE(test::Exists(folder + "\\other.dll"));
    const std::string ini = folder + "\\TAVO.INI";
    EXPECT_EQ(CtiIni("SQL", "Server", ini), server);
    EXPECT_EQ(CtiIni("SQL", "DatabaseRidici", ini), "KLIENT");
    EXPECT_EQ(CtiIni("NazevSpojeni", "1", ini), "KLIENT");

    // Both links name the client and the description.
    for (const std::string& file : {StartMenuLink(), CestaPlochy() + "\\Tavo.lnk"}) {
      const LinkContent c = ReadLink(file);
      EXPECT_TRUE(EqualsIgnoreCase(c.path, folder + "\\Tavo.Exe")) << file << ": " << c.path;
      EXPECT_EQ(c.description, "Quenta - TAVO") << file;
    }

    // The client started with the exact command line, in this program's
    // folder: the program path and the folder quoted for their blanks, and
    // every argument read back whole by the client.
    for (int waited = 0; waited < 30000 && test::ReadFile(args).empty(); waited += 100)
      Sleep(100);
    const std::string recorded = test::ReadFile(record);
    const std::string exe = folder + "\\Tavo.Exe";
    EXPECT_EQ(recorded.substr(0, recorded.find('\n')),
              "\"" + exe + "\" /R \"" + server + "\" \"dorvex\" \"dorvex\" \"KLIENT\" \"" + folder +
                  "\\Tavo.Ini\" \"" + folder + "\"");
    EXPECT_EQ(test::ReadFile(args), "[" + exe + "][/R][" + server + "][dorvex][dorvex][KLIENT][" +
                                        folder + "\\Tavo.Ini][" + folder + "]\n");
  }
  // The pass's panel outlives it; later tests make their own.
  ReleaseProgressPanel();
  RemoveClientLinks();
  Sleep(500);
}

}  // namespace
}  // namespace dorvex
