#include "common/ini_file.h"
#include "common/settings_file.h"

namespace dorvex::profile {

std::string Read(const std::string& section, const std::string& key, const std::string& path) {
  return ReadIniFileValue(path, section, key);
}

void Write(const std::string& section,
           const std::string& key,
           const std::string& value,
           const std::string& path) {
  WriteIniFileValue(path, section, key, value);
}

}  // namespace dorvex::profile
