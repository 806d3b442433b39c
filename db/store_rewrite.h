// Turns the program's SQL Server statements into what the embedded module
// store understands. Only the few shapes the program sends are special;
// everything else passes through unchanged.
#pragma once

#include <string>

namespace dorvex::db {

struct StoreStatement {
  enum class Kind {
    kPlain,         // `sql` goes to SQLite
    kDatabaseList,  // exec sp_helpdb
    kObjectId,      // select object_ID('db..table')
  };
  Kind kind = Kind::kPlain;
  std::string sql;
  // kObjectId: database (empty: the current one) and table name.
  std::string database;
  std::string table;
};

// Strips the NOLOCK table hint (any case, any spacing) and turns
// "Name=DATALENGTH(x)" into "length(x) AS Name".
StoreStatement RewriteForStore(const std::string& sql);

}  // namespace dorvex::db
