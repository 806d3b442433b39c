// How statement failures are reported: silently, in the log, or raised.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/text.h"
#include "base/ui.h"
#include "common/event_log.h"
#include "db/data_connection.h"
#include "db/queries.h"
#include "db/result_set.h"

namespace dorvex::db {
namespace {

// A backend whose Execute runs a scripted action.
class FakeConnection : public Connection {
 public:
  std::function<std::unique_ptr<Query>(const std::string&)> on_execute;
  std::string last_sql;
  int last_timeout = 0;
  void Open(const ConnectionSettings&) override {}
  void Close() override {}
  bool IsOpen() const override { return true; }
  std::unique_ptr<Query> Execute(const std::string& sql, int timeout_s) override {
    last_sql = sql;
    last_timeout = timeout_s;
    return on_execute(sql);
  }
  std::string CurrentDatabase() const override { return "TAVO_DB"; }
};

class CursorUi : public Ui {
 public:
  std::string calls;
  MsgResult ShowMessage(std::string_view, std::string_view, MsgIcon, MsgButtons) override {
    return MsgResult::kOk;
  }
  void ProcessMessages() override {}
  void Terminate() override {}
  bool Terminated() const override { return false; }
  void SetSqlWaitCursor(bool on) override { calls += on ? "+" : "-"; }
};

std::unique_ptr<Query> OneValue(Cell cell) {
  auto rs = std::make_unique<ResultSet>(std::vector<std::string>{""});
  rs->AddRow({std::move(cell)});
  return rs;
}

class StatementFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ =
        (std::filesystem::temp_directory_path() /
         ("dorvex_db_queries_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
          "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log"))
            .string();
    std::filesystem::remove(path_);
    log_ = std::make_unique<EventLog>(path_);
    SetLogForTesting(log_.get());
    InstallUi(&ui_);
    auto fake = std::make_unique<FakeConnection>();
    fake_ = fake.get();
    spojeni_.AttachForTesting(std::move(fake));
  }
  void TearDown() override {
    SetLogForTesting(nullptr);
    InstallUi(nullptr);
    std::filesystem::remove(path_);
  }
  std::string LogText() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The log is written in the ANSI code page on Windows, CP1250 elsewhere.
  static std::string InLogCodePage(const std::string& utf8) {
#ifdef _WIN32
    std::wstring w = Widen(utf8);
    int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
#else
    return Utf8ToCp1250(utf8);
#endif
  }

  std::string path_;
  std::unique_ptr<EventLog> log_;
  CursorUi ui_;
  FakeConnection* fake_ = nullptr;
  DataConnection spojeni_;
};

TEST_F(StatementFailures, LayerErrorIsSilent) {
  fake_->on_execute = [](const std::string&) -> std::unique_ptr<Query> {
    throw LayerError("no result set");
  };
  EXPECT_EQ(ProvedSql(spojeni_, "exec x"), nullptr);
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(fake_->last_timeout, kQueryTimeoutS);
}

TEST_F(StatementFailures, ServerAndOtherErrorsWriteTheTwoLineEntry) {
  const std::function<void()> throwers[] = {
      [] { throw ServerError("Incorrect syntax near 'FORM'.", 102, "42000"); },
      [] { throw std::runtime_error("Incorrect syntax near 'FORM'."); },
  };
  for (const auto& t : throwers) {
    std::filesystem::remove(path_);
    fake_->on_execute = [&](const std::string&) -> std::unique_ptr<Query> {
      t();
      return nullptr;
    };
    EXPECT_EQ(ProvedSql(spojeni_, "select * FORM x"), nullptr);
    std::string log = LogText();
    // "d.m.yyyy hh.nn.ss.zzz " + the entry + " " + CR LF.
    size_t start = log.find("Chyba");
    ASSERT_NE(start, std::string::npos) << log;
    EXPECT_EQ(log.substr(start),
              InLogCodePage("Chyba sql příkazu \"select * FORM x\r\nDatabaseTAVO_DB Incorrect "
                            "syntax near 'FORM'. \r\n"));
  }
}

TEST_F(StatementFailures, NonExceptionIsRaisedAsLayerError) {
  fake_->on_execute = [](const std::string&) -> std::unique_ptr<Query> { throw 42; };
  try {
    ProvedSql(spojeni_, "select 1");
    FAIL() << "nothing raised";
  } catch (const LayerError& e) {
    EXPECT_STREQ(e.what(), "Chyba u příkazu sql");
  }
  EXPECT_EQ(LogText(), "");
}

TEST_F(StatementFailures, ClosedConnectionIsSilent) {
  DataConnection closed;
  EXPECT_EQ(ProvedSql(closed, "select 1"), nullptr);
  EXPECT_EQ(ProvedSqlCislo(closed, "select 1"), -1);
  EXPECT_EQ(LogText(), "");
}

TEST_F(StatementFailures, ProvedSqlCisloValues) {
  Cell null_cell;
  Cell seven;
  seven.kind = Cell::Kind::kInteger;
  seven.integer = 7;
  Cell text;
  text.kind = Cell::Kind::kText;
  text.text = " 12 ";
  struct Case {
    std::function<std::unique_ptr<Query>()> result;
    int64_t expected;
  } cases[] = {
      {[&] { return OneValue(seven); }, 7},
      {[&] { return OneValue(text); }, 12},
      {[&] { return OneValue(null_cell); }, 0},
      {[] { return std::make_unique<ResultSet>(std::vector<std::string>{"x"}); }, 0},
      {[]() -> std::unique_ptr<Query> { throw ServerError("gone"); }, -1},
  };
  for (const auto& c : cases) {
    ui_.calls.clear();
    fake_->on_execute = [&](const std::string&) { return c.result(); };
    EXPECT_EQ(ProvedSqlCislo(spojeni_, "select object_ID('x..C0000')"), c.expected);
    EXPECT_EQ(ui_.calls, "+-");
  }
}

TEST_F(StatementFailures, WaitCursorIsRestoredWhenRaised) {
  fake_->on_execute = [](const std::string&) -> std::unique_ptr<Query> { throw 1; };
  EXPECT_THROW(ProvedSqlCislo(spojeni_, "select 1"), LayerError);
  EXPECT_EQ(ui_.calls, "+-");
}

TEST(DataConnectionOpen, FailureLeavesItClosed) {
  // A store folder that is not there (and, on Windows, no store at all).
  ConnectionSettings s;
  s.server = "sqlite:/nonexistent/dorvex/store";
  s.database = "TAVO";
  DataConnection spojeni;
  spojeni.SetSettings(s);
  EXPECT_THROW(spojeni.Open(), ServerError);
  EXPECT_FALSE(spojeni.Connected());
  EXPECT_THROW(spojeni.Execute("select 1", 30), LayerError);
}

TEST(ContentBuffer, SpillsToATemporaryFileAndReadsInAnyOrder) {
  auto buf = std::make_shared<ContentBuffer>(1000);
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    std::string piece = std::to_string(i * 7919) + ",";
    expected += piece;
    buf->Append(piece.data(), piece.size());
  }
  ASSERT_TRUE(buf->Spilled());
  EXPECT_EQ(buf->Size(), expected.size());
  auto reader = buf->OpenReader();
  ASSERT_TRUE(reader->CanReadAt());
  std::string tail(10, '\0');
  reader->ReadAt(expected.size() - 10, tail.data(), 10);
  EXPECT_EQ(tail, expected.substr(expected.size() - 10));
  std::string all;
  char chunk[77];
  while (size_t n = reader->Read(chunk, sizeof chunk))
    all.append(chunk, n);
  EXPECT_EQ(all, expected);
  EXPECT_THROW(reader->ReadAt(expected.size() - 1, chunk, 2), LayerError);
}

}  // namespace
}  // namespace dorvex::db
