#include "common/settings_file.h"

#include <algorithm>
#include <unordered_set>
#include "common/client_facts.h"

#include "base/files.h"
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
  return UpgradeOptOuts::Load(cesta_ini).Povolen(soubor_upper);
}

}  // namespace dorvex

namespace dorvex {

UpgradeOptOuts UpgradeOptOuts::Load(const std::string& cesta_ini, std::string* problem) {
  UpgradeOptOuts o;
  if (problem)
    problem->clear();
  if (IsBlank(cesta_ini))
    return o;
  std::string bytes;
  const char* why = nullptr;
  switch (ReadSmallRegularFile(cesta_ini, kMaxSettingsFileBytes, bytes)) {
    case SmallFileRead::kOk:
    case SmallFileRead::kMissing:
      break;
    case SmallFileRead::kNotAFile:
      why = "není obyčejný soubor";
      break;
    case SmallFileRead::kTooLarge:
      why = "je větší než 1 MB";
      break;
    case SmallFileRead::kError:
      why = "nelze přečíst";
      break;
  }
  if (why) {
    if (problem)
      *problem = "Soubor nastavení " + cesta_ini + " " + why + ", čte se jako prázdný";
    return o;
  }
  // The first occurrence of a key counts, as the profile functions read it.
  std::unordered_set<std::string> seen;
  for (auto& [key, value] : IniText(std::move(bytes)).Entries(client::kUpgradeSection)) {
    std::string name = UpperAscii(Cp1250ToUtf8(key));
    if (!seen.insert(name).second)
      continue;
    if (value == "0")
      o.kept_.push_back(std::move(name));
  }
  std::sort(o.kept_.begin(), o.kept_.end());
  return o;
}

bool UpgradeOptOuts::Povolen(const std::string& soubor_upper) const {
  return !std::binary_search(kept_.begin(), kept_.end(), UpperAscii(soubor_upper));
}

}  // namespace dorvex
