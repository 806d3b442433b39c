// The TDS test server as the fleet bench uses it, seen from a client through
// ODBC and FreeTDS: shared and per-connection caps, the faults it does on
// request, the statistics file it leaves, the ranges and hashes it reads
// from stored values, and COL_LENGTH. What a fault did is told by the
// content that arrives and by the server's own counts, never by a clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include "base/sha256.h"
#include "db/data_connection.h"
#include "db/module_store.h"
#include "tests/integration/db_support.h"

namespace dorvex::db {
namespace {

namespace fs = std::filesystem;
using testing::MakeDatabase;
using testing::Pattern;
using testing::TdsServer;

constexpr size_t kLarge = 1 << 20;
constexpr size_t kSmall = 1000;  // below the size the faults pick out
constexpr int kTimeoutS = 30;

class TdsFleet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = testing::TempFolder("tds_fleet");
    MakeDatabase(folder_, "TAVO",
                 {{"BIG.BPL", "1.0.0.1", "202601011200", Pattern(kLarge, 1)},
                  {"SMALL.BPL", "1.0.0.1", "202601011200", Pattern(kSmall, 2)},
                  {"EMPTY.BPL", "1.0.0.1", "202601011200", ""},
                  {"NULL.BPL", "1.0.0.1", "202601011200", "", true},
                  {"ABC.DIC", "1.0.0.1", "202601011200", "abc"}});
    // A table declared with SQL Server's types, as the module-store tool
    // declares its own.
    sqlite3* db = nullptr;
    sqlite3_open((folder_ + "/TAVO.db").c_str(), &db);
    testing::Exec(db,
                  "CREATE TABLE REI_SLOUPCE (SOUBOR varchar(255) COLLATE NOCASE, VERZE "
                  "nvarchar(30), ULOHA varbinary(2147483647), ZIP bit, OTISK binary(32), "
                  "POCET int)");
    sqlite3_close(db);
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }

  // A stats file of its own for each server of a test.
  std::string StatsFile(const std::string& name) {
    return folder_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "." +
           name + ".json";
  }

  static std::unique_ptr<DataConnection> Connect(const TdsServer& server) {
    ConnectionSettings s;
    s.server = server.server();
    s.user = "dorvex";
    s.password = "dorvex";
    s.database = "TAVO";
    auto c = std::make_unique<DataConnection>();
    c->SetSettings(s);
    c->Open();
    return c;
  }

  // A module's whole content as the program asks for it; nothing when the
  // connection fails on the way.
  static std::optional<std::string> Fetch(DataConnection& c, const std::string& soubor) {
    try {
      auto q = c.Execute(store::ModuleContentSql("REI_AKTMODULY", soubor), kTimeoutS);
      return ReadAll(*q, "ULOHA");
    } catch (const ServerError&) {
      return std::nullopt;
    }
  }

  static std::string ReadAll(Query& q, const std::string& field) {
    auto r = q.OpenContent(field);
    std::string out;
    char buf[65536];
    while (size_t n = r->Read(buf, sizeof buf))
      out.append(buf, n);
    return out;
  }

  static std::string folder_;
};
std::string TdsFleet::folder_;

// The first K connections that get that far into a large value are cut
// there; small values and later connections go whole. The content count
// holds exactly what left the server, cut values included.
TEST_F(TdsFleet, DropAtAShareOfALargeValueTakesTheFirstConnectionsOnly) {
  const std::string stats = StatsFile("drop");
  {
    TdsServer server(folder_, {"--drop-at", "0.5", "--drop-count", "2", "--stats", stats});
    auto first = Connect(server);
    EXPECT_FALSE(Fetch(*first, "BIG.BPL"));
    auto second = Connect(server);
    EXPECT_TRUE(Fetch(*second, "SMALL.BPL") == Pattern(kSmall, 2));
    EXPECT_FALSE(Fetch(*second, "BIG.BPL"));
    auto third = Connect(server);
    const auto whole = Fetch(*third, "BIG.BPL");
    EXPECT_TRUE(whole == Pattern(kLarge, 1));
  }
  const auto s = testing::TdsStats(stats);
  EXPECT_EQ(s.at("final"), 1);
  EXPECT_EQ(s.at("drops"), 2);
  EXPECT_EQ(s.at("connections"), 3);
  EXPECT_EQ(s.at("content_bytes"), kSmall + kLarge + 2 * (kLarge / 2));
  EXPECT_GT(s.at("reply_bytes"), s.at("content_bytes"));
}

// Drops and stalls by the bytes a connection's replies have reached: the
// cut one sent exactly that many bytes; a stall delays a reply, which then
// arrives whole; the counts stop at their limits.
TEST_F(TdsFleet, ReplyBytesDropAndStallConnectionsUpToTheirCounts) {
  // What one fetch of the large module costs in reply bytes, from a server
  // without faults.
  const std::string plain_stats = StatsFile("plain");
  {
    TdsServer plain(folder_, {"--stats", plain_stats});
    auto c = Connect(plain);
    ASSERT_TRUE(Fetch(*c, "BIG.BPL") == Pattern(kLarge, 1));
  }
  const double one_fetch = testing::TdsStats(plain_stats).at("reply_bytes");

  constexpr int kDropAfter = 300000;
  const std::string stats = StatsFile("faults");
  {
    TdsServer server(folder_, {"--drop-after-bytes", std::to_string(kDropAfter), "--drop-count",
                               "1", "--stall-after-bytes", "200000", "--stall-seconds", "0.5",
                               "--stall-count", "2", "--stats", stats});
    for (bool arrives : {false, true, true}) {
      auto c = Connect(server);
      EXPECT_EQ(Fetch(*c, "BIG.BPL") == Pattern(kLarge, 1), arrives);
    }
  }
  const auto s = testing::TdsStats(stats);
  EXPECT_EQ(s.at("drops"), 1);
  EXPECT_EQ(s.at("stalls"), 2);
  EXPECT_EQ(s.at("reply_bytes"), kDropAfter + 2 * one_fetch);
}

// Chance drops depend on the seed and the order of connections alone.
TEST_F(TdsFleet, ChanceDropsRepeatWithTheSameSeed) {
  constexpr int kConnections = 12;
  std::vector<std::vector<bool>> runs;
  for (int run = 0; run < 2; ++run) {
    const std::string stats = StatsFile("run" + std::to_string(run));
    std::vector<bool> arrived;
    {
      TdsServer server(folder_, {"--fault-probability", "0.5", "--seed", "11", "--stats", stats});
      for (int i = 0; i < kConnections; ++i) {
        auto c = Connect(server);
        const auto got = Fetch(*c, "BIG.BPL");
        if (got) {
          EXPECT_TRUE(*got == Pattern(kLarge, 1));
        }
        arrived.push_back(got.has_value());
      }
    }
    const long failed = std::count(arrived.begin(), arrived.end(), false);
    EXPECT_GT(failed, 0);
    EXPECT_LT(failed, kConnections);
    EXPECT_EQ(testing::TdsStats(stats).at("drops"), failed);
    runs.push_back(arrived);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

// The statistics file is rewritten while the server runs and counts the
// connections open at once.
TEST_F(TdsFleet, StatsFileCountsConnectionsOpenAtOnce) {
  const std::string stats = StatsFile("peak");
  {
    TdsServer server(folder_, {"--stats", stats});
    std::vector<std::unique_ptr<DataConnection>> open;
    for (int i = 0; i < 3; ++i)
      open.push_back(Connect(server));
    for (auto& c : open)
      EXPECT_TRUE(Fetch(*c, "SMALL.BPL") == Pattern(kSmall, 2));
    // Rewritten about every second: wait for the figure, not for a time.
    std::map<std::string, double> running;
    for (int i = 0; i < 300; ++i) {
      if (fs::exists(stats)) {
        running = testing::TdsStats(stats);
        if (running.count("open_connections") && running.at("open_connections") == 3)
          break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(running["open_connections"], 3);
    EXPECT_EQ(running["final"], 0);
  }
  const auto s = testing::TdsStats(stats);
  EXPECT_EQ(s.at("final"), 1);
  EXPECT_EQ(s.at("peak_connections"), 3);
  EXPECT_EQ(s.at("connections"), 3);
}

// A server that is down refuses connections (no login happens, so none is
// counted) and serves again once it is up; also when it goes down while
// running.
TEST_F(TdsFleet, RefusedWhileDownServedOnceUp) {
  struct Case {
    std::vector<std::string> flags;
    bool up_first;
  } cases[] = {{{"--refuse-for", "2"}, false}, {{"--refuse-from", "3", "--refuse-for", "2"}, true}};
  for (const auto& c : cases) {
    const std::string stats = StatsFile(c.up_first ? "later" : "first");
    std::vector<std::string> flags = c.flags;
    flags.insert(flags.end(), {"--stats", stats});
    int served_before = 0;
    {
      TdsServer server(folder_, flags);
      bool refused = false;
      std::unique_ptr<DataConnection> up;
      for (int i = 0; i < 600 && !up; ++i) {
        try {
          auto conn = Connect(server);
          if (refused) {
            up = std::move(conn);
          } else {
            ++served_before;
          }
        } catch (const ServerError&) {
          refused = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_TRUE(refused);
      ASSERT_NE(up, nullptr);
      EXPECT_TRUE(Fetch(*up, "SMALL.BPL") == Pattern(kSmall, 2));
    }
    if (!c.up_first) {
      EXPECT_EQ(served_before, 0);
    }
    EXPECT_EQ(testing::TdsStats(stats).at("connections"), served_before + 1);
  }
}

// Capped links pace the packets; every byte still arrives in its place, on
// connections that share the link at the same time.
TEST_F(TdsFleet, CappedLinksDeliverEveryByte) {
  const std::string stats = StatsFile("capped");
  {
    TdsServer server(folder_, {"--rate", "8000000", "--conn-rate", "5000000", "--stats", stats});
    std::optional<std::string> got[2];
    std::thread other([&] {
      auto c = Connect(server);
      got[1] = Fetch(*c, "BIG.BPL");
    });
    auto c = Connect(server);
    got[0] = Fetch(*c, "BIG.BPL");
    other.join();
    for (const auto& g : got)
      EXPECT_TRUE(g == Pattern(kLarge, 1));
  }
  EXPECT_EQ(testing::TdsStats(stats).at("content_bytes"), 2 * kLarge);
}

// Ranges of a stored value as SUBSTRING gives them, across the chunks a
// value is sent in, at and past its end, before its start, and of NULL.
TEST_F(TdsFleet, RangesOfStoredValuesAreSubstrings) {
  TdsServer server(folder_, {});
  auto c = Connect(server);
  const std::string big = Pattern(kLarge, 1);
  struct Case {
    uint64_t offset, length;
    std::string expected;
  } cases[] = {{0, 1000, big.substr(0, 1000)},
               {12345, 3 * 65536 + 7, big.substr(12345, 3 * 65536 + 7)},
               {kLarge - 10, 100, big.substr(kLarge - 10)},
               {kLarge + 5, 10, ""}};
  for (const auto& k : cases) {
    auto q = c->Execute(store::ModuleChunkSql("REI_AKTMODULY", "BIG.BPL", k.offset, k.length),
                        kTimeoutS);
    ASSERT_EQ(q->RecordCount(), 1);
    EXPECT_FALSE(q->IsNull("ULOHA"));
    EXPECT_TRUE(ReadAll(*q, "ULOHA") == k.expected) << k.offset << "+" << k.length;
  }
  // Positions before the first byte count towards the length.
  auto early = c->Execute(
      "select ULOHA=SUBSTRING(ULOHA, -1, 5) From REI_AKTMODULY WHERE SOUBOR='BIG.BPL'", kTimeoutS);
  EXPECT_EQ(ReadAll(*early, "ULOHA"), big.substr(0, 3));
  auto none = c->Execute(store::ModuleChunkSql("REI_AKTMODULY", "NULL.BPL", 0, 10), kTimeoutS);
  EXPECT_TRUE(none->IsNull("ULOHA"));
}

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

std::string Sha256Hex(const std::string& bytes) {
  Sha256 h;
  h.Update(bytes);
  const Sha256Digest d = h.Finish();
  return Hex(d.data(), d.size());
}

TEST_F(TdsFleet, HashBytesOfStoredValues) {
  TdsServer server(folder_, {});
  auto c = Connect(server);
  auto hash = [&](const std::string& algorithm, const std::string& soubor) -> std::string {
    auto q =
        c->Execute("select X=HASHBYTES('" + algorithm +
                       "', ULOHA) From [REI_AKTMODULY] with(nolock) WHERE SOUBOR='" + soubor + "'",
                   kTimeoutS);
    if (q->IsNull("X"))
      return "NULL";
    const std::string d = ReadAll(*q, "X");
    return Hex(reinterpret_cast<const uint8_t*>(d.data()), d.size());
  };
  EXPECT_EQ(hash("SHA2_256", "BIG.BPL"), Sha256Hex(Pattern(kLarge, 1)));
  EXPECT_EQ(hash("SHA2_256", "EMPTY.BPL"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash("MD5", "ABC.DIC"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hash("SHA2_256", "NULL.BPL"), "NULL");
  // A second time from what the server remembers of the unchanged file.
  EXPECT_EQ(hash("SHA2_256", "BIG.BPL"), Sha256Hex(Pattern(kLarge, 1)));

  // As one column of a larger select, beside the length, for every row.
  auto q = c->Execute(
      "select SOUBOR, X=HASHBYTES('SHA2_256', ULOHA), Velikost=DATALENGTH(ULOHA) From "
      "REI_AKTMODULY with(nolock) WHERE SOUBOR in ('SMALL.BPL', 'NULL.BPL') order by SOUBOR",
      kTimeoutS);
  ASSERT_EQ(q->RecordCount(), 2);
  EXPECT_EQ(q->AsText("SOUBOR"), "NULL.BPL");
  EXPECT_TRUE(q->IsNull("X"));
  q->Next();
  EXPECT_EQ(q->AsText("SOUBOR"), "SMALL.BPL");
  const std::string d = ReadAll(*q, "X");
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(d.data()), d.size()),
            Sha256Hex(Pattern(kSmall, 2)));
  EXPECT_EQ(q->AsInteger("Velikost"), static_cast<int64_t>(kSmall));
}

// COL_LENGTH: the declared length, -1 for a (max) column as the server
// gives it, NULL for a missing table or column; names bracketed or with
// their schema or database, the column without regard to case.
TEST_F(TdsFleet, ColLengthOfDeclaredColumns) {
  TdsServer server(folder_, {});
  auto c = Connect(server);
  struct Case {
    std::string table, column;
    std::optional<int64_t> expected;
  } cases[] = {{"REI_SLOUPCE", "SOUBOR", 255},        {"REI_SLOUPCE", "VERZE", 60},
               {"REI_SLOUPCE", "ULOHA", -1},          {"[dbo].[REI_SLOUPCE]", "zip", 1},
               {"dbo.REI_SLOUPCE", "OTISK", 32},      {"TAVO.dbo.REI_SLOUPCE", "POCET", 4},
               {"REI_SLOUPCE", "NOPE", std::nullopt}, {"NOPE", "SOUBOR", std::nullopt}};
  for (const auto& k : cases) {
    auto q = c->Execute("select COL_LENGTH('" + k.table + "', '" + k.column + "')", kTimeoutS);
    ASSERT_EQ(q->RecordCount(), 1);
    if (k.expected) {
      EXPECT_EQ(q->AsIntegerAt(0), *k.expected) << k.table << " " << k.column;
    } else {
      EXPECT_TRUE(q->IsNull("0")) << k.table << " " << k.column;
    }
  }
  // Inside a larger select, with a name.
  auto q = c->Execute(
      "select Delka=COL_LENGTH('REI_SLOUPCE', 'ULOHA'), Zadny=COL_LENGTH(N'REI_SLOUPCE', "
      "N'HASH')",
      kTimeoutS);
  EXPECT_EQ(q->AsInteger("Delka"), -1);
  EXPECT_TRUE(q->IsNull("Zadny"));
}

}  // namespace
}  // namespace dorvex::db
