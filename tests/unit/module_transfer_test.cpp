#include "sync/module_transfer.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/path.h"
#include "db/data_connection.h"
#include "db/result_set.h"
#include "sync/progress_panel.h"
#include "test_support.h"

namespace dorvex {
namespace {

// Content that takes two seconds of the clock to read, as a store that
// answers the statement at once and streams the value afterwards does.
class SlowContent : public db::ContentSource {
 public:
  SlowContent(test::FixedClock& clock, std::string bytes)
      : clock_(clock), bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
  std::unique_ptr<db::ContentReader> OpenReader() const override {
    return std::make_unique<Reader>(clock_, db::MemoryContentReader(bytes_));
  }

 private:
  class Reader : public db::ContentReader {
   public:
    Reader(test::FixedClock& clock, std::unique_ptr<db::ContentReader> inner)
        : clock_(clock), inner_(std::move(inner)) {}
    size_t Read(void* buf, size_t n) override {
      const size_t k = inner_->Read(buf, n);
      if (k)
        clock_.Advance(1000);
      return k;
    }
    std::optional<uint64_t> Size() const override { return inner_->Size(); }
    bool CanReadAt() const override { return false; }
    void ReadAt(uint64_t, void*, size_t) override {}

   private:
    test::FixedClock& clock_;
    std::unique_ptr<db::ContentReader> inner_;
  };
  test::FixedClock& clock_;
  std::shared_ptr<const std::string> bytes_;
};

class OneModuleConnection : public db::Connection {
 public:
  explicit OneModuleConnection(std::shared_ptr<const db::ContentSource> content)
      : content_(std::move(content)) {}
  void Open(const db::ConnectionSettings&) override {}
  void Close() override {}
  bool IsOpen() const override { return true; }
  std::string CurrentDatabase() const override { return "TAVO"; }
  std::unique_ptr<db::Query> Execute(const std::string&, int) override {
    auto rs = std::make_unique<db::ResultSet>(std::vector<std::string>{"SOUBOR", "ULOHA", "ZIP"});
    std::vector<db::Cell> row(3);
    row[0].kind = db::Cell::Kind::kText;
    row[0].text = "M.BPL";
    row[1].kind = db::Cell::Kind::kContent;
    row[1].content = content_;
    row[2].kind = db::Cell::Kind::kInteger;
    rs->AddRow(std::move(row));
    return rs;
  }

 private:
  std::shared_ptr<const db::ContentSource> content_;
};

// The speed shown is that of the whole transfer: a store whose statement
// returns before a byte of the value is read showed "0 MB/s".
TEST(ModuleTransfer, SpeedCoversReadingAndWritingTheContent) {
  test::FixedClock clock;
  TFrm_Reinstalace panel(clock, nullptr, ".");
  const std::string bytes(4 << 20, 'x');
  db::DataConnection spojeni;
  spojeni.AttachForTesting(
      std::make_unique<OneModuleConnection>(std::make_shared<SlowContent>(clock, bytes)));
  test::TempDir dir;
  panel.SetVelikost(static_cast<int32_t>(bytes.size()));
  TransferContext ctx{spojeni, "REI_AKTMODULY", &panel};
  ctx.chunk_threshold = UINT64_MAX;  // one statement, as a store that streams
  std::vector<std::string> written;
  ASSERT_TRUE(ProvedPrehraniModulu(ctx, "M.BPL", dir.path(), "", bytes.size(), &written));
  EXPECT_EQ(written, std::vector<std::string>{"M.BPL"});
  // Four pieces of 1 MB, a second each.
  EXPECT_EQ(panel.VelikostZaSekundu(), 1 << 20);
  EXPECT_EQ(panel.L_Rychlost.Caption(), "1 MB/s");
}

}  // namespace
}  // namespace dorvex
