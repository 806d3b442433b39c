// The client's settings file (TAVO.INI): reading and writing one value, the
// keys a first installation writes, and the per-module opt-out read during a
// reinstallation.
#pragma once

#include <string>

#include "app/ini_file.h"

namespace dorvex {

// Writes the value only when the stored one differs (a missing key reads as
// ""), so an equal value leaves the file untouched. Always true; a value
// that cannot be written raises IniWriteError naming the file.
bool ZapisIni(const std::string& section,
              const std::string& key,
              const std::string& value,
              const std::string& path);
// The stored value, or "" when the file, the section or the key is missing.
std::string CtiIni(const std::string& section, const std::string& key, const std::string& path);

// The connection name shown by the client: the database name with every
// "iData_" removed, in any mix of cases.
std::string NazevSpojeniZDatabaze(const std::string& database);

// The eight keys of a first installation, in their fixed order. Nothing is
// written when the path is blank. `instal_user` is true for a SQL Server
// login, false for Windows authentication.
void ZapisNastaveniPrvniInstalace(const std::string& path,
                                  const std::string& server,
                                  const std::string& user,
                                  const std::string& database,
                                  bool instal_user);

// False when the settings file keeps the module (key `soubor_upper` of
// section UPGRADE is exactly "0"); true otherwise, also with no file.
bool PovolenUpgrade(const std::string& cesta_ini, const std::string& soubor_upper);

namespace profile {
// The platform's private-profile access: the Windows functions there, our
// INI reader and writer elsewhere.
std::string Read(const std::string& section, const std::string& key, const std::string& path);
void Write(const std::string& section,
           const std::string& key,
           const std::string& value,
           const std::string& path);
}  // namespace profile

}  // namespace dorvex
