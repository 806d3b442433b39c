// The embedded module store: one SQLite file per database in a folder,
// answering the program's SQL Server statements.
#ifdef DORVEX_HAVE_SQLITE

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/path.h"
#include "base/text.h"
#include "db/backends.h"
#include "db/result_set.h"
#include "db/store_rewrite.h"

namespace dorvex::db {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMasterDatabase = "master";

struct Db {
  sqlite3* handle = nullptr;
  ~Db() { sqlite3_close_v2(handle); }
};

[[noreturn]] void RaiseSqlite(sqlite3* db, int rc) {
  if ((rc & 0xFF) == SQLITE_TOOBIG) {
    const int limit = db ? sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1) : 1000000000;
    throw ServerError("The value is larger than the embedded store can hold: at most " +
                          std::to_string(limit) + " bytes (SQLite's maximum blob length)",
                      rc);
  }
  // A call that fails without recording its error on the connection leaves
  // "not an error" there; the code itself says more.
  const bool recorded = db && sqlite3_errcode(db) != SQLITE_OK;
  const char* msg = recorded ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw ServerError(msg ? msg : "SQLite error", recorded ? sqlite3_extended_errcode(db) : rc);
}

std::shared_ptr<Db> OpenDb(const std::string& file, int flags) {
  auto db = std::make_shared<Db>();
  int rc = sqlite3_open_v2(file.c_str(), &db->handle, flags | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK)
    RaiseSqlite(db->handle, rc);
  sqlite3_extended_result_codes(db->handle, 1);
  if constexpr (sizeof(void*) >= 8) {
    // A large module is read through a memory map, not with a read call for
    // every page of its value. A 32-bit program lacks the address space for
    // a store of large modules and keeps reading pages.
    sqlite3_exec(db->handle, "PRAGMA mmap_size=2147418112", nullptr, nullptr, nullptr);
  }
  return db;
}

struct Statement {
  sqlite3_stmt* handle = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(handle); }
};

// The file of database `name` in `folder`: exact name first, then ignoring
// case, since the server compares database names that way.
std::optional<fs::path> FindDatabaseFile(const std::string& folder, const std::string& name) {
  if (name.empty() || name.find_first_of("/\\") != std::string::npos)
    return std::nullopt;
  std::error_code ec;
  fs::path exact = ToFsPath(JoinPath(folder, name + ".db"));
  if (fs::is_regular_file(exact, ec))
    return exact;
  for (const auto& entry : fs::directory_iterator(ToFsPath(folder), ec)) {
    std::string file = FromFsPath(entry.path().filename());
    if (entry.is_regular_file(ec) && EqualsIgnoreCase(file, name + ".db"))
      return entry.path();
  }
  return std::nullopt;
}

// Streams one BLOB (or TEXT) value straight from the database file.
class BlobReader final : public SeekableReader {
 public:
  BlobReader(std::shared_ptr<Db> db, sqlite3_blob* blob)
      : SeekableReader(static_cast<uint64_t>(sqlite3_blob_bytes(blob))),
        db_(std::move(db)),
        blob_(blob) {}
  ~BlobReader() override { sqlite3_blob_close(blob_); }
  BlobReader(const BlobReader&) = delete;
  BlobReader& operator=(const BlobReader&) = delete;

 private:
  void ReadRange(uint64_t offset, void* buf, size_t n) override {
    int rc = sqlite3_blob_read(blob_, buf, static_cast<int>(n), static_cast<int>(offset));
    if (rc != SQLITE_OK)
      RaiseSqlite(db_->handle, rc);
  }

  std::shared_ptr<Db> db_;
  sqlite3_blob* blob_;
};

class BlobSource : public ContentSource {
 public:
  BlobSource(std::shared_ptr<Db> db,
             std::string schema,
             std::string table,
             std::string column,
             sqlite3_int64 rowid)
      : db_(std::move(db)),
        schema_(std::move(schema)),
        table_(std::move(table)),
        column_(std::move(column)),
        rowid_(rowid) {}
  std::unique_ptr<ContentReader> OpenReader() const override {
    sqlite3_blob* blob = nullptr;
    int rc = sqlite3_blob_open(db_->handle, schema_.c_str(), table_.c_str(), column_.c_str(),
                               rowid_, 0, &blob);
    if (rc != SQLITE_OK) {
      sqlite3_blob_close(blob);
      RaiseSqlite(db_->handle, rc);
    }
    return std::make_unique<BlobReader>(db_, blob);
  }

 private:
  std::shared_ptr<Db> db_;
  std::string schema_, table_, column_;
  sqlite3_int64 rowid_;
};

struct BlobColumn {
  int index;
  std::string schema, table, column;
};

// A byte range of another value, as SUBSTRING cuts it: from `offset` (from
// 0), at most `length` bytes, nothing when the value is shorter.
class RangeReader final : public SeekableReader {
 public:
  RangeReader(std::unique_ptr<ContentReader> inner, uint64_t offset, uint64_t length)
      : SeekableReader(LengthWithin(*inner, offset, length)),
        inner_(std::move(inner)),
        offset_(offset) {}

 private:
  static uint64_t LengthWithin(const ContentReader& inner, uint64_t offset, uint64_t length) {
    const uint64_t total = inner.Size().value_or(0);
    return offset >= total ? 0 : std::min(length, total - offset);
  }
  void ReadRange(uint64_t offset, void* buf, size_t n) override {
    inner_->ReadAt(offset_ + offset, buf, n);
  }

  std::unique_ptr<ContentReader> inner_;
  uint64_t offset_;
};

class RangeSource : public ContentSource {
 public:
  RangeSource(std::shared_ptr<const ContentSource> inner, uint64_t offset, uint64_t length)
      : inner_(std::move(inner)), offset_(offset), length_(length) {}
  std::unique_ptr<ContentReader> OpenReader() const override {
    return std::make_unique<RangeReader>(inner_->OpenReader(), offset_, length_);
  }

 private:
  std::shared_ptr<const ContentSource> inner_;
  uint64_t offset_, length_;
};

// A select made ready to run: the statement as given, and the streaming
// form that runs in its place when it has one.
struct SelectPlan {
  Statement probe;
  Statement streaming;
  sqlite3_stmt* run = nullptr;
  std::vector<std::string> names;
  std::vector<BlobColumn> blobs;
  int columns = 0;
};

// Splits "a, b ,c" at top-level commas (outside brackets and quotes).
std::vector<std::string> SplitTopLevel(std::string_view list) {
  std::vector<std::string> items;
  int depth = 0;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    char c = list[i];
    if (quote) {
      if (c == quote)
        quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '[') {
      quote = ']';
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      items.emplace_back(list.substr(start, i - start));
      start = i + 1;
    }
  }
  items.emplace_back(list.substr(start));
  return items;
}

// Position of the top-level keyword `word` (lower case) in `sql`, or npos.
size_t FindTopLevelWord(std::string_view sql, std::string_view word, size_t from) {
  int depth = 0;
  char quote = 0;
  auto is_ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t i = from; i < sql.size(); ++i) {
    char c = sql[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '[') {
      quote = ']';
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && i + word.size() <= sql.size() &&
               EqualsIgnoreCase(sql.substr(i, word.size()), word) &&
               (i == 0 || !is_ident(sql[i - 1])) &&
               (i + word.size() == sql.size() || !is_ident(sql[i + word.size()]))) {
      return i;
    }
  }
  return std::string_view::npos;
}

class StoreConnection : public Connection {
 public:
  void Open(const ConnectionSettings& settings) override {
    Close();
    folder_ = Trim(settings.server).substr(std::strlen(kStorePrefix));
    std::error_code ec;
    if (folder_.empty() || !fs::is_directory(ToFsPath(folder_), ec)) {
      throw ServerError("Store folder \"" + folder_ + "\" does not exist", 53);
    }
    std::string name = settings.database;
    auto file = FindDatabaseFile(folder_, name);
    if (!file && (name.empty() || EqualsIgnoreCase(name, kMasterDatabase))) {
      // The server's own database always exists; here it holds nothing.
      db_ = OpenDb(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      database_ = kMasterDatabase;
    } else if (!file) {
      throw ServerError(
          "Cannot open database \"" + name + "\" requested by the login. The login failed.", 4060);
    } else {
      // Never creates a file: a database that is not there is an error.
      db_ = OpenDb(FromFsPath(*file), SQLITE_OPEN_READWRITE);
      database_ = name;
    }
    // A file that is not a database fails here rather than at first use.
    Statement probe;
    int rc = sqlite3_prepare_v2(db_->handle, "select count(*) from sqlite_master", -1,
                                &probe.handle, nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_step(probe.handle);
    if (rc != SQLITE_ROW) {
      auto failed = std::move(db_);
      RaiseSqlite(failed->handle, rc);
    }
  }

  void Close() override {
    reading_ = false;
    db_.reset();
  }
  bool IsOpen() const override { return db_ != nullptr; }
  std::string CurrentDatabase() const override { return database_; }

  std::unique_ptr<Query> Execute(const std::string& sql, int timeout_s) override {
    if (!db_)
      throw LayerError("Connection is closed");
    sqlite3_busy_timeout(db_->handle, std::max(timeout_s, 0) * 1000);
    StoreStatement st = RewriteForStore(sql);
    switch (st.kind) {
      case StoreStatement::Kind::kDatabaseList:
        return DatabaseList();
      case StoreStatement::Kind::kObjectId:
        return ObjectId(st.database, st.table);
      case StoreStatement::Kind::kColumnLength:
        return ColumnLength(st.database, st.table, st.column);
      case StoreStatement::Kind::kContentRange: {
        auto plan = PlanSelect(st.sql);
        if (plan->columns != 1)
          throw LayerError("A range of more than one column");
        plan->names[0] = st.alias;
        return RunSelect(*plan, &st);
      }
      case StoreStatement::Kind::kPlain:
        break;
    }
    return Select(st.sql);
  }

  std::unique_ptr<PreparedStatement> Prepare(const std::string& sql) override {
    if (!db_)
      throw LayerError("Connection is closed");
    StoreStatement st = RewriteForStore(sql);
    if (st.kind != StoreStatement::Kind::kPlain)
      return nullptr;
    return std::make_unique<Prepared>(*this, PlanSelect(st.sql));
  }

  // Content columns are read through blob handles straight from the file.
  // Reading a large value in pieces would cost more here, not less: every
  // piece opens the value anew and walks its page chain from the start.
  bool StreamsContent() const override { return true; }

  // A deferred transaction: its first read takes the shared lock (and
  // looks for a journal to roll back) once, and every later statement and
  // content read of the pass goes on under it. Writers wait until it ends.
  void BeginReading() override {
    if (db_ && !reading_ && sqlite3_get_autocommit(db_->handle)) {
      Run("BEGIN");
      reading_ = true;
    }
  }
  void EndReading() override {
    if (!reading_)
      return;
    reading_ = false;
    if (db_ && !sqlite3_get_autocommit(db_->handle))
      sqlite3_exec(db_->handle, "COMMIT", nullptr, nullptr, nullptr);
  }

  int64_t ExecuteCommand(const std::string& sql, int timeout_s) override {
    if (!db_)
      throw LayerError("Connection is closed");
    sqlite3_busy_timeout(db_->handle, std::max(timeout_s, 0) * 1000);
    StoreStatement st = RewriteForStore(sql);
    if (st.kind != StoreStatement::Kind::kPlain)
      throw LayerError("The statement returns rows");
    const sqlite3_int64 before = sqlite3_total_changes64(db_->handle);
    const char* rest = st.sql.c_str();
    while (*rest) {
      Statement s;
      const char* next = nullptr;
      int rc = sqlite3_prepare_v2(db_->handle, rest, -1, &s.handle, &next);
      if (rc != SQLITE_OK)
        RaiseSqlite(db_->handle, rc);
      if (!s.handle || next == rest)
        break;  // only blanks or a comment remain
      rest = next;
      while ((rc = sqlite3_step(s.handle)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE)
        RaiseSqlite(db_->handle, rc);
    }
    return sqlite3_total_changes64(db_->handle) - before;
  }

  // IMMEDIATE takes the write lock at the start, so a second writer waits
  // there instead of failing half-way through its changes.
  void BeginTransaction() override { Run("BEGIN IMMEDIATE"); }
  void Commit() override { Run("COMMIT"); }
  void Rollback() override {
    if (db_ && !sqlite3_get_autocommit(db_->handle))
      Run("ROLLBACK");
  }

 private:
  void Run(const char* sql) {
    if (!db_)
      throw LayerError("Connection is closed");
    int rc = sqlite3_exec(db_->handle, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
      RaiseSqlite(db_->handle, rc);
  }

  std::unique_ptr<Query> DatabaseList() {
    std::vector<std::pair<std::string, uint64_t>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(ToFsPath(folder_), ec)) {
      std::string file = FromFsPath(entry.path().filename());
      if (!entry.is_regular_file(ec) || file.size() <= 3 || !EndsWith(LowerAscii(file), ".db"))
        continue;
      found.emplace_back(file.substr(0, file.size() - 3), entry.file_size(ec));
    }
    if (ec)
      throw ServerError("Cannot list the store folder: " + ec.message());
    std::sort(found.begin(), found.end());
    auto rs = std::make_unique<ResultSet>(std::vector<std::string>{"name", "db_size", "dbid"});
    int64_t dbid = 1;
    for (const auto& [name, size] : found) {
      std::vector<Cell> row(3);
      row[0].kind = Cell::Kind::kText;
      row[0].text = name;
      row[1].kind = Cell::Kind::kText;
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(size) / 1048576.0);
      row[1].text = buf;
      row[2].kind = Cell::Kind::kInteger;
      row[2].integer = dbid++;
      rs->AddRow(std::move(row));
    }
    return rs;
  }

  // The connection's own database, or another one of the folder opened
  // for reading; null when there is no such database.
  std::shared_ptr<Db> DatabaseNamed(const std::string& database) {
    if (database.empty() || EqualsIgnoreCase(database, database_))
      return db_;
    auto file = FindDatabaseFile(folder_, database);
    return file ? OpenDb(FromFsPath(*file), SQLITE_OPEN_READONLY) : nullptr;
  }

  // As SQL Server answers it: the column's length in bytes from its
  // declared type, -1 for a value without a bound (SQLite's TEXT and BLOB,
  // "max"), NULL when the table or the column is not there.
  std::unique_ptr<Query> ColumnLength(const std::string& database,
                                      const std::string& table,
                                      const std::string& column) {
    std::shared_ptr<Db> db = DatabaseNamed(database);
    Cell cell;
    if (db) {
      Statement s;
      int rc = sqlite3_prepare_v2(db->handle,
                                  "select type from pragma_table_info(?1) where name = ?2 "
                                  "collate nocase",
                                  -1, &s.handle, nullptr);
      if (rc != SQLITE_OK)
        RaiseSqlite(db->handle, rc);
      sqlite3_bind_text(s.handle, 1, table.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(s.handle, 2, column.c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(s.handle);
      if (rc == SQLITE_ROW) {
        const unsigned char* type = sqlite3_column_text(s.handle, 0);
        cell.kind = Cell::Kind::kInteger;
        cell.integer = DeclaredLength(type ? reinterpret_cast<const char*>(type) : "");
      } else if (rc != SQLITE_DONE) {
        RaiseSqlite(db->handle, rc);
      }
    }
    auto rs = std::make_unique<ResultSet>(std::vector<std::string>{""});
    rs->AddRow({cell});
    return rs;
  }

  static int64_t DeclaredLength(const std::string& type) {
    const std::string upper = UpperAscii(type);
    const size_t open = upper.find('(');
    if (open != std::string::npos) {
      int64_t n = 0;
      size_t i = open + 1;
      while (i < upper.size() && upper[i] == ' ')
        ++i;
      const size_t digits = i;
      for (; i < upper.size() && upper[i] >= '0' && upper[i] <= '9' && n < 1000000000; ++i)
        n = n * 10 + (upper[i] - '0');
      if (i > digits)
        return n;
      return -1;  // (max)
    }
    if (upper.find("BIGINT") != std::string::npos || upper == "INTEGER")
      return 8;
    if (upper.find("INT") != std::string::npos)
      return 4;
    if (upper == "BIT")
      return 1;
    return -1;
  }

  std::unique_ptr<Query> ObjectId(const std::string& database, const std::string& table) {
    std::shared_ptr<Db> db = DatabaseNamed(database);
    Cell cell;
    if (db) {
      Statement s;
      int rc = sqlite3_prepare_v2(db->handle,
                                  "select rootpage from sqlite_master where type in "
                                  "('table','view') and name = ?1 collate nocase",
                                  -1, &s.handle, nullptr);
      if (rc != SQLITE_OK)
        RaiseSqlite(db->handle, rc);
      sqlite3_bind_text(s.handle, 1, table.c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(s.handle);
      if (rc == SQLITE_ROW) {
        cell.kind = Cell::Kind::kInteger;
        // Views have rootpage 0; an id must be non-zero.
        cell.integer = std::max<int64_t>(sqlite3_column_int64(s.handle, 0), 1);
      } else if (rc != SQLITE_DONE) {
        RaiseSqlite(db->handle, rc);
      }
    }
    auto rs = std::make_unique<ResultSet>(std::vector<std::string>{""});
    rs->AddRow({cell});
    return rs;
  }

  // For a simple single-table select whose content columns come straight
  // from a table: the same statement with each content column replaced by
  // its length and the row id added, so no value is loaded into memory.
  std::optional<std::string> StreamingForm(const std::string& sql,
                                           sqlite3_stmt* probe,
                                           std::vector<BlobColumn>& blobs) {
    int n = sqlite3_column_count(probe);
    for (int i = 0; i < n; ++i) {
      const char* decl = sqlite3_column_decltype(probe, i);
      const char* table = sqlite3_column_table_name(probe, i);
      const char* column = sqlite3_column_origin_name(probe, i);
      const char* schema = sqlite3_column_database_name(probe, i);
      if (decl && table && column && schema && EqualsIgnoreCase(decl, "BLOB"))
        blobs.push_back({i, schema, table, column});
    }
    if (blobs.empty())
      return std::nullopt;
    std::string_view text(sql);
    size_t select = FindTopLevelWord(text, "select", 0);
    if (select == std::string_view::npos || !Trim(text.substr(0, select)).empty())
      return std::nullopt;
    size_t from = FindTopLevelWord(text, "from", select + 6);
    if (from == std::string_view::npos)
      return std::nullopt;
    auto items = SplitTopLevel(text.substr(select + 6, from - select - 6));
    if (static_cast<int>(items.size()) != n)
      return std::nullopt;
    const std::string& table = blobs.front().table;
    for (const auto& b : blobs) {
      if (b.table != table || b.schema != blobs.front().schema)
        return std::nullopt;
      items[b.index] = "length(" + Trim(items[b.index]) + ")";
    }
    std::string out = "select ";
    for (const auto& item : items)
      out += item + ",";
    out += "_rowid_ ";
    out += text.substr(from);
    return out;
  }

  class Prepared : public PreparedStatement {
   public:
    Prepared(StoreConnection& owner, std::unique_ptr<SelectPlan> plan)
        : owner_(owner), db_(owner.db_), plan_(std::move(plan)) {}
    std::unique_ptr<Query> Execute(const std::string& value, int timeout_s) override {
      if (owner_.db_ != db_)
        throw LayerError("Connection is closed");
      sqlite3_busy_timeout(db_->handle, std::max(timeout_s, 0) * 1000);
      sqlite3_reset(plan_->run);
      if (sqlite3_bind_text(plan_->run, 1, value.data(), static_cast<int>(value.size()),
                            SQLITE_TRANSIENT) != SQLITE_OK) {
        RaiseSqlite(db_->handle, sqlite3_errcode(db_->handle));
      }
      return owner_.RunSelect(*plan_, nullptr);
    }

   private:
    StoreConnection& owner_;
    std::shared_ptr<Db> db_;  // outlives the statements of the plan
    std::unique_ptr<SelectPlan> plan_;
  };

  std::unique_ptr<SelectPlan> PlanSelect(const std::string& sql) {
    auto plan = std::make_unique<SelectPlan>();
    int rc = sqlite3_prepare_v2(db_->handle, sql.c_str(), -1, &plan->probe.handle, nullptr);
    if (rc != SQLITE_OK)
      RaiseSqlite(db_->handle, rc);
    if (!plan->probe.handle)
      throw LayerError("Empty statement");
    const int n = sqlite3_column_count(plan->probe.handle);
    if (n == 0) {
      while ((rc = sqlite3_step(plan->probe.handle)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE)
        RaiseSqlite(db_->handle, rc);
      throw LayerError("The statement returns no result set");
    }
    plan->columns = n;
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(plan->probe.handle, i);
      plan->names.emplace_back(name ? name : "");
    }
    plan->run = plan->probe.handle;
    if (auto form = StreamingForm(sql, plan->probe.handle, plan->blobs)) {
      if (sqlite3_prepare_v2(db_->handle, form->c_str(), -1, &plan->streaming.handle, nullptr) ==
              SQLITE_OK &&
          sqlite3_column_count(plan->streaming.handle) == n + 1) {
        plan->run = plan->streaming.handle;
      } else {
        plan->blobs.clear();
      }
    }
    return plan;
  }

  // Steps the plan's statement through its rows; `range` cuts every
  // content value to its byte range.
  std::unique_ptr<Query> RunSelect(SelectPlan& plan, const StoreStatement* range) {
    auto rs = std::make_unique<ResultSet>(plan.names);
    const int n = plan.columns;
    int rc;
    while ((rc = sqlite3_step(plan.run)) == SQLITE_ROW) {
      std::vector<Cell> row(n);
      for (int i = 0; i < n; ++i)
        row[i] = ReadCell(plan.run, i);
      for (const auto& b : plan.blobs) {
        Cell& c = row[b.index];
        if (c.kind == Cell::Kind::kNull)
          continue;
        c.kind = Cell::Kind::kContent;
        c.content = std::make_shared<BlobSource>(db_, b.schema, b.table, b.column,
                                                 sqlite3_column_int64(plan.run, n));
      }
      if (range) {
        for (Cell& c : row) {
          if (c.kind == Cell::Kind::kText) {
            auto bytes = std::make_shared<ContentBuffer>();
            bytes->Append(c.text.data(), c.text.size());
            c.kind = Cell::Kind::kContent;
            c.content = std::move(bytes);
            c.text.clear();
          }
          if (c.kind == Cell::Kind::kContent) {
            // SUBSTRING counts from 1; positions before the first byte
            // take their share of the length with them.
            const uint64_t start = range->range_start;
            const uint64_t length = start > 0
                                        ? range->range_length
                                        : (range->range_length > 0 ? range->range_length - 1 : 0);
            c.content = std::make_shared<RangeSource>(std::move(c.content),
                                                      start > 0 ? start - 1 : 0, length);
          }
        }
      }
      rs->AddRow(std::move(row));
    }
    const int done = rc;
    // Ready to run again (a prepared statement), and no read transaction
    // left open between statements.
    sqlite3_reset(plan.run);
    if (done != SQLITE_DONE)
      RaiseSqlite(db_->handle, done);
    return rs;
  }

  std::unique_ptr<Query> Select(const std::string& sql) {
    auto plan = PlanSelect(sql);
    return RunSelect(*plan, nullptr);
  }

  static Cell ReadCell(sqlite3_stmt* s, int i) {
    Cell c;
    switch (sqlite3_column_type(s, i)) {
      case SQLITE_INTEGER:
        c.kind = Cell::Kind::kInteger;
        c.integer = sqlite3_column_int64(s, i);
        break;
      case SQLITE_FLOAT:
        c.kind = Cell::Kind::kReal;
        c.real = sqlite3_column_double(s, i);
        break;
      case SQLITE_TEXT:
        c.kind = Cell::Kind::kText;
        c.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                      static_cast<size_t>(sqlite3_column_bytes(s, i)));
        break;
      case SQLITE_BLOB: {
        auto bytes = std::make_shared<ContentBuffer>();
        const void* p = sqlite3_column_blob(s, i);
        bytes->Append(p, static_cast<size_t>(sqlite3_column_bytes(s, i)));
        c.kind = Cell::Kind::kContent;
        c.content = std::move(bytes);
        break;
      }
      default:
        break;
    }
    return c;
  }

  std::string folder_;
  std::string database_;
  std::shared_ptr<Db> db_;
  bool reading_ = false;  // BeginReading began the open transaction
};

}  // namespace

std::unique_ptr<Connection> CreateStoreConnection() {
  return std::make_unique<StoreConnection>();
}

}  // namespace dorvex::db

#endif  // DORVEX_HAVE_SQLITE
