// The backends behind CreateConnection.
#pragma once

#include <memory>
#include <string>

#include "db/connection.h"

namespace dorvex::db {

// Server text prefix that selects the embedded module store.
inline constexpr const char* kStorePrefix = "sqlite:";
bool IsStoreServer(const std::string& server);

// SQL Server through ODBC.
std::unique_ptr<Connection> CreateOdbcConnection();
// The embedded module store: "sqlite:<folder>", database D is <folder>/D.db.
// Where SQLite is not built in, Open raises a ServerError that says so.
std::unique_ptr<Connection> CreateStoreConnection();

}  // namespace dorvex::db
