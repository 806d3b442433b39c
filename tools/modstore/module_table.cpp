#include "tools/modstore/module_table.h"

#include <stdexcept>

namespace dorvex::modstore {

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
