// `dorvex-store plan`: what a reinstallation would do with every row of the
// module table, decided by the update pass's own code, changing nothing.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace dorvex {
class FileSystem;
namespace db {
class Query;
}
}  // namespace dorvex

namespace dorvex::modstore {

struct PlanCounts {
  int replaced = 0;
  int added = 0;  // new to the workstation
  int kept = 0;
  int passed_over = 0;
  int opted_out = 0;
  int refused = 0;
  uint64_t download_bytes = 0;
  // Rows whose module a reinstallation would transfer. A refused name is
  // not a change: the pass leaves the workstation as it is for it.
  int Changes() const { return replaced + added; }
};

// Reads `list` (the update pass's module list statement, first row
// current) and writes one line per row and a summary to `out`. The client
// folder and the settings file are read as the pass reads them: a blank
// settings path opts nothing out.
PlanCounts WritePlan(db::Query& list,
                     FileSystem& files,
                     const std::string& client_folder,
                     const std::string& settings_file,
                     std::ostream& out);

}  // namespace dorvex::modstore
