#include "sync/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/path.h"
#include "base/text.h"
#include "db/connection.h"

namespace dorvex {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndOfDirSig = 0x06054b50;
constexpr size_t kEndOfDirSize = 22;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kChunk = 64 * 1024;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagUtf8 = 0x0800;

uint16_t Le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

[[noreturn]] void NotZip(const std::string& why) {
  throw ZipError("Obsah není archiv zip (" + why + ").");
}
[[noreturn]] void Damaged(const std::string& why) {
  throw ZipError("Archiv zip je poškozený: " + why + ".");
}
[[noreturn]] void EntryFail(const std::string& name, const std::string& why) {
  throw ZipError("Archiv zip, položka \"" + name + "\": " + why + ".");
}

// Names without the UTF-8 flag come from tools that write the OEM code
// page; on the Czech workstations that is 852.
constexpr char16_t kCp852High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7, 0x0142, 0x00EB, 0x0150, 0x0151,
    0x00EE, 0x0179, 0x00C4, 0x0106, 0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x0104, 0x0105, 0x017D, 0x017E, 0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A, 0x015E, 0x2563, 0x2551, 0x2557,
    0x255D, 0x017B, 0x017C, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x0111, 0x0110, 0x010E, 0x00CB,
    0x010F, 0x0147, 0x00CD, 0x00CE, 0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161, 0x0154, 0x00DA, 0x0155, 0x0170,
    0x00FD, 0x00DD, 0x0163, 0x00B4, 0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size())
      return false;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        return false;
    }
    i += len;
  }
  return true;
}

std::string DecodeName(std::string_view raw, uint16_t flags) {
  if ((flags & kFlagUtf8) || IsValidUtf8(raw)) {
    // Round trip so that a damaged name cannot reach the file system.
    return Utf16ToUtf8(Utf8ToUtf16(raw));
  }
  std::u16string wide;
  for (char ch : raw) {
    const unsigned char c = static_cast<unsigned char>(ch);
    wide += c < 0x80 ? static_cast<char16_t>(c) : kCp852High[c - 0x80];
  }
  return Utf16ToUtf8(wide);
}

bool IsReservedDeviceName(std::string_view comp) {
  std::string base = UpperAscii(comp.substr(0, comp.find('.')));
  while (!base.empty() && base.back() == ' ')
    base.pop_back();
  static constexpr const char* kNames[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* n : kNames) {
    if (base == n)
      return true;
  }
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

bool IsDirectoryName(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Random access source over a reader that offers it.
uint64_t CheckedSize(db::ContentReader& reader) {
  if (!reader.CanReadAt() || !reader.Size()) {
    throw std::invalid_argument("content reader without random access");
  }
  return *reader.Size();
}

FILE* OpenForWriting(const fs::path& p) {
#ifdef _WIN32
  return _wfopen(p.c_str(), L"wb");
#else
  return std::fopen(p.c_str(), "wb");
#endif
}

// Creates or truncates the target; a read-only file left by an earlier
// installation is made writable first, since extraction overwrites.
FILE* CreateTarget(const fs::path& p, const std::string& name) {
  FILE* f = OpenForWriting(p);
  if (!f) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) {
      fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
      f = OpenForWriting(p);
    }
  }
  if (!f) {
    const int err = errno;
    throw std::system_error(
        err, std::generic_category(),
        "Nelze vytvořit soubor \"" + FromFsPath(p) + "\" pro položku \"" + name + "\"");
  }
  return f;
}

class OutputFile {
 public:
  OutputFile(const fs::path& p, const std::string& name) : path_(p), name_(name) {
    f_ = CreateTarget(p, name);
  }
  ~OutputFile() {
    if (f_) {
      std::fclose(f_);
      // A half-written file must not pass for a module.
      std::error_code ec;
      fs::remove(path_, ec);
    }
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const unsigned char* data, size_t n) {
    if (n && std::fwrite(data, 1, n, f_) != n)
      Fail();
  }
  void Commit() {
    FILE* f = f_;
    f_ = nullptr;
    if (std::fclose(f) != 0) {
      std::error_code ec;
      fs::remove(path_, ec);
      Fail();
    }
  }

 private:
  [[noreturn]] void Fail() {
    const int err = errno;
    throw std::system_error(
        err, std::generic_category(),
        "Zápis souboru \"" + FromFsPath(path_) + "\" (položka \"" + name_ + "\") selhal");
  }
  fs::path path_;
  std::string name_;
  FILE* f_ = nullptr;
};

struct Directory {
  uint64_t offset = 0;  // start of the central directory = end of entry data
  std::vector<ZipEntry> entries;
};

Directory ReadDirectory(ZipSource& source) {
  const uint64_t size = source.Size();
  if (size < kEndOfDirSize)
    NotZip("příliš krátký obsah");
  const size_t tail_len = static_cast<size_t>(std::min<uint64_t>(size, kEndOfDirSize + 0xFFFF));
  std::vector<unsigned char> tail(tail_len);
  const uint64_t tail_off = size - tail_len;
  source.ReadAt(tail_off, tail.data(), tail_len);

  // The end record is the last signature whose comment fits in the rest.
  size_t eocd = std::string::npos;
  for (size_t i = tail_len - kEndOfDirSize + 1; i-- > 0;) {
    if (Le32(&tail[i]) == kEndOfDirSig && i + kEndOfDirSize + Le16(&tail[i + 20]) <= tail_len) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos)
    NotZip("chybí konec centrálního adresáře");
  const unsigned char* e = &tail[eocd];
  const uint16_t disk = Le16(e + 4), cd_disk = Le16(e + 6);
  const uint16_t entries_here = Le16(e + 8), entries_total = Le16(e + 10);
  const uint32_t cd_size = Le32(e + 12), cd_offset = Le32(e + 16);
  if (entries_total == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
    Damaged("formát Zip64 není podporován");
  }
  if (disk != 0 || cd_disk != 0 || entries_here != entries_total) {
    Damaged("vícesvazkový archiv není podporován");
  }
  const uint64_t eocd_pos = tail_off + eocd;
  if (static_cast<uint64_t>(cd_offset) + cd_size > eocd_pos) {
    Damaged("centrální adresář leží mimo archiv");
  }
  if (static_cast<uint64_t>(entries_total) * kCentralHeaderSize > cd_size) {
    Damaged("centrální adresář je kratší, než uvádí počet položek");
  }

  std::vector<unsigned char> cd(cd_size);
  if (cd_size)
    source.ReadAt(cd_offset, cd.data(), cd_size);
  Directory dir;
  dir.offset = cd_offset;
  dir.entries.reserve(entries_total);
  size_t pos = 0;
  for (unsigned i = 0; i < entries_total; ++i) {
    if (pos + kCentralHeaderSize > cd.size() || Le32(&cd[pos]) != kCentralHeaderSig) {
      Damaged("chybný centrální adresář");
    }
    const unsigned char* h = &cd[pos];
    const size_t name_len = Le16(h + 28), extra_len = Le16(h + 30), comment_len = Le16(h + 32);
    const size_t next = pos + kCentralHeaderSize + name_len + extra_len + comment_len;
    if (next > cd.size())
      Damaged("chybný centrální adresář");
    ZipEntry entry;
    entry.flags = Le16(h + 8);
    entry.method = Le16(h + 10);
    entry.crc32 = Le32(h + 16);
    entry.compressed_size = Le32(h + 20);
    entry.size = Le32(h + 24);
    entry.local_header_offset = Le32(h + 42);
    const std::string_view raw(reinterpret_cast<const char*>(h + kCentralHeaderSize), name_len);
    entry.name = DecodeName(raw, entry.flags);
    if (entry.local_header_offset + kLocalHeaderSize > cd_offset) {
      EntryFail(entry.name, "lokální hlavička leží mimo data archivu");
    }
    dir.entries.push_back(std::move(entry));
    pos = next;
  }
  return dir;
}

// Copies (stored) or inflates (deflated) one entry's data into `out`,
// checking the declared size and CRC as it goes.
void ExtractData(ZipSource& source, const ZipEntry& entry, uint64_t data_start, OutputFile& out) {
  std::vector<unsigned char> in(kChunk);
  uint64_t in_left = entry.compressed_size;
  uint64_t in_pos = data_start;
  uint64_t written = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  auto emit = [&](const unsigned char* data, size_t n) {
    written += n;
    if (written > entry.size)
      EntryFail(entry.name, "data jsou delší, než uvádí hlavička");
    crc = crc32(crc, data, static_cast<uInt>(n));
    out.Write(data, n);
  };

  if (entry.method == 0) {
    if (entry.compressed_size != entry.size) {
      EntryFail(entry.name, "délka uložených dat neodpovídá hlavičce");
    }
    while (in_left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(in_left, kChunk));
      source.ReadAt(in_pos, in.data(), n);
      in_pos += n;
      in_left -= n;
      emit(in.data(), n);
    }
  } else {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
      throw std::bad_alloc();
    struct End {
      z_stream* zs;
      ~End() { inflateEnd(zs); }
    } end{&zs};
    std::vector<unsigned char> outbuf(kChunk);
    bool done = false;
    while (!done) {
      if (zs.avail_in == 0) {
        if (in_left == 0)
          EntryFail(entry.name, "komprimovaná data jsou neúplná");
        const size_t n = static_cast<size_t>(std::min<uint64_t>(in_left, kChunk));
        source.ReadAt(in_pos, in.data(), n);
        in_pos += n;
        in_left -= n;
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(n);
      }
      zs.next_out = outbuf.data();
      zs.avail_out = static_cast<uInt>(outbuf.size());
      const int rc = inflate(&zs, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        done = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        EntryFail(entry.name, "komprimovaná data jsou poškozená");
      }
      emit(outbuf.data(), outbuf.size() - zs.avail_out);
    }
  }
  if (written != entry.size)
    EntryFail(entry.name, "data jsou kratší, než uvádí hlavička");
  if (static_cast<uint32_t>(crc) != entry.crc32)
    EntryFail(entry.name, "chybný kontrolní součet");
}

void ExtractEntry(ZipSource& source,
                  const Directory& dir,
                  const ZipEntry& entry,
                  const fs::path& target) {
  if (entry.flags & kFlagEncrypted)
    EntryFail(entry.name, "šifrované položky nejsou podporovány");
  if (entry.method != 0 && entry.method != Z_DEFLATED) {
    EntryFail(entry.name, "nepodporovaná metoda komprese " + std::to_string(entry.method));
  }
  unsigned char h[kLocalHeaderSize];
  source.ReadAt(entry.local_header_offset, h, sizeof h);
  if (Le32(h) != kLocalHeaderSig)
    EntryFail(entry.name, "chybná lokální hlavička");
  const uint64_t data_start =
      entry.local_header_offset + kLocalHeaderSize + Le16(h + 26) + Le16(h + 28);
  if (data_start + entry.compressed_size > dir.offset) {
    EntryFail(entry.name, "data položky přesahují za konec archivu");
  }
  fs::create_directories(target.parent_path());
  OutputFile out(target, entry.name);
  ExtractData(source, entry, data_start, out);
  out.Commit();
}

}  // namespace

void MemoryZipSource::ReadAt(uint64_t off, void* buf, size_t n) {
  if (off > size_ || n > size_ - off)
    throw ZipError("Archiv zip je poškozený: čtení za koncem.");
  if (n)
    std::memcpy(buf, data_ + off, n);
}

ContentZipSource::ContentZipSource(db::ContentReader& reader)
    : reader_(reader), size_(CheckedSize(reader)) {}

void ContentZipSource::ReadAt(uint64_t off, void* buf, size_t n) {
  if (off > size_ || n > size_ - off)
    throw ZipError("Archiv zip je poškozený: čtení za koncem.");
  reader_.ReadAt(off, buf, n);
}

std::string SafeEntryPath(const std::string& entry_name) {
  if (entry_name.empty())
    EntryFail(entry_name, "prázdné jméno");
  const char first = entry_name[0];
  if (first == '/' || first == '\\')
    EntryFail(entry_name, "absolutní cesta není přípustná");
  if (entry_name.find(':') != std::string::npos) {
    EntryFail(entry_name, "jednotka nebo proud v cestě není přípustný");
  }
  std::string result;
  size_t start = 0;
  while (start <= entry_name.size()) {
    size_t end = entry_name.find_first_of("/\\", start);
    if (end == std::string::npos)
      end = entry_name.size();
    const std::string_view comp = std::string_view(entry_name).substr(start, end - start);
    start = end + 1;
    if (comp.empty() || comp == ".")
      continue;
    if (comp.find_first_not_of(". ") == std::string_view::npos) {
      EntryFail(entry_name, "odkaz na nadřazený adresář není přípustný");
    }
    for (char c : comp) {
      if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>\"|?*", c)) {
        EntryFail(entry_name, "jméno obsahuje nepřípustný znak");
      }
    }
    if (IsReservedDeviceName(comp))
      EntryFail(entry_name, "jméno zařízení není přípustné");
    if (!result.empty())
      result += '/';
    result += comp;
  }
  return result;
}

std::vector<ZipEntry> ReadZipDirectory(ZipSource& source) {
  return ReadDirectory(source).entries;
}

std::vector<std::string> Rozzipuj(ZipSource& source, const std::string& folder) {
  const Directory dir = ReadDirectory(source);
  // Every name is checked first: a hostile entry stops the whole archive
  // before anything is written.
  std::vector<std::string> paths;
  paths.reserve(dir.entries.size());
  for (const ZipEntry& entry : dir.entries) {
    paths.push_back(SafeEntryPath(entry.name));
    if (paths.back().empty() && !IsDirectoryName(entry.name)) {
      EntryFail(entry.name, "jméno bez souboru");
    }
  }
  const fs::path base = ToFsPath(folder);
  fs::create_directories(base);
  std::vector<std::string> written;
  for (size_t i = 0; i < dir.entries.size(); ++i) {
    fs::path target = base;
    size_t start = 0;
    const std::string& rel = paths[i];
    while (start < rel.size()) {
      size_t end = rel.find('/', start);
      if (end == std::string::npos)
        end = rel.size();
      target /= ToFsPath(std::string_view(rel).substr(start, end - start));
      start = end + 1;
    }
    if (IsDirectoryName(dir.entries[i].name)) {
      fs::create_directories(target);
    } else {
      ExtractEntry(source, dir, dir.entries[i], target);
      written.push_back(rel);
    }
  }
  return written;
}

std::vector<std::string> Rozzipuj(db::ContentReader& reader, const std::string& folder) {
  if (reader.CanReadAt() && reader.Size()) {
    ContentZipSource source(reader);
    return Rozzipuj(source, folder);
  }
  std::vector<unsigned char> data;
  if (reader.Size())
    data.reserve(static_cast<size_t>(*reader.Size()));
  unsigned char buf[kChunk];
  for (;;) {
    const size_t n = reader.Read(buf, sizeof buf);
    if (n == 0)
      break;
    data.insert(data.end(), buf, buf + n);
  }
  MemoryZipSource source(data.data(), data.size());
  return Rozzipuj(source, folder);
}

}  // namespace dorvex
