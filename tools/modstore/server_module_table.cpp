// The module table on SQL Server, written through the program's own
// connection layer (ODBC: the workstation's driver, or FreeTDS).
#include <fstream>
#include <stdexcept>

#include "base/path.h"
#include "db/data_connection.h"
#include "db/module_store.h"
#include "tools/modstore/module_table.h"

namespace dorvex::modstore {
namespace {

// Content goes in appends of this many bytes: a statement holds twice as
// many hexadecimal digits, so memory stays at a few megabytes for any size.
constexpr size_t kChunkBytes = 1 << 20;
// A statement may wait this long for a lock that another writer holds.
constexpr int kStatementTimeoutS = db::DataConnection::kCommandTimeoutS;

// `doing`: what failed, in words; `rolled_back`: whether the caller's
// transaction was rolled back, so nothing changed.
std::runtime_error Explain(const db::ServerError& e, const std::string& doing, bool rolled_back) {
  std::string m = "cannot " + doing + ": " + DescribeServerError(e);
  if (rolled_back)
    m += "; nothing was changed";
  return std::runtime_error(m);
}

// Appends `n` bytes as hexadecimal digits, straight into the statement.
void AppendHex(std::string& out, const char* data, size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
}

// Begins at construction; rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(db::DataConnection& c) : c_(c) { c_.BeginTransaction(); }
  ~Transaction() {
    if (open_) {
      try {
        c_.Rollback();
      } catch (...) {
        // The connection failed; the server rolls back when it ends.
      }
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    c_.Commit();
    open_ = false;
  }

 private:
  db::DataConnection& c_;
  bool open_ = true;
};

class ServerTable : public ModuleTable {
 public:
  ServerTable(db::DataConnection& c, std::string database, std::string table)
      : c_(c), database_(std::move(database)), table_(std::move(table)) {
    CheckTableName(table_);
    if (database_.find_first_of("'[]") != std::string::npos)
      throw std::invalid_argument("invalid database name \"" + database_ + "\"");
  }

  bool Create() override {
    try {
      if (Exists())
        return false;
      // The columns and types the program relies on, and nothing else.
      c_.ExecuteCommand("CREATE TABLE " + table_ +
                            " (SOUBOR varchar(255) NOT NULL PRIMARY KEY, VERZE varchar(30) NULL, "
                            "DATUMCOMPILACE varchar(12) NULL, ULOHA varbinary(max) NULL, "
                            "ZIP bit NOT NULL DEFAULT 0)",
                        kStatementTimeoutS);
      return true;
    } catch (const db::ServerError& e) {
      throw Explain(e, "create the module table", false);
    }
  }

  void Put(const std::vector<ModuleUpload>& uploads) override {
    RequireTable();
    try {
      Transaction t(c_);
      for (const ModuleUpload& u : uploads)
        PutOne(u);
      t.Commit();
    } catch (const db::ServerError& e) {
      throw Explain(e, "write the module table", true);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string(e.what()) + "; nothing was changed");
    }
  }

  std::vector<ModuleRow> List() override {
    RequireTable();
    std::vector<ModuleRow> rows;
    try {
      auto q =
          c_.Execute("select SOUBOR,VERZE,DATUMCOMPILACE,Velikost=DATALENGTH(ULOHA),ZIP From " +
                         table_ + " order by SOUBOR",
                     kStatementTimeoutS);
      for (; !q->Eof(); q->Next()) {
        ModuleRow r;
        r.soubor = q->AsText(store::kColSoubor);
        r.verze = q->AsText(store::kColVerze);
        r.datum_compilace = q->AsText(store::kColDatumCompilace);
        r.size = static_cast<uint64_t>(q->AsInteger(store::kColVelikost));
        r.zip = q->AsBoolean(store::kColZip);
        rows.push_back(std::move(r));
      }
    } catch (const db::ServerError& e) {
      throw Explain(e, "read the module table", false);
    }
    return rows;
  }

  void Remove(const std::vector<std::string>& names) override {
    RequireTable();
    try {
      Transaction t(c_);
      for (const std::string& name : names) {
        const int64_t n = c_.ExecuteCommand(
            "DELETE FROM " + table_ + " WHERE SOUBOR=" + store::SqlQuote(name), kStatementTimeoutS);
        if (n == 0) {
          throw std::runtime_error("no module \"" + name + "\" in table " + table_ +
                                   "; nothing was removed");
        }
      }
      t.Commit();
    } catch (const db::ServerError& e) {
      throw Explain(e, "remove from the module table", true);
    }
  }

 private:
  bool Exists() {
    auto q = c_.Execute(store::ObjectIdSql(database_, table_), kStatementTimeoutS);
    return !q->Eof() && q->AsIntegerAt(0) != 0;
  }

  void RequireTable() {
    bool exists = false;
    try {
      exists = Exists();
    } catch (const db::ServerError& e) {
      throw Explain(e, "look for the module table", false);
    }
    if (!exists)
      throw std::runtime_error(MissingTableMessage(database_, table_));
  }

  // Replaces the row: a new one with empty content, then the content
  // appended chunk by chunk, then its length checked on the server.
  void PutOne(const ModuleUpload& u) {
    const std::string key = store::SqlQuote(u.row.soubor);
    c_.ExecuteCommand("DELETE FROM " + table_ + " WHERE SOUBOR=" + key, kStatementTimeoutS);
    c_.ExecuteCommand(
        "INSERT INTO " + table_ + " (SOUBOR, VERZE, DATUMCOMPILACE, ULOHA, ZIP) VALUES (" + key +
            ", " + store::SqlQuote(u.row.verze) + ", " + store::SqlQuote(u.row.datum_compilace) +
            ", 0x, " + (u.row.zip ? "1" : "0") + ")",
        kStatementTimeoutS);

    std::ifstream in(ToFsPath(u.content_file), std::ios::binary);
    if (!in)
      throw std::runtime_error("cannot read \"" + u.content_file + "\"");
    const std::string head = "UPDATE " + table_ + " SET ULOHA.WRITE(0x";
    const std::string tail = ", NULL, NULL) WHERE SOUBOR=" + key;
    std::vector<char> buf(kChunkBytes);
    std::string sql;
    uint64_t sent = 0;
    for (;;) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      const auto n = static_cast<size_t>(in.gcount());
      if (n == 0)
        break;
      sql.clear();
      sql.reserve(head.size() + 2 * n + tail.size());
      sql += head;
      AppendHex(sql, buf.data(), n);
      sql += tail;
      // A server set to report no counts answers -1; the length check
      // below still holds.
      const int64_t changed = c_.ExecuteCommand(sql, kStatementTimeoutS);
      if (changed == 0)
        throw std::runtime_error("the row of \"" + u.row.soubor + "\" vanished while written");
      sent += n;
    }
    if (in.bad())
      throw std::runtime_error("cannot read \"" + u.content_file + "\"");
    if (sent != u.row.size)
      throw std::runtime_error("\"" + u.content_file + "\" changed while read");

    auto q = c_.Execute("select Velikost=DATALENGTH(ULOHA) From " + table_ + " WHERE SOUBOR=" + key,
                        kStatementTimeoutS);
    const uint64_t stored = q->Eof() ? 0 : static_cast<uint64_t>(q->AsIntegerAt(0));
    if (q->Eof() || stored != sent) {
      throw std::runtime_error("the server holds " + std::to_string(stored) + " bytes of \"" +
                               u.row.soubor + "\", not " + std::to_string(sent));
    }
  }

  db::DataConnection& c_;
  std::string database_;
  std::string table_;
};

}  // namespace

std::unique_ptr<ModuleTable> OpenServerTable(db::DataConnection& connection,
                                             const std::string& database,
                                             const std::string& table) {
  return std::make_unique<ServerTable>(connection, database, table);
}

}  // namespace dorvex::modstore
