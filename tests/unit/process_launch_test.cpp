// Starting a program, reporting a start that failed, and the command line
// the started program reads its arguments back from.
#include "procctl/process_launch.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/path.h"
#include "common/command_line.h"
#include "test_support.h"

namespace dorvex {
namespace {

TEST(SpustProces, AFailedStartIsReturnedAndReportedOnceByTheCaller) {
  test::ScriptedUi ui;
  test::CapturedLog log;
  test::TempDir dir;
  const std::string missing = dir.File("Tavo.Exe");
  const LaunchResult result = SpustProces(missing, "\"" + missing + "\" /r");
  // ERROR_FILE_NOT_FOUND and ENOENT are both 2.
  EXPECT_EQ(result.error, 2);
  EXPECT_FALSE(result.Started());
  EXPECT_TRUE(ui.shown.empty());

  OhlasNespusteni(missing, result);
  EXPECT_EQ(ui.shown, std::vector<std::string>{" Nelze vytvorit proces -  Error code 2"});
  EXPECT_EQ(log.Messages(), std::vector<std::string>{
                                "Program " + missing +
                                " se nepodařilo spustit: soubor nebo složka neexistuje (kód 2)"});
}

// What a Windows program's CommandLineToArgvW or C runtime makes of the
// written argument is checked against the real parser in the Windows tests;
// here the exact text is fixed.
TEST(CommandLineQuoting, WindowsArgumentsAreWrittenForTheCRuntimeRules) {
  struct Case {
    const char* value;
    bool always;
    const char* written;
  } cases[] = {
      {"FIRMA", false, "FIRMA"},
      {"FIRMA", true, "\"FIRMA\""},
      {"", false, "\"\""},
      {"C:\\x\\", false, "C:\\x\\"},
      {"C:\\Program Files\\Můj klient", false, "\"C:\\Program Files\\Můj klient\""},
      // Backslashes before the closing quote are doubled; elsewhere they stay.
      {"C:\\Program Files\\", false, "\"C:\\Program Files\\\\\""},
      {"he\\slo\\\\", true, "\"he\\slo\\\\\\\\\""},
      // A quote is escaped, and the backslashes in front of it doubled.
      {"a\"b", false, "\"a\\\"b\""},
      {"a\\\"b", false, "\"a\\\\\\\"b\""},
      {" heslo ", true, "\" heslo \""},
      {"tab\there", false, "\"tab\there\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WindowsCommandLineArgument(c.value, c.always), c.written) << c.value;
  // The program path knows no escapes: quoted whole when it holds a blank.
  EXPECT_EQ(WindowsCommandLineProgram("C:\\quenta\\TAVO\\Tavo.Exe"), "C:\\quenta\\TAVO\\Tavo.Exe");
  EXPECT_EQ(WindowsCommandLineProgram("C:\\Program Files\\TAVO\\Tavo.Exe"),
            "\"C:\\Program Files\\TAVO\\Tavo.Exe\"");
}

// Elsewhere the started program's arguments are what SplitCommandLine makes
// of the line: every value it can carry comes back whole.
TEST(CommandLineQuoting, SplitArgumentsComeBackWhole) {
  const std::vector<std::string> values = {
      "FIRMA", "/home/já/Můj klient/TAVO", " heslo s mezerou ", "C:\\Program Files\\", "a\tb",
      "x'y\\z"};
  for (const bool always : {false, true}) {
    std::string line = "prog";
    for (const std::string& v : values) {
      line += ' ';
      line += SplitCommandLineArgument(v, always);
    }
    std::vector<std::string> expected = {"prog"};
    expected.insert(expected.end(), values.begin(), values.end());
    EXPECT_EQ(SplitCommandLine(line), expected) << line;
  }
  EXPECT_EQ(SplitCommandLineArgument("FIRMA", false), "FIRMA");
  EXPECT_EQ(SplitCommandLineArgument("FIRMA", true), "\"FIRMA\"");
  EXPECT_EQ(SplitCommandLineArgument("Můj klient", false), "\"Můj klient\"");
  // No escape exists for a quote: such a value is refused, not mangled.
  EXPECT_THROW(SplitCommandLineArgument("a\"b", false), std::runtime_error);
}

}  // namespace
}  // namespace dorvex
