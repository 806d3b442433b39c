// A small zip writer (stored or deflated entries, no Zip64): the
// module-store tool packs modules with it, tests build archives with it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex {

enum class ZipMethod : uint16_t { kStored = 0, kDeflated = 8 };

class ZipWriter {
 public:
  // Writes to `out`, which must be seekable (a file or a string stream):
  // each local header is completed once its entry's data is written.
  explicit ZipWriter(std::ostream& out);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // `name` is the stored path with "/" separators, UTF-8.
  void AddBytes(const std::string& name,
                std::string_view data,
                ZipMethod method = ZipMethod::kDeflated);
  // Streams a file from disk in chunks.
  void AddFile(const std::string& name,
               const std::string& path,
               ZipMethod method = ZipMethod::kDeflated);
  // A folder entry ("name/").
  void AddFolder(const std::string& name);
  // Every file and folder below `folder`, stored under `prefix` + its
  // relative path. Returns the number of files added.
  int AddTree(const std::string& folder,
              const std::string& prefix = {},
              ZipMethod method = ZipMethod::kDeflated);
  // Writes the central directory; nothing may be added afterwards.
  void Finish();

 private:
  struct Entry {
    std::string name;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0, size = 0, offset = 0;
  };
  // Adds one entry whose data `read` delivers in chunks (0 at the end).
  template <class Read>
  void AddStream(const std::string& name, ZipMethod method, Read&& read);
  void WriteLocalHeader(const Entry& e);

  std::ostream& out_;
  std::vector<Entry> entries_;
  uint16_t dos_time_ = 0, dos_date_ = 0;
  bool finished_ = false;
};

// Packs one file into a new archive file, stored under `entry_name`.
void ZipSingleFile(const std::string& file,
                   const std::string& entry_name,
                   const std::string& archive);

}  // namespace dorvex
