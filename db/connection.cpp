#include "db/connection.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/output_file.h"
#include "base/path.h"
#include "base/text.h"
#include "db/backends.h"

namespace dorvex::db {

bool IsStoreServer(const std::string& server) {
  std::string t = Trim(server);
  return t.size() >= 7 && EqualsIgnoreCase(std::string_view(t).substr(0, 7), kStorePrefix);
}

std::unique_ptr<PreparedStatement> Connection::Prepare(const std::string&) {
  return nullptr;
}

int64_t Connection::ExecuteCommand(const std::string&, int) {
  throw LayerError("This connection cannot write");
}
void Connection::BeginTransaction() {
  throw LayerError("This connection has no transactions");
}
void Connection::Commit() {
  throw LayerError("This connection has no transactions");
}
void Connection::Rollback() {
  throw LayerError("This connection has no transactions");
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

uint64_t SaveContentToFile(ContentReader& reader, const std::string& path, std::string* head) {
  // Removed again unless every byte of the value arrived and was written.
  OutputFile out(path);
  // 1 MB pieces, no larger than the value, and not zero-filled: most
  // modules are small and clearing a megabyte for each would cost more
  // than the copy.
  constexpr uint64_t kPiece = 1u << 20;
  const size_t size = static_cast<size_t>(
      std::min<uint64_t>(std::max<uint64_t>(reader.Size().value_or(kPiece), 4096), kPiece));
  const auto buf = std::make_unique_for_overwrite<char[]>(size);
  if (head)
    head->clear();
  while (size_t n = reader.Read(buf.get(), size)) {
    if (head && head->size() < 4)
      head->append(buf.get(), std::min<size_t>(n, 4 - head->size()));
    out.Write(buf.get(), n);
  }
  out.Commit();
  return out.written();
}

}  // namespace dorvex::db
