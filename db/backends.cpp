#include "db/backends.h"

#include "base/text.h"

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

}  // namespace dorvex::db
