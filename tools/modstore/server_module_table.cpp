// The module table on SQL Server, written through the program's own
// connection layer (ODBC: the workstation's driver, or FreeTDS).
#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "base/path.h"
#include "base/sha256.h"
#include "base/signature.h"
#include "base/text.h"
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
      // The columns and types the program relies on, the integrity columns,
      // and nothing else.
      std::string sql = "CREATE TABLE " + table_ +
                        " (SOUBOR varchar(255) NOT NULL PRIMARY KEY, VERZE varchar(30) NULL, "
                        "DATUMCOMPILACE varchar(12) NULL, ULOHA varbinary(max) NULL, "
                        "ZIP bit NOT NULL DEFAULT 0";
      for (const IntegrityColumn& col : kIntegrityColumns)
        sql += std::string(", ") + col.name + " " + col.server_type + " NULL";
      c_.ExecuteCommand(sql + ")", kStatementTimeoutS);
      columns_ = store::IntegrityColumns{true, true};
      return true;
    } catch (const db::ServerError& e) {
      throw Explain(e, "create the module table", false);
    }
  }

  std::vector<std::string> Upgrade() override {
    RequireTable();
    std::vector<std::string> added;
    try {
      const std::vector<std::string> present = ServerIntegrityColumns(c_, table_);
      Transaction t(c_);
      for (const IntegrityColumn& col : kIntegrityColumns) {
        if (std::find(present.begin(), present.end(), col.name) != present.end())
          continue;
        // One column a statement: the form every server takes.
        c_.ExecuteCommand(
            "ALTER TABLE " + table_ + " ADD " + col.name + " " + col.server_type + " NULL",
            kStatementTimeoutS);
        added.push_back(col.name);
      }
      t.Commit();
    } catch (const db::ServerError& e) {
      throw Explain(e, "add the integrity columns", true);
    }
    columns_.reset();
    return added;
  }

  store::IntegrityColumns Columns() override {
    if (!columns_) {
      try {
        columns_ = ColumnsFrom(ServerIntegrityColumns(c_, table_));
      } catch (const db::ServerError& e) {
        throw Explain(e, "look for the integrity columns", false);
      }
    }
    return *columns_;
  }

  std::vector<ModuleRow> Put(const std::vector<ModuleUpload>& uploads,
                             const PrivateKey* key) override {
    RequireTable();
    const store::IntegrityColumns columns = Columns();
    if (key)
      RequireSignatureColumns(columns, table_);
    std::vector<ModuleRow> written;
    try {
      Transaction t(c_);
      // Read inside the transaction and before any row of this call is
      // replaced, so that a replaced row's own number counts too.
      std::optional<int64_t> publication;
      if (key) {
        auto q = c_.Execute(std::string("select max(") + store::kColPublikace + ") From " + table_,
                            kStatementTimeoutS);
        publication = (q->Eof() ? 0 : q->AsIntegerAt(0)) + 1;
      }
      for (const ModuleUpload& u : uploads)
        written.push_back(PutOne(u, columns, key, publication));
      t.Commit();
    } catch (const db::ServerError& e) {
      throw Explain(e, "write the module table", true);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string(e.what()) + "; nothing was changed");
    }
    return written;
  }

  std::vector<ModuleRow> List() override {
    RequireTable();
    const store::IntegrityColumns columns = Columns();
    std::vector<ModuleRow> rows;
    try {
      std::string sql = "select SOUBOR,VERZE,DATUMCOMPILACE,Velikost=DATALENGTH(ULOHA),ZIP";
      if (columns.hash)
        sql += std::string(",") + store::kColOtisk;
      if (columns.signature)
        sql += std::string(",") + store::kColPodpis + "," + store::kColPublikace;
      auto q = c_.Execute(sql + " From " + table_ + " order by SOUBOR", kStatementTimeoutS);
      for (; !q->Eof(); q->Next()) {
        ModuleRow r;
        r.soubor = q->AsText(store::kColSoubor);
        r.verze = q->AsText(store::kColVerze);
        r.datum_compilace = q->AsText(store::kColDatumCompilace);
        r.size = static_cast<uint64_t>(q->AsInteger(store::kColVelikost));
        r.zip = q->AsBoolean(store::kColZip);
        if (columns.hash)
          r.otisk = Trim(q->AsText(store::kColOtisk));
        if (columns.signature) {
          r.podpis = Trim(q->AsText(store::kColPodpis));
          if (!q->IsNull(store::kColPublikace))
            r.publikace = q->AsInteger(store::kColPublikace);
        }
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

  // Replaces the row: a new one with empty content (and so without hash or
  // signature), then the content appended chunk by chunk and hashed on the
  // way, then its length checked on the server, then the hash and the
  // signature of the row as the server holds it.
  ModuleRow PutOne(const ModuleUpload& u,
                   const store::IntegrityColumns& columns,
                   const PrivateKey* key,
                   std::optional<int64_t> publication) {
    const std::string where = " WHERE SOUBOR=" + store::SqlQuote(u.row.soubor);
    c_.ExecuteCommand("DELETE FROM " + table_ + where, kStatementTimeoutS);
    c_.ExecuteCommand(
        "INSERT INTO " + table_ + " (SOUBOR, VERZE, DATUMCOMPILACE, ULOHA, ZIP) VALUES (" +
            store::SqlQuote(u.row.soubor) + ", " + store::SqlQuote(u.row.verze) + ", " +
            store::SqlQuote(u.row.datum_compilace) + ", 0x, " + (u.row.zip ? "1" : "0") + ")",
        kStatementTimeoutS);

    std::ifstream in(ToFsPath(u.content_file), std::ios::binary);
    if (!in)
      throw std::runtime_error("cannot read \"" + u.content_file + "\"");
    const std::string head = "UPDATE " + table_ + " SET ULOHA.WRITE(0x";
    const std::string tail = ", NULL, NULL)" + where;
    std::vector<char> buf(kChunkBytes);
    std::string sql;
    Sha256 hash;
    uint64_t sent = 0;
    for (;;) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      const auto n = static_cast<size_t>(in.gcount());
      if (n == 0)
        break;
      hash.Update(buf.data(), n);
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

    // The row as the server keeps it: that is what a workstation reads and
    // checks the signature against, whatever the database's code page made
    // of a name or version beyond ASCII.
    ModuleRow stored = u.row;
    {
      auto q = c_.Execute(
          "select SOUBOR,VERZE,DATUMCOMPILACE,Velikost=DATALENGTH(ULOHA) From " + table_ + where,
          kStatementTimeoutS);
      const uint64_t length =
          q->Eof() ? 0 : static_cast<uint64_t>(q->AsInteger(store::kColVelikost));
      if (q->Eof() || length != sent) {
        throw std::runtime_error("the server holds " + std::to_string(length) + " bytes of \"" +
                                 u.row.soubor + "\", not " + std::to_string(sent));
      }
      stored.soubor = q->AsText(store::kColSoubor);
      stored.verze = q->AsText(store::kColVerze);
      stored.datum_compilace = q->AsText(store::kColDatumCompilace);
    }
    if (!columns.hash)
      return stored;
    stored.otisk = DigestHex(hash.Finish());
    std::string set = std::string(store::kColOtisk) + "='" + stored.otisk + "'";
    if (key) {
      stored.publikace = publication;
      stored.podpis = SignRow(*key, stored);
      set += std::string(", ") + store::kColPodpis + "='" + stored.podpis + "', " +
             store::kColPublikace + "=" + std::to_string(*publication);
    }
    if (c_.ExecuteCommand("UPDATE " + table_ + " SET " + set + where, kStatementTimeoutS) == 0)
      throw std::runtime_error("the row of \"" + u.row.soubor + "\" vanished while written");
    return stored;
  }

  db::DataConnection& c_;
  std::string database_;
  std::string table_;
  std::optional<store::IntegrityColumns> columns_;
};

}  // namespace

std::vector<std::string> ServerIntegrityColumns(db::DataConnection& connection,
                                                const std::string& table) {
  std::vector<std::string> present;
  for (const IntegrityColumn& col : kIntegrityColumns) {
    auto q = connection.Execute(store::ColumnLengthSql(table, col.name), kStatementTimeoutS);
    // COL_LENGTH is NULL for a column the table lacks.
    if (!q->Eof() && !q->IsNull("0"))
      present.push_back(col.name);
  }
  return present;
}

std::unique_ptr<ModuleTable> OpenServerTable(db::DataConnection& connection,
                                             const std::string& database,
                                             const std::string& table) {
  return std::make_unique<ServerTable>(connection, database, table);
}

}  // namespace dorvex::modstore
