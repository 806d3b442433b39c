#include "install/database_search.h"

#include <memory>

#include "db/data_connection.h"
#include "db/module_store.h"
#include "db/queries.h"

namespace dorvex {

void Tfrm_Instalace::FormCreate() {
  Clear();
  SetItemIndex(0);
}

void Tfrm_Instalace::Clear() {
  items_.clear();
  item_index_ = -1;
}

void Tfrm_Instalace::Add(const std::string& name) {
  items_.push_back(name);
}

void Tfrm_Instalace::SetItemIndex(int index) {
  item_index_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
}

std::optional<std::string> Tfrm_Instalace::Selected() const {
  if (item_index_ < 0)
    return std::nullopt;
  return items_[static_cast<size_t>(item_index_)];
}

std::optional<std::vector<std::string>> NajdiAplikacniDatabaze(db::DataConnection& spojeni) {
  std::unique_ptr<db::Query> list = db::ProvedSql(spojeni, store::kDatabaseListSql);
  if (!list)
    return std::nullopt;
  // Every name is read before the checks run: each check is a statement of
  // its own on the same connection.
  std::vector<std::string> names;
  for (; !list->Eof(); list->Next())
    names.push_back(list->AsText("0"));
  list.reset();

  std::vector<std::string> found;
  for (const std::string& name : names) {
    // The name is quoted as a name inside the statement, so whatever it
    // holds it cannot end the statement. Only an object id counts: a check
    // that fails (-1, in the log) finds no marker table.
    if (db::ProvedSqlCislo(spojeni, store::ObjectIdSql(name, store::kMarkerTable1)) <= 0)
      continue;
    if (db::ProvedSqlCislo(spojeni, store::ObjectIdSql(name, store::kMarkerTable2)) <= 0)
      continue;
    found.push_back(name);
  }
  return found;
}

}  // namespace dorvex
