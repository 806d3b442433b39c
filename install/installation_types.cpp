#include "install/installation_types.h"

#include "base/path.h"
#include "base/text.h"
#include "install/deployment.h"

namespace dorvex {

std::optional<InstalationPreset> PresetForType(int typ) {
  const std::string quenta = QuentaFolder();
  switch (typ) {
    case kTypStandardni:
      return InstalationPreset{"", "", "", JoinPath(quenta, "TAVO"), ""};
    case kTypCloud:
      return InstalationPreset{deployment::kHostedServerA, "", "", JoinPath(quenta, "TAVO"), ""};
    case kTypCloud2:
      return InstalationPreset{deployment::kHostedServerB, "", "", JoinPath(quenta, "TAVO"), ""};
    case kTypLiroDemo:
      return InstalationPreset{deployment::kHostedServerB, deployment::kLiroDemoLogin,
                               deployment::kLiroDemoPassword, JoinPath(quenta, "TAVOLiroDemo"),
                               "idata_demo_Liro"};
    case kTypDunorDemo:
      return InstalationPreset{deployment::kHostedServerB, deployment::kDunorDemoLogin,
                               deployment::kDunorDemoPassword, JoinPath(quenta, "TAVODunorDemo"),
                               "idata_demo_Dunor"};
    default:
      return std::nullopt;
  }
}

int InstalationTypeIndex(std::string_view text) {
  for (int i = 0; i < kInstalationTypeCount; ++i) {
    if (text == kInstalationTypes[i])
      return i;
  }
  return -1;
}

int InstalationTypeForProgram(std::string_view program_file_name) {
  const std::string name = UpperAscii(program_file_name);
  if (name.find("LIRO") != std::string::npos)
    return kTypLiroDemo;
  if (name.find("DUNOR") != std::string::npos)
    return kTypDunorDemo;
  if (name.find("CLOUD2") != std::string::npos)
    return kTypCloud2;
  if (name.find("CLOUD") != std::string::npos)
    return kTypCloud;
  return kTypStandardni;
}

EditionFlags EditionForType(int typ) {
  return {typ == kTypLiroDemo, typ == kTypDunorDemo};
}

}  // namespace dorvex
