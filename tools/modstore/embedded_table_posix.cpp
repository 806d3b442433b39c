// The embedded store's module table, where SQLite is built in (everywhere
// but Windows).
#include <stdexcept>

#include "tools/modstore/module_store_file.h"
#include "tools/modstore/module_table.h"

namespace dorvex::modstore {
namespace {

class EmbeddedTable : public ModuleTable {
 public:
  EmbeddedTable(const std::string& folder,
                const std::string& database,
                const std::string& table,
                bool create)
      : file_(folder, database, create), database_(database), table_(table) {
    CheckTableName(table);
  }

  bool Create() override { return file_.CreateSchema(table_); }
  std::vector<std::string> Upgrade() override {
    RequireTable();
    return file_.AddIntegrityColumns(table_);
  }
  store::IntegrityColumns Columns() override {
    RequireTable();
    return ColumnsFrom(file_.PresentColumns(table_));
  }
  std::vector<ModuleRow> Put(const std::vector<ModuleUpload>& uploads,
                             const PrivateKey* key) override {
    RequireTable();
    return file_.PutModules(table_, uploads, key);
  }
  std::vector<ModuleRow> List() override {
    RequireTable();
    return file_.List(table_);
  }
  void Remove(const std::vector<std::string>& names) override {
    RequireTable();
    file_.Remove(table_, names);
  }

 private:
  void RequireTable() {
    if (!file_.HasTable(table_))
      throw std::runtime_error(MissingTableMessage(database_, table_));
  }

  StoreFile file_;
  std::string database_;
  std::string table_;
};

}  // namespace

std::unique_ptr<ModuleTable> OpenEmbeddedTable(const std::string& folder,
                                               const std::string& database,
                                               const std::string& table,
                                               bool create) {
  return std::make_unique<EmbeddedTable>(folder, database, table, create);
}

}  // namespace dorvex::modstore
