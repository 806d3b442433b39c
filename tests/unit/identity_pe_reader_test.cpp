#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "identity_test_support.h"
#include "sync/module_identity.h"
#include "sync/pe_resources.h"

namespace dorvex {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

struct Block {
  uint16_t id;
  std::vector<std::u16string> strings;  // slot order; missing slots are empty
};

// A minimal image with one resource section holding the given string-table
// blocks (in this order in the directory) and, optionally, raw version
// information.
Bytes BuildImage(const std::vector<Block>& blocks,
                 bool pe32plus = false,
                 const Bytes& version = {}) {
  struct Res {
    uint16_t type, id;
    Bytes data;
  };
  std::vector<Res> res;
  for (const Block& b : blocks) {
    Bytes data;
    for (size_t slot = 0; slot < 16; ++slot) {
      const std::u16string s = slot < b.strings.size() ? b.strings[slot] : u"";
      data.push_back(static_cast<uint8_t>(s.size()));
      data.push_back(static_cast<uint8_t>(s.size() >> 8));
      for (char16_t c : s) {
        data.push_back(static_cast<uint8_t>(c));
        data.push_back(static_cast<uint8_t>(c >> 8));
      }
    }
    res.push_back({6, b.id, data});
  }
  if (!version.empty())
    res.push_back({16, 1, version});

  // Directory: root -> one name directory per type -> one language each.
  std::vector<uint16_t> types;
  for (const Res& r : res) {
    if (types.empty() || types.back() != r.type)
      types.push_back(r.type);
  }
  Bytes rsrc(16 + 8 * types.size());
  Put16(rsrc, 14, static_cast<uint32_t>(types.size()));
  std::vector<size_t> lang_entry_at;
  for (size_t t = 0; t < types.size(); ++t) {
    const size_t names_at = rsrc.size();
    Put32(rsrc, 16 + 8 * t, types[t]);
    Put32(rsrc, 20 + 8 * t, 0x80000000u | static_cast<uint32_t>(names_at));
    size_t count = 0;
    for (const Res& r : res)
      count += r.type == types[t];
    rsrc.resize(rsrc.size() + 16 + 8 * count);
    Put16(rsrc, names_at + 14, static_cast<uint32_t>(count));
    size_t k = 0;
    for (const Res& r : res) {
      if (r.type != types[t])
        continue;
      const size_t lang_at = rsrc.size();
      Put32(rsrc, names_at + 16 + 8 * k, r.id);
      Put32(rsrc, names_at + 20 + 8 * k, 0x80000000u | static_cast<uint32_t>(lang_at));
      rsrc.resize(rsrc.size() + 24);
      Put16(rsrc, lang_at + 14, 1);
      Put32(rsrc, lang_at + 16, 0x405);
      lang_entry_at.push_back(lang_at + 20);
      ++k;
    }
  }
  constexpr uint32_t kRva = 0x1000;
  for (size_t i = 0; i < res.size(); ++i) {
    const size_t entry_at = rsrc.size();
    rsrc.resize(rsrc.size() + 16);
    Put32(rsrc, lang_entry_at[i], static_cast<uint32_t>(entry_at));
    const size_t data_at = rsrc.size();
    rsrc.insert(rsrc.end(), res[i].data.begin(), res[i].data.end());
    Put32(rsrc, entry_at, kRva + static_cast<uint32_t>(data_at));
    Put32(rsrc, entry_at + 4, static_cast<uint32_t>(res[i].data.size()));
  }

  const size_t optional_size = pe32plus ? 240 : 224;
  Bytes img(0x200);
  img[0] = 'M';
  img[1] = 'Z';
  Put32(img, 0x3C, 0x40);
  img[0x40] = 'P';
  img[0x41] = 'E';
  Put16(img, 0x46, 1);
  Put16(img, 0x54, static_cast<uint32_t>(optional_size));
  const size_t opt = 0x58;
  Put16(img, opt, pe32plus ? 0x20B : 0x10B);
  Put32(img, opt + (pe32plus ? 108 : 92), 16);
  const size_t dirs = opt + (pe32plus ? 112 : 96);
  Put32(img, dirs + 16, kRva);
  Put32(img, dirs + 20, static_cast<uint32_t>(rsrc.size()));
  const size_t sec = opt + optional_size;
  Put32(img, sec + 8, static_cast<uint32_t>(rsrc.size()));
  Put32(img, sec + 12, kRva);
  Put32(img, sec + 16, static_cast<uint32_t>(rsrc.size()));
  Put32(img, sec + 20, 0x200);
  img.insert(img.end(), rsrc.begin(), rsrc.end());
  return img;
}

std::string StampOf(const Bytes& image) {
  testing::ScratchFolder dir;
  const std::string path = dir.File("MODUL.DLL");
  testing::WriteBytes(path, std::string(image.begin(), image.end()));
  return DatumKompilaceSouboru(path);
}

TEST(StampRule, TakesCharacters13To24OfTheFirstMatchingStringOfEachBlock) {
  struct Case {
    std::vector<Block> blocks;
    std::string stamp;
  };
  const Case cases[] = {
      {{{1, {u"DATECOMPILE:202301021346"}}}, "202301021346"},
      {{{1, {u"DATECOMPILE:202301021346 and more"}}}, "202301021346"},
      {{{1, {u"DATECOMPILE:2023"}}}, "2023"},
      {{{1, {u"DATECOMPILE"}}}, ""},
      // The marker anywhere in the string: the same positions are taken.
      {{{1, {u"x DATECOMPILE:202301021346"}}}, "E:2023010213"},
      {{{1, {u"datecompile:202301021346"}}}, ""},
      {{{1, {u"", u"", u"", u"", u"DATECOMPILE:2023010213ř6"}}}, "2023010213ř6"},
      {{{1, {u"DATECOMPILE:111111111111", u"DATECOMPILE:222222222222"}}}, "111111111111"},
      // The last block holding a stamp wins; a later block without one
      // leaves it.
      {{{1, {u"DATECOMPILE:111111111111"}}, {7, {u"DATECOMPILE:222222222222"}}, {9, {u"Konec"}}},
       "222222222222"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StampOf(BuildImage(c.blocks)), c.stamp);
    EXPECT_EQ(StampOf(BuildImage(c.blocks, /*pe32plus=*/true)), c.stamp) << "PE32+";
  }
}

TEST(StampRule, ABlockThatCannotBeReadEmptiesAStampFoundBefore) {
  Bytes img = BuildImage({{1, {u"DATECOMPILE:111111111111"}}, {2, {u"Konec"}}});
  // The second block's first count now claims more than the block holds.
  const std::string text(img.begin(), img.end());
  const size_t konec = text.rfind(std::string("K\0o\0n\0e\0c\0", 10));
  ASSERT_NE(konec, std::string::npos);
  Put16(img, konec - 2, 0x4000);
  EXPECT_EQ(StampOf(img), "");
}

Bytes VersionInfo(uint16_t value_length, size_t value_bytes, bool terminate_key = true) {
  Bytes b(6);
  for (char16_t c : std::u16string(u"VS_VERSION_INFO")) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(0);
  }
  if (terminate_key)
    b.insert(b.end(), {0, 0});
  while (b.size() % 4)
    b.push_back(0);
  const size_t value_at = b.size();
  b.resize(b.size() + value_bytes);
  if (value_bytes >= 16) {
    Put32(b, value_at, 0xFEEF04BD);
    Put32(b, value_at + 8, (3u << 16) | 10u);      // 3.10
    Put32(b, value_at + 12, (0u << 16) | 65535u);  // .0.65535
  }
  Put16(b, 0, static_cast<uint32_t>(b.size()));
  Put16(b, 2, value_length);
  return b;
}

TEST(FixedFileInfo, NeedsTheWhole52BytesOfTheRootValue) {
  auto info = pe::FindFixedFileInfo(VersionInfo(52, 52));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->file_version_ms, (3u << 16) | 10u);
  EXPECT_EQ(info->file_version_ls, 65535u);
  EXPECT_FALSE(pe::FindFixedFileInfo(VersionInfo(51, 52)).has_value());
  EXPECT_FALSE(pe::FindFixedFileInfo(VersionInfo(52, 40)).has_value());  // data ends early
  EXPECT_FALSE(pe::FindFixedFileInfo(VersionInfo(52, 0, false)).has_value());
  EXPECT_FALSE(pe::FindFixedFileInfo(Bytes{1, 2, 3}).has_value());
}

TEST(FixedFileInfo, VersionTextHasNoLeadingZeros) {
  testing::ScratchFolder dir;
  const std::string path = dir.File("MODUL.DLL");
  const Bytes img = BuildImage({}, false, VersionInfo(52, 52));
  testing::WriteBytes(path, std::string(img.begin(), img.end()));
  EXPECT_EQ(VerzeSouboru(path), "3.10.0.65535");
  EXPECT_EQ(DatumKompilaceSouboru(path), "");
}

TEST(StringBlock, SlotsAreCountedUtf16Strings) {
  const Bytes data = {2, 0, 'a', 0, 0x59, 0x01, 0, 0, 1, 0, 'z', 0};
  const auto block = pe::ParseStringBlock(data);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(*block, (pe::StringBlock{u"a\u0159", u"", u"z"}));
  EXPECT_FALSE(pe::ParseStringBlock(Bytes{3, 0, 'a', 0}).has_value());
}

// Every single-byte change and every truncation of a sound module must be
// read without a fault (the sanitizers watch the reads).
TEST(DamagedModule, AnyByteChangeOrTruncationIsReadSafely) {
  const std::string path = testing::FixturePath("stamp_slot5.dll");
  Bytes sound;
  if (path.empty()) {
    sound = BuildImage({{1, {u"DATECOMPILE:202301021346"}}}, false, VersionInfo(52, 52));
  } else {
    const std::string s = testing::ReadBytes(path);
    sound.assign(s.begin(), s.end());
  }
  auto read_all = [](const Bytes& b) {
    pe::MemorySource src(b);
    (void)pe::ReadStringBlocks(src);
    if (auto v = pe::ReadVersionInfo(src))
      (void)pe::FindFixedFileInfo(*v);
  };
  for (size_t n = 0; n < sound.size(); ++n)
    read_all(Bytes(sound.begin(), sound.begin() + n));
  for (size_t i = 0; i < sound.size(); ++i) {
    for (uint8_t v : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
      Bytes b = sound;
      b[i] = v;
      read_all(b);
    }
  }
}

}  // namespace
}  // namespace dorvex
