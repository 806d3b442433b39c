#include "db/connection.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "db/backends.h"

namespace dorvex::db {

bool IsStoreServer(const std::string& server) {
  std::string t = Trim(server);
  return t.size() >= 7 && EqualsIgnoreCase(std::string_view(t).substr(0, 7), kStorePrefix);
}

std::unique_ptr<Connection> CreateConnection(const std::string& server) {
  if (IsStoreServer(server))
    return CreateStoreConnection();
  return CreateOdbcConnection();
}

#ifndef DORVEX_HAVE_SQLITE
namespace {

class NoStoreConnection : public Connection {
 public:
  void Open(const ConnectionSettings&) override {
    throw ServerError("The embedded module store (sqlite:) is not available in this build");
  }
  void Close() override {}
  bool IsOpen() const override { return false; }
  std::unique_ptr<Query> Execute(const std::string&, int) override {
    throw LayerError("Connection is closed");
  }
  std::string CurrentDatabase() const override { return {}; }
};

}  // namespace

std::unique_ptr<Connection> CreateStoreConnection() {
  return std::make_unique<NoStoreConnection>();
}
#endif

uint64_t SaveContentToFile(ContentReader& reader, const std::string& path) {
  const auto fs_path = ToFsPath(path);
  std::ofstream out(fs_path, std::ios::binary | std::ios::trunc);
  if (!out) {
    throw std::system_error(std::make_error_code(std::errc::io_error), "Cannot create " + path);
  }
  // No larger than the value, and not zero-filled: most modules are small
  // and clearing a megabyte for each would cost more than the copy.
  const size_t size = static_cast<size_t>(
      std::min<uint64_t>(std::max<uint64_t>(reader.Size().value_or(1u << 20), 4096), 1u << 20));
  const auto buf = std::make_unique_for_overwrite<char[]>(size);
  uint64_t total = 0;
  try {
    while (size_t n = reader.Read(buf.get(), size)) {
      out.write(buf.get(), static_cast<std::streamsize>(n));
      if (!out) {
        throw std::system_error(std::make_error_code(std::errc::io_error), "Cannot write " + path);
      }
      total += n;
    }
    out.close();
    if (!out) {
      throw std::system_error(std::make_error_code(std::errc::io_error), "Cannot write " + path);
    }
  } catch (...) {
    // A value that could not be read whole must not be left as a short file.
    out.close();
    std::error_code ignored;
    std::filesystem::remove(fs_path, ignored);
    throw;
  }
  return total;
}

}  // namespace dorvex::db
