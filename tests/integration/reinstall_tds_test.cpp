// A reinstallation through ODBC and FreeTDS against the TDS test server:
// the whole update pass with the real transfer, once with the connection
// dropped in the middle of a module's content.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/data_module.h"
#include "base/text.h"
#include "common/event_log.h"
#include "common/host.h"
#include "db/module_store.h"
#include "pass_stubs.h"
#include "sync/progress_panel.h"
#include "sync/swap.h"
#include "sync/update_pass.h"
#include "tests/integration/db_support.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using db::testing::Pattern;
using db::testing::TdsServer;

constexpr size_t kSmall = 100000;
constexpr size_t kLarge = 4 << 20;
// Well past the first module, in the middle of the second one's content.
constexpr const char* kDropAfter = "2000000";

// Every entry under a folder (relative path -> bytes; a folder's path ends
// in "/"), the staging folder left out.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_directory() && it->path().filename() == "reinstalaceKlient") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      files[fs::relative(it->path(), folder).string() + "/"];
    } else {
      files[fs::relative(it->path(), folder).string()] = db::testing::ReadFile(it->path().string());
    }
  }
  return files;
}

class ReinstallTds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    store_ = db::testing::TempFolder("reinstall_tds_store");
    db::testing::MakeDatabase(store_, "TAVO",
                              {{"A.BPL", "1.0.0.2", "202601011200", Pattern(kSmall, 1)},
                               {"BIG.BPL", "1.0.0.2", "202601011200", Pattern(kLarge, 2)}});
  }
  static void TearDownTestSuite() { fs::remove_all(store_); }

  ReinstallTds() : data_(steps_, CommandLine("Dorvex.exe")) {
    client_ = db::testing::TempFolder("reinstall_tds_client");
    log_path_ =
        store_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    log_ = std::make_unique<EventLog>(log_path_);
    SetLogForTesting(log_.get());
    // Older builds of both modules, and a file the pass has no business with.
    Write("A.BPL", Pattern(5000, 11));
    Write("BIG.BPL", Pattern(70000, 12));
    Write("TAVO.INI", "[SQL]\r\nServer=x\r\n");
    ctx_.make_view = [](Host&) { return std::unique_ptr<ProgressPanelView>(); };
  }
  ~ReinstallTds() override {
    ReleaseProgressPanel();
    SetLogForTesting(nullptr);
    fs::remove_all(client_);
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(client_ + "/" + name, std::ios::binary) << bytes;
  }
  void Connect(const TdsServer& server) {
    data_.Adc_data.SetSettings(server.Login("TAVO"));
    data_.Adc_data.Open();
  }
  std::string LogText() const { return Cp1250ToUtf8(db::testing::ReadFile(log_path_)); }

  static std::string store_;
  std::string client_;
  std::string log_path_;
  std::unique_ptr<EventLog> log_;
  test::NoRunSteps steps_;
  test::NullHost host_;
  TFrm_Data_Inst data_;
  UpdatePassContext ctx_{data_.Adc_data, host_};
  UpdateRequest Request() const {
    UpdateRequest r;
    r.client_folder = client_;
    r.table = data_.FAKTMODULYXE;
    return r;
  }
};
std::string ReinstallTds::store_;

TEST_F(ReinstallTds, DroppedConnectionLeavesTheClientFolderUntouched) {
  // Every connection drops: the tries run out quickly.
  TdsServer server(store_, {"--drop-after", kDropAfter});
  Connect(server);
  ctx_.tune_transfer = [](TransferContext& t) {
    t.retry.retries = 2;
    t.retry.first_pause_ms = 10;
  };
  const auto before = Snapshot(client_);

  try {
    AktualizujModuly(ctx_, Request());
    ADD_FAILURE() << "the pass went on without the second module";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("BIG.BPL"), std::string::npos) << e.what();
  }

  // The first module reached the staging folder only; the client folder is
  // as it was, with no ".old" file and nothing new beside the staging folder.
  EXPECT_EQ(Snapshot(client_), before);
  EXPECT_TRUE(db::testing::ReadFile(StagingFolder(client_) + "/A.BPL") == Pattern(kSmall, 1));
  const std::string log = LogText();
  // Each try is logged, the lost piece with its statement.
  EXPECT_NE(log.find("Chyba sql příkazu \"select ULOHA=SUBSTRING(ULOHA, "), std::string::npos)
      << log;
  EXPECT_NE(log.find("nový pokus za "), std::string::npos) << log;
}

TEST_F(ReinstallTds, WholeConnectionSwapsBothModulesIn) {
  TdsServer server(store_, {});
  Connect(server);

  AktualizujModuly(ctx_, Request());

  const auto after = Snapshot(client_);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_TRUE(after.at("A.BPL") == Pattern(kSmall, 1));
  EXPECT_TRUE(after.at("BIG.BPL") == Pattern(kLarge, 2));
  EXPECT_EQ(after.at("TAVO.INI"), "[SQL]\r\nServer=x\r\n");
  EXPECT_TRUE(fs::is_empty(StagingFolder(client_)));
  EXPECT_EQ(LogText().find("Chyba"), std::string::npos);
}

}  // namespace
}  // namespace dorvex
