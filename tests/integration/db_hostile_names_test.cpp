// Names that carry statements of their own, in database names the server
// lists and in the module table given on the command line: on the embedded
// store, and through FreeTDS against the TDS test server, which runs every
// statement of a batch as SQL Server does.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "base/text.h"
#include "common/event_log.h"
#include "db/data_connection.h"
#include "db/module_store.h"
#include "db/queries.h"
#include "install/database_search.h"
#include "tests/integration/db_support.h"

namespace dorvex {
namespace {

using db::testing::Backend;
using db::testing::MakeDatabase;
using db::testing::Pattern;
using db::testing::TdsServer;

// Tables of one database file, read beside the server.
std::vector<std::string> TablesOf(const std::string& file) {
  sqlite3* db = nullptr;
  std::vector<std::string> tables;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select name from sqlite_master where type = 'table' order by name", -1,
                       &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW)
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return tables;
}

class HostileNames : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    folder_ = db::testing::TempFolder("names" + std::to_string(static_cast<int>(GetParam())));
    // Application databases: both marker tables.
    for (const char* name : {"FIRMA", "O'Brien", "x]y", "Účetnictví 2024"})
      MakeDatabase(folder_, name, {{"A.EXE", "1.0.0.1", "202401021530", Pattern(100, 1)}});
    // Names that carry statements of their own, a quote, and a plain
    // database: none of them has the marker tables.
    for (const char* name : {"a') ; drop table REI_AKTMODULY ; --", "b') ; drop table C0000 ; --",
                             "c]..C0000') ; drop table T20KFH ; --", "Q'Bez", "PLAIN"})
      MakeDatabase(folder_, name, {}, /*markers=*/false);
    log_path_ = folder_ + ".log";
    log_ = std::make_unique<EventLog>(log_path_);
    SetLogForTesting(log_.get());
    // The statements run in the login's database, the one a hostile name
    // would harm.
    spojeni_.SetSettings(db::testing::SettingsOn(GetParam(), folder_, "FIRMA", server_));
    spojeni_.Open();
  }
  void TearDown() override {
    spojeni_.Close();
    server_.reset();
    SetLogForTesting(nullptr);
    std::filesystem::remove_all(folder_);
    std::filesystem::remove(log_path_);
  }
  std::string LogText() const { return Cp1250ToUtf8(db::testing::ReadFile(log_path_)); }

  std::string folder_, log_path_;
  std::unique_ptr<EventLog> log_;
  std::unique_ptr<TdsServer> server_;
  db::DataConnection spojeni_;
};

TEST_P(HostileNames, DiscoveryListsApplicationDatabasesAndHarmsNothing) {
  const std::vector<std::string> tables = {"C0000", "REI_AKTMODULY", "T20KFH"};
  for (int round = 0; round < 2; ++round) {
    const auto found = NajdiAplikacniDatabaze(spojeni_);
    ASSERT_TRUE(found.has_value()) << LogText();
    // In the server's order; every check answered, none failed.
    EXPECT_EQ(*found, (std::vector<std::string>{"FIRMA", "O'Brien", "x]y", "Účetnictví 2024"}))
        << "round " << round;
    EXPECT_EQ(LogText(), "");
    // The names were only names: every application database keeps its
    // tables, the login's one above all.
    for (const char* name : {"FIRMA", "O'Brien", "x]y", "Účetnictví 2024"})
      EXPECT_EQ(TablesOf(folder_ + "/" + name + ".db"), tables) << name;
  }
}

// The module table is one name however it is written: bracketed, it is
// found; with a statement appended, the statement names a table that is not
// there, and nothing else runs.
TEST_P(HostileNames, ModuleTableNameCarriesNoStatement) {
  auto list = db::ProvedSql(spojeni_, store::ModuleListSql("[REI_AKTMODULY]"));
  ASSERT_NE(list, nullptr) << LogText();
  EXPECT_EQ(list->RecordCount(), 1);
  for (const char* table : {"REI_AKTMODULY with(NoLock); drop table C0000; --",
                            "REI_AKTMODULY] with(NoLock); drop table T20KFH; --"}) {
    EXPECT_EQ(db::ProvedSql(spojeni_, store::ModuleListSql(table)), nullptr) << table;
    EXPECT_EQ(db::ProvedSql(spojeni_, store::ModuleContentSql(table, "A.EXE")), nullptr) << table;
  }
  EXPECT_EQ(TablesOf(folder_ + "/FIRMA.db"),
            (std::vector<std::string>{"C0000", "REI_AKTMODULY", "T20KFH"}));
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         HostileNames,
                         ::testing::Values(Backend::kStore, Backend::kTds),
                         db::testing::BackendName);

}  // namespace
}  // namespace dorvex
