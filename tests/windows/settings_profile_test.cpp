// Our INI reader and writer against the Windows private-profile functions:
// the same writes must give byte-identical files, the same reads the same
// values.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../unit/identity_test_support.h"
#include "common/ini_file.h"
#include "common/settings_file.h"

namespace dorvex {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

struct Write {
  const char* section;
  const char* key;
  const char* value;
};

// ZapisIni's rule with our writer instead of the platform's.
void OurZapisIni(const Write& w, const std::string& path) {
  if (ReadIniFileValue(path, w.section, w.key) != w.value) {
    WriteIniFileValue(path, w.section, w.key, w.value);
  }
}

void ExpectSameFiles(const char* start, const std::vector<Write>& writes) {
  ScratchFolder dir;
  const std::string platform = dir.File("PLATFORM.INI");
  const std::string ours = dir.File("OURS.INI");
  if (start) {
    WriteBytes(platform, start);
    WriteBytes(ours, start);
  }
  for (const Write& w : writes) {
    ZapisIni(w.section, w.key, w.value, platform);
    OurZapisIni(w, ours);
    ASSERT_EQ(ReadBytes(ours), ReadBytes(platform))
        << "after [" << w.section << "] " << w.key << "=" << w.value;
  }
}

TEST(PlatformProfile, FirstInstallationIntoNoFile) {
  ExpectSameFiles(nullptr, {
                               {"SQL", "Server", "srv"},
                               {"SQL", "user", ""},  // absent and empty: nothing
                               {"SQL", "DatabaseRidici", "iData_Firma"},
                               {"NazevSpojeni", "1", "Firma"},
                               {"PripojeniDB", "1", "iData_Firma"},
                               {"PripojeniServer1", "1", "srv"},
                               {"Pripojeni", "COUNT", "1"},
                               {"SQL", "Instal_User", "2"},
                               {"SQL", "Server", "srv"},  // equal: untouched
                               {"sql", "SERVER", "other"},
                               {"Sql", "USER", "sa"},
                               {"pripojeni", "count", ""},
                           });
}

TEST(PlatformProfile, WritesIntoATemplate) {
  ExpectSameFiles("[SQL]\r\nServer=srv\r\nuser=sa\r\n[UPGRADE]\r\nTAVO.EXE=1\r\n",
                  {
                      {"SQL", "DatabaseRidici", "db"},
                      {"upgrade", "tavo.exe", "0"},
                      {"UPGRADE", "MODUL.BPL", "0"},
                      {"New", "k", "v"},
                      {"SQL", "Instal_User", "0"},
                  });
}

// The file is in the ANSI code page; ours writes Windows-1250.
TEST(PlatformProfile, CzechValuesInTheCentralEuropeanCodePage) {
  if (GetACP() != 1250)
    GTEST_SKIP() << "ANSI code page is " << GetACP();
  ExpectSameFiles("[SQL]\r\nServer=srv\r\n", {
                                                 {"NazevSpojeni", "1", "Účetnictví Žďár"},
                                                 {"SQL", "user", "šéf"},
                                                 {"NazevSpojeni", "1", "Účetnictví Žďár"},
                                             });
}

TEST(PlatformProfile, EqualValuesLeaveAnyFileAlone) {
  const char* messy =
      "; Tavo\r\n\r\n[SQL]\r\n  Server = srv  \r\nq=\"quoted\"\r\n\r\n[UPGRADE]\r\nTAVO.EXE=0";
  ScratchFolder dir;
  const std::string platform = dir.File("PLATFORM.INI");
  WriteBytes(platform, messy);
  const std::vector<Write> equal = {
      {"sql", "server", "srv"}, {"SQL", "q", "quoted"}, {"UPGRADE", "TAVO.EXE", "0"},
      {"SQL", "absent", ""},    {"Absent", "k", ""},
  };
  for (const Write& w : equal) {
    EXPECT_EQ(ReadIniFileValue(platform, w.section, w.key), CtiIni(w.section, w.key, platform));
    ZapisIni(w.section, w.key, w.value, platform);
    OurZapisIni(w, platform);
  }
  EXPECT_EQ(ReadBytes(platform), messy);
}

}  // namespace
}  // namespace dorvex
