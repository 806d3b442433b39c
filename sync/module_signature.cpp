#include "sync/module_signature.h"

#include "base/text.h"

namespace dorvex {

std::string SignedModuleText(const PublishedModule& m) {
  return "DORVEX-MODUL 1\nSOUBOR=" + m.name + "\nVERZE=" + m.version +
         "\nDATUMCOMPILACE=" + m.stamp + "\nVELIKOST=" + std::to_string(m.size) +
         "\nOTISK=" + LowerAscii(m.hash) + "\nPUBLIKACE=" + std::to_string(m.publication) + "\n";
}

SignatureCheck CheckModuleSignature(const PublicKey& key,
                                    const PublishedModule& module,
                                    std::string_view signature_hex) {
  const std::string sig = Trim(signature_hex);
  if (sig.empty() || Trim(module.hash).empty())
    return SignatureCheck::kMissing;
  const std::optional<std::string> raw = ParseSignatureHex(sig);
  if (!raw)
    return SignatureCheck::kMalformed;
  return VerifySignature(key, SignedModuleText(module), *raw) ? SignatureCheck::kValid
                                                              : SignatureCheck::kBad;
}

const char* SignatureCheckText(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::kValid:
      return "podpis platí";
    case SignatureCheck::kMissing:
      return "řádek není podepsán";
    case SignatureCheck::kMalformed:
      return "podpis je poškozený";
    case SignatureCheck::kBad:
      return "podpis nepatří k obsahu řádku nebo ke klíči";
  }
  return "";
}

}  // namespace dorvex
