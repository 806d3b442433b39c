#include "app/settings_file.h"

#include "app/client_facts.h"
#include "base/text.h"

namespace dorvex {

bool ZapisIni(const std::string& section,
              const std::string& key,
              const std::string& value,
              const std::string& path) {
  if (profile::Read(section, key, path) != value)
    profile::Write(section, key, value, path);
  return true;
}

std::string CtiIni(const std::string& section, const std::string& key, const std::string& path) {
  return profile::Read(section, key, path);
}

std::string NazevSpojeniZDatabaze(const std::string& database) {
  static constexpr std::string_view kPrefix = "iData_";
  // One pass from the left; what the removal joins together is not searched
  // again.
  std::string out;
  size_t at = 0;
  for (size_t hit; (hit = FindIgnoreCase(database, kPrefix, at)) != std::string::npos;) {
    out.append(database, at, hit - at);
    at = hit + kPrefix.size();
  }
  out.append(database, at, std::string::npos);
  return out;
}

void ZapisNastaveniPrvniInstalace(const std::string& path,
                                  const std::string& server,
                                  const std::string& user,
                                  const std::string& database,
                                  bool instal_user) {
  if (IsBlank(path))
    return;
  ZapisIni("SQL", "Server", server, path);
  ZapisIni("SQL", "user", user, path);
  ZapisIni("SQL", "DatabaseRidici", database, path);
  ZapisIni("NazevSpojeni", "1", NazevSpojeniZDatabaze(database), path);
  ZapisIni("PripojeniDB", "1", database, path);
  ZapisIni("PripojeniServer1", "1", server, path);
  ZapisIni("Pripojeni", "COUNT", "1", path);
  ZapisIni("SQL", "Instal_User", instal_user ? "0" : "2", path);
}

bool PovolenUpgrade(const std::string& cesta_ini, const std::string& soubor_upper) {
  if (IsBlank(cesta_ini))
    return true;
  return CtiIni(client::kUpgradeSection, soubor_upper, cesta_ini) != "0";
}

}  // namespace dorvex
