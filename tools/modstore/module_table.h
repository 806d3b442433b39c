// The module table as the module-store tool writes it, on either kind of
// server: SQL Server through the program's connection layer, or one SQLite
// file of the embedded store.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/module_store.h"

namespace dorvex {
struct PrivateKey;
struct PublishedModule;
namespace db {
class DataConnection;
class ServerError;
}  // namespace db
}  // namespace dorvex

namespace dorvex::modstore {

struct ModuleRow {
  std::string soubor;
  std::string verze;
  std::string datum_compilace;
  uint64_t size = 0;  // bytes of ULOHA
  bool zip = false;
  // The integrity columns as the row holds them: "" and nullopt where the
  // table lacks the column or the row has no value.
  std::string otisk;   // SHA-256 of ULOHA, lowercase hex
  std::string podpis;  // the publisher's signature, hex
  std::optional<int64_t> publikace;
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
  // Creates the table with the integrity columns; false when it is there
  // already (left as it is).
  virtual bool Create() = 0;
  // Adds the integrity columns the table lacks, in one transaction, and
  // gives their names (none when it has them all).
  virtual std::vector<std::string> Upgrade() = 0;
  // Which integrity columns the table has; asked of the server once.
  virtual store::IntegrityColumns Columns() = 0;
  // Inserts or replaces one row per upload, all in one transaction: when
  // one fails, none is written. The content goes in chunks, so memory stays
  // flat for any size, and is hashed on the way; the hash goes into OTISK
  // where the table has it. With `key`, every row is signed under one new
  // publication number (the highest in the table plus one); without it a
  // replaced row loses its signature. Gives the rows as written.
  virtual std::vector<ModuleRow> Put(const std::vector<ModuleUpload>& uploads,
                                     const PrivateKey* key) = 0;
  // Every row by name, with the size of its content and its integrity
  // columns.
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

// Refuses signing into a table without the columns a signature needs.
void RequireSignatureColumns(const store::IntegrityColumns& columns, const std::string& table);
// The integrity columns in the order `create` and `upgrade` add them.
struct IntegrityColumn {
  const char* name;
  const char* server_type;    // SQL Server's
  const char* embedded_type;  // the embedded store's
};
inline constexpr IntegrityColumn kIntegrityColumns[] = {
    {store::kColOtisk, store::kTypeOtisk, "TEXT"},
    {store::kColPodpis, store::kTypePodpis, "TEXT"},
    {store::kColPublikace, store::kTypePublikace, "INTEGER"},
};
// The integrity columns a SQL Server table has, by their names, asked with
// COL_LENGTH one by one. Raises db::ServerError.
std::vector<std::string> ServerIntegrityColumns(db::DataConnection& connection,
                                                const std::string& table);
// Which of them are in `present` (the names the table has, any case).
store::IntegrityColumns ColumnsFrom(const std::vector<std::string>& present);
// What a row publishes, as a workstation checks it: its name, trimmed
// version and stamp, length, hash and publication number.
PublishedModule PublishedFrom(const ModuleRow& row);
// The signature of a row as written (over PublishedFrom).
std::string SignRow(const PrivateKey& key, const ModuleRow& row);

}  // namespace dorvex::modstore
