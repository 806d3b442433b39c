#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>

#include "base/path.h"
#include "db/connection.h"
#include "sync/zip_reader.h"
#include "sync/zip_writer.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;

struct Item {
  std::string name;
  std::string data;
  ZipMethod method = ZipMethod::kDeflated;
};

std::string MakeZip(const std::vector<Item>& items) {
  std::ostringstream out;
  ZipWriter zip(out);
  for (const Item& i : items) {
    if (i.name.ends_with('/')) {
      zip.AddFolder(i.name);
    } else {
      zip.AddBytes(i.name, i.data, i.method);
    }
  }
  zip.Finish();
  return out.str();
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t Le32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + i] = static_cast<char>(v >> (8 * i));
}
void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
// Offset of the first central directory header of an archive.
size_t CentralStart(const std::string& zip) {
  return Le32(zip, zip.size() - 22 + 16);
}

std::string Pseudorandom(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  // Half text-like, half noise: deflate works on both kinds of block.
  for (size_t i = 0; i < n; ++i) {
    s[i] = i % 2048 < 1024 ? "abcdefgh\n"[gen() % 9] : static_cast<char>(gen());
  }
  return s;
}

class ContentOverString : public db::ContentReader {
 public:
  ContentOverString(std::string data, bool random_access)
      : data_(std::move(data)), random_access_(random_access) {}
  size_t Read(void* buf, size_t n) override {
    n = std::min(n, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::optional<uint64_t> Size() const override {
    return random_access_ ? std::optional<uint64_t>(data_.size()) : std::nullopt;
  }
  bool CanReadAt() const override { return random_access_; }
  void ReadAt(uint64_t off, void* buf, size_t n) override {
    if (!random_access_)
      return ContentReader::ReadAt(off, buf, n);
    ASSERT_LE(off + n, data_.size());
    std::memcpy(buf, data_.data() + off, n);
  }

 private:
  std::string data_;
  bool random_access_;
  size_t pos_ = 0;
};

class ZipReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("dorvex-zip-" + std::to_string(rd()));
    dest_ = root_ / "dest";
    fs::create_directories(dest_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dest_ / "ro.txt", fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  std::string Dest() const { return FromFsPath(dest_); }
  void Extract(const std::string& zip) {
    MemoryZipSource src(zip.data(), zip.size());
    Rozzipuj(src, Dest());
  }
  // Every file and folder under the test's root, relative to it.
  std::vector<std::string> Tree() const {
    std::vector<std::string> r;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      r.push_back(e.path().lexically_relative(root_).generic_string());
    }
    std::sort(r.begin(), r.end());
    return r;
  }

  fs::path root_, dest_;
};

TEST_F(ZipReaderTest, ExtractsStoredDeflatedFoldersAndEmptyFiles) {
  const std::string big = Pseudorandom(300 * 1024, 1);  // several 64 KiB chunks
  const std::string zip = MakeZip({
      {"plain.txt", "stored bytes", ZipMethod::kStored},
      {"big.bin", big},
      {"empty.txt", "", ZipMethod::kDeflated},
      {"empty-stored.txt", "", ZipMethod::kStored},
      {"lib/", ""},
      {"lib/deep/x.dll", "deflated in a subfolder"},
      {"win\\style\\y.txt", "backslashes separate too"},
      {"only/folder/", ""},
      {"\xC4\x8D\x65\x73k\xC3\xBD/p\xC5\x99\xC3\xADli\xC5\xA1.txt", "czech"},
  });
  Extract(zip);
  EXPECT_EQ(ReadAll(dest_ / "plain.txt"), "stored bytes");
  EXPECT_EQ(ReadAll(dest_ / "big.bin"), big);
  EXPECT_TRUE(fs::is_regular_file(dest_ / "empty.txt"));
  EXPECT_EQ(fs::file_size(dest_ / "empty.txt"), 0u);
  EXPECT_EQ(fs::file_size(dest_ / "empty-stored.txt"), 0u);
  EXPECT_EQ(ReadAll(dest_ / "lib" / "deep" / "x.dll"), "deflated in a subfolder");
  EXPECT_EQ(ReadAll(dest_ / "win" / "style" / "y.txt"), "backslashes separate too");
  EXPECT_TRUE(fs::is_directory(dest_ / "only" / "folder"));
  EXPECT_EQ(
      ReadAll(ToFsPath(Dest() + "/\xC4\x8D\x65\x73k\xC3\xBD/p\xC5\x99\xC3\xADli\xC5\xA1.txt")),
      "czech");
}

TEST_F(ZipReaderTest, OverwritesExistingFilesEvenReadOnlyOnes) {
  {
    std::ofstream(dest_ / "a.txt") << "old content that is longer";
    std::ofstream(dest_ / "ro.txt") << "old";
  }
  fs::permissions(dest_ / "ro.txt",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  Extract(MakeZip({{"a.txt", "new"}, {"ro.txt", "new too"}}));
  EXPECT_EQ(ReadAll(dest_ / "a.txt"), "new");
  EXPECT_EQ(ReadAll(dest_ / "ro.txt"), "new too");
}

TEST_F(ZipReaderTest, ReadsArchivesOfAnotherTool) {
  // Info-ZIP: a streamed archive (Zip64 local header, data descriptor)
  // and a folder archive with extra fields.
  static const unsigned char kStreamed[] = {
      0x50, 0x4b, 0x03, 0x04, 0x2d, 0x00, 0x08, 0x00, 0x08, 0x00, 0x48, 0x78, 0x8c, 0x5d, 0x00,
      0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0x00, 0x14, 0x00,
      0x2d, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8, 0x40, 0x90,
      0x5c, 0x00, 0x50, 0x4b, 0x07, 0x08, 0x3b, 0x7c, 0x8a, 0xdf, 0x0b, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x4b, 0x01, 0x02,
      0x1e, 0x03, 0x2d, 0x00, 0x08, 0x00, 0x08, 0x00, 0x48, 0x78, 0x8c, 0x5d, 0x3b, 0x7c, 0x8a,
      0xdf, 0x0b, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x80, 0x11, 0x00, 0x00, 0x00, 0x00, 0x2d, 0x50, 0x4b,
      0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x2f, 0x00, 0x00, 0x00, 0x56,
      0x00, 0x00, 0x00, 0x00, 0x00};
  static const unsigned char kFolder[] = {
      0x50, 0x4b, 0x03, 0x04, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x47, 0x78, 0x8c, 0x5d, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
      0x73, 0x75, 0x62, 0x2f, 0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x08, 0x00, 0x47,
      0x78, 0x8c, 0x5d, 0xf3, 0xf1, 0xb2, 0x27, 0x0b, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00,
      0x09, 0x00, 0x00, 0x00, 0x73, 0x75, 0x62, 0x2f, 0x61, 0x2e, 0x74, 0x78, 0x74, 0x4b, 0xcc,
      0x29, 0xc8, 0x48, 0x54, 0x48, 0x44, 0x27, 0xb9, 0x00, 0x50, 0x4b, 0x03, 0x04, 0x0a, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x47, 0x78, 0x8c, 0x5d, 0xf9, 0xef, 0xbe, 0x71, 0x01, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x62, 0x2e, 0x74, 0x78, 0x74, 0x62,
      0x50, 0x4b, 0x01, 0x02, 0x1e, 0x03, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x47, 0x78, 0x8c,
      0x5d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0xed, 0x41, 0x00, 0x00, 0x00,
      0x00, 0x73, 0x75, 0x62, 0x2f, 0x50, 0x4b, 0x01, 0x02, 0x1e, 0x03, 0x14, 0x00, 0x00, 0x00,
      0x08, 0x00, 0x47, 0x78, 0x8c, 0x5d, 0xf3, 0xf1, 0xb2, 0x27, 0x0b, 0x00, 0x00, 0x00, 0x18,
      0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
      0xa4, 0x81, 0x22, 0x00, 0x00, 0x00, 0x73, 0x75, 0x62, 0x2f, 0x61, 0x2e, 0x74, 0x78, 0x74,
      0x50, 0x4b, 0x01, 0x02, 0x1e, 0x03, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x47, 0x78, 0x8c,
      0x5d, 0xf9, 0xef, 0xbe, 0x71, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xa4, 0x81, 0x54, 0x00, 0x00,
      0x00, 0x62, 0x2e, 0x74, 0x78, 0x74, 0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x03,
      0x00, 0x03, 0x00, 0x9c, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x00, 0x00};
  MemoryZipSource streamed(kStreamed, sizeof kStreamed);
  Rozzipuj(streamed, Dest());
  MemoryZipSource folder(kFolder, sizeof kFolder);
  Rozzipuj(folder, Dest());
  EXPECT_EQ(ReadAll(dest_ / "-"), "hello hello hello\n");
  EXPECT_EQ(ReadAll(dest_ / "sub" / "a.txt"), "alpha alpha alpha alpha\n");
  EXPECT_EQ(ReadAll(dest_ / "b.txt"), "b");
}

TEST_F(ZipReaderTest, NamesWithoutUtf8FlagAreCodePage852) {
  std::string zip =
      MakeZip({{"\x9F"
                "a\xA7.txt",
                "oem"}});
  // Clear the UTF-8 flag in the local and the central header.
  Put16(zip, 6, 0);
  Put16(zip, CentralStart(zip) + 8, 0);
  Extract(zip);
  EXPECT_EQ(ReadAll(ToFsPath(Dest() + "/\xC4\x8D"
                                      "a\xC5\xBE.txt")),
            "oem");
}

TEST_F(ZipReaderTest, ReadsFromContentFieldsWithAndWithoutRandomAccess) {
  const std::string zip = MakeZip({{"m/one.dll", Pseudorandom(100000, 2)}});
  for (bool random_access : {true, false}) {
    fs::remove_all(dest_);
    ContentOverString content(zip, random_access);
    Rozzipuj(content, Dest());
    EXPECT_EQ(ReadAll(dest_ / "m" / "one.dll"), Pseudorandom(100000, 2)) << random_access;
  }
  ContentOverString sequential(zip, false);
  EXPECT_THROW(ContentZipSource{sequential}, std::invalid_argument);
}

TEST_F(ZipReaderTest, RefusesDamagedArchives) {
  const std::string good = MakeZip({{"first.txt", "x"}, {"data.bin", Pseudorandom(5000, 3)}});
  const size_t cd = CentralStart(good);
  const size_t second_cd = cd + 46 + 9;  // after "first.txt"
  struct Case {
    const char* what;
    std::function<std::string()> make;
    const char* message_part;  // the entry named, where there is one
  };
  const Case cases[] = {
      {"empty content", [] { return std::string(); }, ""},
      {"not a zip", [] { return std::string("MZ this is a module, not an archive at all"); }, ""},
      {"truncated tail", [&] { return good.substr(0, good.size() - 10); }, ""},
      {"truncated in data", [&] { return good.substr(0, 200) + good.substr(cd); }, ""},
      {"wrong crc",
       [&] {
         std::string z = good;
         Put32(z, second_cd + 16, Le32(z, second_cd + 16) ^ 1);
         return z;
       },
       "data.bin"},
      {"size declared too small",
       [&] {
         std::string z = good;
         Put32(z, second_cd + 24, 4000);
         return z;
       },
       "data.bin"},
      {"size declared too large",
       [&] {
         std::string z = good;
         Put32(z, second_cd + 24, 6000);
         return z;
       },
       "data.bin"},
      {"compressed size beyond the data",
       [&] {
         std::string z = good;
         Put32(z, second_cd + 20, 1u << 20);
         return z;
       },
       "data.bin"},
      {"bad central signature",
       [&] {
         std::string z = good;
         z[second_cd] = 'X';
         return z;
       },
       ""},
      {"central directory outside",
       [&] {
         std::string z = good;
         Put32(z, z.size() - 22 + 16, static_cast<uint32_t>(z.size()));
         return z;
       },
       ""},
      {"more entries than the directory holds",
       [&] {
         std::string z = good;
         Put16(z, z.size() - 22 + 8, 40);
         Put16(z, z.size() - 22 + 10, 40);
         return z;
       },
       ""},
      {"local header offset wrong",
       [&] {
         std::string z = good;
         Put32(z, second_cd + 42, 3);
         return z;
       },
       "data.bin"},
      {"unsupported method",
       [&] {
         std::string z = good;
         Put16(z, second_cd + 10, 14);
         return z;
       },
       "data.bin"},
      {"encrypted",
       [&] {
         std::string z = good;
         Put16(z, second_cd + 8, 1);
         return z;
       },
       "data.bin"},
      {"damaged deflate stream",
       [&] {
         std::string z = good;
         const size_t data = Le32(z, second_cd + 42) + 30 + 8;
         for (size_t i = data; i < data + 40; ++i)
           z[i] = static_cast<char>(0xFF);
         return z;
       },
       "data.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string zip = c.make();
    try {
      Extract(zip);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dest_ / "data.bin")) << "no half-written entry stays";
  }
}

TEST_F(ZipReaderTest, RefusesHostileNamesBeforeWritingAnything) {
  const char* hostile[] = {"../x",      "/abs",         "\\abs",       "C:\\x", "C:x",
                           "a/../../x", "a\\..\\..\\x", "..",          "a/...", "a/. ./b",
                           "x\x01y",    "CON",          "sub/nul.txt", "a|b",   "stream:x"};
  for (const char* name : hostile) {
    SCOPED_TRACE(name);
    EXPECT_THROW(SafeEntryPath(name), ZipError);
    // A harmless entry first: it must not be written either.
    const std::string zip = MakeZip({{"ok.txt", "fine"}, {name, "evil"}});
    try {
      Extract(zip);
      ADD_FAILURE() << "no error";
    } catch (const ZipError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
    EXPECT_EQ(Tree(), std::vector<std::string>{"dest"});
  }
}

TEST(ZipEntryPath, NormalisesHarmlessNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b.txt", "a/b.txt"},
      {"a\\b.txt", "a/b.txt"},
      {"./a//b", "a/b"},
      {"dir/", "dir"},
      {"a/./b", "a/b"},
      {"..a/b..", "..a/b.."},
      {"console.txt", "console.txt"},
      {"COM0", "COM0"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(SafeEntryPath(in), out) << in;
}

TEST(ZipWriter, WritesWhatTheReaderListsAndPacksFiles) {
  std::ostringstream out;
  ZipWriter zip(out);
  zip.AddBytes("s.txt", "stored", ZipMethod::kStored);
  zip.AddBytes("d.txt", std::string(10000, 'z'));
  zip.AddFolder("f");
  zip.Finish();
  const std::string bytes = out.str();
  MemoryZipSource src(bytes.data(), bytes.size());
  const std::vector<ZipEntry> entries = ReadZipDirectory(src);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "s.txt");
  EXPECT_EQ(entries[0].method, 0);
  EXPECT_EQ(entries[1].method, 8);
  EXPECT_EQ(entries[1].size, 10000u);
  EXPECT_LT(entries[1].compressed_size, 200u);
  EXPECT_EQ(entries[2].name, "f/");
}

}  // namespace
}  // namespace dorvex
