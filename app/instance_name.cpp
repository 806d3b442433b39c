#include "app/instance_name.h"

#include "base/path.h"
#include "base/text.h"

namespace dorvex {

std::string InstanceName(const std::string& program_path) {
  std::string name = FileNameOf(program_path);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0)
    name.resize(dot);
  if (name.empty())
    return name;
  // The first character keeps its case; it may be a multi-byte one.
  size_t first = 1;
  while (first < name.size() && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80)
    ++first;
  return name.substr(0, first) + LowerAscii(name.substr(first));
}

}  // namespace dorvex
