// The run's routing: which steps a command line leads to, and the log lines
// on the way. The steps themselves are recorded, not performed.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "app/data_module.h"
#include "base/files.h"
#include "base/path.h"
#include "common/pass_lock.h"
#include "fake_db.h"
#include "test_support.h"

namespace dorvex {
namespace {

class RecordingSteps final : public RunSteps {
 public:
  bool ZavriBeziciKlienty(TFrm_Data_Inst&) override {
    calls.push_back("zavri");
    return close_ok;
  }
  void ZobrazInstalaci(TFrm_Data_Inst&) override { calls.push_back("instalace"); }
  UpdateReport AktualizujModuly(TFrm_Data_Inst&, const UpdateRequest& request) override {
    calls.push_back("aktualizuj " + request.client_folder +
                    (request.first_install ? " prvni" : " reinstalace"));
    if (fail_pass)
      throw std::runtime_error("Nelze zapsat soubor X: na disku není dost místa (kód 28)");
    UpdateReport report = pass_result;
    report.gave_up = give_up;
    return report;
  }
  LaunchResult SpustProces(const std::string& app, const std::string& cmd) override {
    calls.push_back("spust " + app + " | " + cmd);
    return {start_error};
  }
  std::vector<std::string> calls;
  int start_error = 0;
  bool close_ok = true;
  bool give_up = false;
  bool fail_pass = false;
  UpdateReport pass_result{0, 1, false};
};

const std::vector<std::string> kStartBanner = {"", kLogHyphens, kBannerStart, kLogHyphens, ""};
const std::vector<std::string> kEndBanner = {"", kLogHyphens, kBannerEnd, kLogHyphens, ""};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> r;
  for (const auto& p : parts)
    r.insert(r.end(), p.begin(), p.end());
  return r;
}

// Every server opens except "unreachable...", "sqlite:..." and *.invalid.
std::unique_ptr<db::Connection> FakeBackend(const std::string& server) {
  auto c = std::make_unique<test::FakeConnection>();
  c->open = false;
  c->fail_open = server.rfind("unreachable", 0) == 0 || server.rfind("sqlite:", 0) == 0 ||
                 server.find(".invalid") != std::string::npos;
  return c;
}

class RunTest : public ::testing::Test {
 protected:
  RunTest() { db::DataConnection::SetFactoryForTesting(FakeBackend); }
  ~RunTest() override { db::DataConnection::SetFactoryForTesting(nullptr); }
  std::string Store() const { return "\"srv " + store_.path() + "\""; }

  std::unique_ptr<TFrm_Data_Inst> Run(const std::string& raw) {
    auto data = std::make_unique<TFrm_Data_Inst>(steps_, CommandLine(raw));
    data->DataModuleCreate();
    data->Spustit();
    return data;
  }

  test::TempDir store_;
  test::TempDir client_;
  test::CapturedLog log_;
  test::ScriptedUi ui_;
  RecordingSteps steps_;
};

TEST_F(RunTest, DataModuleCreationLogsItsTwoLinesAndStartValues) {
  TFrm_Data_Inst data(steps_, CommandLine("prog"));
  data.DataModuleCreate();
  EXPECT_EQ(log_.Messages(), (std::vector<std::string>{"Z-TFrm_Data_Inst.DataModuleCreate",
                                                       "K-TFrm_Data_Inst.DataModuleCreate"}));
  EXPECT_EQ(data.FAKTMODULYXE, "REI_AKTMODULY");
  EXPECT_TRUE(data.FInstal_user);
  EXPECT_TRUE(data.FZnovaPustitTavo);
  EXPECT_FALSE(data.fLiro);
  EXPECT_FALSE(data.fDunor);
}

TEST_F(RunTest, InstallationDialogModes) {
  struct Case {
    const char* raw;
    bool banner;
  } cases[] = {{"prog", false}, {"prog p", true}, {"prog V", true}, {"prog \" \"", true}};
  for (const Case& c : cases) {
    steps_.calls.clear();
    test::CapturedLog log;
    Run(c.raw);
    EXPECT_EQ(steps_.calls, std::vector<std::string>{"instalace"}) << c.raw;
    const auto banner = Concat({kStartBanner, {"Začátek samotné reinstalace"}});
    const auto create = std::vector<std::string>{"Z-TFrm_Data_Inst.DataModuleCreate",
                                                 "K-TFrm_Data_Inst.DataModuleCreate"};
    EXPECT_EQ(log.Messages(), c.banner ? Concat({create, banner}) : create) << c.raw;
  }
}

// The settings file may route the reinstallation's reads to a readable
// secondary of an availability group; without the section nothing changes.
TEST_F(RunTest, TheSettingsFileAsksForReadOnlyRouting) {
  const std::string ini = client_.File("TAVO.INI");
  for (const bool routed : {true, false}) {
    test::WriteFile(ini, routed ? "[Reinstalace]\r\nApplicationIntent=ReadOnly\r\n"
                                  "MultiSubnetFailover=Yes\r\n"
                                : "[SQL]\r\nServer=x\r\n");
    auto data = Run("prog /r " + Store() + " u p FIRMA \"" + ini + "\" \"" + client_.path() + "\"");
    EXPECT_EQ(data->Adc_data.settings().read_only_intent, routed);
    EXPECT_EQ(data->Adc_data.settings().multi_subnet_failover, routed);
  }
}

TEST_F(RunTest, ReinstallationRunsThePassAndRestartsTheClient) {
  // The server is the store folder: position 2.
  const std::string line =
      "prog /R " + Store() + " usr \"p w\" FIRMA ini \"" + client_.path() + "\" 1 x MODULY";
  // A relative settings path is taken against the folder the run starts in.
  const std::string ini = AbsolutePath("ini");
  test::CapturedLog log;
  auto data = Run(line);
  EXPECT_EQ(data->FServer, "srv " + store_.path());
  EXPECT_EQ(data->FUser, "usr");
  EXPECT_EQ(data->FPassword, "p w");
  EXPECT_EQ(data->FDatabase, "FIRMA");
  EXPECT_EQ(data->FCestaINI, ini);
  EXPECT_EQ(data->FAKTMODULYXE, "MODULY");
  const std::string exe = JoinPath(client_.path(), "Tavo.Exe");
  EXPECT_EQ(steps_.calls, (std::vector<std::string>{"aktualizuj " + client_.path() + " reinstalace",
                                                    "spust " + exe + " | \"" + exe + "\" /R " +
                                                        Store() + " usr \"p w\" FIRMA ini \"" +
                                                        client_.path() + "\" 1 x MODULY"}));
  EXPECT_TRUE(ui_.terminated);
  const auto msgs = log.Messages();
  const auto expected =
      Concat({{"Z-TFrm_Data_Inst.DataModuleCreate", "K-TFrm_Data_Inst.DataModuleCreate"},
              kStartBanner,
              {"Začátek samotné reinstalace", "Otevirani databaze", "Zobrazeni instalace",
               "Obnoveni souboru", "Cesta ini:" + ini, "Cesta:" + client_.path()},
              kEndBanner});
  EXPECT_EQ(msgs, expected);
}

TEST_F(RunTest, OnlyExactlyTwoSelectsWindowsAuthentication) {
  const std::pair<const char*, bool> cases[] = {
      {"2", false}, {"1", true}, {"02", true}, {"\"2 \"", true}, {"", true}, {"x", true},
  };
  for (const auto& [argument, sql_login] : cases) {
    test::CapturedLog log;
    auto data = Run("prog /r " + Store() + " u p FIRMA ini \"" + client_.path() + "\" " + argument);
    EXPECT_EQ(data->FInstal_user, sql_login) << argument;
    const auto msgs = log.Messages();
    EXPECT_EQ(std::count(msgs.begin(), msgs.end(), "Autentifikace"), sql_login ? 0 : 1) << argument;
    // Right after "Provider=SQLOLEDB.1;Persist Security Info=true;".
    EXPECT_EQ(
        data->FSQLMaster.find(sql_login ? "User ID=u;Password=p;" : "Integrated Security=SSPI"),
        47u)
        << argument;
    EXPECT_EQ(data->FAKTMODULYXE, "REI_AKTMODULY");
  }
}

TEST_F(RunTest, EmptyQuotedPasswordShiftsTheLaterPositions) {
  auto data = Run("prog /r " + Store() + " usr \"\" FIRMA ini");
  EXPECT_EQ(data->FPassword, "FIRMA");
  EXPECT_EQ(data->FDatabase, "ini");
}

TEST_F(RunTest, UnreachableDatabaseEndsWithTheEndBanner) {
  test::CapturedLog log;
  Run("prog /r unreachable u p NOPE ini \"" + client_.path() + "\"");
  EXPECT_TRUE(steps_.calls.empty());
  EXPECT_FALSE(ui_.terminated);
  EXPECT_TRUE(ui_.shown.empty());
  const auto msgs = log.Messages();
  // The driver's reason stands beside the failure.
  const auto tail = Concat({{"Otevirani databaze", "Chyba připojení k databázi: login failed",
                             "Nebyla otevirena databaze"},
                            kEndBanner});
  ASSERT_GE(msgs.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(msgs.end() - static_cast<long>(tail.size()), msgs.end()),
            tail);
}

TEST_F(RunTest, GivingUpAtALockedFileSkipsTheRestart) {
  steps_.give_up = true;
  Run("prog /r " + Store() + " u p FIRMA ini \"" + client_.path() + "\"");
  ASSERT_EQ(steps_.calls.size(), 1u);
  EXPECT_EQ(steps_.calls[0].rfind("aktualizuj", 0), 0u);
}

// Without a client folder the pass works in the current folder (never at
// the root of the drive) and the client starts relatively; a relative
// folder is taken against the folder the run starts in, once.
TEST_F(RunTest, EmptyOrRelativeClientFolder) {
  const std::string here = AbsolutePath(".");
  RealFileSystem().SetCurrentFolder(client_.path());
  Run("prog /r " + Store() + " u p FIRMA ini");
  ASSERT_EQ(steps_.calls.size(), 2u);
  EXPECT_EQ(steps_.calls[0], "aktualizuj " + client_.path() + " reinstalace");
  EXPECT_EQ(steps_.calls[1], "spust Tavo.Exe | Tavo.Exe /r");

  steps_.calls.clear();
  RealFileSystem().CreateFolders(client_.File("klient"));
  Run("prog /r " + Store() + " u p FIRMA ini klient");
  ASSERT_EQ(steps_.calls.size(), 2u);
  EXPECT_EQ(steps_.calls[0], "aktualizuj " + client_.File("klient") + " reinstalace");
  EXPECT_EQ(steps_.calls[1].rfind("spust " + JoinPath(client_.File("klient"), "Tavo.Exe"), 0), 0u)
      << steps_.calls[1];
  RealFileSystem().SetCurrentFolder(here);
}

TEST_F(RunTest, ClosingStepRunsFirstWhenArgumentNineIsZero) {
  Run("prog p a b c d e f g 0");
  EXPECT_EQ(steps_.calls, (std::vector<std::string>{"zavri", "instalace"}));
  steps_.calls.clear();
  steps_.close_ok = false;
  test::CapturedLog log;
  Run("prog /r " + Store() + " u p FIRMA ini x 1 0");
  EXPECT_EQ(steps_.calls, std::vector<std::string>{"zavri"});
  // Only the banner: nothing more is logged once the user gave up.
  const auto msgs = log.Messages();
  EXPECT_EQ(std::vector<std::string>(msgs.begin() + 2, msgs.end()), kStartBanner);
}

TEST_F(RunTest, OtherModesDoNothingFurther) {
  Run("prog x");
  EXPECT_TRUE(steps_.calls.empty());
  // "n" opens the stored development connection, which names no real
  // server: the error reaches the caller.
  EXPECT_ANY_THROW(Run("prog N"));
}

TEST_F(RunTest, OnlySetPasswordRebuildsTheConnectionString) {
  TFrm_Data_Inst data(steps_, CommandLine("prog"));
  data.FServer = "srv";
  data.FUser = "u";
  data.FDatabase = "db";
  data.SetPassword("pw");
  const std::string built = data.FSQLMaster;
  EXPECT_EQ(built,
            "Provider=SQLOLEDB.1;Persist Security Info=true;User ID=u;Password=pw;"
            "Initial Catalog=db;Data Source=srv");
  data.FServer = "other";
  data.FInstal_user = false;
  EXPECT_EQ(data.FSQLMaster, built);
}

TEST_F(RunTest, OpenFailureShowsTheBoxOnlyWhenAsked) {
  TFrm_Data_Inst data(steps_, CommandLine("prog"));
  data.FServer = "unreachable";
  data.FDatabase = "X";
  data.SetPassword("");
  EXPECT_FALSE(data.OtevreniDatabaze(false));
  EXPECT_TRUE(ui_.shown.empty());
  EXPECT_FALSE(data.OtevreniDatabaze(true));
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0],
            "Nepodařilo se připojit k databázi ! Možné příčiny jsou nesprávně zadaný server, "
            "nezprávně zadané heslo nebo nesprávně zadaná reinstalační databáze.");
}

// The exit code says how the run ended; an error that ends it is logged
// with its reason as well as raised for the screen.
TEST_F(RunTest, ExitCodesSayHowTheRunEnded) {
  const std::string run = "prog /r " + Store() + " u p FIRMA ini \"" + client_.path() + "\"";
  struct Case {
    const char* name;
    std::function<void(RecordingSteps&)> arrange;
    std::string line;
    RunExit expected;
  } cases[] = {
      {"replaced", [](RecordingSteps&) {}, run, RunExit::kDone},
      {"current", [](RecordingSteps& s) { s.pass_result.transferred = 0; }, run,
       RunExit::kNothingToDo},
      {"unreachable", [](RecordingSteps&) {}, "prog /r unreachable u p X ini",
       RunExit::kDatabaseNotOpened},
      {"locked file, No", [](RecordingSteps& s) { s.give_up = true; }, run, RunExit::kUserGaveUp},
      {"closing step given up", [](RecordingSteps& s) { s.close_ok = false; }, run + " 1 0",
       RunExit::kUserGaveUp},
      {"refused rows", [](RecordingSteps& s) { s.pass_result.refused_rows = 2; }, run,
       RunExit::kRowsRefused},
  };
  for (const Case& c : cases) {
    RecordingSteps steps;
    c.arrange(steps);
    TFrm_Data_Inst data(steps, CommandLine(c.line));
    data.DataModuleCreate();
    data.Spustit();
    EXPECT_EQ(data.exit_code, c.expected) << c.name;
  }

  RecordingSteps failing;
  failing.fail_pass = true;
  test::CapturedLog log;
  TFrm_Data_Inst data(failing, CommandLine(run));
  data.DataModuleCreate();
  try {
    data.Spustit();
    ADD_FAILURE() << "the error must reach the screen";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("na disku není dost místa"), std::string::npos);
  }
  EXPECT_EQ(data.exit_code, RunExit::kPassFailed);
  const auto msgs = log.Messages();
  EXPECT_NE(std::find(msgs.begin(), msgs.end(),
                      "Chyba: Nelze zapsat soubor X: na disku není dost místa (kód 28)"),
            msgs.end());
  EXPECT_EQ(msgs.back(), "") << "the end banner closes the run";
}

// The client that cannot be restarted: the user sees the box as always,
// the log says why, and the run ends with its own exit code whatever the
// pass did.
TEST_F(RunTest, AClientThatCannotBeRestartedEndsTheRunWithItsOwnCode) {
  const std::string exe = JoinPath(client_.path(), "Tavo.Exe");
  const std::string run = "prog /r " + Store() + " u p FIRMA ini \"" + client_.path() + "\"";
  for (const int transferred : {1, 0}) {
    RecordingSteps steps;
    steps.start_error = 2;
    steps.pass_result.transferred = transferred;
    test::ScriptedUi ui;
    test::CapturedLog log;
    TFrm_Data_Inst data(steps, CommandLine(run));
    data.DataModuleCreate();
    data.Spustit();
    EXPECT_EQ(data.exit_code, RunExit::kClientNotStarted) << transferred;
    EXPECT_EQ(ui.shown, std::vector<std::string>{" Nelze vytvorit proces -  Error code 2"});
    EXPECT_TRUE(ui.terminated);
    const auto msgs = log.Messages();
    const auto tail = Concat(
        {{"Program " + exe + " se nepodařilo spustit: soubor nebo složka neexistuje (kód 2)"},
         kEndBanner});
    ASSERT_GE(msgs.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(msgs.end() - static_cast<long>(tail.size()), msgs.end()),
              tail);
  }
  // Without a client folder the relative program is named as started.
  RecordingSteps steps;
  steps.start_error = 2;
  test::ScriptedUi ui;
  test::CapturedLog log;
  const std::string here = AbsolutePath(".");
  RealFileSystem().SetCurrentFolder(client_.path());
  TFrm_Data_Inst data(steps, CommandLine("prog /r " + Store() + " u p FIRMA ini"));
  data.Spustit();
  RealFileSystem().SetCurrentFolder(here);
  EXPECT_EQ(data.exit_code, RunExit::kClientNotStarted);
  const auto msgs = log.Messages();
  EXPECT_NE(
      std::find(msgs.begin(), msgs.end(),
                "Program Tavo.Exe se nepodařilo spustit: soubor nebo složka neexistuje (kód 2)"),
      msgs.end());
}

// A second copy (any name, any user) finds the client folder taken, waits
// its bounded time, and ends without touching it.
TEST_F(RunTest, AnotherPassOnTheFolderEndsTheRunUntouched) {
  PassLock other;
  ASSERT_EQ(other.Acquire(client_.path(), 0), PassLock::Result::kAcquired);
  test::CapturedLog log;
  std::unique_ptr<TFrm_Data_Inst> data;
  {
    test::ScopedEnv no_wait("DORVEX_LOCK_WAIT_S", "0");
    data = Run("prog /r " + Store() + " u p FIRMA ini \"" + client_.path() + "\"");
  }
  EXPECT_EQ(data->exit_code, RunExit::kFolderBusy);
  EXPECT_TRUE(steps_.calls.empty()) << "no pass, no restart";
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_NE(ui_.shown[0].find("právě probíhá jiná reinstalace"), std::string::npos);
  const auto msgs = log.Messages();
  EXPECT_EQ(std::find(msgs.begin(), msgs.end(), "Otevirani databaze"), msgs.end());

  other.Release();
  steps_.calls.clear();
  auto second = Run("prog /r " + Store() + " u p FIRMA ini \"" + client_.path() + "\"");
  EXPECT_EQ(second->exit_code, RunExit::kDone);
}

}  // namespace
}  // namespace dorvex
