// Zip archive reader: the container is parsed here, the entry data is
// inflated by zlib. Archives come from the module table's content field, so
// the reader works on a random-access source and never needs the whole
// archive (or a whole entry) in memory.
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

// Raised for content that is not a zip archive, a damaged archive, an
// entry the reader cannot unpack and an entry name that would leave the
// destination folder. The message names the entry.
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
};

// The entries listed by the archive's central directory, in order.
std::vector<ZipEntry> ReadZipDirectory(ZipSource& source);

// The path of an entry below the destination as relative components
// joined with "/" ("" for the destination itself), or a ZipError when the
// name is absolute, carries a drive letter, climbs with "..", or holds a
// character no file name may hold. Both "/" and "\" separate components.
std::string SafeEntryPath(const std::string& entry_name);

// Extracts every entry into `folder` (created when missing), keeping relative
// paths, creating subfolders and overwriting existing files. Every name is
// checked before the first byte is written. Returns the paths of the files
// written, relative to `folder`, components joined with "/".
std::vector<std::string> Rozzipuj(ZipSource& source, const std::string& folder);
// The same from a content field. A reader without random access is first
// read into memory (module archives are small).
std::vector<std::string> Rozzipuj(db::ContentReader& reader, const std::string& folder);

}  // namespace dorvex
