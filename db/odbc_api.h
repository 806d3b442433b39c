// The ODBC headers, with what Windows needs before them, and conversions
// between our UTF-8 text and the driver manager's wide characters.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

namespace dorvex::db {

using SqlWString = std::basic_string<SQLWCHAR>;
SqlWString ToSqlW(std::string_view utf8);
std::string FromSqlW(const SQLWCHAR* s, size_t n);

// The driver to connect with: DORVEX_ODBC_DRIVER when set (a name or a
// library path), otherwise the platform's choice.
std::string ChooseOdbcDriver(SQLHENV env);

}  // namespace dorvex::db
