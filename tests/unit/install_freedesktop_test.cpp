// Desktop entries and the XDG folder rules that stand in for shell links
// and shell folders on Linux.
#include <gtest/gtest.h>

#include "install/freedesktop.h"

namespace dorvex::freedesktop {
namespace {

TEST(Freedesktop, ExecArgumentsAreQuotedAndEscapedOnlyWhenNeeded) {
  struct Case {
    const char* arg;
    const char* exec;
  } cases[] = {
      {"/opt/tavo/TAVO.EXE", "/opt/tavo/TAVO.EXE"},
      {"/home/jan/Klient Tavo/TAVO.EXE", "\"/home/jan/Klient Tavo/TAVO.EXE\""},
      {"/a\"b/$x`y\\z", "\"/a\\\"b/\\$x\\`y\\\\z\""},
      {"/100%/T", "/100%%/T"},
      {"/č/T", "/č/T"},
      {"", "\"\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExecArgument(c.arg), c.exec) << c.arg;
}

TEST(Freedesktop, EntryNamesTheProgramWithBothEscapingLevels) {
  EXPECT_EQ(DesktopEntryText("Tavo", "Quenta - TAVO", "/home/jan/Klient Tavo/TAVO.EXE"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tavo\nComment=Quenta - TAVO\n"
            "Exec=\"/home/jan/Klient Tavo/TAVO.EXE\"\nTerminal=false\n");
  // A backslash inside the quoted argument is escaped for the argument and
  // then again for the value.
  const std::string text = DesktopEntryText("T", "", "/a\\b c");
  EXPECT_NE(text.find("Exec=\"/a\\\\\\\\b c\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Comment="), std::string::npos);
  EXPECT_EQ(EscapeValue("a\\b\nc\td\r"), "a\\\\b\\nc\\td\\r");
}

TEST(Freedesktop, BaseFoldersIgnoreRelativeValues) {
  EXPECT_EQ(BaseFolder("/x/data", "/home/jan", ".local/share"), "/x/data");
  EXPECT_EQ(BaseFolder(nullptr, "/home/jan", ".local/share"), "/home/jan/.local/share");
  EXPECT_EQ(BaseFolder("", "/home/jan", ".config"), "/home/jan/.config");
  EXPECT_EQ(BaseFolder("rel/data", "/home/jan", ".config"), "/home/jan/.config");
}

TEST(Freedesktop, DesktopFolderFromUserDirs) {
  const std::string home = "/home/jan";
  struct Case {
    const char* text;
    const char* folder;
  } cases[] = {
      {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Stažené\"\nXDG_DESKTOP_DIR=\"$HOME/Plocha\"\n",
       "/home/jan/Plocha"},
      {"XDG_DESKTOP_DIR=\"/data/plocha/\"", "/data/plocha"},
      {"XDG_DESKTOP_DIR=\"$HOME\"", "/home/jan"},
      {"XDG_DESKTOP_DIR=\"$HOME/a \\\"b\\\"\"", "/home/jan/a \"b\""},
      {"  XDG_DESKTOP_DIR = \"$HOME/x\"\nXDG_DESKTOP_DIR=\"$HOME/y\"", "/home/jan/y"},
      // Not an absolute path or $HOME, unquoted, unterminated: not used.
      {"XDG_DESKTOP_DIR=\"Plocha\"", ""},
      {"XDG_DESKTOP_DIR=$HOME/Plocha", ""},
      {"XDG_DESKTOP_DIR=\"$HOME/Plocha", ""},
      {"XDG_DESKTOP_DIRX=\"$HOME/Plocha\"", ""},
      {"XDG_DESKTOP_DIR=\"$HOMEX/Plocha\"", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DesktopFolderFromUserDirs(c.text, home), c.folder) << c.text;
}

}  // namespace
}  // namespace dorvex::freedesktop
