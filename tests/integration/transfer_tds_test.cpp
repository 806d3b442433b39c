// The update pass through FreeTDS against the TDS test server, for what the
// transfers promise: a module arrives as it was published (its hash, one
// version of its value, a valid signature when a key is pinned) or not at
// all, and a failing link costs a piece, not the module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "app/data_module.h"
#include "base/sha256.h"
#include "base/signature.h"
#include "base/text.h"
#include "common/event_log.h"
#include "pass_stubs.h"
#include "sync/module_signature.h"
#include "sync/module_transfer.h"
#include "sync/progress_panel.h"
#include "sync/publication_state.h"
#include "sync/update_pass.h"
#include "test_support.h"
#include "tests/integration/db_support.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using db::testing::Pattern;
using db::testing::TdsServer;

// Below the test server's "large value", which its faults take.
constexpr size_t kSmall = 50 * 1000;
// Read in pieces of kPiece bytes (the tests fix their size).
constexpr size_t kLarge = 3 << 20;
constexpr uint64_t kPiece = 256u << 10;
constexpr const char* kVersion = "2.0.0.1";
constexpr const char* kStamp = "202612010800";

// The client folder's modules (name -> bytes), the pass's own files left
// out.
std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name.rfind("reinstalaceKlient", 0) != 0)
      files[name] = db::testing::ReadFile(e.path().string());
  }
  return files;
}

class TransferTds : public ::testing::Test {
 protected:
  TransferTds() : data_(steps_, CommandLine("Dorvex")) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    store_ = db::testing::TempFolder("transfer_tds_store_" + name);
    client_ = db::testing::TempFolder("transfer_tds_client_" + name);
    log_path_ = store_ + "/pass.log";
    log_ = std::make_unique<EventLog>(log_path_);
    SetLogForTesting(log_.get());
    // The workstation has older builds of both modules.
    Write("A.BPL", Pattern(5000, 11));
    Write("BIG.BPL", Pattern(7000, 12));
    ctx_.make_view = [](Host&) { return std::unique_ptr<ProgressPanelView>(); };
    ctx_.tune_transfer = [this](TransferContext& t) {
      t.chunk_bytes = t.min_piece = t.max_piece = kPiece;
      t.retry.retries = retries_;
      t.retry.first_pause_ms = 10;
    };
  }
  ~TransferTds() override {
    ReleaseProgressPanel();
    SetLogForTesting(nullptr);
    fs::remove_all(store_);
    fs::remove_all(client_);
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(client_ + "/" + name, std::ios::binary) << bytes;
  }

  // The module table of TAVO: A.BPL and BIG.BPL, new builds; with the
  // integrity columns, each row's hash as published.
  void Publish(bool integrity_columns) {
    db::testing::MakeDatabase(store_, "TAVO",
                              {{"A.BPL", kVersion, kStamp, Pattern(kSmall, 1)},
                               {"BIG.BPL", kVersion, kStamp, Pattern(kLarge, 2)}});
    if (!integrity_columns)
      return;
    Sql("ALTER TABLE REI_AKTMODULY ADD COLUMN OTISK TEXT; "
        "ALTER TABLE REI_AKTMODULY ADD COLUMN PODPIS TEXT; "
        "ALTER TABLE REI_AKTMODULY ADD COLUMN PUBLIKACE INTEGER");
    for (const auto& [name, bytes] : Published())
      Sql("UPDATE REI_AKTMODULY SET OTISK='" + DigestHex(Sha256Of(bytes)) + "' WHERE SOUBOR='" +
          name + "'");
  }
  static std::map<std::string, std::string> Published() {
    return {{"A.BPL", Pattern(kSmall, 1)}, {"BIG.BPL", Pattern(kLarge, 2)}};
  }

  void Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((store_ + "/TAVO.db").c_str(), &db), SQLITE_OK);
    db::testing::Exec(db, sql);
    sqlite3_close(db);
  }
  // Replaces a row's content behind the published hash.
  void StoreContent(const std::string& name, const std::string& bytes) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((store_ + "/TAVO.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "UPDATE REI_AKTMODULY SET ULOHA=? WHERE SOUBOR=?", -1, &st, nullptr);
    sqlite3_bind_blob(st, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);
  }

  UpdateReport Pass(const TdsServer& server, std::optional<PublicKey> key = std::nullopt) {
    data_.Adc_data.Close();
    data_.Adc_data.SetSettings(server.Login("TAVO"));
    data_.Adc_data.Open();
    UpdateRequest request;
    request.client_folder = client_;
    request.pinned_key = key;
    const UpdateReport report = AktualizujModuly(ctx_, request);
    ReleaseProgressPanel();
    return report;
  }

  std::string LogText() const { return Cp1250ToUtf8(db::testing::ReadFile(log_path_)); }
  std::map<std::string, std::string> Before() const {
    return {{"A.BPL", Pattern(5000, 11)}, {"BIG.BPL", Pattern(7000, 12)}};
  }
  std::string Stats() const { return store_ + "/stats.json"; }

  std::string store_, client_, log_path_;
  std::unique_ptr<EventLog> log_;
  // A run that restarts the client ends the application: the Ui of this
  // test hears of it, not the next test's.
  test::ScriptedUi ui_;
  test::NoRunSteps steps_;
  test::NullHost host_;
  TFrm_Data_Inst data_;
  UpdatePassContext ctx_{data_.Adc_data, host_};
  int retries_ = 3;
};

// A byte changed in a stored module whose row publishes its hash: the
// module is refused, read whole or in pieces, and nothing of the pass is
// swapped in.
TEST_F(TransferTds, ContentThatIsNotAsPublishedIsRefused) {
  for (const char* altered : {"A.BPL", "BIG.BPL"}) {
    SCOPED_TRACE(altered);
    Publish(true);
    std::string bytes = Published().at(altered);
    bytes[bytes.size() / 2] ^= 0x01;
    StoreContent(altered, bytes);
    TdsServer server(store_, {});
    try {
      Pass(server);
      ADD_FAILURE() << "an altered module was taken";
    } catch (const ModuleIntegrityError& e) {
      EXPECT_EQ(e.module(), altered);
      EXPECT_EQ(e.expected(), DigestHex(Sha256Of(Published().at(altered))));
      EXPECT_EQ(e.arrived(), DigestHex(Sha256Of(bytes)));
      EXPECT_NE(std::string(e.what()).find(altered), std::string::npos);
    }
    EXPECT_EQ(Files(client_), Before());
    EXPECT_NE(LogText().find("Otisk modulu " + std::string(altered) + " nesouhlasí"),
              std::string::npos)
        << LogText();
  }
}

// The value changes on the server between two pieces with its length kept:
// the pieces never make a file, with or without a published hash, and a
// later pass reads the new version whole.
TEST_F(TransferTds, AValueChangedBetweenPiecesIsNeverSwappedIn) {
  for (const bool hash_column : {false, true}) {
    SCOPED_TRACE(hash_column ? "published hash" : "no hash column");
    Publish(hash_column);
    {
      TdsServer server(store_, {"--change-after-ranges", "3"});
      EXPECT_THROW(Pass(server), IntegrityError);
      EXPECT_EQ(Files(client_), Before());
    }
    if (hash_column)
      continue;  // the changed value is not what the row publishes
    TdsServer server(store_, {});
    Pass(server);
    std::string changed = Pattern(kLarge, 2);
    changed.front() ^= static_cast<char>(0xFF);
    changed.back() ^= static_cast<char>(0xFF);
    EXPECT_TRUE(Files(client_).at("BIG.BPL") == changed);
    Write("A.BPL", Pattern(5000, 11));
    Write("BIG.BPL", Pattern(7000, 12));
  }
}

// With a pinned key only rows validly signed with it, and never an older
// publication than the one accepted last, are taken.
TEST_F(TransferTds, APinnedKeyTakesOnlyValidlySignedNewerRows) {
  const PrivateKey publisher = GenerateKeyPair();
  const PrivateKey stranger = GenerateKeyPair();
  struct Case {
    const char* name;
    const PrivateKey* signer;
    const char* version_after_signing;  // nullptr: as signed
    int64_t accepted_before;            // the workstation's state for A.BPL
    bool unsigned_row;
    bool taken;
  } cases[] = {
      {"valid", &publisher, nullptr, 4, false, true},
      {"another key", &stranger, nullptr, 0, false, false},
      {"version changed after signing", &publisher, "2.0.0.9", 0, false, false},
      {"older publication", &publisher, nullptr, 6, false, false},
      {"unsigned", &publisher, nullptr, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Publish(true);
    for (const auto& [name, bytes] : Published()) {
      PublishedModule m{name, kVersion, kStamp, bytes.size(), DigestHex(Sha256Of(bytes)), 5};
      const std::string sig = SignatureHex(Sign(*c.signer, SignedModuleText(m)));
      if (!(c.unsigned_row && name == "A.BPL"))
        Sql("UPDATE REI_AKTMODULY SET PODPIS='" + sig + "', PUBLIKACE=5 WHERE SOUBOR='" + name +
            "'");
    }
    if (c.version_after_signing)
      Sql(std::string("UPDATE REI_AKTMODULY SET VERZE='") + c.version_after_signing +
          "' WHERE SOUBOR='A.BPL'");
    fs::remove(client_ + "/" + kPublicationStateName);
    if (c.accepted_before)
      SavePublicationState(RealFileSystem(), client_, {{"A.BPL", c.accepted_before}});
    TdsServer server(store_, {});
    if (c.taken) {
      Pass(server, publisher.pub);
      EXPECT_EQ(Files(client_), Published());
      EXPECT_EQ(LoadPublicationState(client_), (PublicationState{{"A.BPL", 5}, {"BIG.BPL", 5}}));
      Write("A.BPL", Pattern(5000, 11));
      Write("BIG.BPL", Pattern(7000, 12));
    } else {
      EXPECT_THROW(Pass(server, publisher.pub), IntegrityError);
      EXPECT_EQ(Files(client_), Before());
      EXPECT_NE(LogText().find("Modul ze serveru odmítnut pro zveřejnění: A.BPL"),
                std::string::npos);
    }
  }
}

// A link lost in the middle of a module is tried again on a new connection
// and goes on from the bytes that arrived: it costs at most a piece.
TEST_F(TransferTds, ALinkLostMidModuleCostsAPiece) {
  Publish(false);
  {
    TdsServer server(store_, {"--drop-at", "0.5", "--drop-count", "1", "--stats", Stats()});
    Pass(server);
  }
  EXPECT_EQ(Files(client_), Published());
  const double sent = db::testing::TdsStats(Stats()).at("content_bytes");
  EXPECT_LE(sent, kSmall + kLarge + kPiece) << "more than one piece fetched twice";
  EXPECT_NE(LogText().find("nový pokus za "), std::string::npos);
  EXPECT_NE(LogText().find("Spojení se serverem obnoveno"), std::string::npos);
}

// A pass that gave up on the link keeps what arrived of a large module;
// the next pass goes on from it when the row publishes the hash, and only
// then (without a hash, a row published again with the same identity
// could mix two versions).
TEST_F(TransferTds, AnInterruptedPassGoesOnFromWhatArrivedWhenTheHashIsPublished) {
  for (const bool hash_column : {true, false}) {
    SCOPED_TRACE(hash_column ? "published hash" : "no hash column");
    Publish(hash_column);
    retries_ = 0;
    {
      TdsServer server(store_, {"--drop-at", "0.5", "--drop-count", "1"});
      EXPECT_THROW(Pass(server), db::ServerError);
      EXPECT_EQ(Files(client_), Before());
    }
    const std::string stats = Stats() + (hash_column ? ".1" : ".2");
    {
      TdsServer server(store_, {"--stats", stats});
      Pass(server);
    }
    EXPECT_EQ(Files(client_), Published());
    const double sent = db::testing::TdsStats(stats).at("content_bytes");
    const bool resumed = LogText().find("Navazuje se na ") != std::string::npos;
    if (hash_column) {
      EXPECT_TRUE(resumed) << LogText();
      EXPECT_LE(sent, kSmall + 0.6 * kLarge);
    } else {
      EXPECT_FALSE(resumed) << LogText();
      EXPECT_GE(sent, kSmall + kLarge);
    }
    EXPECT_FALSE(fs::exists(ResumeFolder(client_))) << "a finished pass keeps nothing";
    Write("A.BPL", Pattern(5000, 11));
    Write("BIG.BPL", Pattern(7000, 12));
    fs::remove(log_path_);
  }
}

// Over a slow link the pieces shrink to what the link carries in the time a
// piece is meant to take, far below the first one.
TEST_F(TransferTds, PiecesFollowTheRateOfTheLink) {
  Publish(false);
  const std::string statements = store_ + "/statements.log";
  ctx_.tune_transfer = [](TransferContext& t) {
    t.chunk_bytes = 1 << 20;
    t.min_piece = 16 << 10;
    t.piece_target_ms = 100;
  };
  {
    TdsServer server(store_, {"--conn-rate", "2000000", "--log", statements});
    Pass(server);
  }
  EXPECT_EQ(Files(client_), Published());
  const std::string log = db::testing::ReadFile(statements);
  static const std::regex piece(R"(SUBSTRING\(ULOHA, \d+, (\d+)\))");
  std::vector<uint64_t> lengths;
  for (std::sregex_iterator it(log.begin(), log.end(), piece), end; it != end; ++it)
    lengths.push_back(std::stoull((*it)[1]));
  ASSERT_GE(lengths.size(), 3u) << log;
  EXPECT_EQ(lengths.front(), 1u << 20);
  // 2 MB/s for 100 ms is about 200 KB: a quarter of the first piece leaves
  // room for a busy machine.
  EXPECT_LT(lengths[lengths.size() - 2], (1u << 20) / 4);
}

// A server that refuses connections for a while delays the reinstallation
// but does not fail it: the opening is tried again.
TEST_F(TransferTds, AServerThatIsDownForAWhileIsWaitedFor) {
  Publish(false);
  ::setenv("DORVEX_RETRY_PAUSE_MS", "300", 1);
  test::NullHost host;
  test::PassSteps steps(host);
  TdsServer server(store_, {"--refuse-for", "2"});
  TFrm_Data_Inst data(steps, CommandLine("Dorvex /r " + server.server() + " dorvex dorvex TAVO \"" +
                                         client_ + "/TAVO.INI\" \"" + client_ + "\""));
  data.DataModuleCreate();
  data.Spustit();
  ::unsetenv("DORVEX_RETRY_PAUSE_MS");
  EXPECT_EQ(data.exit_code, RunExit::kDone) << LogText();
  EXPECT_NE(LogText().find("Server nepřijímá spojení, nový pokus za "), std::string::npos);
  EXPECT_EQ(Files(client_), Published());
  ReleaseProgressPanel();
}

}  // namespace
}  // namespace dorvex
