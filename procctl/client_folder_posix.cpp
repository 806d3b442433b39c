// POSIX only: full paths through realpath; names compare exactly, as the
// file system tells them apart by case.
#include <climits>
#include <cstdlib>

#include "base/path.h"
#include "procctl/client_folder.h"

namespace dorvex {

bool SamePathText(std::string_view a, std::string_view b) {
  return a == b;
}

std::string ComparedCase(std::string_view path) {
  return std::string(path);
}

std::string FullPath(std::string_view path) {
  const std::string p(path);
  char resolved[PATH_MAX];
  if (realpath(p.c_str(), resolved))
    return resolved;
  return AbsolutePath(p);
}

}  // namespace dorvex
