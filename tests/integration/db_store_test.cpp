// The embedded module store answers the program's statements unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "db/data_connection.h"
#include "db/module_store.h"
#include "db/queries.h"
#include "tests/integration/db_support.h"

namespace dorvex::db {
namespace {

using testing::MakeDatabase;
using testing::Module;
using testing::Pattern;

class EmbeddedStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = testing::TempFolder("store");
    MakeDatabase(folder_, "TAVO",
                 {{"A.EXE", "1.0.0.1", "202401021530", Pattern(1000, 1)},
                  {"BIG.BIN", "2.0.0.0", "202402021530", Pattern(9 << 20, 2)},
                  {"EMPTY.DLL", "", "", "", true},
                  {"O'NEIL.BPL", "3.1.4.1", "202403031530", Pattern(70000, 3), false, 1}});
    MakeDatabase(folder_, "PLAIN", {}, /*markers=*/false);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

  void SetUp() override {
    ConnectionSettings s;
    s.server = "sqlite:" + folder_;
    s.database = "TAVO";
    spojeni_.SetSettings(s);
    spojeni_.Open();
  }

  static std::string folder_;
  DataConnection spojeni_;
};
std::string EmbeddedStore::folder_;

TEST_F(EmbeddedStore, ModuleListWithSizes) {
  auto q = ProvedSql(spojeni_, store::ModuleListSql("REI_AKTMODULY"));
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(q->RecordCount(), 4);
  std::map<std::string, std::pair<std::string, int64_t>> seen;
  for (; !q->Eof(); q->Next()) {
    seen[q->AsText("soubor")] = {q->AsText("DATUMCOMPILACE"), q->AsInteger("Velikost")};
  }
  EXPECT_EQ(seen["A.EXE"], std::make_pair(std::string("202401021530"), int64_t{1000}));
  EXPECT_EQ(seen["BIG.BIN"].second, 9 << 20);
  EXPECT_EQ(seen["EMPTY.DLL"].second, 0);
  EXPECT_EQ(seen["O'NEIL.BPL"].second, 70000);
}

TEST_F(EmbeddedStore, ContentStreamsWholeInAnyOrder) {
  auto q = ProvedSql(spojeni_, store::ModuleContentSql("REI_AKTMODULY", "big.bin"));
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(q->RecordCount(), 1);
  EXPECT_EQ(q->AsText("SOUBOR"), "BIG.BIN");
  EXPECT_FALSE(q->AsBoolean("ZIP"));
  const std::string expected = Pattern(9 << 20, 2);
  auto reader = q->OpenContent("ULOHA");
  ASSERT_EQ(reader->Size(), expected.size());
  ASSERT_TRUE(reader->CanReadAt());
  std::string tail(22, '\0');
  reader->ReadAt(expected.size() - 22, tail.data(), tail.size());
  EXPECT_EQ(tail, expected.substr(expected.size() - 22));
  std::string file = folder_ + "/big.out";
  EXPECT_EQ(SaveContentToFile(*reader, file), expected.size());
  EXPECT_TRUE(testing::ReadFile(file) == expected);

  auto packed = ProvedSql(spojeni_, store::ModuleContentSql("REI_AKTMODULY", "O'NEIL.BPL"));
  ASSERT_NE(packed, nullptr);
  ASSERT_EQ(packed->RecordCount(), 1);
  EXPECT_TRUE(packed->AsBoolean("ZIP"));
  auto r2 = packed->OpenContent("ULOHA");
  EXPECT_EQ(r2->Size(), 70000u);

  auto none = ProvedSql(spojeni_, store::ModuleContentSql("REI_AKTMODULY", "NOPE.EXE"));
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->Eof());
  EXPECT_EQ(none->RecordCount(), 0);
}

// A pass reads its list and contents as one reading: a writer cannot
// commit under it, and can again as soon as it ends.
TEST_F(EmbeddedStore, ReadingHoldsOneStateUntilItEnds) {
  DataConnection writer;
  writer.SetSettings(spojeni_.settings());
  writer.Open();
  const std::string touch = "UPDATE REI_AKTMODULY SET VERZE = VERZE WHERE SOUBOR = 'A.EXE'";
  {
    ReadingScope reading(spojeni_);
    auto list = ProvedSql(spojeni_, store::ModuleListSql("REI_AKTMODULY"));
    ASSERT_NE(list, nullptr);
    EXPECT_THROW(writer.ExecuteCommand(touch, 0), ServerError);
    // Content read under it still streams.
    auto q = ProvedSql(spojeni_, store::ModuleContentSql("REI_AKTMODULY", "A.EXE"));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->OpenContent("ULOHA")->Size(), 1000u);
  }
  EXPECT_EQ(writer.ExecuteCommand(touch, 0), 1);
  // Ending a reading that was never begun does nothing.
  spojeni_.EndReading();
  EXPECT_EQ(writer.ExecuteCommand(touch, 0), 1);
}

TEST_F(EmbeddedStore, DatabaseListAndMarkerChecks) {
  auto q = ProvedSql(spojeni_, store::kDatabaseListSql);
  ASSERT_NE(q, nullptr);
  std::vector<std::string> names;
  for (; !q->Eof(); q->Next())
    names.push_back(q->AsText("0"));
  EXPECT_EQ(names, (std::vector<std::string>{"PLAIN", "TAVO"}));

  struct Case {
    std::string database, table;
    bool present;
  } cases[] = {{"TAVO", "C0000", true},   {"TAVO", "T20KFH", true}, {"tavo", "c0000", true},
               {"PLAIN", "C0000", false}, {"NOPE", "C0000", false}, {"TAVO", "X", false}};
  for (const auto& c : cases) {
    int64_t id = ProvedSqlCislo(spojeni_, store::ObjectIdSql(c.database, c.table));
    EXPECT_EQ(id != 0, c.present) << c.database << ".." << c.table;
    EXPECT_NE(id, -1);
  }
  EXPECT_EQ(ProvedSqlCislo(spojeni_, "select * from nothere"), -1);
}

TEST_F(EmbeddedStore, OpenNeverCreatesADatabase) {
  DataConnection other;
  ConnectionSettings s = spojeni_.settings();
  s.database = "MISSING";
  other.SetSettings(s);
  EXPECT_THROW(other.Open(), ServerError);
  EXPECT_FALSE(other.Connected());
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/MISSING.db"));
  // Before a database is chosen the server's own one answers the list.
  s.database = "";
  other.SetSettings(s);
  other.Open();
  EXPECT_EQ(other.CurrentDatabase(), "master");
  EXPECT_EQ(ProvedSqlCislo(other, store::ObjectIdSql("TAVO", "C0000")) > 0, true);
}

}  // namespace
}  // namespace dorvex::db
