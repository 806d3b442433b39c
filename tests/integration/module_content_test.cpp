// The content of modules as the transfer reads it, on both backends (the
// embedded store, and ODBC with FreeTDS against the TDS test server): the
// content statement prepared once, and large modules read in bounded
// pieces by offset and length.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "base/text.h"
#include "common/event_log.h"
#include "db/data_connection.h"
#include "db/module_content.h"
#include "db/module_store.h"
#include "db/queries.h"
#include "sync/module_transfer.h"
#include "sync/transfer_worker.h"
#include "tests/integration/db_support.h"

namespace dorvex::db {
namespace {

using testing::Backend;
using testing::MakeDatabase;
using testing::Pattern;
using testing::TdsServer;

constexpr size_t kBig = (3 << 20) + 4321;
constexpr uint64_t kPiece = (1 << 20) + 7;  // pieces that do not divide the module

class ModuleContent : public ::testing::TestWithParam<Backend> {
 protected:
  static void SetUpTestSuite() {
    folder_ = testing::TempFolder("content");
    MakeDatabase(folder_, "TAVO",
                 {{"A.EXE", "1.0.0.1", "202401021530", Pattern(1000, 1)},
                  {"BIG.BIN", "2.0.0.0", "202402021530", Pattern(kBig, 2)},
                  {"O'NEIL.BPL", "3.1.4.1", "202403031530", Pattern(70000, 3)},
                  {"ČÍSLO.BPL", "3.1.4.2", "202403031531", Pattern(5000, 4)}});
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    work_ = folder_ + "/" + std::to_string(static_cast<int>(GetParam())) +
            name.substr(name.rfind('/') + 1);
    std::filesystem::create_directories(work_);
    log_path_ = work_ + ".log";
    log_ = std::make_unique<EventLog>(log_path_);
    SetLogForTesting(log_.get());
    spojeni_.SetSettings(testing::SettingsOn(GetParam(), folder_, "TAVO", server_));
    spojeni_.Open();
  }
  void TearDown() override {
    spojeni_.Close();
    SetLogForTesting(nullptr);
  }
  std::string LogText() const { return Cp1250ToUtf8(testing::ReadFile(log_path_)); }

  static std::string folder_;
  std::string work_, log_path_;
  std::unique_ptr<EventLog> log_;
  std::unique_ptr<TdsServer> server_;
  DataConnection spojeni_;
};
std::string ModuleContent::folder_;

TEST_P(ModuleContent, LargeModuleIsReadInBoundedPiecesInAnyOrder) {
  ModuleChunkReader reader(spojeni_, "REI_AKTMODULY", "big.bin", kBig, kPiece);
  const std::string expected = Pattern(kBig, 2);
  ASSERT_EQ(reader.Size(), kBig);
  // Across the border of two pieces, then the last bytes, then the start.
  const std::pair<uint64_t, size_t> reads[] = {
      {kPiece - 5, 10}, {kBig - 9, 9}, {0, 16}, {kPiece * 2 - 1, kPiece + 2}};
  for (const auto& [offset, n] : reads) {
    std::string got(n, '\0');
    reader.ReadAt(offset, got.data(), n);
    EXPECT_TRUE(got == expected.substr(offset, n)) << offset;
  }
  // Sequential reading fetches each piece once.
  ModuleChunkReader sequential(spojeni_, "REI_AKTMODULY", "big.bin", kBig, kPiece);
  const std::string file = work_ + "/big.out";
  EXPECT_EQ(SaveContentToFile(sequential, file), kBig);
  EXPECT_TRUE(testing::ReadFile(file) == expected);
  EXPECT_EQ(sequential.Statements(), 4);

  // The pieces of a module named beyond ASCII find their row.
  ModuleChunkReader czech(spojeni_, "REI_AKTMODULY", "ČÍSLO.BPL", 5000, 1001);
  const std::string czech_file = work_ + "/cislo.out";
  EXPECT_EQ(SaveContentToFile(czech, czech_file), 5000u);
  EXPECT_TRUE(testing::ReadFile(czech_file) == Pattern(5000, 4));
}

TEST_P(ModuleContent, PieceOfTheWrongLengthOrAGoneRowIsAnError) {
  // The error says, in Czech, which module and which piece failed.
  const auto error_of = [](ModuleChunkReader& reader, uint64_t n) -> std::string {
    std::string buf(n, '\0');
    try {
      reader.ReadAt(0, buf.data(), n);
    } catch (const ServerError& e) {
      return e.what();
    }
    return "no error";
  };
  // The list said one byte more than the server now holds: the module
  // changed meanwhile, and no short file may pass for it.
  ModuleChunkReader longer(spojeni_, "REI_AKTMODULY", "BIG.BIN", kBig + 1, kPiece);
  const uint64_t last = kBig / kPiece * kPiece;
  EXPECT_EQ(error_of(longer, kBig + 1),
            "Modul BIG.BIN se během stahování na serveru změnil: část od bajtu " +
                std::to_string(last) + " (" + std::to_string(kBig + 1 - last) +
                " bajtů) má na serveru " + std::to_string(kBig - last) + " bajtů.");

  ModuleChunkReader gone(spojeni_, "REI_AKTMODULY", "NOPE.BIN", 10, kPiece);
  EXPECT_EQ(error_of(gone, 10), "Modul NOPE.BIN byl během stahování odstraněn ze serveru.");

  ModuleChunkReader no_table(spojeni_, "NO_SUCH_TABLE", "BIG.BIN", 10, kPiece);
  EXPECT_EQ(error_of(no_table, 10),
            "Modul BIG.BIN: část od bajtu 0 (10 bajtů) nelze stáhnout ze serveru.");
  EXPECT_NE(LogText().find("select ULOHA=SUBSTRING(ULOHA, 1, 10) From NO_SUCH_TABLE"),
            std::string::npos)
      << LogText();
}

TEST_P(ModuleContent, PreparedContentStatementAnswersAsTheTextDoes) {
  ModuleContentQuery content(spojeni_, "REI_AKTMODULY");
  // Letters beyond ASCII (first, so the statement is prepared with them), a
  // quote in the name, the big one, a name in another case, a missing one;
  // each again, so that a prepared statement serves more than one run.
  const char* names[] = {"ČÍSLO.BPL", "O'NEIL.BPL", "BIG.BIN", "a.exe", "NOPE.DLL"};
  for (int round = 0; round < 2; ++round) {
    for (const char* soubor : names) {
      auto text = ProvedSql(spojeni_, store::ModuleContentSql("REI_AKTMODULY", soubor));
      auto q = content.Run(soubor);
      ASSERT_NE(text, nullptr) << LogText();
      ASSERT_NE(q, nullptr) << soubor << "\n" << LogText();
      ASSERT_EQ(q->Eof(), text->Eof()) << soubor;
      if (text->Eof())
        continue;
      EXPECT_EQ(q->AsText(store::kColSoubor), text->AsText(store::kColSoubor));
      EXPECT_EQ(q->AsBoolean(store::kColZip), text->AsBoolean(store::kColZip));
      EXPECT_EQ(q->OpenContent(store::kColUloha)->Size(),
                text->OpenContent(store::kColUloha)->Size());
    }
  }
  // The server takes the name as a parameter, every character intact.
  EXPECT_TRUE(content.Prepared());

  // A failure is reported with the statement's own text, as ProvedSql does,
  // and leaves the connection ready for the next statement.
  ModuleContentQuery missing(spojeni_, "NO_SUCH_TABLE");
  EXPECT_EQ(missing.Run("A.EXE"), nullptr);
  EXPECT_NE(LogText().find("select SOUBOR, ULOHA,ZIP From NO_SUCH_TABLE"), std::string::npos)
      << LogText();
  auto after = content.Run("ČÍSLO.BPL");
  ASSERT_NE(after, nullptr) << LogText();
  ASSERT_FALSE(after->Eof());
  EXPECT_EQ(after->AsText(store::kColSoubor), "ČÍSLO.BPL");
  EXPECT_NE(ProvedSql(spojeni_, store::ModuleListSql("REI_AKTMODULY")), nullptr) << LogText();
}

TEST_P(ModuleContent, TransfersOfAPassShareOneWorkerAndLargeOnesGoInPieces) {
  TransferContext ctx{spojeni_, "REI_AKTMODULY", nullptr};
  ctx.chunk_threshold = 1 << 20;
  ctx.chunk_bytes = kPiece;
  std::vector<std::string> written;
  const struct {
    const char* soubor;
    std::string expected;
  } cases[] = {
      {"ČÍSLO.BPL", Pattern(5000, 4)}, {"BIG.BIN", Pattern(kBig, 2)}, {"A.EXE", Pattern(1000, 1)}};
  for (const auto& c : cases) {
    ASSERT_TRUE(ProvedPrehraniModulu(ctx, c.soubor, work_, "", c.expected.size(), &written))
        << LogText();
    EXPECT_TRUE(testing::ReadFile(work_ + "/" + c.soubor) == c.expected) << c.soubor;
  }
  // A large module that is gone brings nothing; one whose length differs
  // from the list's leaves no file behind.
  EXPECT_TRUE(ProvedPrehraniModulu(ctx, "GONE.BIN", work_, "", 5 << 20, &written));
  std::filesystem::create_directories(work_ + "/sub");
  EXPECT_THROW(ProvedPrehraniModulu(ctx, "A.EXE", work_ + "/sub", "", 999, &written),
               std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(work_ + "/sub/A.EXE"));
  EXPECT_EQ(written, (std::vector<std::string>{"ČÍSLO.BPL", "BIG.BIN", "A.EXE"}));
  ASSERT_NE(ctx.worker, nullptr);
  EXPECT_EQ(ctx.worker->jobs(), 5);
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         ModuleContent,
                         ::testing::Values(Backend::kStore, Backend::kTds),
                         testing::BackendName);

}  // namespace
}  // namespace dorvex::db
