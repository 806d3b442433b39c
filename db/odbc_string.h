// The ODBC connection string for SQL Server, built from the login data with
// every value quoted where the driver would otherwise misread it.
#pragma once

#include <string>
#include <string_view>

#include "db/connection.h"

namespace dorvex::db {

enum class OdbcDriverKind {
  kFreeTds,         // FreeTDS (Linux, and Wine's forwarding to it)
  kMicrosoftOld,    // the built-in "SQL Server" driver, Native Client, Driver 11/13
  kMicrosoftModern  // "ODBC Driver 17/18 for SQL Server": encrypts by default
};

// What a driver name (or library path) says about the driver.
OdbcDriverKind ClassifyOdbcDriver(std::string_view driver);

// One value for a connection string: braced when it holds a character that
// would end or confuse it; as is otherwise. Inside braces the ODBC rule
// doubles "}"; FreeTDS instead reads up to the "}" that precedes ";" or the
// end, and takes doubled braces literally, so `double_braces` is false there.
std::string OdbcValue(std::string_view value, bool double_braces = true);

std::string BuildOdbcConnectionString(const std::string& driver,
                                      OdbcDriverKind kind,
                                      const ConnectionSettings& settings);

}  // namespace dorvex::db
