// The client's settings file (TAVO.INI): reading and writing one value, the
// keys a first installation writes, and the per-module opt-out read during a
// reinstallation.
#pragma once

#include <string>
#include <vector>

#include "common/ini_file.h"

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

// The per-module opt-outs of a reinstallation, read once per pass from the
// UPGRADE section. A path that is blank, missing, a folder, a pipe, a device
// or a file larger than kMaxSettingsFileBytes reads as no opt-outs; `Load`
// then says why in `problem` (Czech, for the event log; "" when the file
// was read or is simply absent).
inline constexpr size_t kMaxSettingsFileBytes = 1024 * 1024;
class UpgradeOptOuts {
 public:
  static UpgradeOptOuts Load(const std::string& cesta_ini, std::string* problem = nullptr);
  // False when the file keeps the module (its key, compared without regard
  // to case, holds exactly "0").
  bool Povolen(const std::string& soubor_upper) const;
  size_t size() const { return kept_.size(); }

 private:
  std::vector<std::string> kept_;  // upper-cased names, sorted
};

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
