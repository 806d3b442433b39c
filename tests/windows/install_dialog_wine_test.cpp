// The installation dialog of the real Dorvex.exe, started without a mode and
// driven as a user drives it: keys and clicks through SendInput with the
// host in the foreground, the focus read back from the program's interface
// thread. The first installation runs from the TDS test server through
// Wine's ODBC into an empty folder. Screenshots go to build/windows/artifacts.
#include <windows.h>
// windows.h first
#include <commctrl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "install/deployment.h"
#include "install/install_dialog.h"
#include "install/installation_types.h"
#include "install/shell.h"
#include "install/shortcuts.h"
#include "shell_link_reading.h"
#include "user_input.h"
#include "win_test_support.h"
#include "wine_run_support.h"

namespace dorvex::test {
namespace {

constexpr int kStartMs = 45000;
constexpr int kStepMs = 30000;

// Control ids of the dialog's window (install/install_dialog_win.h).
enum : int {
  kType = 1001,
  kServer,
  kCheck,
  kUser,
  kPassword,
  kFolder,
  kDatabase,
  kProvest,
  kUkoncit,
  kLink,
  kLogo,
};
constexpr int kSearchList = 2001;
constexpr int kSearchPrevzit = 2002;

// A window's text as a screen reader asks for it: WM_GETTEXT, which the
// window of the other process answers itself.
std::wstring TextOf(HWND hwnd) {
  wchar_t buf[1024] = {};
  DWORD_PTR n = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_BLOCK, 5000,
                           &n)) {
    return {};
  }
  return std::wstring(buf, std::min<size_t>(n, 1023));
}

// The dialog runs in another process: each key and click is given a moment
// there.
const UserInput user;

class WineInstallDialog : public DorvexRunTest {
 protected:
  // The tests that install need the TDS test server; the others run
  // without.
  WineInstallDialog() : DorvexRunTest(L"dialog", TdsServer::kOptional) {}

  void SetUpRun() override {
    artifacts_ = ArtifactsFolder();
    // An empty folder with a space and a Czech letter in its name.
    target_ = root_ + L"\\Klient Tavo č";
    record_ = root_ + L"\\record.txt";
    ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
    RemoveClientLinks();
  }

  void TearDown() override {
    DorvexRunTest::TearDown();
    RemoveClientLinks();
  }

  // Starts Dorvex without arguments, with extra environment, and waits for
  // the dialog in the host.
  void StartDialog(ExtraEnvironment env = {}) {
    env.push_back({L"TAVO_RECORD", record_.c_str()});
    ASSERT_NE(StartDorvex(L"", env).handle, nullptr) << "cannot start Dorvex.exe";
    host_ = WaitForWindow(dorvex_->pid, L"TTfrm_Main", kStartMs);
    ASSERT_NE(host_, nullptr) << "no host window";
    for (int waited = 0; waited < kStepMs && !dialog_; waited += 50) {
      HWND d = FindWindowExW(host_, nullptr, L"TFrm_SRV_PASSWORD", nullptr);
      if (d && IsWindowVisible(d))
        dialog_ = d;
      else
        Sleep(50);
    }
    ASSERT_NE(dialog_, nullptr) << "no installation dialog in the host";
    thread_ = GetWindowThreadProcessId(host_, nullptr);
    SetForegroundWindow(host_);
    Sleep(500);
  }

  HWND Control(int id) const { return GetDlgItem(dialog_, id); }

  // The dialog's control that holds the focus (the combo box for its edit
  // part; kButtonOf(id) for the "··" button of an edit), 0 when the focus
  // is elsewhere.
  int FocusedControl() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread_, &info) || !info.hwndFocus)
      return 0;
    for (HWND w = info.hwndFocus; w; w = GetParent(w)) {
      if (GetParent(w) == dialog_) {
        const int id = GetDlgCtrlID(w);
        return w != info.hwndFocus && id != kType ? ButtonOf(id) : id;
      }
    }
    return 0;
  }
  static int ButtonOf(int edit_id) { return edit_id + 1000; }

  // Waits a moment for the focus to reach control `id`; the focused control.
  int WaitForFocus(int id) const {
    for (int i = 0; i < 40 && FocusedControl() != id; ++i)
      Sleep(50);
    return FocusedControl();
  }

  // Focuses a control by clicking it, as a user does.
  void ClickInto(int id) {
    user.Click(Control(id));
    for (int i = 0; i < 20 && FocusedControl() != id; ++i)
      Sleep(50);
    ASSERT_EQ(FocusedControl(), id) << "the click did not focus control " << id;
  }

  void Shot(const wchar_t* name, HWND window) {
    if (artifacts_.empty())
      return;
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(400);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_TRUE(SaveBmp(Capture(r), artifacts_ + L"\\" + name)) << Narrow(name);
  }

  // A top-level window of Dorvex of `cls` ("#32770" for a message box).
  HWND WaitForTopLevel(const wchar_t* cls, int ms = kStepMs) const {
    return WaitForWindow(dorvex_->pid, cls, ms);
  }

  // The longest static text of a message box.
  static std::wstring BoxText(HWND box) {
    std::wstring longest;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      wchar_t cls[16] = {};
      GetClassNameW(c, cls, 16);
      const std::wstring text = TextOf(c);
      if (lstrcmpiW(cls, L"Static") == 0 && text.size() > longest.size())
        longest = text;
    }
    return longest;
  }

  // Presses Enter on a message box's default button (Yes, OK), or on the
  // next one (No) after Tab, and waits for the box to go.
  static void AnswerWithEnter(HWND box, bool next_button = false) {
    SetForegroundWindow(box);
    Sleep(300);
    if (next_button)
      user.Press(VK_TAB);
    user.Press(VK_RETURN);
    for (int i = 0; i < 100 && IsWindow(box) && IsWindowVisible(box); ++i)
      Sleep(50);
  }

  DWORD ExitCode() { return WaitForExit(*dorvex_, kStepMs); }

  // Fills the connection, the database and the folder as the edits report
  // a change of their text (the password and login "dorvex").
  void Fill(const std::wstring& server, const std::wstring& database, const std::wstring& folder) {
    const std::pair<int, std::wstring> fields[] = {{kServer, server},
                                                   {kUser, L"dorvex"},
                                                   {kPassword, L"dorvex"},
                                                   {kDatabase, database},
                                                   {kFolder, folder}};
    for (const auto& [id, text] : fields) {
      DWORD_PTR result = 0;
      SendMessageTimeoutW(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                          SMTO_BLOCK, 5000, &result);
      EXPECT_EQ(TextOf(Control(id)), text) << id;
    }
  }

  // The background of control `id` as the screen shows it, beside its text.
  unsigned BackgroundOf(int id) const {
    RECT r;
    GetWindowRect(Control(id), &r);
    const ScreenShot shot = Capture(r);
    return shot.pixels.empty() ? 0xFFFFFFFFu : shot.At(2, 2);
  }
  // The light cyan of a focused field, as 0x00RRGGBB.
  static constexpr unsigned kFocusColour = 0xCCFFFF;

  std::wstring artifacts_, target_, record_;
  HWND host_ = nullptr;
  HWND dialog_ = nullptr;
  DWORD thread_ = 0;
};

// Every control is a child window that carries its caption, the keyboard
// reaches them in the designed order (Tab forwards, Shift+Tab back, Enter
// as Tab), and a preset is chosen with the arrow keys.
TEST_F(WineInstallDialog, ControlsCaptionsTabOrderAndPresets) {
  ASSERT_NO_FATAL_FAILURE(StartDialog());
  Shot(L"install_dialog.bmp", host_);

  using namespace install_dialog;
  const std::vector<std::pair<int, std::string>> captions = {
      {kCheck, kAutentifikace}, {kProvest, kProvestInstalaci}, {kUkoncit, kUkoncitProgram}};
  for (const auto& [id, text] : captions) {
    ASSERT_NE(Control(id), nullptr) << id;
    EXPECT_EQ(Narrow(TextOf(Control(id))), text) << id;
  }
  std::vector<std::string> labels;
  for (int id = 1101; Control(id); ++id)
    labels.push_back(Narrow(TextOf(Control(id))));
  EXPECT_EQ(labels, (std::vector<std::string>{"Instalace klienta", "Server", "Přihlášení",
                                              "Správcovské jméno", "Heslo správce", "Zadejte cestu",
                                              "Databáze"}));
  // The link reads as the address it opens, and its drawing ends inside it:
  // the last letter is not cut off.
  EXPECT_EQ(TextOf(Control(kLink)), L"www.tavo-cloud.invalid");
  RECT link_rect;
  ASSERT_TRUE(GetWindowRect(Control(kLink), &link_rect));
  const ScreenShot link = Capture(link_rect);
  ASSERT_FALSE(link.pixels.empty());
  int drawn_to = -1;
  for (int x = 0; x < link.width; ++x) {
    for (int y = 0; y < link.height; ++y) {
      if (link.At(x, y) != link.At(0, 0))
        drawn_to = x;
    }
  }
  EXPECT_GT(drawn_to, link.width / 2) << "the address is not drawn";
  EXPECT_LT(drawn_to, link.width - 2) << "the address runs to the link's edge";
  EXPECT_EQ(TextOf(Control(kType)), L"Standardní");
  EXPECT_EQ(Narrow(TextOf(Control(kFolder))), QuentaFolder() + "\\TAVO");

  // The dialog opens on the installation type.
  for (int i = 0; i < 40 && FocusedControl() != kType; ++i)
    Sleep(50);
  ASSERT_EQ(FocusedControl(), kType);
  // The buttons of the folder and the database fields are reached by Tab
  // too, right after their fields.
  const std::vector<int> order = {kServer,   kCheck,
                                  kUser,     kPassword,
                                  kFolder,   ButtonOf(kFolder),
                                  kDatabase, ButtonOf(kDatabase),
                                  kProvest,  kUkoncit,
                                  kLink,     kType};
  // An existing folder typed first: leaving the field then asks nothing.
  ASSERT_NO_FATAL_FAILURE(ClickInto(kFolder));
  user.Press(VK_HOME);
  user.Press(VK_END, true);
  user.Type(target_);
  EXPECT_EQ(TextOf(Control(kFolder)), target_);
  ASSERT_NO_FATAL_FAILURE(ClickInto(kType));
  std::vector<int> seen;
  for (int id : order) {
    user.Press(VK_TAB);
    seen.push_back(WaitForFocus(id));
  }
  EXPECT_EQ(seen, order);
  user.Press(VK_TAB, true);
  EXPECT_EQ(WaitForFocus(kLink), kLink);
  Shot(L"install_dialog_link_focused.bmp", host_);

  // Enter moves on through the fields as Tab does.
  ASSERT_NO_FATAL_FAILURE(ClickInto(kServer));
  user.Type(L"srv");
  user.Press(VK_RETURN);
  EXPECT_EQ(WaitForFocus(kCheck), kCheck);
  user.Press(VK_RETURN);
  EXPECT_EQ(WaitForFocus(kUser), kUser);
  EXPECT_EQ(TextOf(Control(kServer)), L"srv");

  // Space on the check box ticks it: user and password are greyed out and
  // keep their text.
  user.Press(VK_TAB, true);
  ASSERT_EQ(WaitForFocus(kCheck), kCheck);
  user.Press(VK_SPACE);
  EXPECT_EQ(SendMessageW(Control(kCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_FALSE(IsWindowEnabled(Control(kUser)));
  EXPECT_FALSE(IsWindowEnabled(Control(kPassword)));

  // Down three times on the type: "Liro_demo" and its preset over what was
  // typed; the check box stays ticked.
  ASSERT_NO_FATAL_FAILURE(ClickInto(kType));
  for (int i = 0; i < 3; ++i)
    user.Press(VK_DOWN);
  EXPECT_EQ(TextOf(Control(kType)), L"Liro_demo");
  const InstalationPreset liro = *PresetForType(kTypLiroDemo);
  EXPECT_EQ(Narrow(TextOf(Control(kServer))), liro.server);
  EXPECT_EQ(Narrow(TextOf(Control(kUser))), liro.user);
  EXPECT_EQ(Narrow(TextOf(Control(kFolder))), liro.folder);
  EXPECT_EQ(Narrow(TextOf(Control(kDatabase))), liro.database);
  EXPECT_EQ(SendMessageW(Control(kCheck), BM_GETCHECK, 0, 0), BST_CHECKED);
  Shot(L"install_dialog_liro.bmp", host_);

  // "Ukončit program": the run ends, nothing installed.
  user.Click(Control(kUkoncit));
  EXPECT_EQ(ExitCode(), 3u);
}

// Leaving the folder field on a folder that does not exist asks whether to
// make it: at once on the untouched preset reached by Tab from the start (No
// leaves it alone), and on a typed folder, which Yes makes with its parents.
TEST_F(WineInstallDialog, LeavingTheFolderFieldOffersToMakeAMissingFolder) {
  ASSERT_NO_FATAL_FAILURE(StartDialog());
  const std::wstring preset = Widen(QuentaFolder() + "\\TAVO");
  ASSERT_EQ(GetFileAttributesW(preset.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the preset folder exists in this prefix";
  ASSERT_EQ(WaitForFocus(kType), kType);
  for (int id : {+kServer, +kCheck, +kUser, +kPassword, +kFolder, ButtonOf(kFolder)}) {
    user.Press(VK_TAB);
    ASSERT_EQ(WaitForFocus(id), id);
  }
  EXPECT_EQ(TextOf(Control(kFolder)), preset);
  // One Tab from the button leaves the field.
  user.Press(VK_TAB);
  HWND preset_box = WaitForTopLevel(L"#32770", 10000);
  ASSERT_NE(preset_box, nullptr) << "no question on the preset; focus on " << FocusedControl();
  EXPECT_EQ(Narrow(BoxText(preset_box)), install_dialog::kSlozkaNeexistuje);
  AnswerWithEnter(preset_box, true);
  // The focus is back once the handler is over.
  EXPECT_EQ(WaitForFocus(kDatabase), kDatabase);
  EXPECT_EQ(GetFileAttributesW(preset.c_str()), INVALID_FILE_ATTRIBUTES);

  const std::wstring missing = target_ + L"\\nová\\TAVO";
  ASSERT_NO_FATAL_FAILURE(ClickInto(kFolder));
  user.Press(VK_HOME);
  user.Press(VK_END, true);
  user.Type(missing);
  user.Press(VK_TAB);
  ASSERT_EQ(WaitForFocus(ButtonOf(kFolder)), ButtonOf(kFolder));
  user.Press(VK_TAB);
  HWND box = WaitForTopLevel(L"#32770", 10000);
  ASSERT_NE(box, nullptr) << "no question; focus on " << FocusedControl();
  EXPECT_EQ(Narrow(BoxText(box)), install_dialog::kSlozkaNeexistuje);
  Shot(L"install_dialog_missing_folder.bmp", box);
  AnswerWithEnter(box);
  EXPECT_EQ(WaitForFocus(kDatabase), kDatabase);
  EXPECT_NE(GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES);
  user.Click(Control(kUkoncit));
  EXPECT_EQ(ExitCode(), 3u);
}

// The folder browser fills the focused folder field: the field keeps the
// focus and its focus colour.
TEST_F(WineInstallDialog, FolderChosenInTheBrowserKeepsTheFocusColour) {
  const DriveRootFolder root(L"dorvex-browse");
  ASSERT_FALSE(root.path().empty());
  const std::wstring folder = root.path() + L"\\Klient";
  ASSERT_TRUE(CreateDirectoryW(root.path().c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));

  ASSERT_NO_FATAL_FAILURE(StartDialog());
  ASSERT_NO_FATAL_FAILURE(ClickInto(kFolder));
  user.Press(VK_HOME);
  user.Press(VK_END, true);
  // With a trailing separator: the browser gives the folder back without
  // one, so the field shows whether the browser filled it.
  user.Type(folder + L"\\");
  ASSERT_EQ(BackgroundOf(kFolder), kFocusColour);
  user.Press(VK_TAB);
  ASSERT_EQ(WaitForFocus(ButtonOf(kFolder)), ButtonOf(kFolder));
  user.Press(VK_SPACE);

  HWND browser = nullptr;
  for (int waited = 0; waited < kStepMs && !browser; waited += 100) {
    Sleep(100);
    HWND w = WaitForTopLevel(L"#32770", 100);
    if (w && FindWindowExW(w, nullptr, L"SysTreeView32", nullptr))
      browser = w;
  }
  ASSERT_NE(browser, nullptr) << "no folder browser";
  // The browser selects the typed folder once it has opened: the selection
  // leaves the tree's root.
  HWND tree = FindWindowExW(browser, nullptr, L"SysTreeView32", nullptr);
  bool selected = false;
  for (int waited = 0; waited < kStepMs && !selected; waited += 100) {
    Sleep(100);
    const LRESULT caret = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    selected = caret && caret != SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
  }
  ASSERT_TRUE(selected) << "the browser did not select the typed folder";
  Sleep(500);
  PostMessageW(browser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  for (int waited = 0; waited < kStepMs && IsWindow(browser) && IsWindowVisible(browser);
       waited += 50)
    Sleep(50);

  for (int waited = 0; waited < kStepMs && TextOf(Control(kFolder)) != folder; waited += 50)
    Sleep(50);
  ASSERT_EQ(TextOf(Control(kFolder)), folder) << "the browser did not fill the field";
  EXPECT_EQ(WaitForFocus(kFolder), kFolder);
  EXPECT_EQ(BackgroundOf(kFolder), kFocusColour) << "the focused field lost its focus colour";
  Shot(L"install_dialog_browsed.bmp", host_);
  // Leaving it brings the window colour back.
  ASSERT_NO_FATAL_FAILURE(ClickInto(kServer));
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(
      BackgroundOf(kFolder),
      static_cast<unsigned>(GetRValue(window) << 16 | GetGValue(window) << 8 | GetBValue(window)));
  user.Click(Control(kUkoncit));
  EXPECT_EQ(ExitCode(), 3u);
}

TEST_F(WineInstallDialog, EscapeClosesWithoutInstalling) {
  ASSERT_NO_FATAL_FAILURE(StartDialog());
  user.Press(VK_ESCAPE);
  EXPECT_EQ(ExitCode(), 3u);
}

// The whole first installation with real input: the connection typed, the
// database found by the discovery and taken over from the search form,
// then installed into the empty folder with the desktop link.
TEST_F(WineInstallDialog, FirstInstallationFromTheTdsServer) {
  if (port_ == 0)
    GTEST_SKIP() << "no TDS test server (DORVEX_TDS_PORT_FILE unset)";
  ASSERT_NO_FATAL_FAILURE(StartDialog());
  const std::wstring server = Server();

  ASSERT_NO_FATAL_FAILURE(ClickInto(kServer));
  user.Type(server);
  user.Press(VK_TAB);
  user.Press(VK_TAB);  // over the check box
  ASSERT_EQ(WaitForFocus(kUser), kUser);
  user.Type(L"dorvex");
  user.Press(VK_TAB);
  user.Type(L"dorvex");
  user.Press(VK_TAB);
  ASSERT_EQ(WaitForFocus(kFolder), kFolder);
  // Typing replaces the selected preset.
  user.Type(target_);
  EXPECT_EQ(TextOf(Control(kFolder)), target_);
  user.Press(VK_TAB);
  EXPECT_EQ(WaitForFocus(ButtonOf(kFolder)), ButtonOf(kFolder));
  user.Press(VK_TAB);
  if (WaitForFocus(kDatabase) != kDatabase) {
    Shot(L"install_dialog_folder_left.bmp", host_);
    HWND box = WaitForTopLevel(L"#32770", 2000);
    FAIL() << "the focus stayed on " << FocusedControl()
           << "; box: " << (box ? Narrow(BoxText(box)) : std::string("none"));
  }
  EXPECT_EQ(TextOf(Control(kServer)), server);
  EXPECT_EQ(TextOf(Control(kFolder)), target_);
  EXPECT_EQ(TextOf(Control(kPassword)), L"dorvex");

  // The focused database field shows its button, next in tab order: Space
  // on it starts the discovery.
  Shot(L"install_dialog_typed.bmp", host_);
  user.Press(VK_TAB);
  ASSERT_EQ(WaitForFocus(ButtonOf(kDatabase)), ButtonOf(kDatabase));
  user.Press(VK_SPACE);

  HWND form = WaitForTopLevel(L"Tfrm_Instalace");
  ASSERT_NE(form, nullptr) << "no search form";
  EXPECT_EQ(Narrow(TextOf(form)), Tfrm_Instalace::kCaption);
  HWND list = GetDlgItem(form, kSearchList);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(TextOf(list), L"Nalezené databáze") << "the list's name for a screen reader";
  std::vector<std::wstring> names;
  const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t buf[256] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    names.push_back(buf);
  }
  // Only databases with both marker tables, in the server's order.
  const auto klient = std::find(names.begin(), names.end(), L"KLIENT");
  ASSERT_NE(klient, names.end());
  EXPECT_EQ(std::count(names.begin(), names.end(), L"BEZ_ZNACEK"), 0);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  Shot(L"install_search_form.bmp", form);

  // The user picks KLIENT with the keyboard and takes it over.
  SetForegroundWindow(form);
  user.Click(list);
  user.Press(VK_HOME);
  for (auto it = names.begin(); it != klient; ++it)
    user.Press(VK_DOWN);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), klient - names.begin());
  user.Click(GetDlgItem(form, kSearchPrevzit));
  for (int i = 0; i < 40 && IsWindowVisible(form); ++i)
    Sleep(50);
  EXPECT_FALSE(IsWindowVisible(form));
  EXPECT_EQ(TextOf(Control(kDatabase)), L"KLIENT");
  // The field the discovery filled still has the focus, and shows it.
  EXPECT_EQ(WaitForFocus(kDatabase), kDatabase);
  EXPECT_EQ(BackgroundOf(kDatabase), kFocusColour);

  // Install; the desktop question is answered Yes with Enter.
  user.Click(Control(kProvest));
  HWND box = WaitForTopLevel(L"#32770", 60000);
  ASSERT_NE(box, nullptr) << "no desktop question";
  EXPECT_EQ(Narrow(BoxText(box)), kDotazIkonaNaPlose);
  AnswerWithEnter(box);
  ASSERT_EQ(ExitCode(), 0u);

  // Modules and the settings file in the folder.
  const std::string exe = Narrow(target_) + "\\Tavo.Exe";
  EXPECT_FALSE(ReadAllBytes(target_ + L"\\TAVO.EXE").empty());
  const std::string ini = ReadAllBytes(target_ + L"\\TAVO.INI");
  EXPECT_NE(ini.find(Narrow(server)), std::string::npos) << ini;
  EXPECT_NE(ini.find("KLIENT"), std::string::npos) << ini;

  // Both links name the client and carry the description.
  for (const std::string& file : {StartMenuLink(), DesktopLink()}) {
    const LinkContent c = ReadLink(file);
    EXPECT_TRUE(EqualsIgnoreCase(c.path, exe)) << file << ": " << c.path;
    EXPECT_EQ(c.description, "Quenta - TAVO") << file;
  }

  // The client was started with the connection data.
  const std::string record = WaitForContent(record_, kStepMs);
  const std::string folder = Narrow(target_);
  const std::string first_line = record.substr(0, record.find('\n'));
  EXPECT_EQ(first_line, "\"" + folder + "\\Tavo.Exe\" /R \"" + Narrow(server) +
                            "\" \"dorvex\" \"dorvex\" \"KLIENT\" \"" + folder + "\\Tavo.Ini\" \"" +
                            folder + "\"");
}

// A folder typed relatively, with blanks and Czech letters as under
// "C:\Program Files": made in full against the program's current folder,
// named so by the links, and read back whole by the client, which starts
// in the program's folder.
TEST_F(WineInstallDialog, ARelativeFolderWithBlanksIsInstalledAndHandedOverInFull) {
  if (port_ == 0)
    GTEST_SKIP() << "no TDS test server (DORVEX_TDS_PORT_FILE unset)";
  const std::wstring args = root_ + L"\\args.txt";
  ASSERT_NO_FATAL_FAILURE(StartDialog({{L"TAVO_RECORD_ARGS", args.c_str()}}));
  const std::wstring server = Server();
  Fill(server, L"KLIENT", L"Program Files č\\Klient Tavo");
  const std::wstring full = bin_ + L"\\Program Files č\\Klient Tavo";

  user.Click(Control(kProvest));
  HWND make = WaitForTopLevel(L"#32770", 60000);
  ASSERT_NE(make, nullptr) << "no question about the missing folder";
  EXPECT_EQ(Narrow(BoxText(make)), install_dialog::kSlozkaNeexistuje);
  AnswerWithEnter(make);
  HWND desktop = WaitForTopLevel(L"#32770", 60000);
  ASSERT_NE(desktop, nullptr) << "no desktop question";
  EXPECT_EQ(Narrow(BoxText(desktop)), kDotazIkonaNaPlose);
  AnswerWithEnter(desktop, true);  // No
  ASSERT_EQ(ExitCode(), 0u);

  EXPECT_FALSE(ReadAllBytes(full + L"\\TAVO.EXE").empty());
  EXPECT_TRUE(EqualsIgnoreCase(ReadLink(StartMenuLink()).path, Narrow(full) + "\\Tavo.Exe"))
      << ReadLink(StartMenuLink()).path;
  const std::string parsed = WaitForContent(args, kStepMs);
  const std::string folder = Narrow(full);
  EXPECT_EQ(parsed, "[" + folder + "\\Tavo.Exe][/R][" + Narrow(server) +
                        "][dorvex][dorvex][KLIENT][" + folder + "\\Tavo.Ini][" + folder + "]\n");
}

// The installed client is no program: everything else is in place, the
// user confirms the message the program has always shown, and the run ends
// with its own exit code.
TEST_F(WineInstallDialog, AClientThatCannotBeStartedEndsTheRunWithItsOwnCode) {
  if (port_ == 0)
    GTEST_SKIP() << "no TDS test server (DORVEX_TDS_PORT_FILE unset)";
  ASSERT_NO_FATAL_FAILURE(StartDialog());
  Fill(Server(), L"NESPUSTITELNY", target_);
  user.Click(Control(kProvest));
  HWND desktop = WaitForTopLevel(L"#32770", 60000);
  ASSERT_NE(desktop, nullptr) << "no desktop question";
  EXPECT_EQ(Narrow(BoxText(desktop)), kDotazIkonaNaPlose);
  AnswerWithEnter(desktop, true);  // No
  HWND box = WaitForTopLevel(L"#32770", kStepMs);
  ASSERT_NE(box, nullptr) << "no message about the client";
  EXPECT_EQ(BoxText(box), L" Nelze vytvorit proces -  Error code 193");
  AnswerWithEnter(box);
  EXPECT_EQ(ExitCode(), 7u);
  EXPECT_FALSE(ReadAllBytes(target_ + L"\\UCTO.BPL").empty());
  EXPECT_TRUE(EqualsIgnoreCase(ReadLink(StartMenuLink()).path, Narrow(target_) + "\\Tavo.Exe"));
  const std::string log = ReadAllBytes(bin_ + L"\\Dorvex.log");
  std::wstring wide(log.size(), L'\0');
  wide.resize(
      static_cast<size_t>(MultiByteToWideChar(1250, 0, log.data(), static_cast<int>(log.size()),
                                              wide.data(), static_cast<int>(wide.size()))));
  EXPECT_NE(Narrow(wide).find("Program " + Narrow(target_) +
                              "\\Tavo.Exe se nepodařilo spustit: soubor není spustitelný program "
                              "(kód 193)"),
            std::string::npos)
      << Narrow(wide);
}

}  // namespace
}  // namespace dorvex::test
