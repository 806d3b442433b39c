#include <cstdlib>
#include <filesystem>

#include "db/odbc_api.h"

namespace dorvex::db {

std::string ChooseOdbcDriver(SQLHENV /*env*/) {
  if (const char* d = std::getenv("DORVEX_ODBC_DRIVER"); d && *d)
    return d;
#if defined(__x86_64__)
  const char* path = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";
#elif defined(__i386__)
  const char* path = "/usr/lib/i386-linux-gnu/odbc/libtdsodbc.so";
#elif defined(__aarch64__)
  const char* path = "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so";
#else
  const char* path = "";
#endif
  std::error_code ec;
  if (*path && std::filesystem::exists(path, ec))
    return path;
  // The name the FreeTDS package registers with unixODBC.
  return "FreeTDS";
}

}  // namespace dorvex::db
