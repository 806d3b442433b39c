#include "tools/modstore/module_table.h"

#include <stdexcept>

#include "db/connection.h"

namespace dorvex::modstore {

namespace {

// Server errors that mean the login may not do what was asked.
bool IsMissingRight(int native) {
  switch (native) {
    case 229:  // permission denied on an object
    case 230:  // ... on a column
    case 262:  // statement permission (CREATE TABLE)
    case 916:  // no access to the database
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string DescribeServerError(const db::ServerError& e) {
  std::string m = IsMissingRight(e.native_code()) ? "the login lacks the rights for this: " : "";
  m += e.what();
  if (e.native_code() != 0)
    m += " (server error " + std::to_string(e.native_code()) + ")";
  return m;
}

std::string MissingTableMessage(const std::string& database, const std::string& table) {
  return "no module table " + table + " in database \"" + database +
         "\" (make it with \"dorvex-store create\")";
}

void CheckTableName(const std::string& table) {
  if (table.empty() || table.size() > 128 ||
      table.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
          std::string::npos) {
    throw std::invalid_argument("invalid table name \"" + table +
                                "\" (letters, digits and \"_\" only)");
  }
}

}  // namespace dorvex::modstore
