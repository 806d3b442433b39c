// Turns the program's SQL Server statements into what the embedded module
// store understands. Only the few shapes the program sends are special;
// everything else passes through unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace dorvex::db {

struct StoreStatement {
  enum class Kind {
    kPlain,         // `sql` goes to SQLite
    kDatabaseList,  // exec sp_helpdb
    kObjectId,      // select object_ID('db..table')
    kColumnLength,  // select COL_LENGTH('table', 'column')
    kContentRange,  // select X=SUBSTRING(col, start, length) From ...: `sql`
                    // selects col itself; the range is cut from its content
  };
  Kind kind = Kind::kPlain;
  std::string sql;
  // kObjectId and kColumnLength: database (empty: the current one) and
  // table name; kColumnLength: the column's name.
  std::string database;
  std::string table;
  std::string column;
  // kContentRange: the column's name in the answer, the first byte (from
  // 1, as SUBSTRING counts) and the length.
  std::string alias;
  uint64_t range_start = 1;
  uint64_t range_length = 0;
};

// Strips the NOLOCK table hint (any case, any spacing) and turns
// "Name=DATALENGTH(x)" into "length(x) AS Name". A select of one
// "Name=SUBSTRING(col, start, length)" becomes a select of col with the
// range beside it, so the store can stream the range from the value
// instead of loading it whole.
StoreStatement RewriteForStore(const std::string& sql);

}  // namespace dorvex::db
