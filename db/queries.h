// Statement routines: every statement of the program runs through these, so
// failures are reported one way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "db/data_connection.h"

namespace dorvex::db {

// Time-out of one statement (the query object's own default).
inline constexpr int kQueryTimeoutS = 30;

// Runs a statement that returns rows and gives back the open query, first
// row current. On failure: a data-layer error gives nullptr silently; a
// server or other error is logged and gives nullptr; anything that is not
// an exception object is raised again as LayerError("Chyba u příkazu sql").
std::unique_ptr<Query> ProvedSql(DataConnection& spojeni, const std::string& sql);

// Runs `run` (a statement, however it is sent) and reports its failure as
// ProvedSql does, naming the statement as `sql`.
std::unique_ptr<Query> ProvedSqlJako(DataConnection& spojeni,
                                     const std::string& sql,
                                     const std::function<std::unique_ptr<Query>()>& run);

// The log entry of a failed statement, as ProvedSql writes it.
void LogStatementFailure(DataConnection& spojeni, const std::string& sql, const std::string& error);

// Runs a statement that returns rows; a failure is logged as ProvedSql logs
// it and then raised as it came (ServerError, LayerError), so the caller
// can tell a lost connection from a refused statement.
std::unique_ptr<Query> ExecuteLogged(DataConnection& spojeni,
                                     const std::string& sql,
                                     int timeout_s = kQueryTimeoutS);

// First column of the first row as an integer (NULL or no row: 0); -1 when
// the statement failed. Shows the SQL-wait cursor meanwhile.
int64_t ProvedSqlCislo(DataConnection& spojeni, const std::string& sql);

}  // namespace dorvex::db
