// The first installation as the dialog runs it, against the embedded store
// and against the TDS test server through ODBC and FreeTDS: the database
// discovery, the whole installation into an empty folder with the real
// update pass and the freedesktop shortcuts, and the substitute client
// started for real with what it received.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "app/data_module.h"
#include "base/files.h"
#include "base/path.h"
#include "base/text.h"
#include "base/ui.h"
#include "common/event_log.h"
#include "common/pass_lock.h"
#include "common/settings_file.h"
#include "install/install_dialog.h"
#include "install/shell.h"
#include "pass_stubs.h"
#include "procctl/process_launch.h"
#include "sync/update_pass.h"
#include "tests/integration/db_support.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using db::testing::Pattern;
using db::testing::TdsServer;

// Answers message boxes from a list and records them.
class AnsweringUi final : public Ui {
 public:
  AnsweringUi() { InstallUi(this); }
  ~AnsweringUi() override { InstallUi(nullptr); }
  MsgResult ShowMessage(std::string_view text, std::string_view, MsgIcon, MsgButtons b) override {
    shown.emplace_back(text);
    if (answers.empty())
      return b == MsgButtons::kYesNo ? MsgResult::kNo : MsgResult::kOk;
    const MsgResult r = answers.front();
    answers.erase(answers.begin());
    return r;
  }
  void ProcessMessages() override {}
  void Terminate() override { terminated = true; }
  bool Terminated() const override { return terminated; }
  void SetSqlWaitCursor(bool) override {}
  std::vector<std::string> shown;
  std::vector<MsgResult> answers;
  bool terminated = false;
};

class RecordingView final : public InstallDialogView {
 public:
  void Refresh(DialogControl) override {}
  ModalResult ShowSearchForm(Tfrm_Instalace& form) override {
    listed = form.ListBox1();
    form.SetItemIndex(0);
    return ModalResult::kOk;
  }
  void* NativeHandle() const override { return nullptr; }
  std::vector<std::string> listed;
};

const std::string kIniTemplate = "[SQL]\nServer=\n[Vlastni]\nA=1\n";

// Ends the substitute clients whose program lies under `folder` (they run
// until asked to close), by the ids found under /proc.
void StopClientsUnder(const std::string& folder) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::error_code ec;
    if (fs::read_symlink(e.path() / "exe", ec).string().rfind(folder + "/", 0) == 0)
      kill(std::stoi(name), SIGTERM);
  }
}

// What the substitute client received, one line per start (TAVO_RECORD_ARGS).
std::string WaitForRecord(const std::string& file) {
  for (int i = 0; i < 200 && db::testing::ReadFile(file).empty(); ++i)
    usleep(50 * 1000);
  return db::testing::ReadFile(file);
}

class FirstInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    store_ = db::testing::TempFolder("first_install_store");
    db::testing::MakeDatabase(store_, "FIRMA",
                              {{"TAVO.EXE", "", "", Pattern(3000, 1)},
                               {"UCTO.BPL", "1.0.0.2", "202601011200", Pattern(50000, 2)},
                               {"TAVO.INI", "", "", kIniTemplate},
                               {"other.dll", "", "", Pattern(100, 3)}});
    db::testing::MakeDatabase(store_, "NOMARK", {}, false);
    db::testing::MakeDatabase(store_, "O'Brien", {});
    // The substitute client itself, for the tests that start it.
    client_store_ = db::testing::TempFolder("first_install_client_store");
    const char* binary = std::getenv("DORVEX_BINARY_DIR");
    client_exe_ = std::string(binary ? binary : ".") + "/client/TAVO.EXE";
    db::testing::MakeDatabase(client_store_, "KLIENT",
                              {{"TAVO.EXE", "", "", db::testing::ReadFile(client_exe_)},
                               {"TAVO.INI", "", "", kIniTemplate}});
  }
  static void TearDownTestSuite() {
    fs::remove_all(store_);
    fs::remove_all(client_store_);
  }

  FirstInstall() {
    root_ =
        db::testing::TempFolder(std::string("first_install_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    log_ = std::make_unique<EventLog>(root_ + "/test.log");
    SetLogForTesting(log_.get());
    // Shortcuts go to folders of the test, never to the user's own.
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    fs::create_directories(root_ + "/config");
    std::ofstream(root_ + "/config/user-dirs.dirs")
        << "XDG_DESKTOP_DIR=\"" << root_ << "/Plocha\"\n";
    fs::create_directories(root_ + "/Plocha");
  }
  ~FirstInstall() override {
    StopClientsUnder(root_);
    ReleaseProgressPanel();
    SetLogForTesting(nullptr);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }

  TFrm_SRV_PASSWORD& Dialog(const std::string& server) {
    dialog_ = std::make_unique<TFrm_SRV_PASSWORD>(data_, "Dorvex", RealShell(), RealFileSystem());
    dialog_->SetView(&view_);
    dialog_->UserTyped(DialogControl::kServer, server);
    dialog_->UserTyped(DialogControl::kUser, "dorvex");
    dialog_->UserTyped(DialogControl::kPassword, "dorvex");
    dialog_->UserTyped(DialogControl::kHlavniDatabaze, "");
    return *dialog_;
  }
  std::string LogText() const { return Cp1250ToUtf8(db::testing::ReadFile(root_ + "/test.log")); }

  // Installs into an empty folder from `server` and checks what the
  // workstation has afterwards.
  void InstallFrom(const std::string& server, bool desktop) {
    TFrm_SRV_PASSWORD& d = Dialog(server);
    d.Handle(DialogEvent::kHlavniDatabazeButton);
    ASSERT_EQ(view_.listed, (std::vector<std::string>{"FIRMA", "O'Brien"})) << LogText();
    ASSERT_EQ(d.kHlavniDatabaze().text, "FIRMA");
    const std::string folder = root_ + "/Klient Tavo";
    d.UserTyped(DialogControl::kCestaTavou, folder);
    // Make the folder; then the desktop question.
    ui_.answers = {MsgResult::kYes, desktop ? MsgResult::kYes : MsgResult::kNo};
    d.Handle(DialogEvent::kProvestInstalaci);
    ASSERT_TRUE(ui_.terminated) << (ui_.shown.empty() ? LogText() : ui_.shown.back());

    // Every handled module and the settings file; nothing else.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
      files[e.path().filename().string()] = db::testing::ReadFile(e.path().string());
    // The pass lock's file stays, as after a reinstallation (it is empty).
    ASSERT_EQ(files.count(kPassLockName), 1u);
    EXPECT_EQ(files[kPassLockName], "");
    files.erase(kPassLockName);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(files["TAVO.EXE"] == Pattern(3000, 1));
    EXPECT_TRUE(files["UCTO.BPL"] == Pattern(50000, 2));
    const std::string ini = folder + "/TAVO.INI";
    EXPECT_EQ(CtiIni("SQL", "Server", ini), server);
    EXPECT_EQ(CtiIni("SQL", "user", ini), "dorvex");
    EXPECT_EQ(CtiIni("SQL", "DatabaseRidici", ini), "FIRMA");
    EXPECT_EQ(CtiIni("SQL", "Instal_User", ini), "0");
    EXPECT_EQ(CtiIni("Vlastni", "A", ini), "1");

    EXPECT_EQ(data_.FCestaINI, ini);
    ASSERT_EQ(steps_.started.size(), 1u);
    EXPECT_EQ(steps_.started[0], folder + "/Tavo.Exe | \"" + folder + "/Tavo.Exe\" /R \"" + server +
                                     "\" \"dorvex\" \"dorvex\" \"FIRMA\" \"" + ini + "\" \"" +
                                     folder + "\"");

    const std::string entry = "Comment=Quenta - TAVO\nExec=\"" + folder + "/TAVO.EXE\"\n";
    const std::string start_menu =
        db::testing::ReadFile(root_ + "/data/applications/Quenta/TAVO/TAVO.desktop");
    EXPECT_NE(start_menu.find("Name=TAVO\n" + entry), std::string::npos) << start_menu;
    EXPECT_EQ(fs::exists(root_ + "/Plocha/Tavo.desktop"), desktop);
    if (desktop) {
      EXPECT_NE(db::testing::ReadFile(root_ + "/Plocha/Tavo.desktop").find("Name=Tavo\n" + entry),
                std::string::npos);
    }
  }

  // Installs KLIENT from `server` into the folder typed as `typed` (made on
  // request, no desktop link) and starts the substitute client, which
  // records what it received. The line it recorded.
  std::string InstallAndStart(const std::string& server,
                              const std::string& typed,
                              const std::string& password = "dorvex") {
    TFrm_SRV_PASSWORD& d = Dialog(server);
    d.UserTyped(DialogControl::kPassword, password);
    d.UserTyped(DialogControl::kHlavniDatabaze, "KLIENT");
    d.UserTyped(DialogControl::kCestaTavou, typed);
    ui_.answers = {MsgResult::kYes, MsgResult::kNo};
    const std::string record = root_ + "/args.txt";
    fs::remove(record);
    steps_.really_start = true;
    setenv("TAVO_RECORD_ARGS", record.c_str(), 1);
    d.Handle(DialogEvent::kProvestInstalaci);
    unsetenv("TAVO_RECORD_ARGS");
    EXPECT_TRUE(ui_.terminated) << (ui_.shown.empty() ? LogText() : ui_.shown.back());
    const std::string line = WaitForRecord(record);
    return line;
  }

  static std::string store_;
  static std::string client_store_;
  static std::string client_exe_;
  std::string root_;
  std::unique_ptr<EventLog> log_;
  AnsweringUi ui_;
  test::NullHost host_;
  test::PassSteps steps_{host_};
  TFrm_Data_Inst data_{steps_, CommandLine("Dorvex")};
  RecordingView view_;
  std::unique_ptr<TFrm_SRV_PASSWORD> dialog_;
};
std::string FirstInstall::store_;
std::string FirstInstall::client_store_;
std::string FirstInstall::client_exe_;

TEST_F(FirstInstall, FromTheEmbeddedStoreWithTheDesktopEntry) {
  InstallFrom("sqlite:" + store_, true);
}

TEST_F(FirstInstall, FromTheTdsServerWithoutTheDesktopEntry) {
  TdsServer server(store_, {});
  InstallFrom(server.server(), false);
  // The name with a quote went into its checks as a quoted name: they
  // answered, so it is listed for its marker tables, and nothing failed.
  EXPECT_EQ(LogText().find("Chyba sql příkazu"), std::string::npos) << LogText();
}

TEST_F(FirstInstall, AFailedDatabaseListShowsNoList) {
  const std::string gone = root_ + "/gone";
  db::testing::MakeDatabase(gone, "FIRMA", {});
  TdsServer server(gone, {});
  TFrm_SRV_PASSWORD& d = Dialog(server.server());
  ASSERT_TRUE(d.Prihlasit(false)) << LogText();
  // The server loses its databases: its database list fails.
  fs::rename(gone, root_ + "/moved");
  d.Handle(DialogEvent::kHlavniDatabazeButton);
  EXPECT_TRUE(view_.listed.empty());
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_NE(ui_.shown[0].find("exec sp_helpdb"), std::string::npos);
  EXPECT_NE(LogText().find("Chyba sql příkazu \"exec sp_helpdb"), std::string::npos);
}

// The client starts in this program's folder, and its shortcuts are opened
// from anywhere: a folder typed relatively or with "~" is installed to and
// handed over in full, and its blanks do not split the client's arguments.
TEST_F(FirstInstall, TheClientGetsARelativeOrTildeFolderWholeAndInFull) {
  const std::string home = root_ + "/domov";
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  setenv("HOME", home.c_str(), 1);
  const std::string here = fs::current_path().string();
  fs::current_path(root_);
  const std::string server = "sqlite:" + client_store_;
  const struct {
    std::string typed, folder;
  } cases[] = {
      {"Můj klient/TAVO", root_ + "/Můj klient/TAVO"},
      {"~/Tavo č/klient/", home + "/Tavo č/klient"},
  };
  for (const auto& c : cases) {
    ui_.terminated = false;
    const std::string line = InstallAndStart(server, c.typed);
    EXPECT_TRUE(fs::is_directory(c.folder)) << c.typed;
    EXPECT_EQ(data_.exit_code, RunExit::kDone) << c.typed;
    EXPECT_EQ(line, "[" + c.folder + "/Tavo.Exe][/R][" + server + "][dorvex][dorvex][KLIENT][" +
                        c.folder + "/TAVO.INI][" + c.folder + "]\n")
        << c.typed;
    const std::string entry =
        db::testing::ReadFile(root_ + "/data/applications/Quenta/TAVO/TAVO.desktop");
    EXPECT_NE(entry.find("\nExec=\"" + c.folder + "/TAVO.EXE\"\n"), std::string::npos) << entry;
  }
  fs::current_path(here);
  setenv("HOME", saved_home.c_str(), 1);
  EXPECT_FALSE(fs::exists(root_ + "/~")) << "no folder named ~";
}

// The password is taken as typed: a server whose login has blanks at both
// ends accepts it, and the client gets it whole.
TEST_F(FirstInstall, APasswordWithBlanksLogsInAndReachesTheClientWhole) {
  const std::string password = " heslo s mezerou ";
  TdsServer server(client_store_, {"--password", password});
  const std::string folder = root_ + "/Klient Tavo";
  const std::string line = InstallAndStart(server.server(), folder, password);
  ASSERT_EQ(data_.exit_code, RunExit::kDone) << LogText();
  EXPECT_EQ(line, "[" + folder + "/Tavo.Exe][/R][" + server.server() + "][dorvex][" + password +
                      "][KLIENT][" + folder + "/TAVO.INI][" + folder + "]\n");
}

// The installed program cannot be started (the store's TAVO.EXE is no
// program): the user is told as always, the log says why, the program ends,
// and the run's exit code says that the client is not running.
TEST_F(FirstInstall, AClientThatCannotBeStartedEndsTheRunWithItsOwnCode) {
  TFrm_SRV_PASSWORD& d = Dialog("sqlite:" + store_);
  d.UserTyped(DialogControl::kHlavniDatabaze, "FIRMA");
  const std::string folder = root_ + "/Klient Tavo";
  d.UserTyped(DialogControl::kCestaTavou, folder);
  ui_.answers = {MsgResult::kYes, MsgResult::kNo};
  steps_.really_start = true;
  d.Handle(DialogEvent::kProvestInstalaci);
  EXPECT_TRUE(ui_.terminated);
  EXPECT_EQ(data_.exit_code, RunExit::kClientNotStarted);
  ASSERT_FALSE(ui_.shown.empty());
  EXPECT_EQ(ui_.shown.back(), " Nelze vytvorit proces -  Error code 13");
  EXPECT_NE(LogText().find("Program " + folder +
                           "/TAVO.EXE se nepodařilo spustit: přístup odepřen (kód 13)"),
            std::string::npos)
      << LogText();
  // Everything else is in place.
  EXPECT_TRUE(fs::exists(folder + "/UCTO.BPL"));
  EXPECT_TRUE(fs::exists(root_ + "/data/applications/Quenta/TAVO/TAVO.desktop"));
}

}  // namespace
}  // namespace dorvex
