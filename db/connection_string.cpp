#include "db/connection_string.h"

namespace dorvex::db {

std::string SestavConnectionString(const std::string& server,
                                   const std::string& user,
                                   const std::string& password,
                                   const std::string& database,
                                   bool instal_user) {
  if (instal_user) {
    return "Provider=SQLOLEDB.1;Persist Security Info=true;User ID=" + user +
           ";Password=" + password + ";" + "Initial Catalog=" + database + ";" +
           "Data Source=" + server;
  }
  return "Provider=SQLOLEDB.1;Persist Security Info=true;Integrated Security=SSPI;Initial "
         "Catalog=" +
         database + ";" + "Data Source=" + server;
}

}  // namespace dorvex::db
