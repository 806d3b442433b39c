// The module table as the module-store tool writes it, on either kind of
// server: SQL Server through the program's connection layer, or one SQLite
// file of the embedded store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dorvex::db {
class DataConnection;
class ServerError;
}  // namespace dorvex::db

namespace dorvex::modstore {

struct ModuleRow {
  std::string soubor;
  std::string verze;
  std::string datum_compilace;
  uint64_t size = 0;  // bytes of ULOHA
  bool zip = false;
};

// One row to put: its identity, and the file that holds its content (the
// module itself, or an archive made for it).
struct ModuleUpload {
  ModuleRow row;
  std::string content_file;
};

class ModuleTable {
 public:
  virtual ~ModuleTable() = default;
  // Creates the table; false when it is there already (left as it is).
  virtual bool Create() = 0;
  // Inserts or replaces one row per upload, all in one transaction: when
  // one fails, none is written. The content goes in chunks, so memory stays
  // flat for any size.
  virtual void Put(const std::vector<ModuleUpload>& uploads) = 0;
  // Every row by name, with the size of its content.
  virtual std::vector<ModuleRow> List() = 0;
  // Deletes the named rows in one transaction; a name that is not in the
  // table fails the call and nothing is deleted.
  virtual void Remove(const std::vector<std::string>& names) = 0;
};

// Every call but Create raises when the table is missing, with a message
// that says so. The errors are std::runtime_error with a message for the
// administrator; a server's own words are part of it.
std::unique_ptr<ModuleTable> OpenServerTable(db::DataConnection& connection,
                                             const std::string& database,
                                             const std::string& table);
// The embedded store's database file <folder>/<database>.db; `create` makes
// the folder and the file when missing. Raises where SQLite is not built in.
std::unique_ptr<ModuleTable> OpenEmbeddedTable(const std::string& folder,
                                               const std::string& database,
                                               const std::string& table,
                                               bool create);

// A server's refusal for the administrator: its words and number, said
// plainly when the login lacks the rights.
std::string DescribeServerError(const db::ServerError& e);

// The message for a table that is not there.
std::string MissingTableMessage(const std::string& database, const std::string& table);

// Table names go into statements: letters, digits and "_" only.
void CheckTableName(const std::string& table);

}  // namespace dorvex::modstore
