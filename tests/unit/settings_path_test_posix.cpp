// POSIX only: a settings path that is a pipe or a device is refused at
// once; reading it would block the pass or never end.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "common/settings_file.h"
#include "test_support.h"

namespace dorvex {
namespace {

TEST(SettingsPath, PipesAndDevicesReadAsNoOptOuts) {
  test::TempDir dir;
  const std::string fifo = dir.File("TAVO.INI");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string bytes;
  EXPECT_EQ(ReadSmallRegularFile(fifo, 1024, bytes), SmallFileRead::kNotAFile);
  EXPECT_EQ(ReadSmallRegularFile("/dev/zero", 1024, bytes), SmallFileRead::kNotAFile);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    std::string problem;
    EXPECT_TRUE(UpgradeOptOuts::Load(path, &problem).Povolen("A.BPL"));
    EXPECT_EQ(problem, "Soubor nastavení " + path + " není obyčejný soubor, čte se jako prázdný");
  }
}

}  // namespace
}  // namespace dorvex
