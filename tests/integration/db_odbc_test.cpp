// ODBC with the real FreeTDS driver against the TDS test server.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.h"
#include "common/event_log.h"
#include "db/data_connection.h"
#include "db/module_store.h"
#include "db/queries.h"
#include "db/retry.h"
#include "tests/integration/db_support.h"

namespace dorvex::db {
namespace {

using testing::MakeDatabase;
using testing::Pattern;
using testing::TdsServer;

constexpr size_t kLarge = 6 << 20;  // above the in-memory limit: spooled
constexpr size_t kMedium = 100000;  // above 64 KB, held in memory

class OdbcTds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = testing::TempFolder("tds");
    MakeDatabase(folder_, "TAVO",
                 {{"A.EXE", "1.0.0.1", "202401021530", Pattern(1000, 1)},
                  {"BIG.BIN", "2.0.0.0", "202402021530", Pattern(kLarge, 2)},
                  {"MID.DLL", "2.0.0.1", "202402021531", Pattern(kMedium, 3), false, 1}});
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

  void SetUp() override {
    log_path_ =
        folder_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    log_ = std::make_unique<EventLog>(log_path_);
    SetLogForTesting(log_.get());
  }
  void TearDown() override { SetLogForTesting(nullptr); }

  static ConnectionSettings Settings(const TdsServer& server,
                                     const std::string& password = "dorvex") {
    return server.Login("TAVO", password);
  }
  std::string LogText() { return Cp1250ToUtf8(testing::ReadFile(log_path_)); }

  static std::string folder_;
  std::string log_path_;
  std::unique_ptr<EventLog> log_;
};
std::string OdbcTds::folder_;

TEST_F(OdbcTds, LoginFailureLeavesTheConnectionClosed) {
  TdsServer refusing(folder_, {"--refuse-login"});
  TdsServer normal(folder_, {});
  struct Case {
    const TdsServer* server;
    std::string password;
  } cases[] = {{&refusing, "dorvex"}, {&normal, "wrong"}};
  for (const auto& c : cases) {
    DataConnection spojeni;
    spojeni.SetSettings(Settings(*c.server, c.password));
    try {
      spojeni.Open();
      ADD_FAILURE() << "login accepted";
    } catch (const ServerError& e) {
      EXPECT_NE(std::string(e.what()).find("Login failed for user 'dorvex'"), std::string::npos)
          << e.what();
      // The server answered: asking again gives the same answer.
      EXPECT_FALSE(IsTransient(e)) << e.what();
    }
    EXPECT_FALSE(spojeni.Connected());
    EXPECT_EQ(ProvedSql(spojeni, "select 1"), nullptr);
  }
  EXPECT_EQ(LogText(), "");
}

// A server that nobody answers for is a fault worth another try.
TEST_F(OdbcTds, NoServerAtThePortIsTriedAgain) {
  ConnectionSettings settings;
  {
    TdsServer gone(folder_, {});
    settings = gone.Login("TAVO");
  }
  DataConnection spojeni;
  spojeni.SetSettings(settings);
  try {
    spojeni.Open();
    ADD_FAILURE() << "connected to a stopped server";
  } catch (const ServerError& e) {
    EXPECT_TRUE(IsTransient(e)) << e.what() << " (" << e.sqlstate() << ", " << e.native_code()
                                << ")";
  }
}

TEST_F(OdbcTds, PasswordWithConnectionStringCharactersLogsIn) {
  for (const std::string password : {"a;b}c{d=e", "end}", "{x}"}) {
    TdsServer server(folder_, {"--password", password});
    DataConnection spojeni;
    spojeni.SetSettings(Settings(server, password));
    EXPECT_NO_THROW(spojeni.Open()) << password;
    EXPECT_TRUE(spojeni.Connected());
    EXPECT_EQ(spojeni.CurrentDatabase(), "TAVO");
  }
}

TEST_F(OdbcTds, StatementsAndTheirFailures) {
  TdsServer server(folder_, {});
  DataConnection spojeni;
  spojeni.SetSettings(Settings(server));
  spojeni.Open();

  auto list = ProvedSql(spojeni, store::ModuleListSql("REI_AKTMODULY"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->RecordCount(), 3);
  EXPECT_EQ(list->AsText("SOUBOR"), "A.EXE");
  EXPECT_EQ(list->AsText("VERZE"), "1.0.0.1");
  EXPECT_EQ(list->AsInteger("Velikost"), 1000);

  // An empty result is an open query at its end, not a failure.
  auto none = ProvedSql(spojeni, store::ModuleContentSql("REI_AKTMODULY", "NOPE.EXE"));
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->Eof());
  EXPECT_EQ(none->RecordCount(), 0);

  EXPECT_EQ(ProvedSqlCislo(spojeni, store::ObjectIdSql("TAVO", "NOPE")), 0);
  EXPECT_GT(ProvedSqlCislo(spojeni, store::ObjectIdSql("TAVO", "C0000")), 0);
  EXPECT_EQ(ProvedSqlCislo(spojeni, "select * from nothere"), -1);
  EXPECT_EQ(ProvedSql(spojeni, "select SOUBOR FORM x"), nullptr);

  const std::string log = LogText();
  EXPECT_NE(log.find("Chyba sql příkazu \"select * from nothere\r\nDatabaseTAVO Invalid object "
                     "name 'nothere'. \r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Chyba sql příkazu \"select SOUBOR FORM x\r\nDatabaseTAVO Incorrect syntax "
                     "near"),
            std::string::npos)
      << log;
  // The connection is still usable after server errors.
  EXPECT_EQ(ProvedSqlCislo(spojeni, store::ObjectIdSql("TAVO", "T20KFH")) > 0, true);
}

TEST_F(OdbcTds, LargeValuesArriveWhole) {
  TdsServer server(folder_, {});
  DataConnection spojeni;
  spojeni.SetSettings(Settings(server));
  spojeni.Open();
  struct Case {
    std::string soubor;
    std::string expected;
    bool zip;
  } cases[] = {{"BIG.BIN", Pattern(kLarge, 2), false}, {"mid.dll", Pattern(kMedium, 3), true}};
  for (const auto& c : cases) {
    auto q = ProvedSql(spojeni, store::ModuleContentSql("REI_AKTMODULY", c.soubor));
    ASSERT_NE(q, nullptr) << LogText();
    ASSERT_EQ(q->RecordCount(), 1);
    EXPECT_EQ(q->AsBoolean("ZIP"), c.zip);
    auto reader = q->OpenContent("ULOHA");
    ASSERT_EQ(reader->Size(), c.expected.size());
    std::string head(16, '\0');
    reader->ReadAt(0, head.data(), head.size());
    EXPECT_EQ(head, c.expected.substr(0, 16));
    std::string file = folder_ + "/" + c.soubor + ".out";
    EXPECT_EQ(SaveContentToFile(*reader, file), c.expected.size());
    EXPECT_TRUE(testing::ReadFile(file) == c.expected) << c.soubor;
  }
}

TEST_F(OdbcTds, DroppedConnectionMidValueIsAnError) {
  TdsServer server(folder_, {"--drop-after", "1000000"});
  DataConnection spojeni;
  spojeni.SetSettings(Settings(server));
  spojeni.Open();
  EXPECT_THROW(spojeni.Execute(store::ModuleContentSql("REI_AKTMODULY", "BIG.BIN"), 30),
               ServerError);
  spojeni.Open();
  EXPECT_EQ(ProvedSql(spojeni, store::ModuleContentSql("REI_AKTMODULY", "BIG.BIN")), nullptr);
  EXPECT_NE(LogText().find("Chyba sql příkazu \"select SOUBOR, ULOHA,ZIP"), std::string::npos);
}

TEST_F(OdbcTds, SlowAnswerArrivesWithinTheTimeOutAndFailsBeyondIt) {
  TdsServer server(folder_, {"--delay", "2"});
  DataConnection spojeni;
  spojeni.SetSettings(Settings(server));
  spojeni.Open();
  auto q = ProvedSql(spojeni, store::ModuleListSql("REI_AKTMODULY"));
  ASSERT_NE(q, nullptr) << LogText();
  EXPECT_EQ(q->RecordCount(), 3);
  EXPECT_THROW(spojeni.Execute(store::ModuleListSql("REI_AKTMODULY"), 1), ServerError);
}

// The time-out bounds silence from the server, not the length of a transfer:
// a module over a slow link that keeps flowing must arrive, a server that
// says nothing for longer than the time-out must fail.
TEST_F(OdbcTds, FlowingTransferOutlivesTheTimeOut) {
  constexpr int kTimeoutS = 2;
  // Three times the time-out to arrive, while no gap comes near it.
  constexpr int kRate = static_cast<int>(kLarge / (3 * kTimeoutS));
  TdsServer slow_link(folder_, {"--trickle", std::to_string(kRate)});
  DataConnection spojeni;
  spojeni.SetSettings(Settings(slow_link));
  spojeni.Open();
  auto q = spojeni.Execute(store::ModuleContentSql("REI_AKTMODULY", "BIG.BIN"), kTimeoutS);
  ASSERT_EQ(q->RecordCount(), 1);
  auto reader = q->OpenContent("ULOHA");
  ASSERT_EQ(reader->Size(), kLarge);
  std::string file = folder_ + "/trickled.out";
  EXPECT_EQ(SaveContentToFile(*reader, file), kLarge);
  EXPECT_TRUE(testing::ReadFile(file) == Pattern(kLarge, 2));

  TdsServer silent(folder_, {"--delay", std::to_string(kTimeoutS + 1)});
  spojeni.SetSettings(Settings(silent));
  spojeni.Open();
  EXPECT_THROW(spojeni.Execute(store::ModuleListSql("REI_AKTMODULY"), kTimeoutS), ServerError);
}

}  // namespace
}  // namespace dorvex::db
