#include "db/data_connection.h"

namespace dorvex::db {

namespace {
DataConnection::BackendFactory g_factory = nullptr;
}

void DataConnection::SetFactoryForTesting(BackendFactory factory) {
  g_factory = factory;
}

DataConnection::~DataConnection() {
  try {
    Close();
  } catch (...) {
    // Nothing to report at program end.
  }
}

void DataConnection::SetSettings(const ConnectionSettings& settings) {
  settings_ = settings;
}

void DataConnection::Open() {
  Close();
  ConnectionSettings s = settings_;
  s.connect_timeout_s = connection_timeout_s;
  auto backend = g_factory ? g_factory(s.server) : CreateConnection(s.server);
  // A backend that failed to open is dropped whole, so the next statement
  // meets a closed component rather than a half-made connection.
  backend->Open(s);
  backend_ = std::move(backend);
}

void DataConnection::Close() {
  if (!backend_)
    return;
  auto backend = std::move(backend_);
  backend->Close();
}

bool DataConnection::Connected() const {
  return backend_ && backend_->IsOpen();
}

std::unique_ptr<Query> DataConnection::Execute(const std::string& sql, int timeout_s) {
  if (!Connected())
    throw LayerError("Connection is closed");
  return backend_->Execute(sql, timeout_s);
}

bool DataConnection::StreamsContent() const {
  return Connected() && backend_->StreamsContent();
}

void DataConnection::BeginReading() {
  if (Connected())
    backend_->BeginReading();
}

void DataConnection::EndReading() {
  if (backend_)
    backend_->EndReading();
}

std::unique_ptr<PreparedStatement> DataConnection::Prepare(const std::string& sql) {
  if (!Connected())
    throw LayerError("Connection is closed");
  return backend_->Prepare(sql);
}

int64_t DataConnection::ExecuteCommand(const std::string& sql, int timeout_s) {
  if (!Connected())
    throw LayerError("Connection is closed");
  return backend_->ExecuteCommand(sql, timeout_s);
}

void DataConnection::BeginTransaction() {
  if (!Connected())
    throw LayerError("Connection is closed");
  backend_->BeginTransaction();
}

void DataConnection::Commit() {
  if (!Connected())
    throw LayerError("Connection is closed");
  backend_->Commit();
}

void DataConnection::Rollback() {
  if (!Connected())
    throw LayerError("Connection is closed");
  backend_->Rollback();
}

std::string DataConnection::CurrentDatabase() const {
  if (!backend_)
    return settings_.database;
  try {
    return backend_->CurrentDatabase();
  } catch (const std::exception&) {
    return settings_.database;
  }
}

}  // namespace dorvex::db
