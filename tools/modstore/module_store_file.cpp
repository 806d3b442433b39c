#include "tools/modstore/module_store_file.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "base/path.h"
#include "base/signature.h"
#include "base/text.h"

namespace dorvex::modstore {

namespace fs = std::filesystem;

namespace {

struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(s); }
};

}  // namespace

std::string StoreFile::PathOf(const std::string& folder, const std::string& database) {
  return JoinPath(folder, database + ".db");
}

StoreFile::StoreFile(const std::string& folder, const std::string& database, bool create) {
  if (database.empty() || database.find_first_of("/\\") != std::string::npos) {
    throw std::invalid_argument("invalid database name \"" + database + "\"");
  }
  const std::string path = PathOf(folder, database);
  if (create) {
    fs::create_directories(ToFsPath(folder));
  } else if (!fs::is_regular_file(ToFsPath(path))) {
    throw std::runtime_error("no database \"" + path + "\" (run \"dorvex-store create\" first)");
  }
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    Fail("cannot open \"" + path + "\"");
  }
  sqlite3_busy_timeout(db_, 5000);
}

StoreFile::~StoreFile() {
  sqlite3_close(db_);
}

void StoreFile::Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
}

void StoreFile::Exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error(msg + " (" + sql + ")");
  }
}

bool StoreFile::HasTable(const std::string& table) {
  CheckTableName(table);
  Statement st;
  if (sqlite3_prepare_v2(db_,
                         "select 1 from sqlite_master where type = 'table' and name = ?1 "
                         "collate nocase",
                         -1, &st.s, nullptr) != SQLITE_OK) {
    Fail("read the tables");
  }
  sqlite3_bind_text(st.s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st.s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    Fail("read the tables");
  return rc == SQLITE_ROW;
}

bool StoreFile::CreateSchema(const std::string& table) {
  CheckTableName(table);
  const bool existed = HasTable(table);
  // The content goes last: SQLite keeps a large value in a chain of
  // overflow pages, and a column stored after it is reached only by walking
  // that chain, which the module list would do for every row.
  std::string columns =
      "SOUBOR TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, VERZE TEXT, DATUMCOMPILACE TEXT, "
      "ZIP INTEGER NOT NULL DEFAULT 0";
  for (const IntegrityColumn& col : kIntegrityColumns)
    columns += std::string(", ") + col.name + " " + col.embedded_type;
  columns += ", ULOHA BLOB";
  Exec("CREATE TABLE IF NOT EXISTS \"" + table + "\" (" + columns + ")");
  Exec("CREATE TABLE IF NOT EXISTS C0000 (ID INTEGER)");
  Exec("CREATE TABLE IF NOT EXISTS T20KFH (ID INTEGER)");
  return !existed;
}

std::vector<std::string> StoreFile::PresentColumns(const std::string& table) {
  CheckTableName(table);
  Statement st;
  if (sqlite3_prepare_v2(db_, "select name from pragma_table_info(?1)", -1, &st.s, nullptr) !=
      SQLITE_OK) {
    Fail("read the columns of \"" + table + "\"");
  }
  sqlite3_bind_text(st.s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<std::string> present;
  int rc;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
    for (const IntegrityColumn& col : kIntegrityColumns) {
      if (name && EqualsIgnoreCase(name, col.name))
        present.push_back(col.name);
    }
  }
  if (rc != SQLITE_DONE)
    Fail("read the columns of \"" + table + "\"");
  return present;
}

std::vector<std::string> StoreFile::AddIntegrityColumns(const std::string& table) {
  CheckTableName(table);
  std::vector<std::string> added;
  Exec("BEGIN IMMEDIATE");
  try {
    const std::vector<std::string> present = PresentColumns(table);
    for (const IntegrityColumn& col : kIntegrityColumns) {
      if (std::find(present.begin(), present.end(), col.name) != present.end())
        continue;
      Exec("ALTER TABLE \"" + table + "\" ADD COLUMN " + col.name + " " + col.embedded_type);
      added.push_back(col.name);
    }
    Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return added;
}

void StoreFile::PutModule(const std::string& table,
                          const ModuleRow& row,
                          const std::string& content_file) {
  PutModules(table, {{row, content_file}});
}

std::vector<ModuleRow> StoreFile::PutModules(const std::string& table,
                                             const std::vector<ModuleUpload>& uploads,
                                             const PrivateKey* key) {
  CheckTableName(table);
  std::vector<ModuleRow> written;
  // The write lock from the start: the publication number read below stays
  // the highest until this call ends.
  Exec("BEGIN IMMEDIATE");
  try {
    const store::IntegrityColumns columns = ColumnsFrom(PresentColumns(table));
    if (key)
      RequireSignatureColumns(columns, table);
    std::optional<int64_t> publication;
    if (key) {
      Statement st;
      const std::string sql =
          std::string("SELECT max(") + store::kColPublikace + ") FROM \"" + table + "\"";
      if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK ||
          sqlite3_step(st.s) != SQLITE_ROW) {
        Fail("read the publication numbers of \"" + table + "\"");
      }
      publication = sqlite3_column_int64(st.s, 0) + 1;
    }
    for (const ModuleUpload& u : uploads) {
      // A replaced row goes whole, its hash and signature with it.
      int64_t rowid = 0;
      const Sha256Digest digest = Insert(table, u, rowid);
      ModuleRow row = u.row;
      if (columns.hash) {
        row.otisk = DigestHex(digest);
        if (key) {
          row.publikace = publication;
          row.podpis = SignRow(*key, row);
        }
        Statement st;
        const std::string sql = "UPDATE \"" + table + "\" SET " + store::kColOtisk + " = ?1, " +
                                store::kColPodpis + " = ?2, " + store::kColPublikace +
                                " = ?3 WHERE rowid = ?4";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK)
          Fail("table \"" + table + "\"");
        sqlite3_bind_text(st.s, 1, row.otisk.c_str(), -1, SQLITE_TRANSIENT);
        if (key) {
          sqlite3_bind_text(st.s, 2, row.podpis.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_int64(st.s, 3, *publication);
        }
        sqlite3_bind_int64(st.s, 4, rowid);
        if (sqlite3_step(st.s) != SQLITE_DONE)
          Fail("write the hash of \"" + row.soubor + "\"");
      }
      written.push_back(std::move(row));
    }
    Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return written;
}

Sha256Digest StoreFile::Insert(const std::string& table,
                               const ModuleUpload& upload,
                               int64_t& rowid) {
  const ModuleRow& row = upload.row;
  const fs::path content = ToFsPath(upload.content_file);
  const uint64_t size = fs::file_size(content);
  FILE* in = std::fopen(content.c_str(), "rb");
  if (!in)
    throw std::runtime_error("cannot read \"" + upload.content_file + "\"");
  struct Close {
    FILE* f;
    ~Close() { std::fclose(f); }
  } close{in};

  Statement st;
  const std::string sql = "INSERT OR REPLACE INTO \"" + table +
                          "\" (SOUBOR, VERZE, DATUMCOMPILACE, ULOHA, ZIP) VALUES (?, ?, ?, ?, ?)";
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) {
    Fail("table \"" + table + "\"");
  }
  sqlite3_bind_text(st.s, 1, row.soubor.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st.s, 2, row.verze.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st.s, 3, row.datum_compilace.c_str(), -1, SQLITE_TRANSIENT);
  // Room first, then the bytes in chunks: a large module never has to fit
  // in memory.
  if (sqlite3_bind_zeroblob64(st.s, 4, size) != SQLITE_OK) {
    // SQLite records nothing on the connection for this refusal, so its
    // own message would read "not an error": name the limit instead.
    throw std::runtime_error("\"" + upload.content_file + "\" has " + std::to_string(size) +
                             " bytes; the embedded store holds at most " +
                             std::to_string(sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1)) +
                             " bytes a module (SQLite's length limit)");
  }
  sqlite3_bind_int(st.s, 5, row.zip ? 1 : 0);
  if (sqlite3_step(st.s) != SQLITE_DONE)
    Fail("insert \"" + row.soubor + "\"");
  rowid = sqlite3_last_insert_rowid(db_);
  Sha256 hash;
  const auto changed = [&](const std::string& how) {
    return std::runtime_error("\"" + upload.content_file + "\" changed while read: " + how);
  };
  if (size == 0) {
    if (std::fgetc(in) != EOF)
      throw changed("it grew past the 0 bytes it had");
    return hash.Finish();
  }
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(db_, "main", table.c_str(), "ULOHA", rowid, 1, &blob) != SQLITE_OK) {
    Fail("open content of \"" + row.soubor + "\"");
  }
  // Exactly the bytes the row was made for: a file that grows meanwhile
  // would otherwise hand the blob more than it holds.
  std::vector<char> buf(1024 * 1024);
  uint64_t off = 0;
  int rc = SQLITE_OK;
  while (off < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), size - off));
    const size_t n = std::fread(buf.data(), 1, want, in);
    if (n == 0)
      break;
    hash.Update(buf.data(), n);
    rc = sqlite3_blob_write(blob, buf.data(), static_cast<int>(n), static_cast<int>(off));
    if (rc != SQLITE_OK)
      break;
    off += n;
  }
  const bool unreadable = std::ferror(in) != 0;
  const int read_errno = errno;
  const bool longer = rc == SQLITE_OK && !unreadable && off == size && std::fgetc(in) != EOF;
  sqlite3_blob_close(blob);
  if (rc != SQLITE_OK) {
    // The blob handle records nothing on the connection; the code says what
    // failed.
    throw std::runtime_error("cannot write the content of \"" + row.soubor +
                             "\": " + sqlite3_errstr(rc));
  }
  if (unreadable) {
    throw std::runtime_error("cannot read \"" + upload.content_file +
                             "\": " + std::strerror(read_errno));
  }
  if (longer)
    throw changed("it grew past the " + std::to_string(size) + " bytes it had");
  if (off != size) {
    throw changed("it ended after " + std::to_string(off) + " of its " + std::to_string(size) +
                  " bytes");
  }
  return hash.Finish();
}

std::vector<ModuleRow> StoreFile::List(const std::string& table) {
  CheckTableName(table);
  const store::IntegrityColumns columns = ColumnsFrom(PresentColumns(table));
  Statement st;
  std::string sql = "SELECT SOUBOR, VERZE, DATUMCOMPILACE, length(ULOHA), ZIP";
  sql += columns.hash ? std::string(", ") + store::kColOtisk : ", NULL";
  sql += columns.signature ? std::string(", ") + store::kColPodpis + ", " + store::kColPublikace
                           : ", NULL, NULL";
  sql += " FROM \"" + table + "\" ORDER BY SOUBOR";
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) {
    Fail("table \"" + table + "\"");
  }
  std::vector<ModuleRow> rows;
  auto text = [&](int col) {
    const unsigned char* t = sqlite3_column_text(st.s, col);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  int rc;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    ModuleRow r;
    r.soubor = text(0);
    r.verze = text(1);
    r.datum_compilace = text(2);
    r.size = static_cast<uint64_t>(sqlite3_column_int64(st.s, 3));
    r.zip = sqlite3_column_int(st.s, 4) != 0;
    r.otisk = Trim(text(5));
    r.podpis = Trim(text(6));
    if (sqlite3_column_type(st.s, 7) != SQLITE_NULL)
      r.publikace = sqlite3_column_int64(st.s, 7);
    rows.push_back(std::move(r));
  }
  if (rc != SQLITE_DONE)
    Fail("read \"" + table + "\"");
  return rows;
}

void StoreFile::Remove(const std::string& table, const std::vector<std::string>& names) {
  CheckTableName(table);
  Exec("BEGIN IMMEDIATE");
  try {
    Statement st;
    const std::string sql = "DELETE FROM \"" + table + "\" WHERE SOUBOR = ?1";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) {
      Fail("table \"" + table + "\"");
    }
    for (const std::string& name : names) {
      sqlite3_reset(st.s);
      sqlite3_bind_text(st.s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st.s) != SQLITE_DONE)
        Fail("remove \"" + name + "\"");
      if (sqlite3_changes(db_) == 0) {
        throw std::runtime_error("no module \"" + name + "\" in table " + table +
                                 "; nothing was removed");
      }
    }
    Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace dorvex::modstore
