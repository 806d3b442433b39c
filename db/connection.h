// The connection seam. One interface over the backends (ODBC for SQL
// Server, SQLite for the embedded module store) so that the update pass,
// the transfer and the database search cannot tell them apart.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/sha256.h"

namespace dorvex::db {

// Raised by the data-access layer itself (no open connection, a statement
// that returns no result set, an unknown field). Reported silently.
class LayerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reported by the driver or the server (syntax, missing object, login,
// lost connection, time-out). Logged by ProvedSql.
class ServerError : public std::runtime_error {
 public:
  ServerError(const std::string& message, int native_code = 0, std::string sqlstate = {})
      : std::runtime_error(message), native_code_(native_code), sqlstate_(std::move(sqlstate)) {}
  int native_code() const { return native_code_; }
  const std::string& sqlstate() const { return sqlstate_; }

 private:
  int native_code_;
  std::string sqlstate_;
};

// Sequential reader over one large value. Read returns 0 at the end and
// raises ServerError when the value cannot be read whole.
class ContentReader {
 public:
  virtual ~ContentReader() = default;
  virtual size_t Read(void* buf, size_t n) = 0;
  // Total length when known up front.
  virtual std::optional<uint64_t> Size() const = 0;
  // Random access, for readers that offer it (the zip reader needs the end
  // of an archive first). Raises LayerError when not supported.
  virtual bool CanReadAt() const { return false; }
  virtual void ReadAt(uint64_t /*offset*/, void* /*buf*/, size_t /*n*/) {
    throw LayerError("content is not seekable");
  }
};

// A value of known length that can be read at any offset. Reading in order
// and the bounds check are the same for every such reader; each one says
// only how to read a range inside its value.
class SeekableReader : public ContentReader {
 public:
  size_t Read(void* buf, size_t n) final;
  std::optional<uint64_t> Size() const final { return length_; }
  bool CanReadAt() const final { return true; }
  // Raises LayerError for a range that does not lie inside the value.
  void ReadAt(uint64_t offset, void* buf, size_t n) final;

 protected:
  explicit SeekableReader(uint64_t length) : length_(length) {}
  // Reads [offset, offset + n) of the value; the range lies inside it and
  // n > 0.
  virtual void ReadRange(uint64_t offset, void* buf, size_t n) = 0;

 private:
  uint64_t length_;
  uint64_t pos_ = 0;
};

// The open result of one statement. The row count is known when it opens
// and the first row is current.
class Query {
 public:
  virtual ~Query() = default;
  virtual int RecordCount() const = 0;
  virtual bool Eof() const = 0;
  virtual void Next() = 0;
  virtual int FieldCount() const = 0;
  // Fields by name (case-insensitive) or by position from 0. An unknown
  // field raises LayerError. NULL reads as "", 0 and false.
  virtual bool IsNull(std::string_view field) const = 0;
  virtual std::string AsText(std::string_view field) const = 0;
  virtual int64_t AsInteger(std::string_view field) const = 0;
  virtual bool AsBoolean(std::string_view field) const = 0;
  virtual int64_t AsIntegerAt(int column) const = 0;
  // Streams a content field of the current row.
  virtual std::unique_ptr<ContentReader> OpenContent(std::string_view field) = 0;
};

// A statement prepared once and run many times, with a text value for its
// one parameter marker ("?"). Execute answers and fails as
// Connection::Execute does; it may be run again once the previous query
// has been read (the query holds nothing of the statement).
class PreparedStatement {
 public:
  virtual ~PreparedStatement() = default;
  virtual std::unique_ptr<Query> Execute(const std::string& value, int timeout_s) = 0;
};

// What a connection is opened with; built from the data module's fields.
struct ConnectionSettings {
  std::string server;  // "host", "host\instance", "host,port" or "sqlite:<folder>"
  std::string user;
  std::string password;
  std::string database;
  bool sql_login = true;  // false: integrated Windows authentication
  int connect_timeout_s = 15;
  // An availability group's listener may route a connection that only
  // reads to a readable secondary, and a listener of several subnets is
  // tried on all its addresses at once (the settings file's [Reinstalace]
  // section asks for these).
  bool read_only_intent = false;
  bool multi_subnet_failover = false;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Raises ServerError (or LayerError) when the connection cannot be made.
  virtual void Open(const ConnectionSettings& settings) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Runs one statement that returns rows. `timeout_s` bounds the wait for
  // the server's first answer, never a transfer that is still flowing.
  virtual std::unique_ptr<Query> Execute(const std::string& sql, int timeout_s) = 0;
  // The current default database, for the log entry of a failed statement.
  virtual std::string CurrentDatabase() const = 0;
  // Prepares a statement with one "?" for a text value, or gives nullptr
  // when this backend cannot (the caller then sends the value in the text).
  // Raises as Execute does when the server refuses the statement. The
  // statement lives no longer than the connection's current opening.
  virtual std::unique_ptr<PreparedStatement> Prepare(const std::string& sql);
  // True when a content value is read from where it is stored as it is
  // consumed, never held whole in memory; such a backend needs no reading
  // of large values in pieces.
  virtual bool StreamsContent() const { return false; }
  // Between these, the reads see one state of the database and take its
  // lock once, not for every statement; a backend without such a thing
  // does nothing. EndReading never raises and does nothing when no
  // reading was begun.
  virtual void BeginReading() {}
  virtual void EndReading() {}

  // Writing, for the module-store tool; the program itself never writes.
  // Runs one statement that returns no rows and gives the number of rows it
  // inserted, changed or deleted (0 or -1 for a statement that touches no
  // rows, such as CREATE TABLE). Failures raise as Execute does. A backend
  // without writing raises LayerError.
  virtual int64_t ExecuteCommand(const std::string& sql, int timeout_s);
  // One transaction at a time. Rollback is safe to call when the server has
  // already ended the transaction (a failed statement may do that), and
  // raises only when the connection itself fails.
  virtual void BeginTransaction();
  virtual void Commit();
  virtual void Rollback();
};

// The backend for a server text: "sqlite:<folder>" is the embedded store,
// anything else SQL Server through ODBC.
std::unique_ptr<Connection> CreateConnection(const std::string& server);

// What SaveContentToFile does besides writing.
struct SaveOptions {
  std::string* head = nullptr;  // receives the first bytes written (up to four)
  Sha256* hash = nullptr;       // every byte written is hashed
  bool flush = false;           // made durable through the handle that wrote it
};

// Writes a content field to a file (created or overwritten) in large
// sequential pieces; returns the number of bytes written. Raises FileError
// (base/file_error.h) on write failures, ServerError when the value cannot
// be read whole; the file is then removed.
uint64_t SaveContentToFile(ContentReader& reader,
                           const std::string& path,
                           const SaveOptions& options);
inline uint64_t SaveContentToFile(ContentReader& reader,
                                  const std::string& path,
                                  std::string* head = nullptr) {
  SaveOptions options;
  options.head = head;
  return SaveContentToFile(reader, path, options);
}

}  // namespace dorvex::db
