#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>

#include <zlib.h>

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
  std::vector<std::string> Extract(const std::string& zip) {
    MemoryZipSource src(zip.data(), zip.size());
    return Rozzipuj(src, Dest());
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

  size_t FileCount() const {
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dest_))
      n += !e.is_directory();
    return n;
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
  const std::vector<std::string> written = Extract(zip);
  const std::vector<std::string> expected = {
      "plain.txt",
      "big.bin",
      "empty.txt",
      "empty-stored.txt",
      "lib/",
      "lib/deep/x.dll",
      "win/style/y.txt",
      "only/folder/",
      "\xC4\x8D\x65\x73k\xC3\xBD/p\xC5\x99\xC3\xADli\xC5\xA1.txt"};
  EXPECT_EQ(written, expected) << "in archive order, joined with /, folders ending with /";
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
  EXPECT_EQ(FileCount(), expected.size() - 2) << "no temporary stays beside the entries";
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
    EXPECT_EQ(Tree(), std::vector<std::string>{"dest"}) << "nor an earlier entry or temporary";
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

// Byte-level pieces for shapes no writer produces. Field offsets as the
// format defines them; sizes and CRC passed in as the header claims them.
struct RawHeader {
  std::string name;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressed = 0;
  uint32_t size = 0;
};
std::string LocalHeader(const RawHeader& h) {
  std::string b(30, '\0');
  Put32(b, 0, 0x04034b50);
  Put16(b, 4, 20);
  Put16(b, 8, h.method);
  Put32(b, 14, h.crc);
  Put32(b, 18, h.compressed);
  Put32(b, 22, h.size);
  Put16(b, 26, static_cast<uint16_t>(h.name.size()));
  return b + h.name;
}
std::string CentralHeader(const RawHeader& h, uint32_t offset) {
  std::string b(46, '\0');
  Put32(b, 0, 0x02014b50);
  Put16(b, 4, 20);
  Put16(b, 6, 20);
  Put16(b, 10, h.method);
  Put32(b, 16, h.crc);
  Put32(b, 20, h.compressed);
  Put32(b, 24, h.size);
  Put16(b, 28, static_cast<uint16_t>(h.name.size()));
  Put32(b, 42, offset);
  return b + h.name;
}
std::string EndRecord(uint16_t entries, size_t cd_size, size_t cd_offset) {
  std::string b(22, '\0');
  Put32(b, 0, 0x06054b50);
  Put16(b, 8, entries);
  Put16(b, 10, entries);
  Put32(b, 12, static_cast<uint32_t>(cd_size));
  Put32(b, 16, static_cast<uint32_t>(cd_offset));
  return b;
}
RawHeader StoredHeader(const std::string& name, const std::string& data) {
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  const uint32_t n = static_cast<uint32_t>(data.size());
  return {name, 0, crc, n, n};
}

// Where the records of a writer-made archive are, to patch fields of both
// headers of one entry.
struct Layout {
  explicit Layout(const std::string& zip) {
    size_t pos = CentralStart(zip);
    while (Le32(zip, pos) == 0x02014b50) {
      central.push_back(pos);
      local.push_back(Le32(zip, pos + 42));
      pos += 46 + Le16(zip, pos + 28) + Le16(zip, pos + 30) + Le16(zip, pos + 32);
    }
  }
  static uint16_t Le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                                 static_cast<unsigned char>(s[at + 1]) << 8);
  }
  std::vector<size_t> central, local;
};
// Field offsets of the same value in the central and the local header.
enum Field { kCrc, kCompressed, kSize };
constexpr size_t kCentralAt[] = {16, 20, 24};
constexpr size_t kLocalAt[] = {14, 18, 22};
void SetBoth(std::string& zip, size_t entry, Field f, uint32_t v) {
  const Layout at(zip);
  Put32(zip, at.central[entry] + kCentralAt[f], v);
  Put32(zip, at.local[entry] + kLocalAt[f], v);
}
uint32_t Central(const std::string& zip, size_t entry, Field f) {
  return Le32(zip, Layout(zip).central[entry] + kCentralAt[f]);
}

TEST_F(ZipReaderTest, RefusesHostileArchivesBeforeWritingAnything) {
  // Entry 0 replaces the file already in the folder; the rest would be new.
  const std::string good = MakeZip({{"keep.txt", std::string(4000, 'k')},
                                    {"s.txt", "stored text", ZipMethod::kStored},
                                    {"sub/data.bin", Pseudorandom(5000, 3)}});
  const auto patched = [&](std::function<void(std::string&)> change) {
    return [&good, change] {
      std::string z = good;
      change(z);
      return z;
    };
  };
  struct Case {
    const char* what;
    std::function<std::string()> make;
    const char* message_part;
  };
  const Case cases[] = {
      {"entries overlap: one local record quoted inside another's stored data",
       [] {
         const std::string inner_data = "quoted";
         const std::string inner = LocalHeader(StoredHeader("b.txt", inner_data)) + inner_data;
         const std::string outer_data = "head" + inner + "tail";
         const std::string locals = LocalHeader(StoredHeader("a.txt", outer_data)) + outer_data;
         const std::string cd = CentralHeader(StoredHeader("a.txt", outer_data), 0) +
                                CentralHeader(StoredHeader("b.txt", inner_data), 30 + 5 + 4);
         return locals + cd + EndRecord(2, cd.size(), locals.size());
       },
       "\"b.txt\": její data se překrývají s položkou \"a.txt\""},
      {"two central records on one local record: a small row can fill the disk",
       [&] {
         const Layout at(good);
         const size_t first_len = at.central[1] - at.central[0];
         std::string z = good.substr(0, at.central[0]) + good.substr(at.central[0], first_len) +
                         good.substr(at.central[0]);
         const size_t end = z.size() - 22;
         Put16(z, end + 8, 4);
         Put16(z, end + 10, 4);
         Put32(z, end + 12, Le32(z, end + 12) + static_cast<uint32_t>(first_len));
         return z;
       },
       "překrývají s položkou \"keep.txt\""},
      {"central and local names differ", patched([](std::string& z) {
         z[Layout(z).local[2] + 30 + 4] = 'D';  // sub/Data.bin
       }),
       "jméno v lokální hlavičce je \"sub/Data.bin\""},
      {"local size differs",
       patched([](std::string& z) { Put32(z, Layout(z).local[2] + 22, 5001); }),
       "\"sub/data.bin\": velikosti v lokální hlavičce"},
      {"local compressed size differs",
       patched([](std::string& z) { Put32(z, Layout(z).local[1] + 18, 5); }),
       "\"s.txt\": velikosti v lokální hlavičce"},
      {"local crc differs", patched([](std::string& z) { z[Layout(z).local[0] + 14] ^= 1; }),
       "\"keep.txt\": kontrolní součet v lokální hlavičce"},
      {"local method differs", patched([](std::string& z) { Put16(z, Layout(z).local[1] + 8, 8); }),
       "\"s.txt\": metoda komprese v lokální hlavičce"},
      {"data descriptor flag in the local header only",
       patched([](std::string& z) { Put16(z, Layout(z).local[2] + 6, 0x0008); }),
       "\"sub/data.bin\": příznaky v lokální hlavičce"},
      {"both headers declare a size smaller than the data",
       patched([](std::string& z) { SetBoth(z, 2, kSize, 4000); }),
       "\"sub/data.bin\": data jsou delší"},
      {"both headers declare a size larger than the data",
       patched([](std::string& z) { SetBoth(z, 2, kSize, 6000); }),
       "\"sub/data.bin\": data jsou kratší"},
      {"compressed size longer than the deflate stream", patched([](std::string& z) {
         const size_t cd = CentralStart(z);
         z.insert(cd, 1, '\0');
         Put32(z, z.size() - 22 + 16, static_cast<uint32_t>(cd + 1));
         SetBoth(z, 2, kCompressed, Central(z, 2, kCompressed) + 1);
       }),
       "\"sub/data.bin\": komprimovaná data končí dřív"},
      {"stored entry whose sizes differ", patched([](std::string& z) { SetBoth(z, 1, kSize, 12); }),
       "\"s.txt\": délka uložených dat"},
      {"ratio beyond what deflate can produce",
       patched([](std::string& z) { SetBoth(z, 0, kSize, Central(z, 0, kCompressed) * 1033); }),
       "\"keep.txt\": uvedená velikost"},
      {"symbolic link made on Unix", patched([](std::string& z) {
         const size_t c = Layout(z).central[1];
         Put16(z, c + 4, 0x0314);
         Put32(z, c + 38, 0120777u << 16);
       }),
       "\"s.txt\": symbolický odkaz"},
      {"Windows reparse point",
       patched([](std::string& z) { Put32(z, Layout(z).central[2] + 38, 0x420); }),
       "\"sub/data.bin\": odkaz"},
      {"case twins",
       [] {
         return MakeZip({{"Modul.BPL", "1"}, {"sub/x", "2"}, {"MODUL.bpl", "3"}});
       },
       "\"MODUL.bpl\": padne na stejný soubor jako položka \"Modul.BPL\""},
      {"twins once Windows drops a trailing dot",
       [] {
         return MakeZip({{"a.txt", "1"}, {"A.TXT.", "2"}});
       },
       "\"A.TXT.\": padne"},
      {"Czech case twins",
       [] {
         return MakeZip({{"\xC4\x8D/\xC5\xA1.txt", "1"}, {"\xC4\x8C/\xC5\xA0.TXT", "2"}});
       },
       "padne na stejný soubor"},
      {"a file where another entry needs a folder",
       [] {
         return MakeZip({{"Lib/a.dll", "1"}, {"lib", "2"}});
       },
       "\"Lib/a.dll\": potřebuje složku tam, kde je položka \"lib\""},
      {"folder entry with data",
       [] {
         std::string z = MakeZip({{"dir/", ""}});
         Put32(z, Layout(z).central[0] + 24, 1);
         return z;
       },
       "\"dir/\": složka nesmí nést data"},
      {"total beyond the bound (declared only)",
       [] {
         // Three entries declaring 768 MiB each, honest about deflate's ratio.
         std::string z = MakeZip({{"a", "1"}, {"b", "2"}, {"c", "3"}});
         for (size_t i = 0; i < 3; ++i) {
           Put32(z, Layout(z).central[i] + 20, 800000);
           Put32(z, Layout(z).central[i] + 24, 768u << 20);
         }
         return z;
       },
       "víc než 2147483648 bajtů (položka \"c\")"},
      {"too many entries", patched([](std::string& z) {
         Put16(z, z.size() - 22 + 8, 10001);
         Put16(z, z.size() - 22 + 10, 10001);
       }),
       "10001 položek"},
      {"central directory beyond its bound",
       patched([](std::string& z) { Put32(z, z.size() - 22 + 12, 9u << 20); }),
       "Centrální adresář archivu zip má 9437184 bajtů"},
      {"Zip64 sizes",
       patched([](std::string& z) { Put32(z, Layout(z).central[1] + 24, 0xFFFFFFFF); }),
       "\"s.txt\": formát Zip64 není podporován"},
      {"data running into the central directory",
       patched([](std::string& z) { SetBoth(z, 2, kCompressed, Central(z, 2, kCompressed) + 5); }),
       "\"sub/data.bin\": data položky přesahují do centrálního adresáře"},
      {"CRC error in the last entry, found only while unpacking",
       patched([](std::string& z) { SetBoth(z, 2, kCrc, Central(z, 2, kCrc) ^ 0x80); }),
       "\"sub/data.bin\": chybný kontrolní součet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    std::ofstream(dest_ / "keep.txt", std::ios::binary) << "old bytes";
    const std::string zip = c.make();
    try {
      Extract(zip);
      ADD_FAILURE() << "no error";
    } catch (const ZipError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
    EXPECT_EQ(Tree(), (std::vector<std::string>{"dest", "dest/keep.txt"}))
        << "no entry, temporary or folder stays";
    EXPECT_EQ(ReadAll(dest_ / "keep.txt"), "old bytes");
  }
}

TEST_F(ZipReaderTest, AFailedArchiveRemovesTheFoldersItCreated) {
  const fs::path fresh = root_ / "new" / "client";
  std::string zip = MakeZip({{"a/b/c.txt", "1"}, {"d.txt", "2"}});
  SetBoth(zip, 1, kCrc, Central(zip, 1, kCrc) ^ 1);
  MemoryZipSource src(zip.data(), zip.size());
  EXPECT_THROW(Rozzipuj(src, FromFsPath(fresh)), ZipError);
  EXPECT_EQ(Tree(), std::vector<std::string>{"dest"});
}

TEST_F(ZipReaderTest, NeverWritesThroughALinkNorOverAFolder) {
  const fs::path outside_file = root_ / "outside.txt";
  const fs::path outside_dir = root_ / "outside-dir";
  std::ofstream(outside_file, std::ios::binary) << "outside bytes";
  fs::create_directories(outside_dir);
  std::error_code ec;
  fs::create_symlink(outside_file, dest_ / "mod.dll", ec);
  if (!ec)
    fs::create_directory_symlink(outside_dir, dest_ / "lib", ec);
  if (!ec)
    fs::create_symlink(root_ / "nowhere.txt", dest_ / "dangling.dll", ec);
  if (ec)
    GTEST_SKIP() << "no symbolic links here: " << ec.message();

  // A target that is a link: the link is replaced, what it names stays.
  const std::vector<std::string> written =
      Extract(MakeZip({{"mod.dll", "new module"}, {"dangling.dll", "new too"}}));
  EXPECT_EQ(written, (std::vector<std::string>{"mod.dll", "dangling.dll"}));
  EXPECT_EQ(ReadAll(outside_file), "outside bytes");
  EXPECT_FALSE(fs::exists(root_ / "nowhere.txt"));
  EXPECT_FALSE(fs::is_symlink(dest_ / "mod.dll"));
  EXPECT_EQ(ReadAll(dest_ / "mod.dll"), "new module");
  EXPECT_FALSE(fs::is_symlink(dest_ / "dangling.dll"));
  EXPECT_EQ(ReadAll(dest_ / "dangling.dll"), "new too");

  // A path through a linked folder is refused before anything is written.
  try {
    Extract(MakeZip({{"first.txt", "1"}, {"lib/x.dll", "2"}}));
    ADD_FAILURE() << "no error";
  } catch (const ZipError& e) {
    EXPECT_NE(std::string(e.what()).find("cesta vede přes odkaz"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_empty(outside_dir));
  EXPECT_FALSE(fs::exists(dest_ / "first.txt"));
}

TEST_F(ZipReaderTest, RefusesAFolderOrAFileStandingInAnEntrysWay) {
  fs::create_directories(dest_ / "mod.dll");
  std::ofstream(dest_ / "lib", std::ios::binary) << "a file";
  const std::pair<const char*, const char*> cases[] = {
      {"mod.dll", "v cíli je na jejím místě složka"},
      {"lib/x.dll", "v cestě stojí soubor"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    try {
      Extract(MakeZip({{"first.txt", "1"}, {name, "2"}}));
      ADD_FAILURE() << "no error";
    } catch (const ZipError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
    EXPECT_EQ(Tree(), (std::vector<std::string>{"dest", "dest/lib", "dest/mod.dll"}));
    EXPECT_EQ(ReadAll(dest_ / "lib"), "a file");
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
