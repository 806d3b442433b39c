// The run's routing: which steps a command line leads to, and the log lines
// on the way. The steps themselves are recorded, not performed.
#include <gtest/gtest.h>

#include "app/data_module.h"
#include "base/path.h"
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
  void AktualizujModuly(TFrm_Data_Inst& data, const std::string& cesta, bool prvni) override {
    calls.push_back("aktualizuj " + cesta + (prvni ? " prvni" : " reinstalace"));
    if (give_up)
      data.FZnovaPustitTavo = false;
  }
  void SpustProces(const std::string& app, const std::string& cmd) override {
    calls.push_back("spust " + app + " | " + cmd);
  }
  std::vector<std::string> calls;
  bool close_ok = true;
  bool give_up = false;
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

TEST_F(RunTest, ReinstallationRunsThePassAndRestartsTheClient) {
  const std::string raw =
      "prog /R srv usr \"p w\" FIRMA C:\\T\\TAVO.INI \"" + client_.path() + "\" 1 x MODULY";
  // The server is the store folder: position 2.
  const std::string line =
      "prog /R " + Store() + " usr \"p w\" FIRMA ini \"" + client_.path() + "\" 1 x MODULY";
  test::CapturedLog log;
  auto data = Run(line);
  EXPECT_EQ(data->FUser, "usr");
  EXPECT_EQ(data->FPassword, "p w");
  EXPECT_EQ(data->FDatabase, "FIRMA");
  EXPECT_EQ(data->FCestaINI, "ini");
  EXPECT_EQ(data->FAKTMODULYXE, "MODULY");
  EXPECT_TRUE(data->FInstal_user);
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
               "Obnoveni souboru", "Cesta ini:ini", "Cesta:" + client_.path()},
              kEndBanner});
  EXPECT_EQ(msgs, expected);
  (void)raw;
}

TEST_F(RunTest, WindowsAuthenticationAndDefaultTable) {
  auto data = Run("prog /r " + Store() + " u p FIRMA ini \"" + client_.path() + "\" 2");
  EXPECT_FALSE(data->FInstal_user);
  EXPECT_EQ(data->FAKTMODULYXE, "REI_AKTMODULY");
  const auto msgs = log_.Messages();
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), "Autentifikace"), msgs.end());
  EXPECT_EQ(data->FSQLMaster.find("Integrated Security=SSPI"), 47u);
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
  const auto tail = Concat({{"Otevirani databaze", "Nebyla otevirena databaze"}, kEndBanner});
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

TEST_F(RunTest, EmptyClientFolderStartsTheClientRelatively) {
  Run("prog /r " + Store() + " u p FIRMA ini");
  ASSERT_EQ(steps_.calls.size(), 2u);
  EXPECT_EQ(steps_.calls[1], "spust Tavo.Exe | Tavo.Exe /r");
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

}  // namespace
}  // namespace dorvex
