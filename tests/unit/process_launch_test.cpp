#include "procctl/process_launch.h"

#include <gtest/gtest.h>

#include "base/path.h"
#include "test_support.h"

namespace dorvex {
namespace {

TEST(SpustProces, MissingProgramShowsOneBoxWithTheSystemCode) {
  test::ScriptedUi ui;
  test::TempDir dir;
  const std::string missing = dir.File("Tavo.Exe");
  SpustProces(missing, "\"" + missing + "\" /r");
  ASSERT_EQ(ui.shown.size(), 1u);
  // ERROR_FILE_NOT_FOUND and ENOENT are both 2.
  EXPECT_EQ(ui.shown[0], " Nelze vytvorit proces -  Error code 2");
}

}  // namespace
}  // namespace dorvex
