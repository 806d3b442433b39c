// An anonymous temporary file: large values spill here so that memory stays
// bounded whatever the size of a module. The file is gone when the object is
// (and when the process dies).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dorvex::db {

class TempSpool {
 public:
  // Raises ServerError when no temporary file can be made.
  static std::unique_ptr<TempSpool> Create();
  virtual ~TempSpool() = default;
  // Appends at the end; raises ServerError on a write failure (disk full).
  virtual void Append(const void* data, size_t n) = 0;
  // Reads exactly n bytes at `offset` (the caller stays within Size()).
  virtual void ReadAt(uint64_t offset, void* buf, size_t n) const = 0;
  virtual uint64_t Size() const = 0;
};

}  // namespace dorvex::db
