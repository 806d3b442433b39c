// The connection string of the data module's connection, kept as the text
// the program has always stored (FSQLMaster).
#pragma once

#include <string>

namespace dorvex::db {

// Values go in exactly as stored, without quoting; keys in their fixed
// order; no ";" after the last value. `instal_user` false selects
// integrated Windows authentication and leaves user and password out.
std::string SestavConnectionString(const std::string& server,
                                   const std::string& user,
                                   const std::string& password,
                                   const std::string& database,
                                   bool instal_user);

}  // namespace dorvex::db
