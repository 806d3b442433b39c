#include "db/queries.h"

#include "base/ui.h"
#include "common/event_log.h"

namespace dorvex::db {

std::unique_ptr<Query> ProvedSql(DataConnection& spojeni, const std::string& sql) {
  return ProvedSqlJako(spojeni, sql, [&] { return spojeni.Execute(sql, kQueryTimeoutS); });
}

std::unique_ptr<Query> ProvedSqlJako(DataConnection& spojeni,
                                     const std::string& sql,
                                     const std::function<std::unique_ptr<Query>()>& run) {
  try {
    return run();
  } catch (const LayerError&) {
    return nullptr;
  } catch (const std::exception& e) {
    LogStatementFailure(spojeni, sql, e.what());
    return nullptr;
  } catch (...) {
    throw LayerError("Chyba u příkazu sql");
  }
}

void LogStatementFailure(DataConnection& spojeni,
                         const std::string& sql,
                         const std::string& error) {
  ZapisDoLogu("Chyba sql příkazu \"" + sql + "\r\n" + "Database" + spojeni.CurrentDatabase() + " " +
              error);
}

std::unique_ptr<Query> ExecuteLogged(DataConnection& spojeni,
                                     const std::string& sql,
                                     int timeout_s) {
  try {
    return spojeni.Execute(sql, timeout_s);
  } catch (const LayerError&) {
    throw;
  } catch (const std::exception& e) {
    LogStatementFailure(spojeni, sql, e.what());
    throw;
  }
}

namespace {

class SqlWaitCursor {
 public:
  SqlWaitCursor() { CurrentUi().SetSqlWaitCursor(true); }
  ~SqlWaitCursor() { CurrentUi().SetSqlWaitCursor(false); }
  SqlWaitCursor(const SqlWaitCursor&) = delete;
  SqlWaitCursor& operator=(const SqlWaitCursor&) = delete;
};

}  // namespace

int64_t ProvedSqlCislo(DataConnection& spojeni, const std::string& sql) {
  SqlWaitCursor cursor;
  auto q = ProvedSql(spojeni, sql);
  if (!q)
    return -1;
  if (q->Eof() || q->FieldCount() == 0)
    return 0;
  return q->AsIntegerAt(0);
}

}  // namespace dorvex::db
