// An in-memory stand-in for a database backend: each statement text maps
// to a table of rows (or to an error), and content fields are byte strings.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/data_connection.h"

namespace dorvex::test {

using FakeValue = std::optional<std::string>;  // nullopt is NULL

struct FakeTable {
  std::vector<std::string> columns;
  std::vector<std::vector<FakeValue>> rows;
};

class FakeConnection final : public db::Connection {
 public:
  void Open(const db::ConnectionSettings& s) override {
    if (fail_open)
      throw db::ServerError("login failed");
    settings = s;
    open = true;
  }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  std::unique_ptr<db::Query> Execute(const std::string& sql, int timeout_s) override;
  std::string CurrentDatabase() const override { return database; }

  // Answers for statement texts; `handler` sees every statement first and
  // may throw.
  std::map<std::string, FakeTable> results;
  std::function<void(const std::string&)> handler;
  std::vector<std::string> executed;
  db::ConnectionSettings settings;
  std::string database = "FIRMA";
  bool open = true;
  bool fail_open = false;
};

// Puts a new FakeConnection behind `connection`, which owns it from then
// on.
inline FakeConnection& AttachFakeConnection(db::DataConnection& connection) {
  auto fake = std::make_unique<FakeConnection>();
  FakeConnection& attached = *fake;
  connection.AttachForTesting(std::move(fake));
  return attached;
}

}  // namespace dorvex::test
