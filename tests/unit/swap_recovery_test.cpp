// The reinstallation against faults: a crash at every file operation of a
// pass, hostile module names, a linked staging folder, packed modules with
// several entries. Real folders; the module table and transfers are faked.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "app/data_module.h"
#include "base/file_error.h"
#include "base/files.h"
#include "base/path.h"
#include "base/text.h"
#include "db/module_store.h"
#include "fake_db.h"
#include "forwarding_fs.h"
#include "module_table.h"
#include "pass_stubs.h"
#include "sync/progress_panel.h"
#include "sync/swap.h"
#include "sync/update_pass.h"
#include "sync/zip_writer.h"
#include "test_support.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;

// Thrown by the file system below in place of a real crash: nothing in the
// pass catches it, so the pass stops where it is, as a killed process would.
struct SimulatedCrash {};

// Counts every operation that changes the disk and "crashes" at the n-th.
class CrashingFileSystem final : public test::ForwardingFileSystem {
 public:
  bool Move(const std::string& from, const std::string& to) override {
    Step();
    return real.Move(from, to);
  }
  bool Delete(const std::string& p) override {
    Step();
    return real.Delete(p);
  }
  bool CreateFolders(const std::string& p) override {
    Step();
    return real.CreateFolders(p);
  }
  void FlushFiles(const std::vector<std::string>& paths) override {
    Step();
    real.FlushFiles(paths);
  }
  bool FlushFolder(const std::string& f) override {
    Step();
    return real.FlushFolder(f);
  }
  void WriteFileDurably(const std::string& p, const std::string& bytes) override {
    Step();
    real.WriteFileDurably(p, bytes);
  }

  int crash_at = -1;  // never
  int steps = 0;

 private:
  void Step() {
    if (++steps == crash_at)
      throw SimulatedCrash{};
  }
};

// The client folder's files (subfolders included) and their bytes, the
// staging folder left out.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(ToFsPath(folder))) {
    const std::string rel = FromFsPath(fs::relative(e.path(), ToFsPath(folder)));
    if (rel.rfind("reinstalaceKlient", 0) == 0 || !e.is_regular_file())
      continue;
    files[rel] = test::ReadFile(FromFsPath(e.path()));
  }
  return files;
}

class FaultTest : public ::testing::Test {
 protected:
  FaultTest() : data_(steps_, CommandLine("prog")) {
    db_ = &test::AttachFakeConnection(data_.Adc_data);
    ctx_.make_view = [](Host&) { return std::make_unique<test::NullPanelView>(); };
    ctx_.transfer = [this](const FetchItem& item, const std::string& cesta,
                           std::vector<std::string>& written) {
      const std::string& soubor = item.name;
      for (const auto& [rel, bytes] : content_[soubor]) {
        const std::string path = JoinPath(cesta, rel);
        fs::create_directories(ToFsPath(FolderOf(path)));
        test::WriteFile(path, bytes);
        written.push_back(rel);
      }
    };
  }
  ~FaultTest() override { ReleaseProgressPanel(); }

  // Rows of the module table.
  test::FakeTable& Rows(const std::vector<std::string>& names) {
    return test::ListModules(*db_, names);
  }
  std::string Client(const std::string& rel) const { return client_.File(rel); }
  void Pass(FileSystem& files) {
    UpdatePassContext ctx{data_.Adc_data, host_, files};
    ctx.make_view = ctx_.make_view;
    ctx.transfer = ctx_.transfer;
    result_ = AktualizujModuly(ctx, Request());
  }

  test::TempDir client_;
  test::CapturedLog log_;
  test::ScriptedUi ui_;
  test::NoRunSteps steps_;
  TFrm_Data_Inst data_;
  test::FakeConnection* db_;
  test::NullHost host_;
  UpdateRequest Request() const {
    UpdateRequest r;
    r.client_folder = client_.path();
    return r;
  }
  UpdatePassContext ctx_{data_.Adc_data, host_};
  UpdateReport result_;
  // What each module's transfer writes: relative path -> bytes.
  std::map<std::string, std::map<std::string, std::string>> content_;
};

// Four modules (one of them new, one packed with an entry in a subfolder);
// a crash at each file operation of the pass in turn, then a start that
// cannot reach the server (only the repair runs), then a whole pass.
TEST_F(FaultTest, ACrashAtAnyFileOperationLeavesTheClientAllOldOrAllNew) {
  const std::map<std::string, std::string> old_files = {
      {"A.BPL", "old A"}, {"B.BPL", "old B"}, {"TAVO.EXE", "old exe"}};
  content_ = {{"A.BPL", {{"A.BPL", "new A"}}},
              {"B.BPL", {{"B.BPL", "new B"}}},
              {"C.BPL", {{"C.BPL", "new C"}}},
              {"TAVO.EXE", {{"TAVO.EXE", "new exe"}}},
              {"CS.DIC", {{"CS.DIC", "slovník"}, {"dic/CS.AFF", "pravidla"}}}};
  Rows({"A.BPL", "B.BPL", "C.BPL", "TAVO.EXE", "CS.DIC"});
  // On disk the entry's folder uses the platform's separator.
  const std::map<std::string, std::string> expected_new = {
      {"A.BPL", "new A"},    {"B.BPL", "new B"},
      {"C.BPL", "new C"},    {"TAVO.EXE", "new exe"},
      {"CS.DIC", "slovník"}, {FromFsPath(fs::path("dic") / "CS.AFF"), "pravidla"}};

  int crashes = 0;
  for (int at = 1;; ++at) {
    fs::remove_all(ToFsPath(client_.path()));
    fs::create_directories(ToFsPath(client_.path()));
    for (const auto& [rel, bytes] : old_files)
      test::WriteFile(Client(rel), bytes);

    CrashingFileSystem crashing;
    crashing.crash_at = at;
    bool crashed = false;
    try {
      Pass(crashing);
    } catch (const SimulatedCrash&) {
      crashed = true;
    }
    if (!crashed) {
      EXPECT_EQ(Snapshot(client_.path()), expected_new) << "the whole pass";
      break;
    }
    ++crashes;
    ReleaseProgressPanel();

    // The next start, server unreachable: only the repair runs.
    ObnovPrerusenouVymenu(RealFileSystem(), client_.path());
    const auto after = Snapshot(client_.path());
    EXPECT_TRUE(after == old_files || after == expected_new)
        << "crash at operation " << at << ": the client is neither all-old nor all-new";
    EXPECT_FALSE(test::Exists(JoinPath(StagingFolder(client_.path()), kSwapJournalName)));

    // The start after that reaches the server: all new, nothing left over.
    Pass(RealFileSystem());
    ReleaseProgressPanel();
    EXPECT_EQ(Snapshot(client_.path()), expected_new) << "crash at operation " << at;
  }
  EXPECT_GT(crashes, 20) << "every operation of the pass was tried";
}

TEST_F(FaultTest, HostileNamesAreRefusedAndTheGoodRowsStillUpdate) {
  test::TempDir outside;
  const std::string escape =
      FromFsPath(fs::relative(ToFsPath(outside.File("x.BPL")), ToFsPath(client_.path())));
  const std::vector<std::string> hostile = {
      "../x.BPL", "..\\x.BPL",  escape,    "sub/x.BPL", "sub\\x.BPL", "CON.BPL",
      "nul",      "x.BPL:zone", "C:x.BPL", "x.BPL.",    "a\tb.BPL",   outside.File("y.BPL")};
  std::vector<std::string> rows = hostile;
  rows.push_back("GOOD.BPL");
  for (const std::string& n : rows)
    content_[n] = {{n, "bad"}};
  content_["GOOD.BPL"] = {{"GOOD.BPL", "new good"}};
  Rows(rows);
  test::WriteFile(Client("GOOD.BPL"), "old good");
  Pass(RealFileSystem());

  EXPECT_EQ(test::ReadFile(Client("GOOD.BPL")), "new good");
  EXPECT_EQ(result_.refused_rows, static_cast<int>(hostile.size()));
  EXPECT_TRUE(fs::is_empty(ToFsPath(outside.path()))) << "nothing written outside the client";
  EXPECT_EQ(Snapshot(client_.path()),
            (std::map<std::string, std::string>{{"GOOD.BPL", "new good"}}));
  const auto msgs = log_.Messages();
  for (const std::string& n : hostile) {
    const bool logged = std::any_of(msgs.begin(), msgs.end(), [&](const std::string& m) {
      return m.rfind("Modul ze serveru odmítnut: \"" + n + "\" (", 0) == 0;
    });
    EXPECT_TRUE(logged) << n;
  }
}

// Names compare without regard to case on every platform: a row names the
// workstation's file whatever its spelling, and of twin rows (one file)
// the later one is refused.
TEST_F(FaultTest, NamesCompareWithoutRegardToCase) {
  test::WriteFile(Client("UCTO.BPL"), "old");
  content_ = {{"ucto.bpl", {{"ucto.bpl", "new ucto"}}},
              {"SKLAD.BPL", {{"SKLAD.BPL", "first"}}},
              {"sklad.bpl", {{"sklad.bpl", "second"}}}};
  Rows({"ucto.bpl", "SKLAD.BPL", "sklad.bpl"});
  Pass(RealFileSystem());
  // Which spelling a file keeps is the file system's business.
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : Snapshot(client_.path()))
    files[UpperAscii(name)] = bytes;
  EXPECT_EQ(files,
            (std::map<std::string, std::string>{{"UCTO.BPL", "new ucto"}, {"SKLAD.BPL", "first"}}));
  EXPECT_EQ(result_.refused_rows, 1);
  const auto msgs = log_.Messages();
  EXPECT_NE(std::find(msgs.begin(), msgs.end(),
                      "Modul ze serveru odmítnut: \"sklad.bpl\" (stejný soubor už jmenuje "
                      "dřívější řádek tabulky)"),
            msgs.end());
}

// Where the file system keeps twins differing only by case, a row replaces
// the file spelled exactly as the row, never its twin; a row matching
// neither spelling exactly takes one of them, the same one every time.
TEST_F(FaultTest, ExactSpellingWinsOverACaseTwin) {
  if (!RealFileSystem().CaseSensitiveNames())
    GTEST_SKIP() << "the file system cannot hold two such files";
  struct Case {
    const char* row;
    std::map<std::string, std::string> after;
  };
  const Case cases[] = {
      {"UCTO.BPL", {{"UCTO.BPL", "new"}, {"Ucto.bpl", "old Ucto"}, {"ucto.bpl", "old ucto"}}},
      {"ucto.bpl", {{"UCTO.BPL", "old UCTO"}, {"Ucto.bpl", "old Ucto"}, {"ucto.bpl", "new"}}},
      // Neither spelling: the first in byte order ("UCTO.BPL" < "Ucto.bpl").
      {"uCTO.BPL", {{"UCTO.BPL", "new"}, {"Ucto.bpl", "old Ucto"}, {"ucto.bpl", "old ucto"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // The folder lists its twins in an order of its own; create them so
    // that the first in byte order is not the first created.
    for (const char* n : {"ucto.bpl", "Ucto.bpl", "UCTO.BPL"})
      test::WriteFile(Client(n), std::string("old ") + FileNameOf(n).substr(0, 4));
    content_ = {{c.row, {{c.row, "new"}}}};
    Rows({c.row});
    Pass(RealFileSystem());
    EXPECT_EQ(Snapshot(client_.path()), c.after);
  }
}

TEST_F(FaultTest, PackedModuleEntriesReachTheClientThroughTheSwap) {
  // The real transfer, with the archive served by the fake database.
  std::ostringstream zip;
  {
    ZipWriter w(zip);
    w.AddBytes("CS.DIC", "slovník");
    w.AddBytes("CS.AFF", "pravidla");
    w.AddBytes("hunspell/EN.DIC", "dictionary");
    w.AddFolder("keep/");
    w.AddFolder("hunspell/empty/");
    w.Finish();
  }
  db_->results["select SOUBOR, ULOHA,ZIP From REI_AKTMODULY with(nolock)  WHERE SOUBOR='CS.DIC'"] =
      test::FakeTable{{"SOUBOR", "ULOHA", "ZIP"}, {{"CS.DIC", zip.str(), "1"}}};
  Rows({"CS.DIC"});
  test::WriteFile(Client("CS.AFF"), "old rules");
  ctx_.transfer = nullptr;
  UpdatePassContext ctx{data_.Adc_data, host_};
  ctx.make_view = ctx_.make_view;
  AktualizujModuly(ctx, Request());

  EXPECT_EQ(Snapshot(client_.path()),
            (std::map<std::string, std::string>{
                {"CS.DIC", "slovník"},
                {"CS.AFF", "pravidla"},
                {FromFsPath(fs::path("hunspell") / "EN.DIC"), "dictionary"}}));
  // The archive's empty folders are part of the module as well.
  EXPECT_TRUE(fs::is_directory(ToFsPath(Client("keep"))));
  EXPECT_TRUE(fs::is_directory(ToFsPath(client_.path()) / "hunspell" / "empty"));
  EXPECT_TRUE(Snapshot(StagingFolder(client_.path())).empty()) << "no file stays in staging";
}

// Rows whose content is unusual, through the real transfer: an empty or
// NULL plain module is an empty file, as the server holds it; a row marked
// packed whose content is no archive ends the pass with the client folder
// untouched, the good module fetched before it included.
TEST_F(FaultTest, EmptyContentIsAnEmptyFileAndAFalseArchiveEndsThePass) {
  auto content_row = [this](const std::string& name, std::optional<std::string> bytes,
                            const char* zip) {
    test::FakeTable t{{"SOUBOR", "ULOHA", "ZIP"}, {{name, bytes, zip}}};
    db_->results["select SOUBOR, ULOHA,ZIP From REI_AKTMODULY with(nolock)  WHERE SOUBOR='" + name +
                 "'"] = t;
  };
  content_row("EMPTY.BPL", std::string(), "0");
  content_row("NULL.BPL", std::nullopt, "0");
  // The list reports their lengths as the server does: 0 and NULL.
  test::FakeTable& list = Rows({"EMPTY.BPL", "NULL.BPL"});
  list.rows[0][3] = "0";
  list.rows[1][3] = std::nullopt;
  test::WriteFile(Client("EMPTY.BPL"), "old");
  UpdatePassContext ctx{data_.Adc_data, host_};
  ctx.make_view = ctx_.make_view;
  AktualizujModuly(ctx, Request());
  EXPECT_EQ(Snapshot(client_.path()),
            (std::map<std::string, std::string>{{"EMPTY.BPL", ""}, {"NULL.BPL", ""}}));
  ReleaseProgressPanel();

  content_row("GOOD.BPL", std::string("new good"), "0");
  content_row("FALSE.DIC", std::string("PK but no archive"), "1");
  Rows({"GOOD.BPL", "FALSE.DIC"});
  test::WriteFile(Client("GOOD.BPL"), "old good");
  UpdatePassContext ctx2{data_.Adc_data, host_};
  ctx2.make_view = ctx_.make_view;
  EXPECT_THROW(AktualizujModuly(ctx2, Request()), std::runtime_error);
  EXPECT_EQ(Snapshot(client_.path()),
            (std::map<std::string, std::string>{
                {"EMPTY.BPL", ""}, {"NULL.BPL", ""}, {"GOOD.BPL", "old good"}}));
}

TEST_F(FaultTest, ALinkedStagingFolderIsReplacedAndWhatItPointsToKept) {
  test::TempDir elsewhere;
  test::WriteFile(elsewhere.File("precious.txt"), "keep me");
  fs::create_directories(ToFsPath(elsewhere.File("sub")));
  test::WriteFile(JoinPath(elsewhere.File("sub"), "also.txt"), "keep me too");
  std::error_code ec;
  fs::create_directory_symlink(ToFsPath(elsewhere.path()), ToFsPath(StagingFolder(client_.path())),
                               ec);
  if (ec)
    GTEST_SKIP() << "this platform's library cannot make a folder link: " << ec.message();

  content_ = {{"A.BPL", {{"A.BPL", "new"}}}};
  Rows({"A.BPL"});
  Pass(RealFileSystem());
  EXPECT_EQ(test::ReadFile(Client("A.BPL")), "new");
  EXPECT_EQ(test::ReadFile(elsewhere.File("precious.txt")), "keep me");
  EXPECT_EQ(test::ReadFile(JoinPath(elsewhere.File("sub"), "also.txt")), "keep me too");
  EXPECT_FALSE(fs::is_symlink(ToFsPath(StagingFolder(client_.path()))));
}

TEST_F(FaultTest, StagingFolderIsEmptiedWithItsSubfolders) {
  const std::string staging = StagingFolder(client_.path());
  fs::create_directories(ToFsPath(JoinPath(staging, "old")));
  test::WriteFile(JoinPath(JoinPath(staging, "old"), "left.bpl"), "x");
  Rows({});
  Pass(RealFileSystem());
  EXPECT_TRUE(fs::is_empty(ToFsPath(staging)));
}

TEST_F(FaultTest, AnUnreadableModuleListEndsThePassInsteadOfMeaningNothingToDo) {
  test::WriteFile(Client("A.BPL"), "old");
  // No answer for the list statement: the fake raises a server error.
  db_->handler = [](const std::string& sql) {
    if (sql.rfind("select SOUBOR,VERZE", 0) == 0)
      throw db::ServerError("Invalid object name 'REI_AKTMODULY'.", 208);
  };
  EXPECT_THROW(Pass(RealFileSystem()), std::runtime_error);
  EXPECT_EQ(test::ReadFile(Client("A.BPL")), "old");
}

// A lone ".old" is the only copy of its module: it is put back, never
// deleted, by the repair and by the swap alike.
TEST_F(FaultTest, ALoneOldFileIsPutBack) {
  test::WriteFile(Client("A.BPL.old"), "only copy");
  test::WriteFile(Client("notes.txt.old"), "not a module");
  EXPECT_TRUE(ObnovPrerusenouVymenu(RealFileSystem(), client_.path()));
  EXPECT_EQ(test::ReadFile(Client("A.BPL")), "only copy");
  EXPECT_FALSE(test::Exists(Client("A.BPL.old")));
  EXPECT_TRUE(test::Exists(Client("notes.txt.old")));

  // In the swap itself (for a module the repair does not handle): the
  // ".old" comes back first, is moved aside again, and goes once the new
  // file is in.
  test::WriteFile(Client("B.XYZ.old"), "only B");
  test::WriteFile(Client("KEEP.XYZ"), "keep");
  test::WriteFile(Client("KEEP.XYZ.old"), "stale copy");
  const std::vector<SwapPair> pairs = {
      {JoinPath(StagingFolder(client_.path()), "B.XYZ"), Client("B.XYZ")}};
  fs::create_directories(ToFsPath(StagingFolder(client_.path())));
  test::WriteFile(pairs[0].staged, "new B");
  EXPECT_EQ(
      ProvedVymenu(RealFileSystem(), ui_, client_.path(), StagingFolder(client_.path()), pairs),
      SwapOutcome::kSwapped);
  EXPECT_EQ(test::ReadFile(Client("B.XYZ")), "new B");
  EXPECT_FALSE(test::Exists(Client("B.XYZ.old")));
  const auto msgs = log_.Messages();
  EXPECT_NE(std::find(msgs.begin(), msgs.end(),
                      "Soubor " + Client("B.XYZ") + " obnoven z " + Client("B.XYZ.old")),
            msgs.end());
}

// A file system whose journal writes fail with a chosen system code, and
// whose chosen files cannot be deleted.
class FailingFileSystem final : public test::ForwardingFileSystem {
 public:
  void WriteFileDurably(const std::string& p, const std::string& bytes) override {
    if (++writes == fail_write)
      throw FileError("Nelze zapsat soubor", p, code);
    real.WriteFileDurably(p, bytes);
  }
  bool Delete(const std::string& p) override {
    return undeletable.count(p) ? false : real.Delete(p);
  }
  int fail_write = -1;
  int writes = 0;
  int code = 28;
  std::set<std::string> undeletable;
};

// The journal cannot be written, before the first rename or between the
// two phases: the pass ends with an error naming the journal and the
// system's reason, and the client folder is as it was.
TEST_F(FaultTest, AJournalThatCannotBeWrittenEndsThePassWithItsReason) {
  for (const int at : {1, 2}) {
    SCOPED_TRACE(at);
    test::WriteFile(Client("A.BPL"), "old A");
    content_ = {{"A.BPL", {{"A.BPL", "new A"}}}, {"B.BPL", {{"B.BPL", "new B"}}}};
    Rows({"A.BPL", "B.BPL"});
    FailingFileSystem files;
    files.fail_write = at;
    try {
      Pass(files);
      ADD_FAILURE() << "the pass went on without its journal";
    } catch (const FileError& e) {
      const std::string journal = JoinPath(StagingFolder(client_.path()), kSwapJournalName);
      EXPECT_EQ(std::string(e.what()).rfind("Nelze zapsat deník výměny modulů " + journal, 0), 0u)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("(kód 28)"), std::string::npos) << e.what();
    }
    ReleaseProgressPanel();
    EXPECT_EQ(Snapshot(client_.path()), (std::map<std::string, std::string>{{"A.BPL", "old A"}}));
  }
}

// A leftover ".old" that cannot be deleted stands where the target must be
// moved aside: the user is asked about that file, and answering No leaves
// everything as it was.
TEST_F(FaultTest, AnUndeletableLeftoverOldIsTheFileTheUserIsAskedAbout) {
  test::WriteFile(Client("A.BPL"), "old A");
  test::WriteFile(Client("A.BPL.old"), "stuck");
  content_ = {{"A.BPL", {{"A.BPL", "new A"}}}};
  Rows({"A.BPL"});
  FailingFileSystem files;
  files.undeletable = {Client("A.BPL.old")};
  ui_.answers = {MsgResult::kNo};
  Pass(files);
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0].rfind("Soubor " + Client("A.BPL.old") + " je blokován.", 0), 0u)
      << ui_.shown[0];
  EXPECT_TRUE(result_.gave_up);
  EXPECT_EQ(Snapshot(client_.path()),
            (std::map<std::string, std::string>{{"A.BPL", "old A"}, {"A.BPL.old", "stuck"}}));
}

TEST_F(FaultTest, ADamagedOrPlantedJournalIsNotFollowed) {
  test::TempDir outside;
  test::WriteFile(outside.File("victim.BPL"), "victim");
  const std::string staging = StagingFolder(client_.path());
  fs::create_directories(ToFsPath(staging));
  test::WriteFile(JoinPath(staging, "x"), "payload");
  const std::string journals[] = {
      "DORVEX-VYMENA 1\nFAZE PRESUN\nP x\t../victim.BPL\nKONEC 1\n",
      "DORVEX-VYMENA 1\nFAZE PRESUN\nP x\tA.BPL\nKONEC 2\n",
      "DORVEX-VYMENA 1\nFAZE PRESUN\nP x\tA.BPL\n",
  };
  for (const std::string& j : journals) {
    test::WriteFile(JoinPath(staging, kSwapJournalName), j);
    ObnovPrerusenouVymenu(RealFileSystem(), client_.path());
    EXPECT_EQ(test::ReadFile(outside.File("victim.BPL")), "victim");
    EXPECT_FALSE(test::Exists(Client("A.BPL"))) << j;
    EXPECT_FALSE(test::Exists(JoinPath(staging, kSwapJournalName)));
  }
}

}  // namespace
}  // namespace dorvex
