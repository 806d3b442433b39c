// Windows only: the Windows build carries no SQLite, so the embedded store
// is not there; the tool works against SQL Server.
#include <stdexcept>

#include "tools/modstore/module_table.h"

namespace dorvex::modstore {

std::unique_ptr<ModuleTable> OpenEmbeddedTable(const std::string&,
                                               const std::string&,
                                               const std::string&,
                                               bool) {
  throw std::runtime_error(
      "the embedded module store is not available in the Windows build: name a SQL Server "
      "with --user or --integrated");
}

}  // namespace dorvex::modstore
