// The update pass on real folders, with the module table and the transfers
// faked and a file system that can refuse to move a "locked" file.
#include "sync/update_pass.h"

#include <gtest/gtest.h>

#include <set>

#include "app/data_module.h"
#include "base/clock.h"
#include "base/path.h"
#include "common/host.h"
#include "common/settings_file.h"
#include "db/module_store.h"
#include "fake_db.h"
#include "forwarding_fs.h"
#include "identity_test_support.h"
#include "module_table.h"
#include "pass_stubs.h"
#include "sync/file_classes.h"
#include "sync/module_decision.h"
#include "sync/module_names.h"
#include "sync/progress_panel.h"
#include "sync/swap.h"
#include "test_support.h"

namespace dorvex {
namespace {

class LockingFileSystem final : public test::ForwardingFileSystem {
 public:
  bool Move(const std::string& from, const std::string& to) override {
    if (locked.count(from))
      return false;
    return real.Move(from, to);
  }
  std::set<std::string> locked;
};

// Records the bar position at every repaint.
class RecordingView final : public ProgressPanelView {
 public:
  explicit RecordingView(std::vector<int>* positions) : positions_(positions) {}
  void Show(const TFrm_Reinstalace&) override {}
  void Update(const TFrm_Reinstalace&) override {}
  void Repaint(const TFrm_Reinstalace& p) override {
    if (positions_->empty() || positions_->back() != p.PrgC.Position()) {
      positions_->push_back(p.PrgC.Position());
    }
  }

 private:
  std::vector<int>* positions_;
};

class UpdatePassTest : public ::testing::Test {
 protected:
  UpdatePassTest() : data_(steps_, CommandLine("prog")) {
    db_ = &test::AttachFakeConnection(data_.Adc_data);
    ctx_.make_view = [this](Host&) { return std::make_unique<RecordingView>(&positions_); };
    // Every bar position reaches the view; the throttle has its own test.
    ctx_.panel_repaint_ms = 0;
    ctx_.transfer = [this](const FetchItem& item, const std::string& cesta,
                           std::vector<std::string>& written) {
      const std::string& soubor = item.name;
      transfers_.push_back(soubor);
      if (!missing_.count(soubor))
        test::WriteFile(JoinPath(cesta, soubor), "new " + soubor);
      if (!vanished_.count(soubor))
        written.push_back(soubor);
    };
  }
  ~UpdatePassTest() override { ReleaseProgressPanel(); }

  void Modules(const std::vector<std::string>& names) { test::ListModules(*db_, names); }
  std::string Client(const std::string& name) const { return client_.File(name); }
  std::string Staged(const std::string& name) const {
    return JoinPath(StagingFolder(client_.path()), name);
  }
  void Pass() {
    request_.client_folder = client_.path();
    report_ = AktualizujModuly(ctx_, request_);
  }

  test::TempDir client_;
  test::CapturedLog log_;
  test::ScriptedUi ui_;
  test::NoRunSteps steps_;
  TFrm_Data_Inst data_;
  test::FakeConnection* db_;
  LockingFileSystem files_;
  test::NullHost host_;
  UpdatePassContext ctx_{data_.Adc_data, host_, files_};
  UpdateRequest request_;
  UpdateReport report_;
  std::vector<int> positions_;
  std::vector<std::string> transfers_;
  std::set<std::string> missing_;   // reported written, but not there
  std::set<std::string> vanished_;  // the row was gone: nothing written
};

TEST_F(UpdatePassTest, SwapsEveryDifferingModuleAndLeavesNoOldFiles) {
  Modules({"A.BPL", "B.BPL", "TAVO.EXE"});
  test::WriteFile(Client("A.BPL"), "old A");
  test::WriteFile(Client("TAVO.EXE"), "old exe");
  test::WriteFile(Client("TAVO.EXE.old"), "leftover");
  Pass();
  EXPECT_EQ(transfers_, (std::vector<std::string>{"A.BPL", "B.BPL", "TAVO.EXE"}));
  EXPECT_EQ(test::ReadFile(Client("A.BPL")), "new A.BPL");
  EXPECT_EQ(test::ReadFile(Client("B.BPL")), "new B.BPL");  // new to the workstation
  EXPECT_EQ(test::ReadFile(Client("TAVO.EXE")), "new TAVO.EXE");
  for (const char* n : {"A.BPL.old", "B.BPL.old", "TAVO.EXE.old"}) {
    EXPECT_FALSE(test::Exists(Client(n))) << n;
  }
  EXPECT_FALSE(test::Exists(Staged("A.BPL")));
  EXPECT_EQ(positions_, (std::vector<int>{0, 33, 66, 100}));
  EXPECT_EQ(host_.caption, "Dorvex");
  EXPECT_TRUE(report_.restart_wanted());
  EXPECT_TRUE(ui_.shown.empty());
}

// A clock that never moves: after the first drawing every repaint falls
// within the interval.
class StoppedClock : public Clock {
 public:
  LocalTime Now() override { return {}; }
  int64_t NowMs() override { return 5'000'000; }
};

TEST_F(UpdatePassTest, PanelDrawsAtMostOnceAnIntervalAndEndsOnTheFullBar) {
  Modules({"A.BPL", "B.BPL", "C.BPL", "D.BPL"});
  StoppedClock clock;
  UpdatePassContext ctx{data_.Adc_data, host_, files_, clock};
  ctx.make_view = ctx_.make_view;
  ctx.transfer = ctx_.transfer;
  ctx.panel_repaint_ms = 100;
  request_.client_folder = client_.path();
  AktualizujModuly(ctx, request_);
  EXPECT_EQ(transfers_.size(), 4u);
  EXPECT_EQ(positions_, (std::vector<int>{0, 100}));
}

TEST_F(UpdatePassTest, LockedTargetRollsBackAndYesRetriesAfterRelease) {
  Modules({"A.BPL", "B.BPL", "C.BPL"});
  for (const char* n : {"A.BPL", "B.BPL", "C.BPL"})
    test::WriteFile(Client(n), "old");
  files_.locked.insert(Client("B.BPL"));
  ui_.answers = {MsgResult::kYes};
  ui_.on_message = [this](const std::string&) {
    // While the question is shown the first target is back in place.
    EXPECT_EQ(test::ReadFile(Client("A.BPL")), "old");
    EXPECT_FALSE(test::Exists(Client("A.BPL.old")));
    files_.locked.clear();
  };
  Pass();
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0], "Soubor " + Client("B.BPL") +
                              " je blokován. Po uvolnění souboru pokračujte nebo reinstalaci "
                              "klienta ukončete. Pokračovat? ");
  const auto msgs = log_.Messages();
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), "Soubor " + Client("B.BPL") + " je blokován "), 1);
  for (const char* n : {"A.BPL", "B.BPL", "C.BPL"}) {
    EXPECT_EQ(test::ReadFile(Client(n)), std::string("new ") + n);
    EXPECT_FALSE(test::Exists(Client(std::string(n) + ".old")));
  }
  EXPECT_FALSE(ui_.terminated);
}

TEST_F(UpdatePassTest, NoLeavesTheClientFolderAsItWas) {
  Modules({"A.BPL", "B.BPL", "C.BPL"});
  for (const char* n : {"A.BPL", "B.BPL", "C.BPL"})
    test::WriteFile(Client(n), "old");
  files_.locked.insert(Client("B.BPL"));
  ui_.answers = {MsgResult::kNo};
  Pass();
  for (const char* n : {"A.BPL", "B.BPL", "C.BPL"}) {
    EXPECT_EQ(test::ReadFile(Client(n)), "old");
    EXPECT_FALSE(test::Exists(Client(std::string(n) + ".old")));
    EXPECT_EQ(test::ReadFile(Staged(n)), std::string("new ") + n);  // kept for later
  }
  EXPECT_TRUE(ui_.terminated);
  EXPECT_FALSE(report_.restart_wanted());
}

TEST_F(UpdatePassTest, EndingProgramPutsMovedTargetsBack) {
  Modules({"A.BPL", "B.BPL"});
  for (const char* n : {"A.BPL", "B.BPL"})
    test::WriteFile(Client(n), "old");
  ctx_.transfer = [this](const FetchItem& item, const std::string& cesta,
                         std::vector<std::string>& written) {
    const std::string& soubor = item.name;
    test::WriteFile(JoinPath(cesta, soubor), "new");
    written.push_back(soubor);
    ui_.terminated = true;  // the host was closed during the download
  };
  Pass();
  for (const char* n : {"A.BPL", "B.BPL"}) {
    EXPECT_EQ(test::ReadFile(Client(n)), "old");
    EXPECT_FALSE(test::Exists(Client(std::string(n) + ".old")));
  }
}

TEST_F(UpdatePassTest, MissingStagedFileKeepsTheOldModule) {
  Modules({"A.BPL", "B.BPL", "C.BPL"});
  for (const char* n : {"A.BPL", "B.BPL", "C.BPL"})
    test::WriteFile(Client(n), "old");
  missing_ = {"A.BPL"};   // reported, but gone when it should move in
  vanished_ = {"C.BPL"};  // its row vanished before the content query
  Pass();
  EXPECT_EQ(test::ReadFile(Client("C.BPL")), "old");
  EXPECT_FALSE(test::Exists(Client("C.BPL.old")));
  EXPECT_EQ(test::ReadFile(Client("A.BPL")), "old");
  EXPECT_FALSE(test::Exists(Client("A.BPL.old")));
  EXPECT_EQ(test::ReadFile(Client("B.BPL")), "new B.BPL");
  const auto msgs = log_.Messages();
  EXPECT_NE(std::find(msgs.begin(), msgs.end(),
                      "Soubor " + Client("A.BPL") + " nebyl nahrazen, ponechána původní verze"),
            msgs.end());
}

TEST_F(UpdatePassTest, PassesOverUnhandledAndOptedOutModules) {
  Modules({"x.dll", "TAVO.INI", "lib.bpl", "A.BPLX", "LIBEAY32.DLL", "KEEP.BPL"});
  const std::string ini = client_.File("TAVO.INI");
  test::WriteFile(ini, "[UPGRADE]\nkeep.bpl=0\nlib.bpl=00\n");
  request_.settings_path = ini;
  Pass();
  EXPECT_EQ(transfers_, (std::vector<std::string>{"lib.bpl", "A.BPLX", "LIBEAY32.DLL"}));
  EXPECT_EQ(positions_.back(), 100);
}

TEST_F(UpdatePassTest, EmptyTableTouchesNothingButFirstInstallWritesSettings) {
  Modules({});
  test::WriteFile(Client("A.BPL"), "old");
  Pass();
  EXPECT_TRUE(transfers_.empty());
  EXPECT_EQ(positions_, std::vector<int>{0});
  EXPECT_EQ(test::ReadFile(Client("A.BPL")), "old");

  // A first installation into a new folder: no staging folder, and the
  // settings file holds the connection with "iData_" taken off its name.
  test::TempDir fresh;
  UpdateRequest first;
  first.client_folder = fresh.path();
  first.first_install = true;
  first.login.server = "srv";
  first.login.database = "iData_Firma";
  AktualizujModuly(ctx_, first);
  EXPECT_EQ(transfers_, std::vector<std::string>{"TAVO.INI"});
  const std::string ini = fresh.File("TAVO.INI");
  EXPECT_EQ(CtiIni("NazevSpojeni", "1", ini), "Firma");
  EXPECT_EQ(CtiIni("SQL", "DatabaseRidici", ini), "iData_Firma");
  EXPECT_FALSE(test::Exists(StagingFolder(fresh.path())));
}

TEST_F(UpdatePassTest, StagingFolderIsEmptiedFirstAndSharedByBothFolderForms) {
  EXPECT_EQ(StagingFolder("C"), JoinPath("C", "reinstalaceKlient"));
  EXPECT_EQ(StagingFolder(std::string("C") + kPathSep), JoinPath("C", "reinstalaceKlient"));
  Modules({});
  RealFileSystem().CreateFolders(StagingFolder(client_.path()));
  test::WriteFile(Staged("stale.bpl"), "x");
  Pass();
  EXPECT_FALSE(test::Exists(Staged("stale.bpl")));
}

// A list long enough for the files of its second half to be read on a
// second thread decides every row as the rows decided one at a time do:
// unchanged and changed images, new modules, refused names, unhandled
// classes, twins by case, a file spelled in another case, files that are no
// image.
TEST_F(UpdatePassTest, LongListDecidesAsRowsDecidedOneAtATime) {
  const std::string same = testing::FixturePath("demo_new.dll");
  const std::string other = testing::FixturePath("demo_old.dll");
  if (same.empty() || other.empty())
    GTEST_SKIP() << "fixtures not built";
  const std::string stamp = "202612011030";  // demo_new.dll's
  const std::string same_bytes = test::ReadFile(same), other_bytes = test::ReadFile(other);
  test::FakeTable& list = test::ListModules(*db_, {});
  const auto row = [&](const std::string& name, const std::string& verze) {
    list.rows.push_back({name, verze, stamp, "10"});
  };
  for (int i = 0; i < 160; ++i) {
    const std::string n = std::to_string(1000 + i);
    switch (i % 8) {
      case 0:
        test::WriteFile(Client("K" + n + ".BPL"), same_bytes);
        row("K" + n + ".BPL", "");
        break;
      case 1:
        test::WriteFile(Client("R" + n + ".BPL"), other_bytes);
        row("R" + n + ".BPL", "4.2.0.3");
        break;
      case 2:
        row("N" + n + ".BPL", "");
        break;
      case 3:
        row(i % 16 == 3 ? "..\\X" + n + ".BPL" : "sub/X" + n + ".BPL", "");
        break;
      case 4:
        test::WriteFile(Client("P" + n + ".TXT"), "text");
        row("P" + n + ".TXT", "");
        break;
      case 5:
        test::WriteFile(Client("T" + n + ".BPL"), same_bytes);
        row("T" + n + ".BPL", "");
        row("t" + n + ".bpl", "");
        break;
      case 6:
        test::WriteFile(Client("c" + n + ".bpl"), same_bytes);
        row("C" + n + ".BPL", "");
        break;
      case 7:
        test::WriteFile(Client("J" + n + ".BPL"), "no image");
        row("J" + n + ".BPL", "");
        break;
    }
  }
  std::vector<std::string> expected;
  int refused = 0;
  {
    ModuleFileNames names(files_.CaseSensitiveNames());
    SeenModuleNames seen;
    for (const auto& r : list.rows) {
      const std::string soubor = *r[0];
      const ModuleDecision d =
          DecideModule(files_, names, client_.path(), soubor, *r[1], stamp, nullptr, seen);
      refused += d.action == ModuleAction::kNameRefused;
      if (d.Transfers())
        expected.push_back(soubor);
    }
  }
  ASSERT_GT(expected.size(), 40u);
  Pass();
  EXPECT_EQ(transfers_, expected);
  EXPECT_EQ(report_.refused_rows, refused);
}

TEST(PatriDoAktualizace, FileClasses) {
  for (const char* yes : {"a.bpl", "X.BPL.BAK", "cz.dic", "CZ.AFF", "f.csy", "tavo.exe",
                          "LIBCHARSET-1.DLL", "WebView2Loader_x64.dll"}) {
    EXPECT_TRUE(PatriDoAktualizace(yes)) << yes;
  }
  for (const char* no : {"TAVO.INI", "other.dll", "tavo.exe.old", "readme.txt"}) {
    EXPECT_FALSE(PatriDoAktualizace(no)) << no;
  }
}

TEST(SmazSoubory, AcceptsOnlyTheKnownAttributeValues) {
  test::TempDir dir;
  test::WriteFile(dir.File("a.txt"), "a");
  EXPECT_FALSE(SmazSoubory(RealFileSystem(), dir.path(), "*.*", 3));
  EXPECT_TRUE(test::Exists(dir.File("a.txt")));
  RealFileSystem().SetAttributes(dir.File("a.txt"), kAttrReadOnly);
  RealFileSystem().CreateFolders(dir.File("sub"));
  test::WriteFile(JoinPath(dir.File("sub"), "b.txt"), "b");
  EXPECT_TRUE(SmazSoubory(RealFileSystem(), " " + dir.path() + " ", "*.*", kAttrAnyFile));
  EXPECT_FALSE(test::Exists(dir.File("a.txt")));
  EXPECT_TRUE(test::Exists(JoinPath(dir.File("sub"), "b.txt")));
  EXPECT_FALSE(SmazSoubory(RealFileSystem(), dir.path(), "*.*", kAttrAnyFile));
}

}  // namespace
}  // namespace dorvex
