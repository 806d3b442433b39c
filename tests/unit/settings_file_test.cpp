#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/settings_file.h"
#include "identity_test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace dorvex {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// A file as a server template might look: comments, blank lines, spacing.
constexpr const char* kTemplate =
    "; Tavo\r\n[SQL]\r\nServer = srv\r\nuser=sa\r\n\r\n[UPGRADE]\r\nTAVO.EXE=1\r\n";

TEST(ZapisIni, EqualValueLeavesTheFileAsItWas) {
  ScratchFolder dir;
  const std::string ini = dir.File("TAVO.INI");
  WriteBytes(ini, kTemplate);
#ifndef _WIN32
  struct stat before;
  ASSERT_EQ(stat(ini.c_str(), &before), 0);
#endif
  EXPECT_TRUE(ZapisIni("sql", "SERVER", "srv", ini));
  EXPECT_TRUE(ZapisIni("SQL", "absent", "", ini));  // absent reads as empty
  EXPECT_TRUE(ZapisIni("Nothing", "here", "", ini));
  EXPECT_EQ(ReadBytes(ini), kTemplate);
#ifndef _WIN32
  struct stat after;
  ASSERT_EQ(stat(ini.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "the file was rewritten";
#endif
}

TEST(ZapisIni, DifferentValueIsWrittenAndReadBack) {
  ScratchFolder dir;
  const std::string ini = dir.File("TAVO.INI");
  WriteBytes(ini, "[SQL]\r\nServer=srv\r\nuser=sa\r\n");
  EXPECT_TRUE(ZapisIni("SQL", "Server", "SRV", ini));  // case counts in values
  EXPECT_TRUE(ZapisIni("SQL", "user", "", ini));       // empty over non-empty
  EXPECT_EQ(ReadBytes(ini), "[SQL]\r\nServer=SRV\r\nuser=\r\n");
  EXPECT_EQ(CtiIni("sql", "server", ini), "SRV");
  EXPECT_EQ(CtiIni("SQL", "user", ini), "");
  // Only the file remains in the folder: the temporary one is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ZapisIni, MissingFileIsCreated) {
  ScratchFolder dir;
  const std::string ini = dir.File("TAVO.INI");
  EXPECT_EQ(CtiIni("SQL", "Server", ini), "");
  EXPECT_TRUE(ZapisIni("SQL", "user", "", ini));
  EXPECT_FALSE(std::filesystem::exists(ToFsPath(ini)));
  EXPECT_TRUE(ZapisIni("SQL", "Server", "srv", ini));
  EXPECT_EQ(ReadBytes(ini), "[SQL]\r\nServer=srv\r\n");
}

TEST(ZapisIni, FailureNamesTheFile) {
  ScratchFolder dir;
  const std::string ini = dir.File("no_such_folder/TAVO.INI");
  try {
    ZapisIni("SQL", "Server", "srv", ini);
    FAIL() << "no error raised";
  } catch (const IniWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("TAVO.INI"), std::string::npos) << e.what();
  }
}

#ifndef _WIN32
TEST(ZapisIni, ReadOnlyFileIsNotReplaced) {
  ScratchFolder dir;
  const std::string ini = dir.File("TAVO.INI");
  WriteBytes(ini, kTemplate);
  std::filesystem::permissions(
      ToFsPath(ini), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  EXPECT_THROW(ZapisIni("SQL", "Server", "other", ini), IniWriteError);
  EXPECT_EQ(ReadBytes(ini), kTemplate);
}

TEST(ZapisIni, CzechTextIsStoredInWindows1250) {
  ScratchFolder dir;
  const std::string ini = dir.File("TAVO.INI");
  ZapisIni("NazevSpojeni", "1", "Účetnictví", ini);
  EXPECT_EQ(ReadBytes(ini), "[NazevSpojeni]\r\n1=\xDA\xE8\x65tnictv\xED\r\n");
  EXPECT_EQ(CtiIni("NazevSpojeni", "1", ini), "Účetnictví");
}
#endif

TEST(FirstInstallation, WritesTheEightKeysInOrder) {
  ScratchFolder dir;
  const std::string ini = dir.File("TAVO.INI");
  ZapisNastaveniPrvniInstalace(ini, "SRV\\SQL", "sa", "iData_Firma", true);
  EXPECT_EQ(ReadBytes(ini),
            "[SQL]\r\nServer=SRV\\SQL\r\nuser=sa\r\nDatabaseRidici=iData_Firma\r\n"
            "Instal_User=0\r\n[NazevSpojeni]\r\n1=Firma\r\n[PripojeniDB]\r\n1=iData_Firma\r\n"
            "[PripojeniServer1]\r\n1=SRV\\SQL\r\n[Pripojeni]\r\nCOUNT=1\r\n");
}

TEST(FirstInstallation, WindowsAuthenticationIntoTheServerTemplate) {
  ScratchFolder dir;
  const std::string ini = dir.File("TAVO.INI");
  WriteBytes(ini, kTemplate);
  ZapisNastaveniPrvniInstalace(ini, "srv", "", "FIRMA", false);
  EXPECT_EQ(CtiIni("SQL", "Instal_User", ini), "2");
  EXPECT_EQ(CtiIni("SQL", "user", ini), "");  // the empty login replaces "sa"
  EXPECT_EQ(CtiIni("NazevSpojeni", "1", ini), "FIRMA");
  EXPECT_EQ(CtiIni("UPGRADE", "TAVO.EXE", ini), "1");
}

TEST(FirstInstallation, BlankPathWritesNothing) {
  EXPECT_NO_THROW(ZapisNastaveniPrvniInstalace("  ", "srv", "sa", "db", true));
}

TEST(ConnectionName, RemovesEveryIDataPrefixInAnyCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"iData_Firma", "Firma"}, {"IDATA_FIRMA", "FIRMA"},
      {"Firma", "Firma"},       {"iData_A_idata_B", "A_B"},
      {"XiData_", "X"},         {"", ""},
      {"iData_iData_", ""},     {"iDiData_ata_X", "iData_X"},  // removal joins, no rescan
      {"iData", "iData"},
  };
  for (const auto& [db, name] : cases)
    EXPECT_EQ(NazevSpojeniZDatabaze(db), name) << db;
}

TEST(PovolenUpgrade, OnlyExactlyZeroKeepsTheModule) {
  ScratchFolder dir;
  const std::string ini = dir.File("TAVO.INI");
  WriteBytes(ini,
             "[Upgrade]\r\ntavo.exe=0\r\nA.DLL=00\r\nB.DLL=1\r\nC.DLL=\r\nD.DLL= 0 \r\n"
             "E.DLL=\"0\"\r\n");
  const std::pair<const char*, bool> cases[] = {
      {"TAVO.EXE", false}, {"A.DLL", true},  {"B.DLL", true},       {"C.DLL", true},
      {"D.DLL", false},    {"E.DLL", false}, {"MISSING.DLL", true},
  };
  for (const auto& [module, allowed] : cases)
    EXPECT_EQ(PovolenUpgrade(ini, module), allowed) << module;
  EXPECT_TRUE(PovolenUpgrade("", "TAVO.EXE"));
  EXPECT_TRUE(PovolenUpgrade(" \t", "TAVO.EXE"));
  EXPECT_TRUE(PovolenUpgrade(dir.File("MISSING.INI"), "TAVO.EXE"));
}

// The opt-outs are read once per pass; whatever stands at the path, the
// pass goes on, and what is not an ordinary small file reads as no opt-outs
// with a reason for the log.
TEST(UpgradeOptOuts, OnlyAnOrdinarySmallFileIsRead) {
  ScratchFolder dir;
  const std::string ini = dir.File("TAVO.INI");
  WriteBytes(ini, "[UPGRADE]\r\nA.BPL=0\r\na.bpl=1\r\nb.bpl=0\r\n");
  std::string problem = "x";
  const UpgradeOptOuts read = UpgradeOptOuts::Load(ini, &problem);
  EXPECT_EQ(problem, "");
  EXPECT_FALSE(read.Povolen("A.BPL")) << "the first occurrence of a key counts";
  EXPECT_FALSE(read.Povolen("B.BPL"));
  EXPECT_TRUE(read.Povolen("C.BPL"));

  std::filesystem::create_directory(ToFsPath(dir.File("FOLDER.INI")));
  const std::string big = dir.File("BIG.INI");
  WriteBytes(big, "[UPGRADE]\r\nA.BPL=0\r\n" + std::string(kMaxSettingsFileBytes, ';'));
  for (const std::string& path : {dir.File("FOLDER.INI"), big}) {
    const UpgradeOptOuts none = UpgradeOptOuts::Load(path, &problem);
    EXPECT_TRUE(none.Povolen("A.BPL")) << path;
    EXPECT_NE(problem.find(path), std::string::npos) << problem;
  }
  UpgradeOptOuts::Load(dir.File("MISSING.INI"), &problem);
  EXPECT_EQ(problem, "") << "a missing file is simply no opt-outs";
}

}  // namespace
}  // namespace dorvex
