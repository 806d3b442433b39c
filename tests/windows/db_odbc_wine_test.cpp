// The ODBC backend as the Windows program uses it: under Wine, odbc32
// forwards to the host's unixODBC and the 32-bit FreeTDS driver, which
// reach the TDS test server started by the test fixture.
#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>

#include "base/path.h"
#include "base/text.h"
#include "common/event_log.h"
#include "db/data_connection.h"
#include "db/module_content.h"
#include "db/module_store.h"
#include "db/queries.h"
#include "install/database_search.h"
#include "sync/module_transfer.h"
#include "sync/transfer_worker.h"
#include "win_test_support.h"

namespace dorvex::db {
namespace {

char PatternByte(uint64_t i) {
  return static_cast<char>((i * 7 + (i >> 10)) & 0xFF);
}

// How long a file is, and how many of its bytes differ from
// `expected(offset)`.
struct ComparedFile {
  uint64_t size = 0, wrong = 0;
};
template <typename Expected>
ComparedFile CompareFile(const std::string& path, Expected expected) {
  ComparedFile c;
  std::ifstream in(ToFsPath(path), std::ios::binary);
  std::string buf(1 << 20, '\0');
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    const size_t n = static_cast<size_t>(in.gcount());
    for (size_t i = 0; i < n; ++i)
      c.wrong += buf[i] != expected(c.size + i);
    c.size += n;
  }
  return c;
}

class WineOdbc : public ::testing::Test {
 protected:
  void SetUp() override {
    // Started by the CTest fixture; the tests need it.
    port_ = test::TdsTestServerPort();
    if (port_ == 0)
      GTEST_SKIP() << "no TDS test server (DORVEX_TDS_PORT_FILE unset)";
    ASSERT_GT(port_, 0) << "cannot read the TDS test server's port";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    log_path_ = Narrow(temp) + "dorvex_wine_odbc.log";
    DeleteFileW(Widen(log_path_).c_str());
    log_ = std::make_unique<EventLog>(log_path_);
    SetLogForTesting(log_.get());
  }
  void TearDown() override { SetLogForTesting(nullptr); }

  ConnectionSettings Settings(std::string password = "dorvex",
                              std::string database = "TAVO") const {
    ConnectionSettings s;
    s.server = "127.0.0.1," + std::to_string(port_);
    s.user = "dorvex";
    s.password = std::move(password);
    s.database = std::move(database);
    return s;
  }
  std::string TempFolder(const std::string& name) const {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::string folder =
        Narrow(temp) + "dorvex_wine_" + name + "_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryW(Widen(folder).c_str(), nullptr);
    return folder;
  }
  std::string LogText() const {
    std::ifstream in(ToFsPath(log_path_), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  int port_ = 0;
  std::string log_path_;
  std::unique_ptr<EventLog> log_;
};

TEST_F(WineOdbc, LoginFailureAndStatements) {
  DataConnection refused;
  refused.SetSettings(Settings("wrong"));
  EXPECT_THROW(refused.Open(), ServerError);
  EXPECT_FALSE(refused.Connected());

  DataConnection spojeni;
  spojeni.SetSettings(Settings());
  ASSERT_NO_THROW(spojeni.Open());
  EXPECT_EQ(spojeni.CurrentDatabase(), "TAVO");

  auto list = ProvedSql(spojeni, store::ModuleListSql("REI_AKTMODULY"));
  ASSERT_NE(list, nullptr) << LogText();
  ASSERT_EQ(list->RecordCount(), 2);
  EXPECT_EQ(list->AsText("SOUBOR"), "A.EXE");
  EXPECT_EQ(list->AsText("DATUMCOMPILACE"), "202401021530");
  EXPECT_EQ(list->AsInteger("Velikost"), 1000);

  EXPECT_GT(ProvedSqlCislo(spojeni, store::ObjectIdSql("TAVO", "C0000")), 0);
  EXPECT_EQ(ProvedSqlCislo(spojeni, store::ObjectIdSql("TAVO", "NOPE")), 0);
  EXPECT_EQ(ProvedSql(spojeni, "select SOUBOR FORM x"), nullptr);
  EXPECT_NE(LogText().find("\"select SOUBOR FORM x\r\nDatabaseTAVO Incorrect syntax near"),
            std::string::npos)
      << LogText();
}

TEST_F(WineOdbc, LargeContentOnAWorkerThread) {
  DataConnection spojeni;
  spojeni.SetSettings(Settings());
  ASSERT_NO_THROW(spojeni.Open());
  // As the module transfer does: the statement runs on a worker while this
  // thread only waits.
  auto task = std::async(std::launch::async, [&] {
    return ProvedSql(spojeni, store::ModuleContentSql("REI_AKTMODULY", "big.bin"));
  });
  while (task.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
  }
  auto q = task.get();
  ASSERT_NE(q, nullptr) << LogText();
  ASSERT_EQ(q->RecordCount(), 1);
  auto reader = q->OpenContent("ULOHA");
  const uint64_t size = 5 * 1024 * 1024 + 123;
  ASSERT_EQ(reader->Size(), size);
  char tail[5];
  reader->ReadAt(size - sizeof tail, tail, sizeof tail);
  for (size_t i = 0; i < sizeof tail; ++i)
    EXPECT_EQ(tail[i], PatternByte(size - sizeof tail + i));
  std::string buf(1 << 16, '\0');
  uint64_t pos = 0, wrong = 0;
  while (size_t n = reader->Read(buf.data(), buf.size())) {
    for (size_t i = 0; i < n; ++i)
      wrong += buf[i] != PatternByte(pos + i);
    pos += n;
  }
  EXPECT_EQ(pos, size);
  EXPECT_EQ(wrong, 0u);
}

// A module above the piece threshold (lowered here, so the module stays
// small) arrives whole through FreeTDS under Wine: read by offset and
// length, never held whole by the driver.
TEST_F(WineOdbc, LargeModuleArrivesWholeInPieces) {
  DataConnection spojeni;
  spojeni.SetSettings(Settings());
  ASSERT_NO_THROW(spojeni.Open());
  const uint64_t size = 5 * 1024 * 1024 + 123;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::string folder =
      Narrow(temp) + "dorvex_wine_pieces_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryW(Widen(folder).c_str(), nullptr);
  {
    TransferContext ctx{spojeni, "REI_AKTMODULY", nullptr};
    ctx.chunk_threshold = 1 << 20;
    ctx.chunk_bytes = (1 << 20) + 3;
    std::vector<std::string> written;
    ASSERT_TRUE(ProvedPrehraniModulu(ctx, "big.bin", folder, "", size, &written)) << LogText();
    EXPECT_EQ(written, std::vector<std::string>{"big.bin"});
    EXPECT_EQ(ctx.worker->jobs(), 1);
  }
  const std::string path = folder + "\\big.bin";
  const ComparedFile arrived = CompareFile(path, PatternByte);
  EXPECT_EQ(arrived.size, size);
  EXPECT_EQ(arrived.wrong, 0u);
  DeleteFileW(Widen(path).c_str());
  RemoveDirectoryW(Widen(folder).c_str());
}

// A module named with letters beyond ASCII (CESKE's ČÍSLO.BPL; the test
// server's code page lacks Č) is fetched by the prepared content statement,
// first in the pass, and the modules after it come too: the name goes as a
// Unicode parameter, and nothing is left half sent on the connection.
TEST_F(WineOdbc, ModuleNamedBeyondAsciiArrivesAndTheConnectionGoesOn) {
  DataConnection spojeni;
  spojeni.SetSettings(Settings("dorvex", "CESKE"));
  ASSERT_NO_THROW(spojeni.Open());
  const std::string folder = TempFolder("czech");
  const struct {
    std::string soubor;
    uint64_t size;
  } modules[] = {{"ČÍSLO.BPL", 3000}, {"A.EXE", 1000}};
  {
    TransferContext ctx{spojeni, "REI_AKTMODULY", nullptr};
    std::vector<std::string> written;
    for (const auto& m : modules) {
      ASSERT_TRUE(ProvedPrehraniModulu(ctx, m.soubor, folder, "", m.size, &written))
          << m.soubor << "\n"
          << LogText();
    }
    EXPECT_EQ(written, (std::vector<std::string>{"ČÍSLO.BPL", "A.EXE"}));
    ASSERT_NE(ctx.content, nullptr);
    EXPECT_TRUE(ctx.content->Prepared());
  }
  for (const auto& m : modules) {
    const std::string path = folder + "\\" + m.soubor;
    std::ifstream in(ToFsPath(path), std::ios::binary);
    const std::string got{std::istreambuf_iterator<char>(in), {}};
    in.close();
    ASSERT_EQ(got.size(), m.size) << m.soubor;
    uint64_t wrong = 0;
    for (uint64_t i = 0; i < got.size(); ++i)
      wrong += got[i] != PatternByte(i);
    EXPECT_EQ(wrong, 0u) << m.soubor;
    DeleteFileW(Widen(path).c_str());
  }
  RemoveDirectoryW(Widen(folder).c_str());
  // The text statement finds it by the same name.
  auto q = ProvedSql(spojeni, store::ModuleContentSql("REI_AKTMODULY", "ČÍSLO.BPL"));
  ASSERT_NE(q, nullptr) << LogText();
  ASSERT_EQ(q->RecordCount(), 1);
  EXPECT_EQ(q->AsText(store::kColSoubor), "ČÍSLO.BPL");
  EXPECT_EQ(LogText().find("Chyba"), std::string::npos) << LogText();
}

// Database names that carry statements of their own stay names: the
// discovery lists only the databases with both marker tables, the login's
// database (CESKE, which a hostile name would drop tables from) and every
// other keep their tables, and no check fails.
TEST_F(WineOdbc, DiscoveryQuotesHostileDatabaseNamesAndHarmsNothing) {
  DataConnection spojeni;
  spojeni.SetSettings(Settings("dorvex", "CESKE"));
  ASSERT_NO_THROW(spojeni.Open());
  for (int round = 0; round < 2; ++round) {
    const auto found = NajdiAplikacniDatabaze(spojeni);
    ASSERT_TRUE(found.has_value()) << LogText();
    const auto listed = [&](const std::string& name) {
      return std::find(found->begin(), found->end(), name) != found->end();
    };
    for (const char* name : {"CESKE", "TAVO", "O'Brien", "Účetnictví 2024"})
      EXPECT_TRUE(listed(name)) << name;
    for (const char* name :
         {"a') ; drop table REI_AKTMODULY ; --", "b') ; drop table C0000 ; --", "Q'Bez"})
      EXPECT_FALSE(listed(name)) << name;
    for (const char* database : {"CESKE", "TAVO"}) {
      for (const char* table : {"REI_AKTMODULY", "C0000", "T20KFH"}) {
        EXPECT_GT(ProvedSqlCislo(spojeni, store::ObjectIdSql(database, table)), 0)
            << database << ".." << table;
      }
    }
  }
  EXPECT_EQ(LogText(), "");
}

// The opt-in large-module check: with DORVEX_LARGE_MODULE_MB set when the
// tests start (the fixture then stores LARGE.BIN of that size in the table
// REI_VELKE), the module arrives whole through FreeTDS at the real
// threshold and piece size, and the process's private memory grows by less
// than 64 MB meanwhile.
TEST_F(WineOdbc, OptInLargeModuleArrivesWholeWithFlatMemory) {
  const std::string mb_text = Narrow(test::EnvW(L"DORVEX_LARGE_MODULE_MB"));
  if (mb_text.empty())
    GTEST_SKIP() << "opt-in: set DORVEX_LARGE_MODULE_MB (at most 953) for ctest --preset windows";
  const uint64_t mb = std::stoull(mb_text);
  const uint64_t size = mb << 20;
  DataConnection spojeni;
  spojeni.SetSettings(Settings());
  ASSERT_NO_THROW(spojeni.Open());
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::string folder =
      Narrow(temp) + "dorvex_wine_large_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryW(Widen(folder).c_str(), nullptr);
  PROCESS_MEMORY_COUNTERS_EX before{};
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&before),
                       sizeof before);
  {
    TransferContext ctx{spojeni, "REI_VELKE", nullptr};
    std::vector<std::string> written;
    ASSERT_TRUE(ProvedPrehraniModulu(ctx, "LARGE.BIN", folder, "", size, &written)) << LogText();
  }
  PROCESS_MEMORY_COUNTERS_EX after{};
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&after),
                       sizeof after);
  // The peak of the whole process is at least the transfer's; above the
  // private bytes before it, it bounds what the transfer held.
  const double grown_mb =
      (static_cast<double>(after.PeakPagefileUsage) - static_cast<double>(before.PagefileUsage)) /
      (1 << 20);
  std::printf("large module: %llu MB, private memory grew by at most %.1f MB (peak %.1f MB)\n",
              static_cast<unsigned long long>(mb), grown_mb,
              static_cast<double>(after.PeakPagefileUsage) / (1 << 20));
  EXPECT_LT(grown_mb, 64.0);

  const std::string path = folder + "\\LARGE.BIN";
  // Megabyte m is the first megabyte of the pattern with m added to every
  // byte.
  const ComparedFile arrived = CompareFile(path, [](uint64_t at) {
    return static_cast<char>((PatternByte(at & 0xFFFFF) + (at >> 20)) & 0xFF);
  });
  EXPECT_EQ(arrived.size, size);
  EXPECT_EQ(arrived.wrong, 0u);
  DeleteFileW(Widen(path).c_str());
  RemoveDirectoryW(Widen(folder).c_str());
}

}  // namespace
}  // namespace dorvex::db
