// POSIX only: full paths through realpath, upper case for ASCII letters.
#include <climits>
#include <cstdlib>

#include "base/path.h"
#include "base/text.h"
#include "procctl/client_folder.h"

namespace dorvex {

std::string UpperPathText(std::string_view path) {
  return UpperAscii(path);
}

std::string FullPath(std::string_view path) {
  const std::string p(path);
  char resolved[PATH_MAX];
  if (realpath(p.c_str(), resolved))
    return resolved;
  return AbsolutePath(p);
}

}  // namespace dorvex
