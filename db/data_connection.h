// The data module's connection component: one connection to the server,
// opened from the login data and used by every statement of the program.
#pragma once

#include <memory>
#include <string>

#include "db/connection.h"

namespace dorvex::db {

class DataConnection {
 public:
  // Time-outs of the component: statements and login.
  static constexpr int kCommandTimeoutS = 60;
  static constexpr int kConnectionTimeoutS = 15;

  DataConnection() = default;
  DataConnection(const DataConnection&) = delete;
  DataConnection& operator=(const DataConnection&) = delete;
  ~DataConnection();

  // Takes the login data for the next Open; an open connection stays as it
  // is until it is closed.
  void SetSettings(const ConnectionSettings& settings);
  const ConnectionSettings& settings() const { return settings_; }

  // Opens with the settings last given. Raises ServerError or LayerError;
  // on failure the component is closed, never half open.
  void Open();
  void Close();
  bool Connected() const;

  // Runs one statement that returns rows. LayerError when not connected.
  std::unique_ptr<Query> Execute(const std::string& sql, int timeout_s);
  // See Connection::Prepare; LayerError when not connected.
  std::unique_ptr<PreparedStatement> Prepare(const std::string& sql);
  // See Connection::StreamsContent; false when not connected.
  bool StreamsContent() const;
  // See Connection::BeginReading; nothing when not connected.
  void BeginReading();
  void EndReading();
  // Writing (the module-store tool); LayerError when not connected.
  int64_t ExecuteCommand(const std::string& sql, int timeout_s);
  void BeginTransaction();
  void Commit();
  void Rollback();
  // The current default database; the configured one when not connected.
  std::string CurrentDatabase() const;

  int command_timeout_s = kCommandTimeoutS;
  int connection_timeout_s = kConnectionTimeoutS;

  // Tests put a fake backend in place of the one CreateConnection picks:
  // attached to this component, or made by a factory for every Open.
  void AttachForTesting(std::unique_ptr<Connection> backend) { backend_ = std::move(backend); }
  using BackendFactory = std::unique_ptr<Connection> (*)(const std::string& server);
  static void SetFactoryForTesting(BackendFactory factory);

 private:
  ConnectionSettings settings_;
  std::unique_ptr<Connection> backend_;
};

// The reads of a stretch of work (an update pass's list and contents) as
// one reading of the connection.
class ReadingScope {
 public:
  explicit ReadingScope(DataConnection& spojeni) : spojeni_(spojeni) { spojeni_.BeginReading(); }
  ~ReadingScope() { spojeni_.EndReading(); }
  ReadingScope(const ReadingScope&) = delete;
  ReadingScope& operator=(const ReadingScope&) = delete;

 private:
  DataConnection& spojeni_;
};

}  // namespace dorvex::db
