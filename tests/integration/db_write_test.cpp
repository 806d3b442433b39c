// Writing through the connection layer as the module-store tool does: row
// counts, transactions and the server's refusals, on the embedded store and
// through FreeTDS against the TDS test server, over the same database file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "db/data_connection.h"
#include "db/module_store.h"
#include "tests/integration/db_support.h"

namespace dorvex::db {
namespace {

using testing::Backend;
using testing::MakeDatabase;
using testing::Pattern;
using testing::TdsServer;

class ConnectionWrites : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    folder_ = testing::TempFolder(GetParam() == Backend::kStore ? "write_store" : "write_tds");
    MakeDatabase(folder_, "FIRMA", {{"A.BPL", "1.0.0.1", "202401021530", Pattern(100, 1)}});
    c_.SetSettings(testing::SettingsOn(GetParam(), folder_, "FIRMA", server_));
    c_.Open();
  }
  void TearDown() override {
    c_.Close();
    server_.reset();
    std::filesystem::remove_all(folder_);
  }

  int64_t Rows(const std::string& where = "1=1") {
    auto q = c_.Execute("select count(*) From REI_AKTMODULY WHERE " + where, 30);
    return q->AsIntegerAt(0);
  }
  int64_t Run(const std::string& sql) { return c_.ExecuteCommand(sql, 30); }
  static std::string Insert(const std::string& name) {
    return "INSERT INTO REI_AKTMODULY (SOUBOR, VERZE, DATUMCOMPILACE, ZIP) VALUES (" +
           store::SqlQuote(name) + ", '2.0.0.0', '202501011200', 0)";
  }

  std::string folder_;
  std::unique_ptr<TdsServer> server_;
  DataConnection c_;
};

TEST_P(ConnectionWrites, CountsOfInsertUpdateAndDelete) {
  EXPECT_EQ(Run(Insert("B.BPL")), 1);
  EXPECT_EQ(Run(Insert("C'D.BPL")), 1);
  EXPECT_EQ(Run("UPDATE REI_AKTMODULY SET VERZE='3.0.0.0' WHERE SOUBOR <> 'A.BPL'"), 2);
  EXPECT_EQ(Run("UPDATE REI_AKTMODULY SET VERZE='3.0.0.0' WHERE SOUBOR = 'NONE'"), 0);
  // Names compare without regard to case, as with the server's collation.
  EXPECT_EQ(Run("DELETE FROM REI_AKTMODULY WHERE SOUBOR = 'b.bpl'"), 1);
  EXPECT_EQ(Run("DELETE FROM REI_AKTMODULY WHERE SOUBOR = 'b.bpl'"), 0);

  // The program's own read sees what was written.
  auto list = c_.Execute(store::ModuleListSql("REI_AKTMODULY"), 30);
  ASSERT_EQ(list->RecordCount(), 2);
  list->Next();
  EXPECT_EQ(list->AsText("SOUBOR"), "C'D.BPL");
  EXPECT_EQ(list->AsText("VERZE"), "3.0.0.0");
}

TEST_P(ConnectionWrites, RollbackUndoesAndCommitKeeps) {
  c_.BeginTransaction();
  Run(Insert("B.BPL"));
  Run("DELETE FROM REI_AKTMODULY WHERE SOUBOR = 'A.BPL'");
  EXPECT_EQ(Rows(), 1);  // the transaction sees its own changes
  c_.Rollback();
  EXPECT_EQ(Rows("SOUBOR = 'A.BPL'"), 1);
  EXPECT_EQ(Rows("SOUBOR = 'B.BPL'"), 0);

  c_.BeginTransaction();
  Run(Insert("B.BPL"));
  c_.Commit();
  EXPECT_EQ(Rows(), 2);
  // With no transaction open a rollback is a no-op, not an error.
  EXPECT_NO_THROW(c_.Rollback());
}

TEST_P(ConnectionWrites, AFailedStatementInsideATransactionRollsBackWhole) {
  c_.BeginTransaction();
  Run(Insert("B.BPL"));
  try {
    Run(Insert("A.BPL"));  // the key is taken
    FAIL() << "a duplicate key was accepted";
  } catch (const ServerError& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  c_.Rollback();
  EXPECT_EQ(Rows(), 1);
  EXPECT_THROW(Run("DELETE FROM NOPE WHERE SOUBOR = 'x'"), ServerError);
  // The connection stays usable.
  EXPECT_EQ(Run(Insert("B.BPL")), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         ConnectionWrites,
                         ::testing::Values(Backend::kStore, Backend::kTds),
                         testing::BackendName);

TEST(ConnectionWritesTds, MissingRightsCarryTheServersWords) {
  const std::string folder = testing::TempFolder("write_denied");
  MakeDatabase(folder, "FIRMA", {});
  TdsServer server(folder, {"--deny-writes"});
  DataConnection c;
  c.SetSettings(server.Login("FIRMA"));
  c.Open();
  try {
    c.ExecuteCommand("DELETE FROM REI_AKTMODULY WHERE SOUBOR = 'A.BPL'", 30);
    ADD_FAILURE() << "the delete was not refused";
  } catch (const ServerError& e) {
    EXPECT_EQ(e.native_code(), 229);
    EXPECT_EQ(std::string(e.what()),
              "The DELETE permission was denied on the object 'REI_AKTMODULY', database "
              "'FIRMA', schema 'dbo'.");
  }
  // Reading is still allowed.
  EXPECT_EQ(c.Execute(store::ModuleListSql("REI_AKTMODULY"), 30)->RecordCount(), 0);
  c.Close();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace dorvex::db
