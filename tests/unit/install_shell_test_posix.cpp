// The freedesktop stand-ins for the shell on Linux: the folders from the
// XDG variables, the desktop entries that VytvorZastupce writes, opening a
// link with xdg-open, and "~" in a typed folder.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "base/files.h"
#include "base/path.h"
#include "install/installation_types.h"
#include "install/shell.h"
#include "install/shortcuts.h"
#include "test_support.h"

namespace dorvex {
namespace {

// Sets an environment variable (nullptr: unsets it) for the object's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class PosixShellTest : public ::testing::Test {
 protected:
  std::string In(const std::string& rel) const { return root_.path() + "/" + rel; }

  test::TempDir root_;
  ScopedEnv home_{"HOME", root_.path().c_str()};
  ScopedEnv data_{"XDG_DATA_HOME", nullptr};
  ScopedEnv config_{"XDG_CONFIG_HOME", nullptr};
  test::CapturedLog log_;
  test::ScriptedUi ui_;
};

TEST_F(PosixShellTest, FoldersFollowTheXdgVariablesAndUserDirs) {
  EXPECT_EQ(CestaSpecialniSlozky(kCsidlPrograms, false), In(".local/share/applications"));
  EXPECT_FALSE(test::Exists(In(".local/share/applications")));
  EXPECT_EQ(CestaSpecialniSlozky(kCsidlPrograms, true), In(".local/share/applications"));
  EXPECT_TRUE(RealFileSystem().FolderExists(In(".local/share/applications")));
  EXPECT_EQ(CestaPlochy(), In("Desktop"));
  EXPECT_EQ(CestaSpecialniSlozky(kCsidlDesktop, false), In("Desktop"));
  EXPECT_EQ(CestaSpecialniSlozky(5, true), "");

  ScopedEnv data("XDG_DATA_HOME", In("data").c_str());
  ScopedEnv config("XDG_CONFIG_HOME", In("conf").c_str());
  RealFileSystem().CreateFolders(In("conf"));
  test::WriteFile(In("conf/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Plocha\"\n");
  EXPECT_EQ(CestaSpecialniSlozky(kCsidlPrograms, false), In("data/applications"));
  EXPECT_EQ(CestaPlochy(), In("Plocha"));
}

TEST_F(PosixShellTest, VytvorZastupceWritesDesktopEntriesForTheClient) {
  ScopedEnv data("XDG_DATA_HOME", In("data").c_str());
  const std::string client = In("Klient Tavo");
  RealFileSystem().CreateFolders(client);
  test::WriteFile(client + "/TAVO.EXE", "x");
  RealFileSystem().CreateFolders(In("Desktop"));
  ui_.answers = {MsgResult::kYes};

  VytvorZastupce(RealShell(), client + "/Tavo.Exe", kPopisZastupce, kCsidlPrograms, true, false);

  const std::string expected_exec = "Exec=\"" + client + "/TAVO.EXE\"\n";
  const struct {
    std::string path, name;
  } entries[] = {{In("data/applications/Quenta/TAVO/TAVO.desktop"), "TAVO"},
                 {In("Desktop/TavoLIRO.desktop"), "TavoLIRO"}};
  for (const auto& e : entries) {
    const std::string text = test::ReadFile(e.path);
    EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + e.name +
                        "\nComment=Quenta - TAVO\n" + expected_exec + "Terminal=false\n")
        << e.path;
    struct stat st {};
    ASSERT_EQ(stat(e.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
  }
  EXPECT_EQ(ui_.shown, std::vector<std::string>{kDotazIkonaNaPlose});
  EXPECT_TRUE(log_.Messages().empty());
}

TEST_F(PosixShellTest, AnEntryThatCannotBeWrittenIsLoggedAndTheOtherIsStillMade) {
  // No desktop folder: the start-menu entry is made, the desktop one is not.
  const std::string client = In("c");
  RealFileSystem().CreateFolders(client);
  ui_.answers = {MsgResult::kYes};
  VytvorZastupce(RealShell(), client + "/Tavo.Exe", kPopisZastupce, kCsidlPrograms, false, false);
  EXPECT_TRUE(test::Exists(In(".local/share/applications/Quenta/TAVO/TAVO.desktop")));
  const auto log = log_.Messages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Zástupce " + In("Desktop/Tavo.desktop") + " se nepodařilo uložit: ", 0),
            0u)
      << log[0];
  // The program is not there: the entry names it as built.
  EXPECT_NE(test::ReadFile(In(".local/share/applications/Quenta/TAVO/TAVO.desktop"))
                .find("Exec=" + client + "/Tavo.Exe\n"),
            std::string::npos);
}

// A folder typed with "~" means a home folder, as in the shell; any other
// folder is taken against the current folder.
TEST_F(PosixShellTest, ATypedFolderIsCompletedAsTheShellWould) {
  const std::string cwd = AbsolutePath(".");
  const passwd* root = getpwuid(0);
  ASSERT_NE(root, nullptr);
  const struct {
    const char* typed;
    std::string full;
  } cases[] = {
      {"~", root_.path()},
      {"~/", root_.path()},
      {"~/Můj klient/TAVO/", In("Můj klient/TAVO")},
      {"~/a/../TAVO", In("TAVO")},
      {"rel/Můj klient", cwd + "/rel/Můj klient"},
      {"x~/y", cwd + "/x~/y"},
      {"/abs//TAVO/.", "/abs/TAVO"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UplnaCestaSlozky(c.typed), c.full) << c.typed;
  EXPECT_EQ(UplnaCestaSlozky(std::string("~") + root->pw_name + "/TAVO"),
            JoinPath(root->pw_dir, "TAVO"));
  EXPECT_EQ(UplnaCestaSlozky("~nikdo-takovy-neni/TAVO"), cwd + "/~nikdo-takovy-neni/TAVO");
}

TEST_F(PosixShellTest, OpeningALinkStartsXdgOpenOrSaysWhyNot) {
  // An xdg-open that records what it was given.
  RealFileSystem().CreateFolders(In("bin"));
  test::WriteFile(In("bin/xdg-open"), "#!/bin/sh\nprintf '[%s]' \"$@\" >" + In("opened") + "\n");
  chmod(In("bin/xdg-open").c_str(), 0755);
  {
    ScopedEnv path("PATH", In("bin").c_str());
    EXPECT_EQ(OtevriOdkaz("https://example.invalid/a b", ""), "");
    for (int i = 0; i < 100 && test::ReadFile(In("opened")).empty(); ++i)
      usleep(50 * 1000);
    EXPECT_EQ(test::ReadFile(In("opened")), "[https://example.invalid/a b]");

    // One that cannot be started: the reason comes back to the caller, and
    // nothing is shown here.
    test::WriteFile(In("bin/xdg-open"), "not a program\n");
    const std::string error = OtevriOdkaz("https://example.invalid/", "");
    EXPECT_EQ(error, "program " + In("bin/xdg-open") +
                         " nelze spustit: soubor není spustitelný program (kód 8)");
    EXPECT_TRUE(ui_.shown.empty());
  }

  ScopedEnv path("PATH", In("empty").c_str());
  const std::string error = OtevriOdkaz("https://example.invalid/", "");
  EXPECT_NE(error.find("xdg-open"), std::string::npos);
  std::string chosen = "unchanged";
  EXPECT_FALSE(BrowseForDirectory(nullptr, "/tmp", chosen));
  EXPECT_EQ(chosen, "unchanged");
}

}  // namespace
}  // namespace dorvex
