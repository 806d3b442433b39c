#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "identity_test_support.h"
#include "sync/module_identity.h"
#include "sync/pe_resources.h"

namespace dorvex {
namespace {

using testing::FixturePath;

#define REQUIRE_FIXTURE(var, name)           \
  const std::string var = FixturePath(name); \
  if (var.empty())                           \
  GTEST_SKIP() << "fixture " << name << " not built"

struct Expected {
  const char* file;
  const char* stamp;
  const char* version;
};

// What every fixture module reads as. The damaged ones come from
// stamp_slot5.dll (stamp 202301021346, version 1.2.3.4): damage in one
// property's resources leaves the other one readable.
const Expected kModules[] = {
    {"stamp_slot5.dll", "202301021346", "1.2.3.4"},
    {"two_blocks.dll", "202301021346", "3.0.0.17"},
    {"no_strings.dll", "", "1.0.0.0"},
    {"no_stamp.dll", "", "2.5.0.1"},
    {"no_version.dll", "202301021346", ""},
    {"big_version.dll", "202301021346", "10.200.3000.65535"},
    {"program.exe", "202301021346", "7.1.0.12"},
    {"stamp_slot5_x64.dll", "202301021346", "6.4.0.1"},
    {"damaged/not_a_module.dic", "", ""},
    {"damaged/empty.dll", "", ""},
    {"damaged/mz_only.dll", "", ""},
    {"damaged/truncated_dos.dll", "", ""},
    {"damaged/truncated_headers.dll", "", ""},
    {"damaged/truncated_resources.dll", "", ""},
    {"damaged/pe_offset_past_end.dll", "", ""},
    {"damaged/resource_section_past_end.dll", "", ""},
    {"damaged/huge_count_root.dll", "", ""},
    {"damaged/string_subdir_past_end.dll", "", "1.2.3.4"},
    {"damaged/string_data_past_end.dll", "", "1.2.3.4"},
    {"damaged/string_past_block.dll", "", "1.2.3.4"},
    {"damaged/loop_to_parent.dll", "", "1.2.3.4"},
    {"damaged/loop_to_root.dll", "", "1.2.3.4"},
    {"damaged/huge_count_names.dll", "", "1.2.3.4"},
    {"damaged/short_fixed_info.dll", "202301021346", ""},
    // Counts and sizes larger than the file: what the file holds is read.
    {"damaged/huge_section_count.dll", "202301021346", "1.2.3.4"},
    {"damaged/string_size_past_end.dll", "202301021346", "1.2.3.4"},
    {"damaged/version_size_past_end.dll", "202301021346", "1.2.3.4"},
};

class ModuleIdentity : public ::testing::TestWithParam<Expected> {};

TEST_P(ModuleIdentity, ReadsStampAndVersion) {
  REQUIRE_FIXTURE(path, GetParam().file);
  EXPECT_EQ(DatumKompilaceSouboru(path), GetParam().stamp);
  EXPECT_EQ(VerzeSouboru(path), GetParam().version);
  // One opening for both gives what two separate ones give, and a property
  // not asked for is not read.
  const IdentitaModulu both = CtiIdentituModulu(path, true, true);
  EXPECT_EQ(both.stamp, GetParam().stamp);
  EXPECT_EQ(both.version, GetParam().version);
  EXPECT_EQ(CtiIdentituModulu(path, true, false).version, "");
  EXPECT_EQ(CtiIdentituModulu(path, false, true).stamp, "");
}

// The headers come with the opening read, the resource directory and the
// blocks near it with one more each: a module costs a few system reads,
// however many small pieces the reader asks for. An image no larger than a
// window (every fixture) is read whole by the opening read.
TEST(ModuleIdentityReads, BothPropertiesInAFewSystemReads) {
  for (const char* name : {"stamp_slot5.dll", "two_blocks.dll", "program.exe"}) {
    const std::string path = FixturePath(name);
    if (path.empty())
      GTEST_SKIP() << "fixture " << name << " not built";
    pe::FileSource file;
    ASSERT_TRUE(file.Open(path)) << name;
    pe::ResourceImage image(file);
    ASSERT_TRUE(image.IsImage()) << name;
    EXPECT_TRUE(image.StringBlocks().has_value()) << name;
    EXPECT_TRUE(image.VersionInfo().has_value()) << name;
    EXPECT_EQ(file.SystemReads(), 1) << name;
  }
}

// Images another toolchain made: Wine's own 32-bit DLLs, megabytes long,
// with their resources far from the headers. The versions are what
// python3-pefile reads from the same files (Debian's Wine 8.0); the stamp
// slot of these images holds no stamp of ours, and notepad.exe carries no
// version. The version costs a few reads whatever the image's size.
TEST(ModuleIdentityReads, WineImagesReadAsOtherToolsReadThem) {
  const std::string folder = "/usr/lib/i386-linux-gnu/wine/i386-windows/";
  const Expected cases[] = {
      {"kernel32.dll", "", "10.0.18362.1350"}, {"shell32.dll", "", "6.0.2900.6242"},
      {"comctl32.dll", "", "5.81.4704.1100"},  {"user32.dll", "", "5.1.2600.2180"},
      {"msxml3.dll", "", "8.110.7601.24402"},  {"notepad.exe", "", ""},
  };
  int seen = 0;
  for (const Expected& c : cases) {
    const std::string path = folder + c.file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
      continue;
    ++seen;
    const IdentitaModulu id = CtiIdentituModulu(path, true, true);
    EXPECT_TRUE(id.opened) << c.file;
    EXPECT_EQ(id.stamp, c.stamp) << c.file;
    EXPECT_EQ(id.version, c.version) << c.file;
    pe::FileSource file;
    ASSERT_TRUE(file.Open(path)) << c.file;
    pe::ResourceImage image(file);
    ASSERT_TRUE(image.IsImage()) << c.file;
    image.VersionInfo();
    EXPECT_LE(file.SystemReads(), 5) << c.file;
  }
  if (seen == 0)
    GTEST_SKIP() << "Wine's DLLs are not installed in " << folder;
}

// Only a name under which nothing is there reads as missing: a folder in
// its place, a file that is no image and a missing folder on the way are
// told apart, so a pass never takes a file it cannot read for a new module.
TEST(ModuleIdentityReads, MissingOnlyWhenNothingIsThere) {
  testing::ScratchFolder dir;
  std::filesystem::create_directories(dir.path() / "folder.bpl");
  testing::WriteBytes(dir.File("text.bpl"), "no image");
  const struct {
    std::string path;
    bool opened, missing;
  } cases[] = {
      {dir.File("absent.bpl"), false, true},
      {dir.File("nowhere") + "/absent.bpl", false, true},
      {dir.File("folder.bpl"), false, false},
      {dir.File("text.bpl"), true, false},
  };
  for (const auto& c : cases) {
    const IdentitaModulu id = CtiIdentituModulu(c.path, true, true);
    EXPECT_EQ(id.opened, c.opened) << c.path;
    EXPECT_EQ(id.missing, c.missing) << c.path;
  }
}

// Reads that cross the cached windows, and large ones that bypass them,
// give the bytes of the file.
TEST(ModuleIdentityReads, WindowedReadsGiveTheFileBytes) {
  testing::ScratchFolder dir;
  const std::string path = dir.File("bytes.bin");
  std::string bytes(100000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  testing::WriteBytes(path, bytes);
  pe::FileSource file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(file.Size(), bytes.size());
  const struct {
    uint64_t at;
    size_t n;
  } reads[] = {{0, 16},        {4090, 20},  {20000, 3},    {16380, 9000},
               {30000, 40000}, {99990, 10}, {5000, 12000}, {0, 100000}};
  for (const auto& r : reads) {
    std::string got(r.n, '\0');
    ASSERT_TRUE(file.ReadAt(r.at, got.data(), r.n)) << r.at;
    EXPECT_EQ(got, bytes.substr(r.at, r.n)) << r.at << "+" << r.n;
  }
  char c;
  EXPECT_FALSE(file.ReadAt(99999, &c, 2));
  EXPECT_FALSE(file.ReadAt(100001, &c, 0));
}

INSTANTIATE_TEST_SUITE_P(Fixtures,
                         ModuleIdentity,
                         ::testing::ValuesIn(kModules),
                         [](const auto& p) {
                           std::string n = p.param.file;
                           for (char& c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           }
                           return n;
                         });

TEST(ModuleIdentityPaths, MissingOrBlankPathReadsEmpty) {
  for (const std::string p : {"", "   ", "/no/such/folder/TAVO.EXE"}) {
    EXPECT_EQ(DatumKompilaceSouboru(p), "") << p;
    EXPECT_EQ(VerzeSouboru(p), "") << p;
  }
}

TEST(ModuleIdentityPaths, ReadsFromFolderAndFileWithCzechNames) {
  REQUIRE_FIXTURE(source, "stamp_slot5.dll");
  testing::ScratchFolder dir;
  std::error_code ec;
  std::filesystem::create_directories(dir.path() / ToFsPath("Účetnictví"), ec);
  if (ec)
    GTEST_SKIP() << "this file system takes no such names: " << ec.message();
  const std::string copy = dir.File("Účetnictví/Žluťoučký.DLL");
  std::filesystem::copy_file(ToFsPath(source), ToFsPath(copy));
  EXPECT_EQ(DatumKompilaceSouboru(copy), "202301021346");
  EXPECT_EQ(VerzeSouboru(copy), "1.2.3.4");
}

struct Decision {
  const char* file;  // nullptr: a path where no file exists
  const char* server_version;
  const char* server_stamp;
  bool replace;
};

// stamp_slot5.dll: stamp 202301021346, version 1.2.3.4.
const Decision kDecisions[] = {
    {nullptr, "", "", true},
    {nullptr, "1.2.3.4", "202301021346", true},
    {"stamp_slot5.dll", "", "", false},
    {"stamp_slot5.dll", "1.2.3.4", "202301021346", false},
    {"stamp_slot5.dll", "1.2.3.4", "202301021347", true},  // server a minute later
    {"stamp_slot5.dll", "1.2.3.4", "202301021345", true},  // server older
    {"stamp_slot5.dll", "", "202301021346", false},
    {"stamp_slot5.dll", "1.2.3.4", "", false},
    {"stamp_slot5.dll", "1.2.3.04", "202301021346", true},
    {"stamp_slot5.dll", "1.2.3.4a", "202301021346", true},
    {"stamp_slot5.dll", "1.2.3.4.5", "", true},
    {"stamp_slot5.dll", "1.2.3.5", "", true},
    {"no_strings.dll", "1.0.0.0", "202301021346", true},
    {"no_strings.dll", "1.0.0.0", "", false},
    {"no_stamp.dll", "", "202301021346", true},
    {"no_version.dll", "1.0.0.0", "", true},
    {"no_version.dll", "", "202301021346", false},
    {"damaged/not_a_module.dic", "", "", false},
    {"damaged/not_a_module.dic", "", "202301021346", true},
    {"damaged/not_a_module.dic", "1.2.3.4", "", true},
    {"damaged/short_fixed_info.dll", "1.2.3.4", "", true},
};

class ReplaceDecision : public ::testing::TestWithParam<Decision> {};

TEST_P(ReplaceDecision, ComparesTextsForEquality) {
  const Decision& d = GetParam();
  std::string path = "/no/such/folder/MODUL.DLL";
  if (d.file) {
    path = FixturePath(d.file);
    if (path.empty())
      GTEST_SKIP() << "fixture " << d.file << " not built";
  }
  EXPECT_EQ(MaSeNahradit(path, d.server_version, d.server_stamp), d.replace)
      << (d.file ? d.file : "(missing)") << " version '" << d.server_version << "' stamp '"
      << d.server_stamp << "'";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceDecision, ::testing::ValuesIn(kDecisions));

TEST(ReplaceDecisionFolder, FolderAtThePathCountsAsNoFile) {
  testing::ScratchFolder dir;
  EXPECT_TRUE(MaSeNahradit(FromFsPath(dir.path()), "", ""));
}

}  // namespace
}  // namespace dorvex
