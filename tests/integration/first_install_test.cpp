// The first installation as the dialog runs it, against the embedded store
// and against the TDS test server through ODBC and FreeTDS: the database
// discovery, and the whole installation into an empty folder with the real
// update pass and the freedesktop shortcuts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

#include "app/data_module.h"
#include "app/event_log.h"
#include "app/pass_lock.h"
#include "app/settings_file.h"
#include "base/files.h"
#include "base/path.h"
#include "base/text.h"
#include "base/ui.h"
#include "install/install_dialog.h"
#include "install/shell.h"
#include "pass_stubs.h"
#include "sync/update_pass.h"
#include "tests/integration/db_support.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using db::testing::Pattern;
using db::testing::TdsServer;

// The update pass as the program runs it, without a panel to draw; the
// client start is recorded.
class PassSteps final : public RunSteps {
 public:
  explicit PassSteps(Host& host) : host_(host) {}
  bool ZavriBeziciKlienty(TFrm_Data_Inst&) override { return true; }
  void ZobrazInstalaci(TFrm_Data_Inst&) override {}
  void AktualizujModuly(TFrm_Data_Inst& data, const std::string& cesta, bool prvni) override {
    UpdatePassContext ctx{data, host_};
    ctx.make_view = [](Host&) { return std::make_unique<test::NullPanelView>(); };
    dorvex::AktualizujModuly(ctx, cesta, prvni);
  }
  void SpustProces(const std::string& app, const std::string& cmd) override {
    started.push_back(app + " | " + cmd);
  }
  std::vector<std::string> started;

 private:
  Host& host_;
};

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
  }
  static void TearDownTestSuite() { fs::remove_all(store_); }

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
    EXPECT_EQ(steps_.started[0], folder + "/Tavo.Exe | " + folder + "/Tavo.Exe /R \"" + server +
                                     "\" \"dorvex\" \"dorvex\" \"FIRMA\" \"" + ini + "\" " +
                                     folder);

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

  static std::string store_;
  std::string root_;
  std::unique_ptr<EventLog> log_;
  AnsweringUi ui_;
  test::NullHost host_;
  PassSteps steps_{host_};
  TFrm_Data_Inst data_{steps_, CommandLine("Dorvex")};
  RecordingView view_;
  std::unique_ptr<TFrm_SRV_PASSWORD> dialog_;
};
std::string FirstInstall::store_;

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

}  // namespace
}  // namespace dorvex
