// Helpers shared by the module-identity and settings-file tests: where the
// fixtures are, a scratch folder per test, whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/path.h"

namespace dorvex::testing {

// A fixture file's path (UTF-8), or "" when the fixtures were not built.
inline std::string FixturePath(const std::string& name) {
  const char* dir = std::getenv("DORVEX_FIXTURES");
  if (!dir || !*dir)
    return {};
  std::string path = std::string(dir) + "/" + name;
  std::error_code ec;
  return std::filesystem::exists(ToFsPath(path), ec) ? path : std::string();
}

// The substitute client TAVO.EXE of this build (in its "client" folder),
// or "" when it was not built. The build folder is DORVEX_BINARY_DIR, or
// the parent of the fixture folder when only that one is passed.
inline std::string ClientExePath() {
  std::filesystem::path bin;
  if (const char* b = std::getenv("DORVEX_BINARY_DIR"); b && *b) {
    bin = ToFsPath(b);
  } else if (const char* f = std::getenv("DORVEX_FIXTURES"); f && *f) {
    bin = ToFsPath(f).parent_path();
  } else {
    return {};
  }
  const std::filesystem::path exe = bin / "client" / "TAVO.EXE";
  std::error_code ec;
  return std::filesystem::is_regular_file(exe, ec) ? FromFsPath(exe) : std::string();
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(ToFsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(ToFsPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh empty folder named after the running test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("dorvex_" + std::string(info->test_suite_name()) + "_" + info->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // UTF-8 path of a file in the folder.
  std::string File(const std::string& name) const { return FromFsPath(path_ / ToFsPath(name)); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace dorvex::testing
