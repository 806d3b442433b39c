// `dorvex-store plan`: what a reinstallation would do with every row of the
// module table, decided by the update pass's own code, changing nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/signature.h"
#include "db/module_store.h"
#include "sync/module_decision.h"
#include "sync/publication_state.h"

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
  // Rows the update would fetch but a pinned key refuses.
  int refused_by_key = 0;
  uint64_t download_bytes = 0;
  // Rows whose module a reinstallation would transfer, and those the key
  // refuses: either way the workstation is not what the server publishes.
  // A refused name is not a change: the pass leaves the workstation as it
  // is for it.
  int Changes() const { return replaced + added + refused_by_key; }
};

// A workstation's pinned key, with the publication numbers it accepted
// last, and which integrity columns the list holds.
struct PlanKey {
  PublicKey key;
  PublicationState accepted;
  store::IntegrityColumns columns;
};

// Reads `list` (the update pass's module list statement, first row
// current) and writes one line per row and a summary to `out`. The client
// folder and the settings file are read as the pass reads them: a blank
// settings path opts nothing out. With `key`, a row the update would fetch
// is checked as a workstation with that key checks it, and reported
// refused when its signature or publication number does not pass; `list`
// then also holds the integrity columns `key->columns` names.
PlanCounts WritePlan(db::Query& list,
                     FileSystem& files,
                     const std::string& client_folder,
                     const std::string& settings_file,
                     const PlanKey* key,
                     std::ostream& out);

// Why a workstation that pinned `key` and accepted `accepted` refuses this
// row ("" when it takes it): no signature, a malformed or wrong one, or a
// publication number lower than the one accepted last for the module.
std::string KeyRefusal(const PublicKey& key,
                       const PublicationState& accepted,
                       const std::string& soubor,
                       const std::string& verze,
                       const std::string& datum,
                       uint64_t size,
                       const std::string& otisk,
                       const std::string& podpis,
                       std::optional<int64_t> publikace);

// One line of a report: a word for what happens, the module, and why; the
// names line up in a column.
struct ReportLine {
  std::string word, name, why;
};
void WriteReportLines(const std::vector<ReportLine>& lines, std::ostream& out);
// A name as the server holds it, with control characters made visible so
// that one row stays one line.
std::string Printable(const std::string& s);

// The reason a row is not the update's to handle, for a row the update
// passes over, the settings file opts out, or whose name it refuses.
std::string NotHandledReason(ModuleAction action,
                             const std::string& soubor,
                             const std::string& name_problem);

}  // namespace dorvex::modstore
