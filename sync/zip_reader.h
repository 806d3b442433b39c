// Zip archive reader: the container is parsed here, the entry data is
// inflated by zlib. Archives come from the module table's content field, so
// the reader works on a random-access source and never needs the whole
// archive (or a whole entry) in memory.
//
// Archives are not trusted. Rozzipuj refuses, before anything is written:
// - a central directory beyond kZipMaxDirectoryBytes or with more than
//   kZipMaxEntries entries, Zip64, split archives;
// - encrypted entries, methods other than stored and deflated;
// - entries whose local header disagrees with the central one (name,
//   method, the encryption, data-descriptor and UTF-8 flags, and CRC and
//   sizes unless a data descriptor carries them);
// - entries whose bytes (local header to end of data) overlap another
//   entry's or the central directory, several central records on one local
//   record included;
// - sizes that cannot be true: a stored entry whose two sizes differ, a
//   deflated entry expanding beyond kZipMaxDeflateRatio, a folder entry with
//   data, a total expanded size beyond kZipMaxTotalBytes;
// - links: a Unix symbolic-link mode or the Windows reparse-point attribute;
// - names SafeEntryPath refuses, and two entries that would land on one
//   file where names compare without regard to case (also a file that
//   another entry needs as a folder);
// - a destination path that leads through a link or a file, or whose target
//   is a folder.
// Faults that show only while unpacking (data longer or shorter than
// declared, a CRC error) leave nothing behind either: see Rozzipuj.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace dorvex {

namespace db {
class ContentReader;
}

// Bounds on what one archive may ask for. A packed module holds a handful of
// files of a few megabytes; these leave ample room and keep a hostile row
// from filling the disk or the 32-bit address space.
inline constexpr uint64_t kZipMaxTotalBytes = uint64_t{2} << 30;  // 2 GiB expanded
inline constexpr size_t kZipMaxEntries = 10000;
inline constexpr uint32_t kZipMaxDirectoryBytes = 8u << 20;  // 8 MiB central directory
// Deflate cannot expand one byte into more than about 1032 (two bits for a
// 258-byte match); an entry declaring more is lying.
inline constexpr uint64_t kZipMaxDeflateRatio = 1032;

// Random access to the bytes of an archive. ReadAt raises when it cannot
// deliver all `n` bytes.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual uint64_t Size() const = 0;
  virtual void ReadAt(uint64_t off, void* buf, size_t n) = 0;
};

// An archive held in memory; the bytes must outlive the source.
class MemoryZipSource final : public ZipSource {
 public:
  MemoryZipSource(const void* data, size_t size)
      : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  uint64_t Size() const override { return size_; }
  void ReadAt(uint64_t off, void* buf, size_t n) override;

 private:
  const unsigned char* data_;
  size_t size_;
};

// An archive in a content field whose reader offers random access and knows
// its length (raises std::invalid_argument otherwise).
class ContentZipSource final : public ZipSource {
 public:
  explicit ContentZipSource(db::ContentReader& reader);
  uint64_t Size() const override { return size_; }
  void ReadAt(uint64_t off, void* buf, size_t n) override;

 private:
  db::ContentReader& reader_;
  uint64_t size_;
};

// Raised for content that is not a zip archive, a damaged or hostile
// archive, an entry the reader cannot unpack, an entry name that would leave
// the destination folder, and a destination that stands in an entry's way.
// The message names the entry where there is one. Failures of the file
// system itself (disk full, access denied) are std::system_error.
class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ZipEntry {
  std::string name;  // as stored, decoded to UTF-8
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint64_t local_header_offset = 0;
  uint16_t made_by = 0;              // host system in the high byte
  uint32_t external_attributes = 0;  // MS-DOS attributes, Unix mode above
};

// The entries listed by the archive's central directory, in order, after
// the checks the central directory alone allows (bounds, Zip64, methods,
// encryption, links, lying sizes). Raises ZipError.
std::vector<ZipEntry> ReadZipDirectory(ZipSource& source);

// The path of an entry below the destination as relative components
// joined with "/" ("" for the destination itself), or a ZipError when the
// name is absolute, carries a drive letter, climbs with "..", or holds a
// character no file name may hold. Both "/" and "\" separate components.
std::string SafeEntryPath(const std::string& entry_name);

// Extracts every entry into `folder` (created when missing), keeping
// relative paths, creating subfolders and replacing existing files. Returns
// the relative paths (SafeEntryPath form) of the entries, in archive order:
// every file written, and every folder entry with a trailing "/" (an empty
// folder is content of the archive too, and must reach wherever the files
// go).
//
// All or nothing: every entry is checked, then unpacked into a temporary
// file beside its target (flushed to disk unless `durable` is false: the
// caller makes the whole batch durable later); only when every entry has
// unpacked whole and matched its CRC are the temporaries renamed into place
// (an existing target is moved aside first and removed at the end). On any
// failure every temporary and every folder this call created is removed and
// existing files keep their content. A target that is a link is replaced,
// never written through.
std::vector<std::string> Rozzipuj(ZipSource& source,
                                  const std::string& folder,
                                  bool durable = true);
// The same from a content field. A reader without random access is first
// copied into an anonymous temporary file.
std::vector<std::string> Rozzipuj(db::ContentReader& reader,
                                  const std::string& folder,
                                  bool durable = true);

}  // namespace dorvex
