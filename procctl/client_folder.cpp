#include "procctl/client_folder.h"

#include "base/path.h"
#include "base/text.h"

namespace dorvex {

std::string FolderWithSeparator(std::string_view path) {
  const std::string name = FileNameOf(path);
  return std::string(path.substr(0, path.size() - name.size()));
}

std::string ClosingFolder(std::string_view cesta_klienta) {
  // The client folder of the run is where the files are swapped, so that is
  // where the clients must be closed; the program's own folder is the same
  // place only when the program lies beside the client.
  std::string folder = IsBlank(cesta_klienta) ? ProgramFolder() : FullPath(Trim(cesta_klienta));
  if (!EndsWithSeparator(folder))
    folder += kPathSep;
  return ComparedCase(folder);
}

}  // namespace dorvex
