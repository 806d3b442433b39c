#include "tools/modstore/key_files.h"

#include <optional>
#include <stdexcept>

#include "base/files.h"
#include "base/text.h"

namespace dorvex::modstore {
namespace {

constexpr const char* kPublicKeyPrefix = "dorvex-p256:";

// The content of a small key file; raises with what went wrong.
std::string ReadKeyFile(const std::string& path, const char* what) {
  std::string bytes;
  switch (ReadSmallRegularFile(path, 64 * 1024, bytes)) {
    case SmallFileRead::kOk:
      return bytes;
    case SmallFileRead::kMissing:
      throw std::runtime_error(std::string("no ") + what + " file \"" + path + "\"");
    case SmallFileRead::kNotAFile:
    case SmallFileRead::kTooLarge:
      throw std::runtime_error("\"" + path + "\" is not a " + what + " file");
    case SmallFileRead::kError:
      break;
  }
  throw std::runtime_error("cannot read the " + std::string(what) + " file \"" + path + "\"");
}

}  // namespace

PrivateKey ReadPrivateKeyFile(const std::string& path) {
  const std::optional<PrivateKey> key = ParsePrivateKeyFileText(ReadKeyFile(path, "private key"));
  if (!key) {
    throw std::runtime_error("\"" + path +
                             "\" holds no private key (a file made by \"dorvex-store keygen\")");
  }
  return *key;
}

PublicKey ReadPublicKey(const std::string& text_or_file) {
  if (Trim(text_or_file).starts_with(kPublicKeyPrefix)) {
    if (const std::optional<PublicKey> key = ParsePublicKeyText(text_or_file))
      return *key;
    throw std::runtime_error("\"" + text_or_file + "\" is not a valid public key");
  }
  if (const std::optional<PublicKey> key =
          ParsePublicKeyText(ReadKeyFile(text_or_file, "public key"))) {
    return *key;
  }
  throw std::runtime_error("\"" + text_or_file + "\" holds no public key (\"" +
                           std::string(kPublicKeyPrefix) + "\" and 128 hex digits)");
}

}  // namespace dorvex::modstore
