// The installation dialog's model against a scripted view, a fake shell
// and fake servers: presets and name rules, the authentication box, the
// login, the folder checks, the database discovery and the install button.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "app/data_module.h"
#include "base/files.h"
#include "base/path.h"
#include "common/pass_lock.h"
#include "db/module_store.h"
#include "fake_db.h"
#include "install/deployment.h"
#include "install/install_dialog.h"
#include "install/installation_types.h"
#include "install_fakes.h"
#include "test_support.h"

namespace dorvex {
namespace {

using test::FakeTable;

using test::FakeServer;
using test::ServerAnswers;
using test::ServerStatements;

FakeTable Number(const char* value) {
  return {{""}, {{value}}};
}

const std::string kNoConnection = install_dialog::kNelzeSePripojit;

class InstallDialogTest : public ::testing::Test {
 protected:
  InstallDialogTest() {
    db::DataConnection::SetFactoryForTesting(FakeServer);
    ServerAnswers().clear();
    ServerStatements().clear();
    shell_.programs = JoinPath(root_.path(), "programs");
    shell_.desktop = JoinPath(root_.path(), "desktop");
  }
  ~InstallDialogTest() override { db::DataConnection::SetFactoryForTesting(nullptr); }

  TFrm_SRV_PASSWORD& Dialog(const std::string& program = "Dorvex.exe") {
    dialog_ = std::make_unique<TFrm_SRV_PASSWORD>(data_, program, shell_, RealFileSystem());
    dialog_->SetView(&view_);
    return *dialog_;
  }
  // A dialog filled for a SQL Server login on a server that answers.
  TFrm_SRV_PASSWORD& Filled(const std::string& folder) {
    TFrm_SRV_PASSWORD& d = Dialog();
    d.UserTyped(DialogControl::kServer, " srv,1433 ");
    d.UserTyped(DialogControl::kUser, " sa ");
    d.UserTyped(DialogControl::kPassword, " heslo ");
    d.UserTyped(DialogControl::kCestaTavou, folder);
    d.UserTyped(DialogControl::kHlavniDatabaze, " FIRMA ");
    return d;
  }
  static std::vector<std::string> Texts(const TFrm_SRV_PASSWORD& d) {
    return {d.cxCB_InstalationType().text, d.E_Server().text,    d.kUser().text,
            d.ED_Password().text,          d.kCestaTavou().text, d.kHlavniDatabaze().text};
  }
  std::string Folder(const std::string& name) const { return JoinPath(root_.path(), name); }

  test::TempDir root_;
  test::CapturedLog log_;
  test::ScriptedUi ui_;
  test::InstallSteps steps_;
  TFrm_Data_Inst data_{steps_, CommandLine("Dorvex.exe")};
  test::FakeShell shell_;
  test::FakeDialogView view_;
  std::unique_ptr<TFrm_SRV_PASSWORD> dialog_;
};

TEST_F(InstallDialogTest, ProgramNameSelectsTheTypeItsPresetAndEdition) {
  const std::string quenta = QuentaFolder();
  const std::string standard_folder = JoinPath(quenta, "TAVO");
  // The hosted server is the deployment's host with the port of the type.
  const std::string host = deployment::kHostedServerHost;
  struct Case {
    const char* program;
    int index;
    std::vector<std::string> texts;
    bool liro, dunor;
  } cases[] = {
      {"Dorvex.exe", 0, {"Standardní", "", "", "", standard_folder, ""}, false, false},
      {"tavocloud.exe", 1, {"Cloud", host + ",59172", "", "", standard_folder, ""}, false, false},
      {"Instal_Cloud2.EXE",
       2,
       {"Cloud2", host + ",59182", "", "", standard_folder, ""},
       false,
       false},
      // "LIRO" wins over everything else in the name.
      {"dunor_liro_cloud2.exe",
       3,
       {"Liro_demo", host + ",59182", deployment::kLiroDemoLogin, deployment::kLiroDemoPassword,
        JoinPath(quenta, "TAVOLiroDemo"), "idata_demo_Liro"},
       true,
       false},
      {"DunorCloud.exe",
       4,
       {"Dunor_demo", host + ",59182", deployment::kDunorDemoLogin, deployment::kDunorDemoPassword,
        JoinPath(quenta, "TAVODunorDemo"), "idata_demo_Dunor"},
       false,
       true},
  };
  for (const Case& c : cases) {
    // The folder of the program plays no part: only its file name.
    TFrm_SRV_PASSWORD& d = Dialog(JoinPath(JoinPath(root_.path(), "liro"), c.program));
    EXPECT_EQ(d.cxCB_InstalationType().index, c.index) << c.program;
    EXPECT_EQ(Texts(d), c.texts) << c.program;
    EXPECT_EQ(d.FLiro(), c.liro) << c.program;
    EXPECT_EQ(d.FDunor(), c.dunor) << c.program;
    EXPECT_FALSE(d.FPrihlaseni());
    EXPECT_FALSE(d.Ch_Autentifikace());
    EXPECT_EQ(d.frm_Instalace(), nullptr);
    // The demo presets log in with an e-mail address and a password of 8
    // (first edition) or 9 (second edition) characters.
    if (c.liro || c.dunor) {
      EXPECT_NE(d.kUser().text.find('@'), std::string::npos) << c.program;
      EXPECT_EQ(d.ED_Password().text.size(), c.liro ? 8u : 9u) << c.program;
    }
  }
}

TEST_F(InstallDialogTest, ProgramInAQuentaFolderInstallsThereOnlyInLowerCase) {
  const std::string sep(1, kPathSep);
  const std::string in_quenta = root_.path() + sep + "quenta" + sep + "TAVO";
  EXPECT_EQ(Dialog(JoinPath(in_quenta, "TavoLiro.exe")).kCestaTavou().text, in_quenta);
  // The type's preset is applied first, then the folder replaces its folder.
  EXPECT_EQ(dialog_->kHlavniDatabaze().text, "idata_demo_Liro");
  const std::string in_upper = root_.path() + sep + "Quenta" + sep + "TAVO";
  EXPECT_EQ(Dialog(JoinPath(in_upper, "Dorvex.exe")).kCestaTavou().text,
            JoinPath(QuentaFolder(), "TAVO"));
}

TEST_F(InstallDialogTest, ChangingTheTypeOverwritesTheFiveEditsButNotTheCheckBox) {
  TFrm_SRV_PASSWORD& d = Dialog();
  d.UserSetAutentifikace(true);
  for (DialogControl c : {DialogControl::kServer, DialogControl::kUser, DialogControl::kPassword,
                          DialogControl::kCestaTavou, DialogControl::kHlavniDatabaze}) {
    d.UserTyped(c, "typed");
  }
  d.UserSelectedType(kTypDunorDemo);
  EXPECT_EQ(Texts(d), (std::vector<std::string>{
                          "Dunor_demo", deployment::kHostedServerB, deployment::kDunorDemoLogin,
                          deployment::kDunorDemoPassword, JoinPath(QuentaFolder(), "TAVODunorDemo"),
                          "idata_demo_Dunor"}));
  EXPECT_TRUE(d.Ch_Autentifikace());
  EXPECT_TRUE(d.FDunor());
  // Every edit the preset wrote was shown again.
  for (DialogControl c : {DialogControl::kServer, DialogControl::kUser, DialogControl::kPassword,
                          DialogControl::kCestaTavou, DialogControl::kHlavniDatabaze}) {
    EXPECT_NE(std::find(view_.refreshed.begin(), view_.refreshed.end(), c), view_.refreshed.end());
  }

  // A typed text that is no item: index -1, the edits and flags stay.
  d.UserTyped(DialogControl::kServer, "mine");
  d.UserTyped(DialogControl::kInstalationType, "Dunor");
  EXPECT_EQ(d.cxCB_InstalationType().index, -1);
  EXPECT_EQ(d.E_Server().text, "mine");
  EXPECT_TRUE(d.FDunor());
  // Back to a plain type: no edition.
  d.UserSelectedType(kTypCloud);
  EXPECT_EQ(d.E_Server().text, deployment::kHostedServerA);
  EXPECT_FALSE(d.FDunor());
  EXPECT_FALSE(d.FLiro());
}

TEST_F(InstallDialogTest, AuthenticationBoxGreysTheLoginAndSwitchesTheDataModule) {
  TFrm_SRV_PASSWORD& d = Dialog("TavoLiro.exe");
  d.UserSetAutentifikace(true);
  for (const EditState* e : {&d.kUser(), &d.ED_Password()}) {
    EXPECT_FALSE(e->enabled);
    EXPECT_TRUE(e->read_only);
    EXPECT_EQ(e->background, EditBackground::kGrey);
  }
  EXPECT_FALSE(data_.FInstal_user);
  EXPECT_EQ(d.kUser().text, deployment::kLiroDemoLogin);

  // The user name and password still reach the data module.
  ASSERT_TRUE(d.Prihlasit(false));
  EXPECT_EQ(data_.FUser, deployment::kLiroDemoLogin);
  EXPECT_EQ(data_.FPassword, deployment::kLiroDemoPassword);
  EXPECT_NE(data_.FSQLMaster.find("Integrated Security=SSPI"), std::string::npos);

  d.UserSetAutentifikace(false);
  for (const EditState* e : {&d.kUser(), &d.ED_Password()}) {
    EXPECT_TRUE(e->enabled);
    EXPECT_FALSE(e->read_only);
    EXPECT_EQ(e->background, EditBackground::kWindow);
  }
  EXPECT_TRUE(data_.FInstal_user);
}

// A password may begin or end with a blank, and only the password: the
// other fields are trimmed.
TEST_F(InstallDialogTest, LoginTrimsTheFieldsButNotThePasswordAndReportsAFailureOnce) {
  TFrm_SRV_PASSWORD& d = Filled(Folder("x"));
  EXPECT_TRUE(d.Prihlasit(true));
  EXPECT_EQ(data_.FServer, "srv,1433");
  EXPECT_EQ(data_.FUser, "sa");
  EXPECT_EQ(data_.FPassword, " heslo ");
  EXPECT_EQ(data_.FDatabase, "FIRMA");
  EXPECT_EQ(data_.Adc_data.settings().password, " heslo ");
  EXPECT_NE(data_.FSQLMaster.find(";Password= heslo ;"), std::string::npos) << data_.FSQLMaster;
  EXPECT_TRUE(data_.Adc_data.Connected());
  EXPECT_TRUE(ui_.shown.empty());

  d.UserTyped(DialogControl::kServer, "bad-server");
  EXPECT_FALSE(d.Prihlasit(true));
  EXPECT_FALSE(d.FPrihlaseni());
  EXPECT_FALSE(data_.Adc_data.Connected());
  EXPECT_EQ(ui_.shown, std::vector<std::string>{kNoConnection});
  EXPECT_FALSE(d.Prihlasit(false));
  EXPECT_EQ(ui_.shown.size(), 1u);
}

TEST_F(InstallDialogTest, LeavingTheFolderFieldOffersToCreateAMissingFolder) {
  TFrm_SRV_PASSWORD& d = Dialog();
  const std::string question = install_dialog::kSlozkaNeexistuje;

  // An existing folder, also with a trailing separator: no question.
  d.UserTyped(DialogControl::kCestaTavou, root_.path() + kPathSep);
  d.Handle(DialogEvent::kCestaTavouExit);
  EXPECT_TRUE(ui_.shown.empty());

  // Missing, answered No: nothing is made.
  const std::string missing = JoinPath(Folder("a b"), "c");
  d.UserTyped(DialogControl::kCestaTavou, missing + kPathSep);
  d.Handle(DialogEvent::kCestaTavouExit);
  EXPECT_EQ(ui_.shown, std::vector<std::string>{question});
  EXPECT_FALSE(test::Exists(missing));

  // Answered Yes: made with its parents, the field keeps its text.
  ui_.answers = {MsgResult::kYes};
  d.Handle(DialogEvent::kCestaTavouExit);
  EXPECT_TRUE(RealFileSystem().FolderExists(missing));
  EXPECT_EQ(d.kCestaTavou().text, missing + kPathSep);

  // A folder that cannot be made: the error names it without the separator.
  const std::string file = Folder("file");
  test::WriteFile(file, "x");
  const std::string impossible = JoinPath(file, "sub");
  d.UserTyped(DialogControl::kCestaTavou, impossible + kPathSep);
  ui_.shown.clear();
  ui_.answers = {MsgResult::kYes};
  d.Handle(DialogEvent::kCestaTavouExit);
  EXPECT_EQ(ui_.shown,
            (std::vector<std::string>{question, "Nepovedlo se založit daná cesta " + impossible}));
  EXPECT_EQ(d.kCestaTavou().text, impossible + kPathSep);
  const auto log = log_.Messages();
  EXPECT_EQ(log.back(), "Nepovedlo se založit daná cesta " + impossible);
}

TEST_F(InstallDialogTest, FolderButtonTakesTheBrowsersChoice) {
  TFrm_SRV_PASSWORD& d = Dialog();
  d.UserTyped(DialogControl::kCestaTavou, "typed");
  d.Handle(DialogEvent::kCestaTavouButton);
  EXPECT_EQ(shell_.browse_initial, "typed");
  EXPECT_EQ(shell_.browse_owner, view_.handle);
  EXPECT_EQ(d.kCestaTavou().text, "typed");
  shell_.browse_answer = Folder("chosen");
  d.Handle(DialogEvent::kCestaTavouButton);
  EXPECT_EQ(d.kCestaTavou().text, Folder("chosen"));
}

class DiscoveryTest : public InstallDialogTest {
 protected:
  void ServerWith(const std::vector<std::string>& databases) {
    FakeTable list{{"name", "db_size"}, {}};
    for (const std::string& name : databases)
      list.rows.push_back({name, "1 MB"});
    ServerAnswers()[store::kDatabaseListSql] = list;
  }
  void Marker(const std::string& db, const char* table, const char* value) {
    ServerAnswers()[store::ObjectIdSql(db, table)] = Number(value);
  }
};

TEST_F(DiscoveryTest, ListsOnlyDatabasesWithBothMarkersAndKeepsANameWithAQuote) {
  // A: both markers. B: no C0000. C: no T20KFH (NULL). O'Brien: both
  // markers, found through its quoted name. Broken: its check fails as a
  // statement, which finds no marker table.
  ServerWith({"A", "B", "O'Brien", "C", "Broken"});
  Marker("A", "C0000", "17");
  Marker("A", "T20KFH", "18");
  Marker("B", "C0000", "0");
  Marker("B", "T20KFH", "5");
  Marker("C", "C0000", "3");
  ServerAnswers()[store::ObjectIdSql("C", "T20KFH")] = FakeTable{{""}, {{std::nullopt}}};
  Marker("O'Brien", "C0000", "21");
  Marker("O'Brien", "T20KFH", "22");

  TFrm_SRV_PASSWORD& d = Filled(Folder("x"));
  view_.select = 1;
  d.Handle(DialogEvent::kHlavniDatabazeButton);

  ASSERT_EQ(view_.lists_shown.size(), 1u);
  EXPECT_EQ(view_.lists_shown[0], (std::vector<std::string>{"A", "O'Brien"}));
  EXPECT_EQ(view_.selected_when_shown, -1);
  EXPECT_EQ(d.kHlavniDatabaze().text, "O'Brien");
  // The name went into the statement as a quoted name, and the failure is
  // logged.
  EXPECT_NE(std::find(ServerStatements().begin(), ServerStatements().end(),
                      "select object_ID('[O''Brien]..C0000')"),
            ServerStatements().end());
  const auto log = log_.Messages();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].rfind("Chyba sql příkazu \"select object_ID('Broken..C0000')", 0), 0u);
  EXPECT_TRUE(ui_.shown.empty());
  // The chosen name is used at the next login; the form is kept.
  EXPECT_EQ(data_.FDatabase, "FIRMA");
  const Tfrm_Instalace* form = d.frm_Instalace();
  ASSERT_NE(form, nullptr);

  // Cancel, OK without a selection and an empty server leave the field
  // alone.
  view_.result = ModalResult::kCancel;
  view_.select = 0;
  d.Handle(DialogEvent::kHlavniDatabazeButton);
  EXPECT_EQ(d.kHlavniDatabaze().text, "O'Brien");
  EXPECT_EQ(d.frm_Instalace(), form);
  view_.result = ModalResult::kOk;
  view_.select.reset();
  d.Handle(DialogEvent::kHlavniDatabazeButton);
  EXPECT_EQ(view_.selected_when_shown, -1);
  EXPECT_EQ(d.kHlavniDatabaze().text, "O'Brien");
  ServerWith({});
  d.UserTyped(DialogControl::kServer, "srv2");
  d.Prihlasit(false);
  view_.result = ModalResult::kOk;
  view_.select.reset();
  d.Handle(DialogEvent::kHlavniDatabazeButton);
  EXPECT_TRUE(view_.lists_shown.back().empty());
  EXPECT_EQ(view_.selected_when_shown, -1);
  EXPECT_EQ(d.kHlavniDatabaze().text, "O'Brien");
}

TEST_F(DiscoveryTest, AFailedDatabaseListIsToldOnceAndNoListIsShown) {
  TFrm_SRV_PASSWORD& d = Filled(Folder("x"));
  d.Handle(DialogEvent::kHlavniDatabazeButton);
  EXPECT_TRUE(view_.lists_shown.empty());
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_NE(ui_.shown[0].find("exec sp_helpdb"), std::string::npos);
  EXPECT_EQ(d.kHlavniDatabaze().text, " FIRMA ");
}

TEST_F(DiscoveryTest, WithoutAConnectionTheUserIsToldTwice) {
  ServerWith({"A"});
  TFrm_SRV_PASSWORD& d = Filled(Folder("x"));
  d.UserTyped(DialogControl::kServer, "bad");
  d.Handle(DialogEvent::kHlavniDatabazeButton);
  EXPECT_EQ(ui_.shown, (std::vector<std::string>{kNoConnection, kNoConnection}));
  EXPECT_TRUE(view_.lists_shown.empty());
  // An open connection is used as it is, without another login.
  d.UserTyped(DialogControl::kServer, "srv");
  ASSERT_TRUE(d.Prihlasit(false));
  d.UserTyped(DialogControl::kServer, "bad");
  d.Handle(DialogEvent::kHlavniDatabazeButton);
  EXPECT_EQ(view_.lists_shown.size(), 1u);
}

class InstallButtonTest : public InstallDialogTest {};

TEST_F(InstallButtonTest, InstallsIntoAnExistingFolderAndEndsTheProgram) {
  const std::string folder = Folder("Klient Tavo");
  RealFileSystem().CreateFolders(folder);
  TFrm_SRV_PASSWORD& d = Filled(folder);
  ui_.answers = {MsgResult::kYes};  // the desktop question
  d.Handle(DialogEvent::kProvestInstalaci);

  const std::string exe = JoinPath(folder, "Tavo.Exe");
  const std::string ini = ExistingNameIgnoringCase(JoinPath(folder, "Tavo.Ini"));
  // The program path and the folder hold a blank: both are quoted; the
  // password keeps its blanks.
  EXPECT_EQ(steps_.calls,
            (std::vector<std::string>{"aktualizuj " + folder + " prvni",
                                      "spust " + exe + " | \"" + exe +
                                          "\" /R \"srv,1433\" \"sa\" \" heslo \" \"FIRMA\" \"" +
                                          ini + "\" \"" + folder + "\""}));
  // The settings-file path was set after the pass.
  EXPECT_EQ(steps_.ini_during_pass, "");
  EXPECT_EQ(data_.FCestaINI, ini);
  EXPECT_EQ(ui_.shown, std::vector<std::string>{"Chcete vytvořit ikonu na pracovní ploše?"});
  ASSERT_EQ(shell_.saved.size(), 2u);
  EXPECT_EQ(shell_.saved[0].path,
            JoinPath(JoinPath(JoinPath(shell_.programs, "Quenta"), "TAVO"), "TAVO.lnk"));
  EXPECT_EQ(shell_.saved[1].path, JoinPath(shell_.desktop, "Tavo.lnk"));
  for (const auto& s : shell_.saved) {
    EXPECT_EQ(s.target, exe);
    EXPECT_EQ(s.description, "Quenta - TAVO");
  }
  EXPECT_EQ(shell_.folders_asked, std::vector<int>{kCsidlPrograms});
  EXPECT_TRUE(RealFileSystem().FolderExists(JoinPath(JoinPath(shell_.programs, "Quenta"), "TAVO")));
  EXPECT_TRUE(ui_.terminated);
  EXPECT_EQ(data_.exit_code, RunExit::kDone);
}

// The folder may be one a reinstallation works in: the installation waits
// for its lock, does nothing while another pass holds it, and first repairs
// what an interrupted reinstallation left there.
TEST_F(InstallButtonTest, TheFolderIsLockedAndRepairedAsAReinstallationDoes) {
  const std::string folder = Folder("Klient");
  RealFileSystem().CreateFolders(folder);
  TFrm_SRV_PASSWORD& d = Filled(folder);
  {
    PassLock other;
    ASSERT_EQ(other.Acquire(folder, 0), PassLock::Result::kAcquired);
    test::ScopedEnv no_wait("DORVEX_LOCK_WAIT_S", "0");
    d.Handle(DialogEvent::kProvestInstalaci);
  }
  EXPECT_TRUE(steps_.calls.empty()) << "no pass, no start";
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_NE(ui_.shown[0].find("právě probíhá jiná reinstalace"), std::string::npos);
  EXPECT_FALSE(ui_.terminated);
  EXPECT_EQ(data_.exit_code, RunExit::kFolderBusy);

  // A module moved aside by an interrupted swap comes back before the pass.
  test::WriteFile(JoinPath(folder, "UCTO.BPL.old"), "old module");
  ui_.shown.clear();
  ui_.answers = {MsgResult::kNo};
  d.Handle(DialogEvent::kProvestInstalaci);
  EXPECT_EQ(test::ReadFile(JoinPath(folder, "UCTO.BPL")), "old module");
  EXPECT_FALSE(test::Exists(JoinPath(folder, "UCTO.BPL.old")));
  EXPECT_EQ(steps_.calls.size(), 2u);
  EXPECT_EQ(data_.exit_code, RunExit::kDone);
  // The lock went with the pass.
  PassLock after;
  EXPECT_EQ(after.Acquire(folder, 0), PassLock::Result::kAcquired);
}

TEST_F(InstallButtonTest, DesktopLinkIsNamedForTheEditionAndNoLeavesOnlyTheStartMenu) {
  struct Case {
    const char* program;
    MsgResult answer;
    std::vector<std::string> names;
  } cases[] = {
      {"TavoLiro.exe", MsgResult::kYes, {"TAVO.lnk", "TavoLIRO.lnk"}},
      {"TavoDunor.exe", MsgResult::kYes, {"TAVO.lnk", "TavoDunor.lnk"}},
      {"TavoDunor.exe", MsgResult::kNo, {"TAVO.lnk"}},
  };
  for (const Case& c : cases) {
    shell_.saved.clear();
    steps_.calls.clear();
    ui_.answers = {c.answer};
    TFrm_SRV_PASSWORD& d = Dialog(c.program);
    const std::string folder = Folder(c.program);
    RealFileSystem().CreateFolders(folder);
    d.UserTyped(DialogControl::kCestaTavou, folder);
    d.Handle(DialogEvent::kProvestInstalaci);
    std::vector<std::string> names;
    for (const auto& s : shell_.saved)
      names.push_back(FileNameOf(s.path));
    EXPECT_EQ(names, c.names) << c.program;
    EXPECT_EQ(data_.fLiro, d.FLiro());
    EXPECT_EQ(data_.fDunor, d.FDunor());
    // The client starts whatever the answer.
    ASSERT_EQ(steps_.calls.size(), 2u) << c.program;
    EXPECT_EQ(steps_.calls[1].rfind("spust ", 0), 0u);
  }
}

TEST_F(InstallButtonTest, CommandLineTokensForTrailingSeparatorsSpacesAndDialogModes) {
  const std::string installed = Folder("a b");
  const std::string typed = installed + kPathSep;
  RealFileSystem().CreateFolders(installed);
  struct Case {
    const char* command_line;
    std::string ini;
  } cases[] = {
      {"Dorvex.exe", ExistingNameIgnoringCase(JoinPath(installed, "Tavo.Ini"))},
      {"Dorvex.exe P", ""},
      {"Dorvex.exe v a b c", ""},
  };
  for (const Case& c : cases) {
    test::InstallSteps steps;
    TFrm_Data_Inst data(steps, CommandLine(c.command_line));
    test::CapturedLog log;
    TFrm_SRV_PASSWORD d(data, "Dorvex.exe", shell_, RealFileSystem());
    d.UserTyped(DialogControl::kServer, "srv");
    d.UserTyped(DialogControl::kCestaTavou, typed);
    d.B_OKClick();
    // The trailing separator goes; the folder with its blank is quoted, as
    // is the program path; the empty values stay as empty quoted tokens.
    const std::string exe = JoinPath(installed, "Tavo.Exe");
    ASSERT_EQ(steps.calls.size(), 2u) << c.command_line;
    EXPECT_EQ(steps.calls[1], "spust " + exe + " | \"" + exe + "\" /R \"srv\" \"\" \"\" \"\" \"" +
                                  c.ini + "\" \"" + installed + "\"")
        << c.command_line;
    EXPECT_EQ(d.kCestaTavou().text, installed) << c.command_line;
    const auto messages = log.Messages();
    const bool has_args = std::string(c.command_line).find(' ') != std::string::npos;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Začátek samotné reinstalace"),
              has_args ? 1 : 0)
        << c.command_line;
  }
}

// The client starts in this program's folder and the shortcuts are opened
// from anywhere: a relative folder is taken against the current folder
// before anything is made or written, and everything names it in full.
TEST_F(InstallButtonTest, ARelativeFolderIsMadeAbsoluteBeforeAnythingIsWritten) {
  const std::string here = AbsolutePath(".");
  RealFileSystem().SetCurrentFolder(root_.path());
  const std::string sep(1, kPathSep);
  const std::string typed =
      "rel" + sep + "Můj klient" + sep + ".." + sep + "Můj klient" + sep + "TAVO";
  const std::string folder = JoinPath(JoinPath(Folder("rel"), "Můj klient"), "TAVO");
  TFrm_SRV_PASSWORD& d = Filled(typed);
  // Leaving the field makes the folder where the installation will look.
  ui_.answers = {MsgResult::kYes};
  d.Handle(DialogEvent::kCestaTavouExit);
  EXPECT_TRUE(RealFileSystem().FolderExists(folder));
  EXPECT_EQ(d.kCestaTavou().text, typed);
  std::filesystem::remove_all(ToFsPath(Folder("rel")));

  ui_.answers = {MsgResult::kYes, MsgResult::kYes};  // make the folder, desktop link
  d.Handle(DialogEvent::kProvestInstalaci);
  RealFileSystem().SetCurrentFolder(here);
  EXPECT_TRUE(RealFileSystem().FolderExists(folder));
  EXPECT_EQ(d.kCestaTavou().text, folder);
  const std::string exe = JoinPath(folder, "Tavo.Exe");
  ASSERT_EQ(steps_.calls.size(), 2u);
  EXPECT_EQ(steps_.calls[0], "aktualizuj " + folder + " prvni");
  EXPECT_EQ(steps_.calls[1], "spust " + exe + " | \"" + exe +
                                 "\" /R \"srv,1433\" \"sa\" \" heslo \" \"FIRMA\" \"" +
                                 data_.FCestaINI + "\" \"" + folder + "\"");
  EXPECT_EQ(data_.FCestaINI, ExistingNameIgnoringCase(JoinPath(folder, "Tavo.Ini")));
  ASSERT_EQ(shell_.saved.size(), 2u);
  for (const auto& s : shell_.saved)
    EXPECT_EQ(s.target, exe);
  EXPECT_EQ(data_.exit_code, RunExit::kDone);
}

// A client that cannot be started leaves everything else installed, is
// told as always and ends the run with its own exit code.
TEST_F(InstallButtonTest, AClientThatCannotBeStartedEndsTheRunWithItsOwnCode) {
  const std::string folder = Folder("t");
  RealFileSystem().CreateFolders(folder);
  steps_.start_error = 2;
  ui_.answers = {MsgResult::kNo};  // no desktop link
  Filled(folder).Handle(DialogEvent::kProvestInstalaci);
  const std::string exe = JoinPath(folder, "Tavo.Exe");
  EXPECT_EQ(ui_.shown, (std::vector<std::string>{"Chcete vytvořit ikonu na pracovní ploše?",
                                                 " Nelze vytvorit proces -  Error code 2"}));
  EXPECT_EQ(shell_.saved.size(), 1u);
  EXPECT_EQ(data_.exit_code, RunExit::kClientNotStarted);
  EXPECT_EQ(static_cast<int>(data_.exit_code), 7);
  EXPECT_TRUE(ui_.terminated);
  const auto log = log_.Messages();
  ASSERT_FALSE(log.empty());
  // ENOENT and ERROR_FILE_NOT_FOUND are both 2.
  EXPECT_EQ(log.back(), "Program " + ExistingNameIgnoringCase(exe) +
                            " se nepodařilo spustit: soubor nebo složka neexistuje (kód 2)");
}

TEST_F(InstallButtonTest, MissingFolderIsAskedForAgainAndAnEmptyOneCannotBeMade) {
  const std::string folder = JoinPath(Folder("new"), "TAVO");
  TFrm_SRV_PASSWORD& d = Filled(folder);
  d.Handle(DialogEvent::kProvestInstalaci);
  EXPECT_EQ(ui_.shown, std::vector<std::string>{install_dialog::kSlozkaNeexistuje});
  EXPECT_TRUE(steps_.calls.empty());
  EXPECT_FALSE(ui_.terminated);

  ui_.shown.clear();
  d.UserTyped(DialogControl::kCestaTavou, "");
  ui_.answers = {MsgResult::kYes};
  d.Handle(DialogEvent::kProvestInstalaci);
  EXPECT_EQ(ui_.shown, (std::vector<std::string>{install_dialog::kSlozkaNeexistuje,
                                                 "Nepovedlo se založit daná cesta "}));
  EXPECT_TRUE(steps_.calls.empty());

  // Yes makes it, and the installation goes on.
  d.UserTyped(DialogControl::kCestaTavou, folder);
  ui_.answers = {MsgResult::kYes, MsgResult::kNo};
  d.Handle(DialogEvent::kProvestInstalaci);
  EXPECT_TRUE(RealFileSystem().FolderExists(folder));
  EXPECT_EQ(steps_.calls.size(), 2u);
  EXPECT_TRUE(ui_.terminated);
}

TEST_F(InstallButtonTest, ALoginFailureStopsBeforeTheFolder) {
  TFrm_SRV_PASSWORD& d = Filled(JoinPath(Folder("new"), "TAVO"));
  d.UserTyped(DialogControl::kServer, "bad");
  d.Handle(DialogEvent::kProvestInstalaci);
  EXPECT_EQ(ui_.shown, std::vector<std::string>{kNoConnection});
  EXPECT_TRUE(steps_.calls.empty());
  EXPECT_FALSE(ui_.terminated);
  EXPECT_EQ(data_.exit_code, RunExit::kUserGaveUp);
}

TEST_F(InstallButtonTest, ADoubleQuoteIsRefusedBeforeAnythingHappens) {
  for (DialogControl c : {DialogControl::kServer, DialogControl::kUser, DialogControl::kPassword,
                          DialogControl::kCestaTavou, DialogControl::kHlavniDatabaze}) {
    ui_.shown.clear();
    TFrm_SRV_PASSWORD& d = Filled(root_.path());
    d.UserTyped(c, "a\"b");
    data_.Adc_data.Close();
    d.Handle(DialogEvent::kProvestInstalaci);
    ASSERT_EQ(ui_.shown.size(), 1u);
    EXPECT_NE(ui_.shown[0].find("uvozovky"), std::string::npos) << ui_.shown[0];
    EXPECT_FALSE(data_.Adc_data.Connected());
    EXPECT_TRUE(steps_.calls.empty());
  }
}

TEST_F(InstallButtonTest, ErrorsOfTheInstallationStopBeforeShortcutsAndStart) {
  const std::string folder = Folder("t");
  RealFileSystem().CreateFolders(folder);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string message_start;
  } cases[] = {
      {"pass", [this] { steps_.pass_error = "Soubor UCTO.BPL nelze stáhnout ze serveru."; },
       "Soubor UCTO.BPL nelze stáhnout"},
      {"no client", [this] { steps_.write_client = false; }, "Klient nebyl nainstalován"},
      {"link object", [this] { shell_.fail_create = true; }, "Objekt zástupce nelze vytvořit"},
  };
  for (const Case& c : cases) {
    steps_ = test::InstallSteps();
    shell_.fail_create = false;
    shell_.saved.clear();
    ui_.shown.clear();
    std::filesystem::remove_all(ToFsPath(folder));
    RealFileSystem().CreateFolders(folder);
    c.arrange();
    TFrm_SRV_PASSWORD& d = Filled(folder);
    d.Handle(DialogEvent::kProvestInstalaci);
    ASSERT_EQ(ui_.shown.size(), 1u) << c.what;
    EXPECT_EQ(ui_.shown[0].rfind(c.message_start, 0), 0u) << ui_.shown[0];
    EXPECT_EQ(log_.Messages().back(), ui_.shown[0]);
    EXPECT_TRUE(shell_.saved.empty()) << c.what;
    EXPECT_EQ(steps_.calls.size(), 1u) << c.what;  // the pass, no start
    EXPECT_FALSE(ui_.terminated) << c.what;
    EXPECT_EQ(data_.exit_code, RunExit::kPassFailed) << c.what;
  }
}

TEST_F(InstallButtonTest, ALinkThatCannotBeSavedIsLoggedAndSkipped) {
  const std::string folder = Folder("t");
  RealFileSystem().CreateFolders(folder);
  const std::string start_menu =
      JoinPath(JoinPath(JoinPath(shell_.programs, "Quenta"), "TAVO"), "TAVO.lnk");
  shell_.refuse_save = {start_menu};
  ui_.answers = {MsgResult::kYes};
  Filled(folder).Handle(DialogEvent::kProvestInstalaci);
  ASSERT_EQ(shell_.saved.size(), 1u);
  EXPECT_EQ(shell_.saved[0].path, JoinPath(shell_.desktop, "Tavo.lnk"));
  const auto log = log_.Messages();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Zástupce " + start_menu + " se nepodařilo uložit: přístup odepřen"),
            log.end());
  EXPECT_EQ(steps_.calls.size(), 2u);
  EXPECT_TRUE(ui_.terminated);
}

TEST_F(InstallDialogTest, CloseProgramAndTheMakersLink) {
  TFrm_SRV_PASSWORD& d = Dialog();
  d.Handle(DialogEvent::kOdkaz);
  EXPECT_EQ(shell_.opened,
            std::vector<std::string>{std::string(deployment::kMakerWebAddress) + "|"});
  EXPECT_TRUE(ui_.shown.empty());
  shell_.open_error = "chybí xdg-open";
  d.Handle(DialogEvent::kOdkaz);
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_NE(ui_.shown[0].find("chybí xdg-open"), std::string::npos);
  EXPECT_FALSE(ui_.terminated);
  d.Handle(DialogEvent::kUkoncitProgram);
  EXPECT_TRUE(ui_.terminated);
  EXPECT_TRUE(steps_.calls.empty());
  EXPECT_EQ(data_.exit_code, RunExit::kUserGaveUp);
}

}  // namespace
}  // namespace dorvex
