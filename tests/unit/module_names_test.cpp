// Module names from the server become file names in the client folder:
// only one plain file name may pass, on every platform alike.
#include "sync/module_names.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvex {
namespace {

TEST(ModuleNames, OnlyOnePlainFileNamePasses) {
  const char* accepted[] = {
      "UCTO.BPL",    "ucto.bpl", "TAVO.EXE", "libgcc_s_dw2-1.dll",
      "Čeština.DIC", "A B.BPL",  ".BPL",     "CONSOLE.BPL",
      "COM10.BPL",   "LPT.BPL",  "x.CON",
  };
  for (const char* name : accepted)
    EXPECT_EQ(ModuleNameProblem(name), "") << name;

  const std::string refused[] = {
      "",           "../x.BPL", "..\\x.BPL", "sub/x.BPL",       "sub\\x.BPL",
      "/etc/x.BPL", "C:x.BPL",  "C:\\x.BPL", "x.BPL:zone",      "..",
      "x..BPL",     "CON",      "con.bpl",   "NUL.BPL",         "aux",
      "COM1.BPL",   "lpt9",     "CONIN$",    "COM\xC2\xB9.BPL", "x.BPL.",
      "x.BPL ",     "a\tb.BPL", "a\x7f.BPL", "a*.BPL",          "a?.BPL",
      "a|b.BPL",    "a<b.BPL",  "a\"b.BPL",  "\xff\xfe.BPL",    std::string(256, 'a'),
  };
  for (const std::string& name : refused)
    EXPECT_NE(ModuleNameProblem(name), "") << name;
  EXPECT_EQ(ModuleNameProblem(std::string(255, 'a')), "") << "255 characters are allowed";
  // 255 characters of two bytes each are still 255 characters.
  std::string czech;
  for (int i = 0; i < 255; ++i)
    czech += "č";
  EXPECT_EQ(ModuleNameProblem(czech), "");
}

}  // namespace
}  // namespace dorvex
