#include "sync/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <system_error>

#include "base/file_error.h"
#include "base/path.h"
#include "base/text.h"
#include "db/connection.h"
#include "db/temp_spool.h"
#include "sync/zip_reader_files.h"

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
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kFlagMaskedHeaders = 0x2000;
// Flags that change how an entry is read or named: a local header that
// disagrees on one of them is read differently by another tool.
constexpr uint16_t kFlagsThatMatter =
    kFlagEncrypted | kFlagDescriptor | kFlagStrongEncryption | kFlagUtf8 | kFlagMaskedHeaders;

// External attributes: MS-DOS attributes below, and for archives made on
// Unix (or macOS) the st_mode above.
constexpr uint32_t kDosReparsePoint = 0x400;
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixSymlink = 0120000;
constexpr unsigned kHostUnix = 3;
constexpr unsigned kHostDarwin = 19;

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
[[noreturn]] void FileFail(const std::error_code& ec,
                           const std::string& what,
                           const fs::path& path,
                           const std::string& name) {
  // The code is the platform's own (errno or a Win32 error), so the user
  // reads the system's reason in Czech.
  throw FileError(what + " (položka \"" + name + "\")", FromFsPath(path), ec.value());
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

// Simple upper-case mapping of the letters of Latin (Basic, Latin-1,
// Extended-A), Greek and Cyrillic, enough for the names modules carry.
char16_t FoldCase(char16_t c) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 0x20) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
    return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF)
    return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
      return c;
    const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    return (c % 2 == (odd_upper ? 0 : 1)) ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
    return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F)
    return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F)
    return static_cast<char16_t>(c - 0x50);
  return c;
}

// The file a relative path lands on where names compare without regard to
// case and Windows drops trailing dots and spaces of a name.
std::string LandingKey(std::string_view rel) {
  std::u16string wide = Utf8ToUtf16(rel);
  std::u16string key;
  key.reserve(wide.size());
  size_t start = 0;
  while (start <= wide.size()) {
    size_t end = wide.find(u'/', start);
    if (end == std::u16string::npos)
      end = wide.size();
    size_t last = end;
    while (last > start && (wide[last - 1] == u'.' || wide[last - 1] == u' '))
      --last;
    if (!key.empty())
      key += u'/';
    for (size_t i = start; i < last; ++i)
      key += FoldCase(wide[i]);
    start = end + 1;
  }
  return Utf16ToUtf8(key);
}

// Splits a SafeEntryPath result into its components.
std::vector<std::string> Components(const std::string& rel) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos)
      end = rel.size();
    parts.push_back(rel.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// An entry with what the reader learnt about it beyond ZipEntry.
struct Record {
  ZipEntry entry;
  std::string raw_name;  // as stored, for the comparison with the local header
  bool folder = false;   // the name ends with a separator
  std::string rel;       // SafeEntryPath of the name
  unsigned char local_header[kLocalHeaderSize] = {};
  uint64_t data_start = 0;
  uint64_t data_end = 0;  // the entry's bytes are [local_header_offset, data_end)
};

struct Directory {
  uint64_t offset = 0;  // start of the central directory = end of entry data
  std::vector<Record> records;
};

// What the central directory alone shows to be unsafe or untrue.
void CheckCentralRecord(const Record& r) {
  const ZipEntry& e = r.entry;
  if (e.compressed_size == kZip64Marker || e.size == kZip64Marker ||
      e.local_header_offset == kZip64Marker) {
    EntryFail(e.name, "formát Zip64 není podporován");
  }
  if (e.flags & (kFlagEncrypted | kFlagStrongEncryption | kFlagMaskedHeaders))
    EntryFail(e.name, "šifrované položky nejsou podporovány");
  if (e.method != 0 && e.method != Z_DEFLATED)
    EntryFail(e.name, "nepodporovaná metoda komprese " + std::to_string(e.method));
  const unsigned host = e.made_by >> 8;
  if ((host == kHostUnix || host == kHostDarwin) &&
      ((e.external_attributes >> 16) & kUnixTypeMask) == kUnixSymlink) {
    EntryFail(e.name, "symbolický odkaz není přípustný");
  }
  if (e.external_attributes & kDosReparsePoint)
    EntryFail(e.name, "odkaz (bod připojení) není přípustný");
  if (r.folder && e.size != 0)
    EntryFail(e.name, "složka nesmí nést data");
  if (e.method == 0 && e.compressed_size != e.size)
    EntryFail(e.name, "délka uložených dat neodpovídá hlavičce");
  if (e.method == Z_DEFLATED && e.size > e.compressed_size * kZipMaxDeflateRatio) {
    EntryFail(e.name, "uvedená velikost " + std::to_string(e.size) +
                          " bajtů je víc, než komprese deflate může dát z " +
                          std::to_string(e.compressed_size) + " bajtů");
  }
}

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
  if (entries_total == 0xFFFF || cd_size == kZip64Marker || cd_offset == kZip64Marker) {
    Damaged("formát Zip64 není podporován");
  }
  if (disk != 0 || cd_disk != 0 || entries_here != entries_total) {
    Damaged("vícesvazkový archiv není podporován");
  }
  if (entries_total > kZipMaxEntries) {
    throw ZipError("Archiv zip má " + std::to_string(entries_total) +
                   " položek, víc než povolených " + std::to_string(kZipMaxEntries) + ".");
  }
  if (cd_size > kZipMaxDirectoryBytes) {
    throw ZipError("Centrální adresář archivu zip má " + std::to_string(cd_size) +
                   " bajtů, víc než povolených " + std::to_string(kZipMaxDirectoryBytes) + ".");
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
  dir.records.reserve(entries_total);
  uint64_t total = 0;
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
    Record r;
    ZipEntry& entry = r.entry;
    entry.made_by = Le16(h + 4);
    entry.flags = Le16(h + 8);
    entry.method = Le16(h + 10);
    entry.crc32 = Le32(h + 16);
    entry.compressed_size = Le32(h + 20);
    entry.size = Le32(h + 24);
    entry.external_attributes = Le32(h + 38);
    entry.local_header_offset = Le32(h + 42);
    r.raw_name.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize), name_len);
    entry.name = DecodeName(r.raw_name, entry.flags);
    r.folder = IsDirectoryName(entry.name);
    if (entry.local_header_offset + kLocalHeaderSize > cd_offset) {
      EntryFail(entry.name, "lokální hlavička leží mimo data archivu");
    }
    CheckCentralRecord(r);
    total += entry.size;
    if (total > kZipMaxTotalBytes) {
      throw ZipError("Archiv zip by se rozbalil na víc než " + std::to_string(kZipMaxTotalBytes) +
                     " bajtů (položka \"" + entry.name + "\").");
    }
    dir.records.push_back(std::move(r));
    pos = next;
  }
  return dir;
}

// Reads the entry's local header and sets the entry's byte range.
void ReadLocalHeader(ZipSource& source, const Directory& dir, Record& r) {
  const ZipEntry& e = r.entry;
  unsigned char* h = r.local_header;
  source.ReadAt(e.local_header_offset, h, kLocalHeaderSize);
  if (Le32(h) != kLocalHeaderSig)
    EntryFail(e.name, "chybná lokální hlavička");
  const uint16_t name_len = Le16(h + 26), extra_len = Le16(h + 28);
  r.data_start = e.local_header_offset + kLocalHeaderSize + name_len + extra_len;
  if (r.data_start > dir.offset)
    EntryFail(e.name, "lokální hlavička přesahuje do centrálního adresáře");
  r.data_end = r.data_start + e.compressed_size;
  if (r.data_end > dir.offset)
    EntryFail(e.name, "data položky přesahují do centrálního adresáře");
}

// Another reader trusts the local header: when it disagrees with the
// central record the archive means different things to different tools.
void CheckLocalAgrees(ZipSource& source, const Record& r) {
  const ZipEntry& e = r.entry;
  const unsigned char* h = r.local_header;
  const uint16_t name_len = Le16(h + 26);
  std::string local_name(name_len, '\0');
  if (name_len)
    source.ReadAt(e.local_header_offset + kLocalHeaderSize, local_name.data(), name_len);
  if (local_name != r.raw_name)
    EntryFail(e.name,
              "jméno v lokální hlavičce je \"" + DecodeName(local_name, Le16(h + 6)) + "\"");
  if ((Le16(h + 6) & kFlagsThatMatter) != (e.flags & kFlagsThatMatter))
    EntryFail(e.name, "příznaky v lokální hlavičce se liší od centrálního adresáře");
  if (Le16(h + 8) != e.method)
    EntryFail(e.name, "metoda komprese v lokální hlavičce se liší od centrálního adresáře");
  // With a data descriptor the local header leaves these to the descriptor.
  if (!(e.flags & kFlagDescriptor)) {
    if (Le32(h + 14) != e.crc32)
      EntryFail(e.name, "kontrolní součet v lokální hlavičce se liší od centrálního adresáře");
    if (Le32(h + 18) != e.compressed_size || Le32(h + 22) != e.size)
      EntryFail(e.name, "velikosti v lokální hlavičce se liší od centrálního adresáře");
  }
}

// No byte belongs to two entries: several records over one piece of data
// would let a small archive expand without bound.
void CheckOverlaps(const Directory& dir) {
  std::vector<const Record*> by_offset;
  by_offset.reserve(dir.records.size());
  for (const Record& r : dir.records)
    by_offset.push_back(&r);
  std::stable_sort(by_offset.begin(), by_offset.end(), [](const Record* a, const Record* b) {
    return a->entry.local_header_offset < b->entry.local_header_offset;
  });
  for (size_t i = 1; i < by_offset.size(); ++i) {
    const Record& prev = *by_offset[i - 1];
    const Record& cur = *by_offset[i];
    if (cur.entry.local_header_offset < prev.data_end) {
      EntryFail(cur.entry.name, "její data se překrývají s položkou \"" + prev.entry.name + "\"");
    }
  }
}

// Safe relative paths for every entry, and no two entries landing on one
// file, nor a file where another entry needs a folder.
void CheckNames(Directory& dir) {
  std::map<std::string, const Record*> files;
  for (Record& r : dir.records) {
    r.rel = SafeEntryPath(r.entry.name);
    if (r.rel.empty() && !r.folder)
      EntryFail(r.entry.name, "jméno bez souboru");
    if (r.folder)
      continue;
    const auto [it, added] = files.emplace(LandingKey(r.rel), &r);
    if (!added) {
      EntryFail(r.entry.name,
                "padne na stejný soubor jako položka \"" + it->second->entry.name + "\"");
    }
  }
  for (const Record& r : dir.records) {
    const std::string key = LandingKey(r.rel);
    // Every folder the entry needs: its parents, and itself for a folder.
    for (size_t end = key.find('/'); true; end = key.find('/', end + 1)) {
      const bool last = end == std::string::npos;
      if (last && !r.folder)
        break;
      const auto it = files.find(key.substr(0, last ? key.size() : end));
      if (it != files.end()) {
        EntryFail(r.entry.name,
                  "potřebuje složku tam, kde je položka \"" + it->second->entry.name + "\"");
      }
      if (last)
        break;
    }
  }
}

fs::path Under(const fs::path& base, const std::string& rel) {
  fs::path p = base;
  for (const std::string& comp : Components(rel))
    p /= ToFsPath(comp);
  return p;
}

// Nothing in the destination may turn an entry's path elsewhere: no link
// and no file on the way, and no folder where a file goes. Reads only.
void CheckDestination(const fs::path& base, const Directory& dir) {
  std::set<fs::path> checked;
  for (const Record& r : dir.records) {
    fs::path p = base;
    const std::vector<std::string> comps = Components(r.rel);
    for (size_t i = 0; i < comps.size(); ++i) {
      p /= ToFsPath(comps[i]);
      const bool target = i + 1 == comps.size() && !r.folder;
      if (!target && !checked.insert(p).second)
        continue;
      std::error_code ec;
      const zipfs::Kind kind = zipfs::KindOf(p, ec);
      if (ec)
        FileFail(ec, "Nelze zjistit, co je v cestě", p, r.entry.name);
      if (kind == zipfs::Kind::kMissing)
        break;
      if (target) {
        if (kind == zipfs::Kind::kFolder)
          EntryFail(r.entry.name, "v cíli je na jejím místě složka \"" + FromFsPath(p) + "\"");
      } else if (kind == zipfs::Kind::kLink) {
        EntryFail(r.entry.name, "cesta vede přes odkaz \"" + FromFsPath(p) + "\"");
      } else if (kind == zipfs::Kind::kFile) {
        EntryFail(r.entry.name, "v cestě stojí soubor \"" + FromFsPath(p) + "\"");
      }
    }
  }
}

// One call's changes to the destination, undone unless committed: the
// folders it created, the temporaries it wrote, the targets it replaced.
class Extraction {
 public:
  Extraction(const Directory& dir, bool durable) : durable_(durable) {
    for (const Record& r : dir.records)
      keys_.insert(LandingKey(r.rel));
    std::random_device rd;
    tag_ = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;
  ~Extraction() {
    if (!committed_)
      RollBack();
  }

  // Creates `folder` and its missing parents, remembering each it made.
  void MakeFolder(const fs::path& folder, const std::string& name) {
    std::vector<fs::path> missing;
    for (fs::path p = folder;; p = p.parent_path()) {
      std::error_code ec;
      const zipfs::Kind kind = zipfs::KindOf(p, ec);
      if (ec)
        FileFail(ec, "Nelze zjistit, co je v cestě", p, name);
      if (kind == zipfs::Kind::kFile)
        EntryFail(name, "v cestě stojí soubor \"" + FromFsPath(p) + "\"");
      if (kind != zipfs::Kind::kMissing || !p.has_relative_path() || p.parent_path() == p)
        break;
      missing.push_back(p);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      std::error_code ec;
      if (!zipfs::CreateFolder(*it, ec))
        FileFail(ec, "Nelze vytvořit složku", *it, name);
      created_folders_.push_back(*it);
    }
  }

  // A new empty file beside `target` under a name no entry of the archive
  // has and nothing in the folder has yet.
  std::unique_ptr<zipfs::NewFile> CreateTemporary(const fs::path& target,
                                                  const std::string& rel,
                                                  const std::string& name,
                                                  fs::path& temp) {
    for (int attempt = 0;; ++attempt) {
      temp = FreeName(target, rel);
      std::error_code ec;
      std::unique_ptr<zipfs::NewFile> file = zipfs::CreateNewFile(temp, ec);
      if (file) {
        temporaries_.insert(temp);
        return file;
      }
      if (ec != std::errc::file_exists || attempt == 20)
        FileFail(ec, "Nelze vytvořit dočasný soubor", temp, name);
    }
  }

  void Written(const fs::path& temp, const Record& r, const fs::path& target) {
    pending_.push_back({temp, target, r.rel, r.entry.name});
  }

  // Renames every temporary into place. An existing target (a file or a
  // link) is first moved aside, so that a failure part way can put it back.
  void Commit() {
    for (const Pending& p : pending_) {
      placed_.push_back({p.target, {}, false});
      Placed& placed = placed_.back();
      std::error_code ec;
      const zipfs::Kind kind = zipfs::KindOf(p.target, ec);
      if (ec)
        FileFail(ec, "Nelze zjistit, co je v cestě", p.target, p.name);
      if (kind == zipfs::Kind::kFolder)
        EntryFail(p.name, "v cíli je na jejím místě složka \"" + FromFsPath(p.target) + "\"");
      if (kind != zipfs::Kind::kMissing) {
        const fs::path aside = FreeName(p.target, p.rel);
        if (!zipfs::RenameReplacing(p.target, aside, ec))
          FileFail(ec, "Nelze nahradit soubor", p.target, p.name);
        placed.aside = aside;
      }
      if (!zipfs::RenameReplacing(p.temp, p.target, ec))
        FileFail(ec, "Nelze přejmenovat dočasný soubor na", p.target, p.name);
      placed.in_place = true;
      temporaries_.erase(p.temp);
    }
    committed_ = true;
    std::set<fs::path> folders;
    for (const Pending& p : pending_)
      folders.insert(p.target.parent_path());
    for (const fs::path& f : created_folders_)
      folders.insert(f.parent_path());
    if (durable_) {
      for (const fs::path& f : folders)
        zipfs::FlushFolder(f);
    }
    // What was replaced goes last; a leftover would be a stray file only.
    for (const Placed& p : placed_) {
      std::error_code ec;
      if (!p.aside.empty())
        zipfs::RemoveFile(p.aside, ec);
    }
  }

 private:
  struct Pending {
    fs::path temp, target;
    std::string rel, name;
  };
  struct Placed {
    fs::path target, aside;
    bool in_place;
  };

  // A name in the folder of `target` that no entry has and nothing there
  // has yet (".dvx-<tag>-<n>.tmp").
  fs::path FreeName(const fs::path& target, const std::string& rel) {
    const size_t slash = rel.rfind('/');
    const std::string folder_rel = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
    for (;;) {
      std::string name = ".dvx-";
      for (int shift = 60; shift >= 0; shift -= 4)
        name += "0123456789abcdef"[(tag_ >> shift) & 0xF];
      name += '-';
      name += std::to_string(counter_++);
      name += ".tmp";
      if (keys_.count(LandingKey(folder_rel + name)))
        continue;
      fs::path p = target.parent_path() / name;
      std::error_code ec;
      const zipfs::Kind kind = zipfs::KindOf(p, ec);
      if (ec)
        throw FileError("Nelze zjistit, co je v cestě", FromFsPath(p), ec.value());
      if (kind == zipfs::Kind::kMissing)
        return p;
    }
  }

  void RollBack() noexcept {
    std::error_code ec;
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
      if (it->in_place)
        zipfs::RemoveFile(it->target, ec);
      if (!it->aside.empty())
        zipfs::RenameReplacing(it->aside, it->target, ec);
    }
    for (const fs::path& t : temporaries_)
      zipfs::RemoveFile(t, ec);
    for (auto it = created_folders_.rbegin(); it != created_folders_.rend(); ++it)
      zipfs::RemoveFolder(*it, ec);
  }

  std::set<std::string> keys_;
  uint64_t tag_ = 0;
  unsigned counter_ = 0;
  std::vector<fs::path> created_folders_;
  // Looked up once an entry is in place: an archive of thousands of
  // entries must not search a list for each.
  std::set<fs::path> temporaries_;
  std::vector<Pending> pending_;
  std::vector<Placed> placed_;
  bool committed_ = false;
  bool durable_;
};

// Copies (stored) or inflates (deflated) one entry's data into `out`,
// checking the declared sizes and the CRC as it goes. Never writes more
// than the declared size.
void ExtractData(ZipSource& source,
                 const Record& r,
                 zipfs::NewFile& out,
                 const fs::path& out_path) {
  const ZipEntry& entry = r.entry;
  std::vector<unsigned char> in(kChunk);
  uint64_t in_left = entry.compressed_size;
  uint64_t in_pos = r.data_start;
  uint64_t written = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  auto emit = [&](const unsigned char* data, size_t n) {
    if (n > entry.size - written)
      EntryFail(entry.name, "data jsou delší, než uvádí hlavička");
    written += n;
    crc = crc32(crc, data, static_cast<uInt>(n));
    std::error_code ec;
    if (n && !out.Write(data, n, ec))
      FileFail(ec, "Zápis souboru selhal:", out_path, entry.name);
  };
  auto read = [&](size_t n) {
    source.ReadAt(in_pos, in.data(), n);
    in_pos += n;
    in_left -= n;
  };

  if (entry.method == 0) {
    while (in_left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(in_left, kChunk));
      read(n);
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
        read(n);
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
    // Bytes after the end of the stream would be data no one unpacks.
    if (zs.avail_in != 0 || in_left != 0)
      EntryFail(entry.name, "komprimovaná data končí dřív, než uvádí hlavička");
  }
  if (written != entry.size)
    EntryFail(entry.name, "data jsou kratší, než uvádí hlavička");
  if (static_cast<uint32_t>(crc) != entry.crc32)
    EntryFail(entry.name, "chybný kontrolní součet");
}

// A sequential content field copied into an anonymous temporary file.
class SpooledZipSource final : public ZipSource {
 public:
  explicit SpooledZipSource(db::ContentReader& reader) : spool_(db::TempSpool::Create()) {
    std::vector<unsigned char> buf(kChunk);
    for (;;) {
      const size_t n = reader.Read(buf.data(), buf.size());
      if (n == 0)
        break;
      spool_->Append(buf.data(), n);
    }
  }
  uint64_t Size() const override { return spool_->Size(); }
  void ReadAt(uint64_t off, void* buf, size_t n) override {
    if (off > Size() || n > Size() - off)
      throw ZipError("Archiv zip je poškozený: čtení za koncem.");
    if (n)
      spool_->ReadAt(off, buf, n);
  }

 private:
  std::unique_ptr<db::TempSpool> spool_;
};

// Random access source over a reader that offers it.
uint64_t CheckedSize(db::ContentReader& reader) {
  if (!reader.CanReadAt() || !reader.Size()) {
    throw std::invalid_argument("content reader without random access");
  }
  return *reader.Size();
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
  std::vector<ZipEntry> entries;
  for (Record& r : ReadDirectory(source).records)
    entries.push_back(std::move(r.entry));
  return entries;
}

std::vector<std::string> Rozzipuj(ZipSource& source, const std::string& folder, bool durable) {
  // Everything that can be checked without unpacking is checked before the
  // first byte is written.
  Directory dir = ReadDirectory(source);
  for (Record& r : dir.records)
    ReadLocalHeader(source, dir, r);
  CheckOverlaps(dir);
  CheckNames(dir);
  for (const Record& r : dir.records)
    CheckLocalAgrees(source, r);
  const fs::path base = ToFsPath(folder);
  CheckDestination(base, dir);

  Extraction extraction(dir, durable);
  extraction.MakeFolder(base, {});
  std::vector<std::string> written;
  for (const Record& r : dir.records) {
    const fs::path target = Under(base, r.rel);
    if (r.folder) {
      extraction.MakeFolder(target, r.entry.name);
      if (!r.rel.empty())
        written.push_back(r.rel + "/");
      continue;
    }
    extraction.MakeFolder(target.parent_path(), r.entry.name);
    fs::path temp;
    std::unique_ptr<zipfs::NewFile> out =
        extraction.CreateTemporary(target, r.rel, r.entry.name, temp);
    ExtractData(source, r, *out, temp);
    std::error_code ec;
    if (!out->Finish(durable, ec))
      FileFail(ec, "Zápis souboru selhal:", temp, r.entry.name);
    extraction.Written(temp, r, target);
    written.push_back(r.rel);
  }
  extraction.Commit();
  return written;
}

std::vector<std::string> Rozzipuj(db::ContentReader& reader,
                                  const std::string& folder,
                                  bool durable) {
  if (reader.CanReadAt() && reader.Size()) {
    ContentZipSource source(reader);
    return Rozzipuj(source, folder, durable);
  }
  SpooledZipSource source(reader);
  return Rozzipuj(source, folder, durable);
}

}  // namespace dorvex
