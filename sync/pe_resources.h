// A reader of the resources in a PE image (PE32 and PE32+), the same on
// every platform. It reads the headers and only the resource bytes it is
// asked for, checks every offset against the file, and treats anything it
// cannot follow as "no resource": damaged or hostile files give nothing,
// never a crash or an endless walk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// A file opened read-only; Open() is false when it cannot be opened.
class FileSource : public ByteSource {
 public:
  bool Open(const std::filesystem::path& path);
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* out, size_t n) override;

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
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
