#include "app/module_key.h"

#include "base/files.h"
#include "base/path.h"
#include "install/deployment.h"
#include "sync/module_transfer.h"

namespace dorvex {

std::optional<PublicKey> PinnedModuleKey(const std::string& program_folder) {
  const std::string built_in = deployment::kModulePublicKey;
  if (!built_in.empty()) {
    std::optional<PublicKey> key = ParsePublicKeyText(built_in);
    if (!key)
      throw IntegrityError("Klíč pro ověřování modulů vestavěný v programu je poškozený.");
    return key;
  }
  const std::string path = JoinPath(program_folder, kModuleKeyFileName);
  std::string text;
  switch (ReadSmallRegularFile(path, 4096, text)) {
    case SmallFileRead::kMissing:
      return std::nullopt;
    case SmallFileRead::kOk:
      if (std::optional<PublicKey> key = ParsePublicKeyText(text))
        return key;
      [[fallthrough]];
    default:
      throw IntegrityError("Klíč pro ověřování modulů v souboru " + path +
                           " nelze přečíst nebo je poškozený; moduly se neinstalují.");
  }
}

}  // namespace dorvex
