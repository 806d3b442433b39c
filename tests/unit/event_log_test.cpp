#include "common/event_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/log_failures.h"
#include "base/text.h"
#include "test_support.h"

namespace dorvex {
namespace {

TEST(FormatLogLine, StampThenMessageThenOneSpace) {
  struct Case {
    LocalTime t;
    const char* message;
    const char* line;
  } cases[] = {
      {{2024, 1, 5, 9, 3, 7, 45}, "", "5.1.2024 09.03.07.045  "},
      {{2024, 12, 31, 23, 59, 59, 999}, "x", "31.12.2024 23.59.59.999 x "},
      {{2024, 3, 1, 0, 0, 0, 0}, "  padded  ", "1.3.2024 00.00.00.000   padded   "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatLogLine(c.t, c.message), c.line);
}

TEST(EventLog, AppendsLinesInTheSingleByteCodePage) {
  test::TempDir dir;
  test::FixedClock clock({2026, 2, 3, 4, 5, 6, 7});
  const std::string path = dir.File("Dorvex.log");
  {
    EventLog log(path, clock);
    log.Write("Začátek samotné reinstalace");
  }
  EventLog again(path, clock);
  again.Write("");
  const std::string bytes = test::ReadFile(path);
  const std::string expected = Utf8ToCp1250("3.2.2026 04.05.06.007 Začátek samotné reinstalace ") +
                               "\r\n3.2.2026 04.05.06.007  \r\n";
  EXPECT_EQ(bytes, expected);
  // The Czech letters are single bytes of the code page.
  EXPECT_NE(bytes.find('\xE8'), std::string::npos);  // č
}

TEST(EventLog, UnwritableFileShowsTheErrorAndGoesOn) {
  ShowLogFailuresToUser();
  for (const bool held : {false, true}) {
    test::TempDir dir;
    test::ScriptedUi ui;
    test::FixedClock clock({2026, 1, 1, 0, 0, 0, 0});
    // A folder in place of the file: it cannot be opened for appending.
    std::filesystem::create_directory(dir.File("busy.log"));
    EventLog log(dir.File("busy.log"), clock);
    if (held)
      log.Hold();
    log.Write("line");
    log.Write("line");
    ASSERT_EQ(ui.shown.size(), 2u) << held;
    EXPECT_EQ(ui.shown[0].rfind("Chyba zápisu do logu ", 0), 0u);
    EXPECT_GT(ui.shown[0].size(), std::string("Chyba zápisu do logu ").size());
    if (held)
      log.Release();
  }
  SetLogFailureReporter(nullptr);
}

// The log itself never shows anything: without a reporter a line that
// cannot be written is lost quietly, and what the program installs hears
// of it.
TEST(EventLog, OnlyTheReporterHearsOfAFailure) {
  test::TempDir dir;
  test::ScriptedUi ui;
  std::filesystem::create_directory(dir.File("busy.log"));
  EventLog log(dir.File("busy.log"));
  log.Write("line");
  EXPECT_TRUE(ui.shown.empty());
  std::vector<std::string> heard;
  SetLogFailureReporter([&](const std::string& text) { heard.push_back(text); });
  log.Write("line");
  SetLogFailureReporter(nullptr);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].rfind("Chyba zápisu do logu ", 0), 0u);
  EXPECT_TRUE(ui.shown.empty());
}

// While held, lines collect and reach the file, in order and whole, when the
// log is flushed (before a step that changes the client folder), when
// enough have collected, and when the last hold ends.
TEST(EventLog, HeldLogReachesTheFileAtEveryFlushAndAtTheEnd) {
  test::TempDir dir;
  test::FixedClock clock({2026, 2, 3, 4, 5, 6, 7});
  const std::string path = dir.File("Dorvex.log");
  const std::string prefix = "3.2.2026 04.05.06.007 ";
  EventLog log(path, clock);
  log.Write("před");
  log.Hold();
  log.Hold();  // holds nest
  std::string expected = Utf8ToCp1250(prefix + "před ") + "\r\n";
  for (const char* message : {"Stažení souboru A.BPL", "Konec stažení souboru A.BPL"})
    log.Write(message);
  EXPECT_EQ(test::ReadFile(path), expected) << "collected, not written yet";
  log.Flush();
  for (const char* message : {"Stažení souboru A.BPL", "Konec stažení souboru A.BPL"})
    expected += Utf8ToCp1250(prefix + message + " ") + "\r\n";
  EXPECT_EQ(test::ReadFile(path), expected);
  {
    // Another program copy logging beside this one while the pass holds the
    // file: its line lands too, nothing is refused.
    EventLog other(path, clock);
    other.Hold();
    other.Write("jiná kopie");
    other.Release();
    expected += Utf8ToCp1250(prefix + "jiná kopie ") + "\r\n";
    EXPECT_EQ(test::ReadFile(path), expected);
  }
  // Many lines reach the file without a flush, in blocks.
  std::string many;
  for (int i = 0; i < 2000; ++i) {
    const std::string m = "řádek " + std::to_string(i) + std::string(40, '.');
    log.Write(m);
    many += Utf8ToCp1250(prefix + m + " ") + "\r\n";
  }
  const std::string part = test::ReadFile(path);
  EXPECT_GT(part.size(), expected.size() + many.size() / 2);
  EXPECT_EQ(part, (expected + many).substr(0, part.size()));
  expected += many;
  log.Release();
  log.Write("still held");
  expected += prefix + "still held \r\n";
  log.Release();  // the last hold: everything is in the file
  EXPECT_EQ(test::ReadFile(path), expected);
  // Released, the file is closed: it can go, and the next line makes it anew.
  std::filesystem::remove(path);
  log.Write("po");
  EXPECT_EQ(test::ReadFile(path), prefix + "po \r\n");
}

}  // namespace
}  // namespace dorvex
