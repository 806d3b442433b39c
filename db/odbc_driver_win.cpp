// Win32 only. Chooses the ODBC driver for SQL Server.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/text.h"
#include "db/odbc_api.h"

namespace dorvex::db {
namespace {

// "ODBC Driver NN for SQL Server" -> NN; 0 for any other name.
int ModernDriverVersion(const std::string& name) {
  const std::string prefix = "ODBC Driver ";
  const std::string suffix = " for SQL Server";
  if (name.rfind(prefix, 0) != 0 || !EndsWith(name, suffix))
    return 0;
  return std::atoi(name.c_str() + prefix.size());
}

}  // namespace

std::string ChooseOdbcDriver(SQLHENV env) {
  wchar_t buf[1024];
  DWORD n = GetEnvironmentVariableW(L"DORVEX_ODBC_DRIVER", buf, 1024);
  if (n > 0 && n < 1024)
    return Narrow(std::wstring_view(buf, n));

  // Prefer the newest Microsoft driver installed; every Windows has the
  // built-in "SQL Server" driver to fall back on.
  std::string best = "SQL Server";
  int best_version = 0;
  SQLWCHAR desc[512];
  SQLWCHAR attrs[2048];
  SQLSMALLINT desc_len = 0, attrs_len = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  while (
      SQL_SUCCEEDED(SQLDriversW(env, direction, desc, 512, &desc_len, attrs, 2048, &attrs_len))) {
    direction = SQL_FETCH_NEXT;
    size_t len = desc_len < 0 ? 0 : std::min<size_t>(static_cast<size_t>(desc_len), 511);
    std::string name = FromSqlW(desc, len);
    int version = ModernDriverVersion(name);
    if (version > best_version) {
      best_version = version;
      best = name;
    }
  }
  return best;
}

}  // namespace dorvex::db
