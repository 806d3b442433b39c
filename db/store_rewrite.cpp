#include "db/store_rewrite.h"

#include <regex>

#include "base/text.h"

namespace dorvex::db {

StoreStatement RewriteForStore(const std::string& sql) {
  StoreStatement st;
  static const std::regex helpdb(R"(^\s*(exec(ute)?\s+)?sp_helpdb\s*;?\s*$)", std::regex::icase);
  static const std::regex object_id(R"(^\s*select\s+object_id\s*\(\s*N?'([^']*)'\s*\)\s*;?\s*$)",
                                    std::regex::icase);
  static const std::regex nolock(R"(\s*\bwith\s*\(\s*nolock\s*\))", std::regex::icase);
  static const std::regex datalength(R"((\b[A-Za-z_][A-Za-z0-9_]*)\s*=\s*datalength\s*\(([^)]*)\))",
                                     std::regex::icase);
  static const std::regex range(
      R"(^\s*select\s+([A-Za-z_][A-Za-z0-9_]*)\s*=\s*substring\s*\(\s*([A-Za-z_][A-Za-z0-9_]*)\s*,)"
      R"(\s*(\d{1,18})\s*,\s*(\d{1,18})\s*\)\s+(from\s[\s\S]*)$)",
      std::regex::icase);
  std::smatch m;
  if (std::regex_match(sql, m, range)) {
    st.kind = StoreStatement::Kind::kContentRange;
    st.alias = m[1].str();
    st.range_start = std::stoull(m[3].str());
    st.range_length = std::stoull(m[4].str());
    st.sql = std::regex_replace("select " + m[2].str() + " " + m[5].str(), nolock, "");
    return st;
  }
  if (std::regex_match(sql, helpdb)) {
    st.kind = StoreStatement::Kind::kDatabaseList;
    return st;
  }
  if (std::regex_match(sql, m, object_id)) {
    st.kind = StoreStatement::Kind::kObjectId;
    // "table", "schema.table", "db..table" or "db.schema.table".
    std::string name = m[1].str();
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      size_t dot = name.find('.', start);
      parts.push_back(Trim(name.substr(start, dot == std::string::npos ? dot : dot - start)));
      if (dot == std::string::npos)
        break;
      start = dot + 1;
    }
    st.table = parts.back();
    if (parts.size() >= 3)
      st.database = parts[parts.size() - 3];
    for (std::string* s : {&st.table, &st.database}) {
      if (s->size() >= 2 && s->front() == '[' && s->back() == ']')
        *s = s->substr(1, s->size() - 2);
    }
    return st;
  }
  std::string out = std::regex_replace(sql, nolock, "");
  out = std::regex_replace(out, datalength, "length($2) AS $1");
  st.sql = out;
  return st;
}

}  // namespace dorvex::db
