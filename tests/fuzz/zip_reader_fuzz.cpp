// libFuzzer target: the zip container parser and extractor. Every input is
// extracted into a fresh folder that already holds one file. Anything that
// appears beside that folder means an entry escaped it; after a refusal the
// folder must hold exactly what it held before (no entry, no temporary, the
// old file unchanged); after success the folder holds the reported files
// and nothing else new.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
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

constexpr char kKeptName[] = "kept.txt";
constexpr char kKeptText[] = "was here first";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path dest = Base() / "d";
  fs::remove_all(Base());
  fs::create_directories(dest);
  std::ofstream(dest / kKeptName, std::ios::binary) << kKeptText;
  dorvex::MemoryZipSource source(data, size);
  bool refused = false;
  std::vector<std::string> written;
  try {
    // Keep the disk out of the search: the reader allows far more than a
    // fuzzing run should write.
    uint64_t declared = 0;
    for (const auto& e : dorvex::ReadZipDirectory(source))
      declared += e.size;
    if (declared > 8 * 1024 * 1024)
      return 0;
    written = dorvex::Rozzipuj(source, dest.string());
  } catch (const std::exception&) {
    refused = true;
  }
  for (const auto& e : fs::directory_iterator(Base())) {
    if (e.path() != dest)
      __builtin_trap();
  }
  if (refused) {
    for (const auto& e : fs::directory_iterator(dest)) {
      if (e.path().filename() != kKeptName)
        __builtin_trap();
    }
    if (ReadAll(dest / kKeptName) != kKeptText)
      __builtin_trap();
  } else {
    const std::set<std::string> files(written.begin(), written.end());
    for (const std::string& rel : written) {
      const bool folder = !rel.empty() && rel.back() == '/';
      const fs::file_status st = fs::symlink_status(dest / rel);
      if (folder ? !fs::is_directory(st) : !fs::is_regular_file(st))
        __builtin_trap();
    }
    // Nothing but the entries and the old file: no temporary stays.
    for (const auto& e : fs::recursive_directory_iterator(dest)) {
      const std::string rel = e.path().lexically_relative(dest).generic_string();
      if (!e.is_directory() && rel != kKeptName && !files.count(rel))
        __builtin_trap();
    }
  }
  return 0;
}
