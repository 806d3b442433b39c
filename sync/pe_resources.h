// A reader of the resources in a PE image (PE32 and PE32+), the same on
// every platform. It reads the headers and only the resource bytes it is
// asked for, checks every offset against the file, and treats anything it
// cannot follow as "no resource": damaged or hostile files give nothing,
// never a crash or an endless walk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/input_file.h"

namespace dorvex::pe {

inline constexpr uint16_t kRtString = 6;
inline constexpr uint16_t kRtVersion = 16;
inline constexpr uint16_t kVsVersionInfoId = 1;
// Size of the fixed part of the version information.
inline constexpr size_t kFixedFileInfoSize = 52;

// Random access to the bytes of a file or a buffer.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly `n` bytes at `offset`; false when the range is not there.
  virtual bool ReadAt(uint64_t offset, void* out, size_t n) = 0;
};

// A file opened read-only; Open() is false when it cannot be opened. The
// reader asks for many small pieces (headers, directory entries, a few
// data blocks) that lie close together, so the file is read in aligned
// windows kept in a small cache: the headers come with the opening read,
// the resource directory and the data blocks near it with one read each.
class FileSource : public ByteSource {
 public:
  static constexpr size_t kHeadBytes = 4096;
  static constexpr size_t kWindowBytes = 16384;
  static constexpr size_t kWindows = 4;

  FileSource();
  bool Open(const std::string& path);
  // After a failed Open: nothing of that name is there.
  bool Missing() const { return file_.Missing(); }
  uint64_t Size() const override { return file_.Size(); }
  bool ReadAt(uint64_t offset, void* out, size_t n) override;
  // Reads that went to the system, the opening one included.
  int SystemReads() const { return system_reads_; }

 private:
  struct Window {
    uint64_t at = 0;
    std::vector<uint8_t> bytes;
  };
  const Window* Load(uint64_t offset);

  InputFile file_;
  Window head_;
  Window windows_[kWindows];
  size_t next_ = 0;
  int system_reads_ = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, void* out, size_t n) override;

 private:
  std::span<const uint8_t> bytes_;
};

// One string-table block: its strings in slot order (16 in a sound block).
using StringBlock = std::vector<std::u16string>;

class Image;

// The resources of one image, for reading several of them with the headers
// parsed once. Each read below has its own read budget, so one resource
// that is refused does not take another with it.
class ResourceImage {
 public:
  explicit ResourceImage(ByteSource& src);
  ~ResourceImage();
  ResourceImage(const ResourceImage&) = delete;
  ResourceImage& operator=(const ResourceImage&) = delete;

  // False when the bytes are not a PE image.
  bool IsImage() const { return valid_; }
  // See ReadStringBlocks.
  std::optional<std::vector<StringBlock>> StringBlocks();
  // The raw data of every string-table block in directory order, handed to
  // `visit` one at a time; false when the image or a block cannot be read,
  // or when `visit` returns false.
  bool VisitStringBlocks(const std::function<bool(std::span<const uint8_t>)>& visit);
  // See ReadVersionInfo.
  std::optional<std::vector<uint8_t>> VersionInfo();

 private:
  std::unique_ptr<Image> image_;
  bool valid_ = false;
};

// Every string-table block of the image, in resource-directory order;
// nullopt when the file is not a PE image or any block cannot be read. An
// image without a string table gives an empty list.
std::optional<std::vector<StringBlock>> ReadStringBlocks(ByteSource& src);

// The raw version information (resource type 16, identifier 1), or nullopt.
std::optional<std::vector<uint8_t>> ReadVersionInfo(ByteSource& src);

struct FixedFileInfo {
  uint32_t file_version_ms = 0;
  uint32_t file_version_ls = 0;
};

// The fixed file information that is the value of the version
// information's root block; nullopt when it is missing or shorter than
// kFixedFileInfoSize bytes.
std::optional<FixedFileInfo> FindFixedFileInfo(std::span<const uint8_t> version_info);

// Splits string-table block data into its strings; nullopt when a string
// runs past the end of the data.
std::optional<StringBlock> ParseStringBlock(std::span<const uint8_t> data);

}  // namespace dorvex::pe
