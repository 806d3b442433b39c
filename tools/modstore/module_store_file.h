// One database of the embedded module store: `<folder>/<database>.db`,
// holding a module table and the two marker tables of an application
// database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace dorvex::modstore {

struct ModuleRow {
  std::string soubor;
  std::string verze;
  std::string datum_compilace;
  uint64_t size = 0;  // bytes of ULOHA
  bool zip = false;
};

class StoreFile {
 public:
  // Opens an existing database, or creates it when `create` is set.
  StoreFile(const std::string& folder, const std::string& database, bool create);
  ~StoreFile();
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  // The module table (if missing) and the marker tables.
  void CreateSchema(const std::string& table);
  // Inserts or replaces one row; the content is streamed from `content_file`.
  void PutModule(const std::string& table, const ModuleRow& row, const std::string& content_file);
  std::vector<ModuleRow> List(const std::string& table);

  static std::string PathOf(const std::string& folder, const std::string& database);

 private:
  void Exec(const std::string& sql);
  [[noreturn]] void Fail(const std::string& what);
  sqlite3* db_ = nullptr;
};

// Table names go into statements: letters, digits and "_" only.
void CheckTableName(const std::string& table);

}  // namespace dorvex::modstore
