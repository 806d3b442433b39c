#include "common/command_line.h"

#include <gtest/gtest.h>

namespace dorvex {
namespace {

TEST(SplitCommandLine, FollowsTheSplittingRules) {
  struct Case {
    const char* raw;
    std::vector<std::string> args;
  } cases[] = {
      {"prog", {"prog"}},
      {"", {}},
      {"  prog   a\tb  ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\D.exe\" /r", {"C:\\Program Files\\D.exe", "/r"}},
      // Quotes may stand inside an argument and are dropped.
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      // An empty quoted argument takes no position.
      {"prog /r srv usr \"\" db", {"prog", "/r", "srv", "usr", "db"}},
      {"prog \"\"\"\" x", {"prog", "x"}},
      // A quoted blank is an argument of its own.
      {"prog \" \" x", {"prog", " ", "x"}},
      // An unterminated quote runs to the end.
      {"prog \"a b", {"prog", "a b"}},
      // Control characters separate like spaces.
      {"prog\x01"
       "a\x1f"
       "b",
       {"prog", "a", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.raw), c.args) << c.raw;
  }
}

TEST(CommandLine, PositionsBeyondTheLastReadEmpty) {
  const CommandLine cl("prog /r srv");
  EXPECT_EQ(cl.ParamCount(), 2);
  EXPECT_EQ(cl.ParamStr(0), "prog");
  EXPECT_EQ(cl.ParamStr(2), "srv");
  EXPECT_EQ(cl.ParamStr(9), "");
  EXPECT_EQ(CommandLine("").ParamCount(), 0);
}

TEST(CommandLine, RestFromTheReinstallSwitchKeepsQuotes) {
  const CommandLine cl("\"C:\\Tavo\\Dorvex.exe\"  /R srv \"my user\" \"\" db");
  EXPECT_EQ(cl.FromReinstallSwitch(), "/R srv \"my user\" \"\" db");
  EXPECT_EQ(CommandLine("prog p").FromReinstallSwitch(), "");
}

TEST(CommandLine, ReinstallSwitchIsNotFoundInsideTheProgramPath) {
  // A POSIX program path holds "/r" of its own.
  const CommandLine cl("/root/bin/Dorvex /r srv");
  EXPECT_EQ(cl.FromReinstallSwitch(), "/r srv");
}

TEST(JoinArgv, SplitsBackToTheSameArguments) {
  const std::vector<std::string> argv = {"/opt/dorvex/Dorvex", "/r", "srv", "my user", "db"};
  EXPECT_EQ(SplitCommandLine(JoinArgv(argv)), argv);
  // An empty argument behaves as on Windows: it takes no position.
  EXPECT_EQ(SplitCommandLine(JoinArgv({"p", "", "x"})), (std::vector<std::string>{"p", "x"}));
}

}  // namespace
}  // namespace dorvex
