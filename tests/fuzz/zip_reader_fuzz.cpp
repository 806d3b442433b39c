// libFuzzer target: the zip container parser and extractor. Every input is
// extracted into a fresh folder; anything that appears beside that folder
// means an entry escaped it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sync/zip_reader.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Base() {
  static const fs::path base = [] {
    std::string tmpl = (fs::temp_directory_path() / "dorvex-zipfuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
      std::abort();
    return fs::path(tmpl);
  }();
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path dest = Base() / "d";
  fs::remove_all(Base());
  fs::create_directories(dest);
  dorvex::MemoryZipSource source(data, size);
  try {
    // Overlapping entries can declare far more output than the input holds;
    // keep the disk out of the search.
    uint64_t declared = 0;
    for (const auto& e : dorvex::ReadZipDirectory(source))
      declared += e.size;
    if (declared > 8 * 1024 * 1024)
      return 0;
    dorvex::Rozzipuj(source, dest.string());
  } catch (const std::exception&) {
  }
  for (const auto& e : fs::directory_iterator(Base())) {
    if (e.path() != dest)
      __builtin_trap();
  }
  return 0;
}
