#include "sync/pe_resources.h"

#include <algorithm>
#include <cstring>

namespace dorvex::pe {

FileSource::FileSource() = default;

bool FileSource::Open(const std::string& path) {
  if (!file_.Open(path))
    return false;
  // The headers of every image lie in its first page; an image no larger
  // than a window is read whole at once, its resources with its headers.
  const uint64_t size = file_.Size();
  head_.at = 0;
  head_.bytes.resize(static_cast<size_t>(size <= kWindowBytes ? size : kHeadBytes));
  ++system_reads_;
  const int64_t got = file_.ReadAt(0, head_.bytes.data(), head_.bytes.size());
  if (got < 0)
    return false;
  head_.bytes.resize(static_cast<size_t>(got));
  return true;
}

const FileSource::Window* FileSource::Load(uint64_t offset) {
  for (const Window* w : {&head_, &windows_[0], &windows_[1], &windows_[2], &windows_[3]}) {
    if (offset >= w->at && offset - w->at < w->bytes.size())
      return w;
  }
  Window& w = windows_[next_];
  next_ = (next_ + 1) % kWindows;
  w.at = offset / kHeadBytes * kHeadBytes;
  w.bytes.resize(static_cast<size_t>(std::min<uint64_t>(kWindowBytes, Size() - w.at)));
  ++system_reads_;
  const int64_t got = file_.ReadAt(w.at, w.bytes.data(), w.bytes.size());
  w.bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  if (offset - w.at >= w.bytes.size())
    return nullptr;
  return &w;
}

bool FileSource::ReadAt(uint64_t offset, void* out, size_t n) {
  if (offset > Size() || n > Size() - offset)
    return false;
  auto* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    // A large block goes straight to the caller; the windows are for the
    // small pieces that lie together.
    bool cached = false;
    for (const Window* w : {&head_, &windows_[0], &windows_[1], &windows_[2], &windows_[3]}) {
      cached = cached || (offset >= w->at && offset - w->at < w->bytes.size());
    }
    if (!cached && n > kWindowBytes / 2) {
      ++system_reads_;
      return file_.ReadAt(offset, p, n) == static_cast<int64_t>(n);
    }
    const Window* w = Load(offset);
    if (!w)
      return false;
    const size_t from = static_cast<size_t>(offset - w->at);
    const size_t k = std::min(n, w->bytes.size() - from);
    std::memcpy(p, w->bytes.data() + from, k);
    p += k;
    offset += k;
    n -= k;
  }
  return true;
}

bool MemorySource::ReadAt(uint64_t offset, void* out, size_t n) {
  if (offset > bytes_.size() || n > bytes_.size() - offset)
    return false;
  if (n != 0)
    std::memcpy(out, bytes_.data() + offset, n);
  return true;
}

namespace {

uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// No sound module holds more resource data than this; a file that makes us
// read more (for example many entries sharing one huge block) is refused.
constexpr uint64_t kReadBudget = 256ull << 20;
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;

struct Section {
  uint32_t virtual_address;
  uint32_t raw_size;
  uint32_t raw_pointer;
};

struct DirEntry {
  uint32_t name;    // identifier, or the offset of a name string (flagged)
  uint32_t target;  // offset of a subdirectory (flagged) or of a data entry
};

}  // namespace

class Image {
 public:
  explicit Image(ByteSource& src) : src_(src) {}

  bool ReadHeaders() {
    uint8_t dos[64];
    if (!src_.ReadAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
      return false;
    const uint32_t pe = U32(dos + 0x3C);
    uint8_t nt[24];
    if (!src_.ReadAt(pe, nt, sizeof nt) || std::memcmp(nt, "PE\0\0", 4) != 0)
      return false;
    const uint16_t section_count = U16(nt + 6);
    const uint16_t optional_size = U16(nt + 20);
    const uint64_t optional_at = uint64_t{pe} + 24;

    uint8_t magic[2];
    if (optional_size < 2 || !src_.ReadAt(optional_at, magic, 2))
      return false;
    uint32_t count_at, dirs_at;
    switch (U16(magic)) {
      case 0x10B:  // PE32
        count_at = 92;
        dirs_at = 96;
        break;
      case 0x20B:  // PE32+
        count_at = 108;
        dirs_at = 112;
        break;
      default:
        return false;
    }
    // The resource table is data directory 2.
    constexpr uint32_t kResourceDir = 2;
    const uint32_t resource_at = dirs_at + kResourceDir * 8;
    if (optional_size >= resource_at + 8) {
      uint8_t count[4], dir[8];
      if (!src_.ReadAt(optional_at + count_at, count, 4) ||
          !src_.ReadAt(optional_at + resource_at, dir, 8)) {
        return false;
      }
      if (U32(count) > kResourceDir) {
        resource_rva_ = U32(dir);
        resource_size_ = U32(dir + 4);
      }
    }

    // Addresses are looked up section by section from the first, as the
    // platform does; a count larger than the file holds only loses the
    // headers that are not there.
    const uint64_t table_at = optional_at + optional_size;
    const uint64_t size = src_.Size();
    const size_t present =
        table_at >= size ? 0 : std::min<uint64_t>(section_count, (size - table_at) / 40);
    std::vector<uint8_t> table(present * 40);
    if (!src_.ReadAt(table_at, table.data(), table.size()))
      return false;
    sections_.reserve(present);
    for (size_t i = 0; i < present; ++i) {
      const uint8_t* s = table.data() + i * 40;
      sections_.push_back({U32(s + 12), U32(s + 16), U32(s + 20)});
    }
    return true;
  }

  bool HasResources() const { return resource_rva_ != 0 && resource_size_ != 0; }

  // File offset of an address in the loaded image, through the section
  // that holds it in its raw data.
  std::optional<uint64_t> RvaToOffset(uint32_t rva) const {
    for (const Section& s : sections_) {
      if (rva >= s.virtual_address && rva - s.virtual_address < s.raw_size) {
        return uint64_t{s.raw_pointer} + (rva - s.virtual_address);
      }
    }
    return std::nullopt;
  }

  // Entries of the resource directory at `dir_offset` (relative to the
  // resource table), named ones first as they are stored.
  std::optional<std::vector<DirEntry>> Directory(uint32_t dir_offset) {
    const auto base = ResourceBase();
    if (!base)
      return std::nullopt;
    uint8_t head[16];
    if (!src_.ReadAt(*base + dir_offset, head, sizeof head))
      return std::nullopt;
    const size_t count = size_t{U16(head + 12)} + U16(head + 14);
    std::vector<uint8_t> raw(count * 8);
    if (!Charge(raw.size()) || !src_.ReadAt(*base + dir_offset + 16, raw.data(), raw.size())) {
      return std::nullopt;
    }
    std::vector<DirEntry> entries(count);
    for (size_t i = 0; i < count; ++i) {
      entries[i] = {U32(raw.data() + i * 8), U32(raw.data() + i * 8 + 4)};
    }
    return entries;
  }

  // The data of one resource: the name entry's language directory, then
  // one language (neutral when present, else the first), then its bytes.
  std::optional<std::vector<uint8_t>> LoadNameEntry(const DirEntry& name) {
    if (!(name.target & kSubdirectoryFlag))
      return std::nullopt;
    const auto languages = Directory(name.target & ~kSubdirectoryFlag);
    if (!languages || languages->empty())
      return std::nullopt;
    const DirEntry* chosen = &languages->front();
    for (const DirEntry& e : *languages) {
      if (e.name == 0) {
        chosen = &e;
        break;
      }
    }
    if (chosen->target & kSubdirectoryFlag)
      return std::nullopt;
    const auto base = ResourceBase();
    uint8_t data_entry[16];
    if (!base || !src_.ReadAt(*base + chosen->target, data_entry, sizeof data_entry)) {
      return std::nullopt;
    }
    // A size that runs past the end of the file is cut to what the file
    // holds: the platform hands out such a resource too, and what lies in
    // the file is still read right.
    const auto at = RvaToOffset(U32(data_entry));
    if (!at || *at >= src_.Size())
      return std::nullopt;
    const uint64_t size = std::min<uint64_t>(U32(data_entry + 4), src_.Size() - *at);
    if (!Charge(size))
      return std::nullopt;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (!src_.ReadAt(*at, data.data(), data.size()))
      return std::nullopt;
    return data;
  }

  // The name entries under resource type `type`: an empty list when the
  // image has no such type.
  std::optional<std::vector<DirEntry>> NamesOfType(uint16_t type) {
    if (!HasResources())
      return std::vector<DirEntry>{};
    const auto types = Directory(0);
    if (!types)
      return std::nullopt;
    for (const DirEntry& e : *types) {
      if (e.name == type) {
        if (!(e.target & kSubdirectoryFlag))
          return std::nullopt;
        return Directory(e.target & ~kSubdirectoryFlag);
      }
    }
    return std::vector<DirEntry>{};
  }

 private:
  std::optional<uint64_t> ResourceBase() const { return RvaToOffset(resource_rva_); }

  bool Charge(uint64_t n) {
    if (n > kReadBudget - spent_)
      return false;
    spent_ += n;
    return true;
  }

  ByteSource& src_;
  std::vector<Section> sections_;
  uint32_t resource_rva_ = 0;
  uint32_t resource_size_ = 0;
  uint64_t spent_ = 0;

 public:
  void ResetBudget() { spent_ = 0; }
};

std::optional<StringBlock> ParseStringBlock(std::span<const uint8_t> data) {
  StringBlock strings;
  size_t at = 0;
  // A block holds 16 slots; data that ends early leaves the rest empty.
  for (int slot = 0; slot < 16 && at + 2 <= data.size(); ++slot) {
    const size_t n = U16(data.data() + at);
    at += 2;
    if (n * 2 > data.size() - at)
      return std::nullopt;
    std::u16string s(n, u'\0');
    for (size_t k = 0; k < n; ++k)
      s[k] = static_cast<char16_t>(U16(data.data() + at + 2 * k));
    at += n * 2;
    strings.push_back(std::move(s));
  }
  return strings;
}

ResourceImage::ResourceImage(ByteSource& src) : image_(std::make_unique<Image>(src)) {
  valid_ = image_->ReadHeaders();
}

ResourceImage::~ResourceImage() = default;

bool ResourceImage::VisitStringBlocks(const std::function<bool(std::span<const uint8_t>)>& visit) {
  if (!valid_)
    return false;
  image_->ResetBudget();
  const auto names = image_->NamesOfType(kRtString);
  if (!names)
    return false;
  for (const DirEntry& name : *names) {
    const auto data = image_->LoadNameEntry(name);
    if (!data || !visit(*data))
      return false;
  }
  return true;
}

std::optional<std::vector<StringBlock>> ResourceImage::StringBlocks() {
  std::vector<StringBlock> blocks;
  const bool ok = VisitStringBlocks([&blocks](std::span<const uint8_t> data) {
    auto block = ParseStringBlock(data);
    if (!block)
      return false;
    blocks.push_back(std::move(*block));
    return true;
  });
  if (!ok)
    return std::nullopt;
  return blocks;
}

std::optional<std::vector<uint8_t>> ResourceImage::VersionInfo() {
  if (!valid_)
    return std::nullopt;
  image_->ResetBudget();
  const auto names = image_->NamesOfType(kRtVersion);
  if (!names)
    return std::nullopt;
  for (const DirEntry& name : *names) {
    if (name.name == kVsVersionInfoId)
      return image_->LoadNameEntry(name);
  }
  return std::nullopt;
}

std::optional<std::vector<StringBlock>> ReadStringBlocks(ByteSource& src) {
  return ResourceImage(src).StringBlocks();
}

std::optional<std::vector<uint8_t>> ReadVersionInfo(ByteSource& src) {
  return ResourceImage(src).VersionInfo();
}

std::optional<FixedFileInfo> FindFixedFileInfo(std::span<const uint8_t> info) {
  // wLength, wValueLength, wType, then the NUL-terminated UTF-16 key and
  // padding to a 32-bit boundary; the value follows.
  if (info.size() < 6)
    return std::nullopt;
  const size_t length = std::min<size_t>(U16(info.data()), info.size());
  const size_t value_length = U16(info.data() + 2);
  size_t at = 6;
  while (at + 2 <= length && U16(info.data() + at) != 0)
    at += 2;
  at += 2;
  at = (at + 3) & ~size_t{3};
  if (value_length < kFixedFileInfoSize || at > length || length - at < kFixedFileInfoSize) {
    return std::nullopt;
  }
  return FixedFileInfo{U32(info.data() + at + 8), U32(info.data() + at + 12)};
}

}  // namespace dorvex::pe
