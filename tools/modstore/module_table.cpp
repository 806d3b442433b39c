#include "tools/modstore/module_table.h"

#include <algorithm>
#include <stdexcept>

#include "base/signature.h"
#include "base/text.h"
#include "db/connection.h"
#include "sync/module_signature.h"

namespace dorvex::modstore {

namespace {

// Server errors that mean the login may not do what was asked.
bool IsMissingRight(int native) {
  switch (native) {
    case 229:  // permission denied on an object
    case 230:  // ... on a column
    case 262:  // statement permission (CREATE TABLE)
    case 916:  // no access to the database
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string DescribeServerError(const db::ServerError& e) {
  std::string m = IsMissingRight(e.native_code()) ? "the login lacks the rights for this: " : "";
  m += e.what();
  if (e.native_code() != 0)
    m += " (server error " + std::to_string(e.native_code()) + ")";
  return m;
}

std::string MissingTableMessage(const std::string& database, const std::string& table) {
  return "no module table " + table + " in database \"" + database +
         "\" (make it with \"dorvex-store create\")";
}

void CheckTableName(const std::string& table) {
  if (table.empty() || table.size() > 128 ||
      table.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") !=
          std::string::npos) {
    throw std::invalid_argument("invalid table name \"" + table +
                                "\" (letters, digits and \"_\" only)");
  }
}

void RequireSignatureColumns(const store::IntegrityColumns& columns, const std::string& table) {
  if (!columns.hash || !columns.signature) {
    throw std::runtime_error("module table " + table + " has no columns for signatures (" +
                             store::kColOtisk + ", " + store::kColPodpis + ", " +
                             store::kColPublikace + "): add them with \"dorvex-store upgrade\"");
  }
}

store::IntegrityColumns ColumnsFrom(const std::vector<std::string>& present) {
  const auto has = [&](const char* name) {
    return std::any_of(present.begin(), present.end(),
                       [&](const std::string& p) { return EqualsIgnoreCase(p, name); });
  };
  store::IntegrityColumns c;
  c.hash = has(store::kColOtisk);
  c.signature = has(store::kColPodpis) && has(store::kColPublikace);
  return c;
}

PublishedModule PublishedFrom(const ModuleRow& row) {
  PublishedModule m;
  m.name = row.soubor;
  m.version = Trim(row.verze);
  m.stamp = Trim(row.datum_compilace);
  m.size = row.size;
  m.hash = row.otisk;
  m.publication = row.publikace.value_or(0);
  return m;
}

std::string SignRow(const PrivateKey& key, const ModuleRow& row) {
  return SignatureHex(Sign(key, SignedModuleText(PublishedFrom(row))));
}

}  // namespace dorvex::modstore
