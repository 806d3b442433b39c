// One database of the embedded module store: `<folder>/<database>.db`,
// holding a module table and the two marker tables of an application
// database. Written with SQLite directly, so that content streams into the
// file through the blob interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "tools/modstore/module_table.h"

struct sqlite3;

namespace dorvex::modstore {

class StoreFile {
 public:
  // Opens an existing database, or creates it when `create` is set.
  StoreFile(const std::string& folder, const std::string& database, bool create);
  ~StoreFile();
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  // The module table with the integrity columns (if missing) and the
  // marker tables; false when the module table was there already.
  bool CreateSchema(const std::string& table);
  bool HasTable(const std::string& table);
  // The integrity columns the table has (names as IntegrityColumn gives
  // them).
  std::vector<std::string> PresentColumns(const std::string& table);
  // Adds the integrity columns the table lacks, in one transaction; their
  // names.
  std::vector<std::string> AddIntegrityColumns(const std::string& table);
  // Inserts or replaces one row; the content is streamed from `content_file`.
  void PutModule(const std::string& table, const ModuleRow& row, const std::string& content_file);
  // Every upload in one transaction: all rows or none. As
  // ModuleTable::Put: hashed on the way, signed with `key` when given.
  std::vector<ModuleRow> PutModules(const std::string& table,
                                    const std::vector<ModuleUpload>& uploads,
                                    const PrivateKey* key = nullptr);
  std::vector<ModuleRow> List(const std::string& table);
  // Deletes the named rows in one transaction; raises, deleting nothing,
  // when a name is not in the table.
  void Remove(const std::string& table, const std::vector<std::string>& names);

  static std::string PathOf(const std::string& folder, const std::string& database);

 private:
  void Exec(const std::string& sql);
  // Writes the row and its content; the content's SHA-256.
  Sha256Digest Insert(const std::string& table, const ModuleUpload& upload, int64_t& rowid);
  [[noreturn]] void Fail(const std::string& what);
  sqlite3* db_ = nullptr;
};

}  // namespace dorvex::modstore
