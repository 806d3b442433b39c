// The database search form `Tfrm_Instalace` as a model, and the discovery
// of application databases on a server that fills it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dorvex {

namespace db {
class DataConnection;
}

// How a modal form was closed.
enum class ModalResult { kNone, kOk, kCancel };

class Tfrm_Instalace {
 public:
  static constexpr const char* kCaption = "Vyhledání databáze";
  static constexpr int kClientWidth = 549;
  static constexpr int kClientHeight = 257;
  static constexpr const char* kPrevzit = "Převzít";
  static constexpr const char* kZrusit = "Zrušit";
  // Hidden, and its click does nothing.
  static constexpr const char* kUlozitNaDisk = "Uložit na disk";
  // Places: the list (left, top, width, height), then "Převzít" and
  // "Zrušit".
  static constexpr int kListPlace[4] = {5, 5, 536, 212};
  static constexpr int kPrevzitPlace[4] = {120, 225, 120, 25};
  static constexpr int kZrusitPlace[4] = {295, 225, 120, 25};

  Tfrm_Instalace() { FormCreate(); }

  // Empties the list and selects its first line (none on an empty list).
  void FormCreate();
  void btnUlozitClick() {}

  void Clear();
  void Add(const std::string& name);
  const std::vector<std::string>& ListBox1() const { return items_; }
  // The selected line, -1 for none. Out-of-range values select nothing.
  int ItemIndex() const { return item_index_; }
  void SetItemIndex(int index);
  // The selected name, if a line is selected.
  std::optional<std::string> Selected() const;

 private:
  std::vector<std::string> items_;
  int item_index_ = -1;
};

// The application databases of the server in the order the server lists
// them: every database of "exec sp_helpdb" whose marker tables C0000 and
// T20KFH both exist (a check that fails finds nothing; it is in the log).
// Nothing when the database list itself cannot be read (the failure is in
// the log).
std::optional<std::vector<std::string>> NajdiAplikacniDatabaze(db::DataConnection& spojeni);

}  // namespace dorvex
