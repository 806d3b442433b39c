// Fuzz target for the PE resource reader: any bytes, read as a module, must
// give a result or nothing, never a fault, a hang or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "sync/pe_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dorvex::pe::MemorySource src(std::span<const uint8_t>(data, size));
  if (auto blocks = dorvex::pe::ReadStringBlocks(src)) {
    size_t total = 0;
    for (const auto& block : *blocks) {
      for (const auto& s : block)
        total += s.size();
    }
    if (total > size)
      __builtin_trap();  // strings can only come from the input
  }
  if (auto info = dorvex::pe::ReadVersionInfo(src)) {
    (void)dorvex::pe::FindFixedFileInfo(*info);
  }
  dorvex::pe::FindFixedFileInfo(std::span<const uint8_t>(data, size));
  return 0;
}
