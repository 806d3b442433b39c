#include "db/store_rewrite.h"

#include <cctype>
#include <regex>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace dorvex::db {

namespace {

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// SQL Server's quoting in SQLite's words: N'...' is a plain literal there,
// and a bracketed name, which may hold "]]" for "]", becomes a name in
// double quotes. Literals and quoted names pass unchanged.
std::string ToSqliteQuoting(const std::string& sql) {
  std::string out;
  out.reserve(sql.size());
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if ((c == 'N' || c == 'n') && i + 1 < sql.size() && sql[i + 1] == '\'' &&
        (i == 0 || !IsNameChar(sql[i - 1]))) {
      ++i;  // the literal itself follows
      continue;
    }
    if (c == '\'' || c == '"') {
      size_t end = i + 1;
      for (;;) {
        end = sql.find(c, end);
        if (end == std::string::npos) {
          end = sql.size();
          break;
        }
        if (end + 1 < sql.size() && sql[end + 1] == c) {
          end += 2;
          continue;
        }
        ++end;
        break;
      }
      out.append(sql, i, end - i);
      i = end;
      continue;
    }
    if (c == '[') {
      std::string name;
      size_t j = i + 1;
      bool closed = false;
      while (j < sql.size()) {
        if (sql[j] == ']') {
          if (j + 1 < sql.size() && sql[j + 1] == ']') {
            name += ']';
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        name += sql[j++];
      }
      if (!closed) {
        // Not a name; SQLite reports it.
        out.append(sql, i, std::string::npos);
        break;
      }
      out += '"';
      for (char n : name) {
        out += n;
        if (n == '"')
          out += '"';
      }
      out += '"';
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// The parts of a dotted name, brackets removed ("]]" is "]").
std::vector<std::string> NameParts(const std::string& name) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '[') {
      for (++i; i < name.size(); ++i) {
        if (name[i] == ']') {
          if (i + 1 < name.size() && name[i + 1] == ']') {
            parts.back() += ']';
            ++i;
            continue;
          }
          break;
        }
        parts.back() += name[i];
      }
    } else if (c == '.') {
      parts.emplace_back();
    } else if (c != ' ') {
      parts.back() += c;
    }
  }
  return parts;
}

// The text of a string literal's inside: doubled quotes are single ones.
std::string UnquoteLiteral(const std::string& literal) {
  std::string text;
  for (size_t i = 0; i < literal.size(); ++i) {
    text += literal[i];
    if (literal[i] == '\'' && i + 1 < literal.size() && literal[i + 1] == '\'')
      ++i;
  }
  return text;
}

// Each pattern is compiled at its first use, and only a statement holding
// its keyword is matched against it: compiling them all at the first
// statement took a pass over the embedded store longer than reading its
// module list.
enum class Pattern { kHelpDb, kObjectId, kColumnLength, kNoLock, kDataLength, kRange };

const std::regex& Compiled(Pattern p) {
  constexpr auto kFlags = std::regex::icase;
  switch (p) {
    case Pattern::kHelpDb: {
      static const std::regex r(R"(^\s*(exec(ute)?\s+)?sp_helpdb\s*;?\s*$)", kFlags);
      return r;
    }
    case Pattern::kObjectId: {
      static const std::regex r(R"(^\s*select\s+object_id\s*\(\s*N?'((?:[^']|'')*)'\s*\)\s*;?\s*$)",
                                kFlags);
      return r;
    }
    case Pattern::kColumnLength: {
      static const std::regex r(
          R"(^\s*select\s+col_length\s*\(\s*N?'((?:[^']|'')*)'\s*,\s*N?'((?:[^']|'')*)'\s*\)\s*;?\s*$)",
          kFlags);
      return r;
    }
    case Pattern::kNoLock: {
      static const std::regex r(R"(\s*\bwith\s*\(\s*nolock\s*\))", kFlags);
      return r;
    }
    case Pattern::kDataLength: {
      static const std::regex r(R"((\b[A-Za-z_][A-Za-z0-9_]*)\s*=\s*datalength\s*\(([^)]*)\))",
                                kFlags);
      return r;
    }
    case Pattern::kRange:
      break;
  }
  static const std::regex r(
      R"(^\s*select\s+([A-Za-z_][A-Za-z0-9_]*)\s*=\s*substring\s*\(\s*([A-Za-z_][A-Za-z0-9_]*)\s*,)"
      R"(\s*(\d{1,18})\s*,\s*(\d{1,18})\s*\)\s+(from\s[\s\S]*)$)",
      kFlags);
  return r;
}

bool Has(const std::string& sql, std::string_view keyword) {
  return FindIgnoreCase(sql, keyword) != std::string_view::npos;
}

std::string WithoutNoLock(const std::string& sql) {
  return Has(sql, "nolock") ? std::regex_replace(sql, Compiled(Pattern::kNoLock), "") : sql;
}

}  // namespace

StoreStatement RewriteForStore(const std::string& sql) {
  StoreStatement st;
  std::smatch m;
  if (Has(sql, "substring") && std::regex_match(sql, m, Compiled(Pattern::kRange))) {
    st.kind = StoreStatement::Kind::kContentRange;
    st.alias = m[1].str();
    st.range_start = std::stoull(m[3].str());
    st.range_length = std::stoull(m[4].str());
    st.sql = ToSqliteQuoting(WithoutNoLock("select " + m[2].str() + " " + m[5].str()));
    return st;
  }
  if (Has(sql, "sp_helpdb") && std::regex_match(sql, Compiled(Pattern::kHelpDb))) {
    st.kind = StoreStatement::Kind::kDatabaseList;
    return st;
  }
  if (Has(sql, "object_id") && std::regex_match(sql, m, Compiled(Pattern::kObjectId))) {
    st.kind = StoreStatement::Kind::kObjectId;
    // "table", "schema.table", "db..table" or "db.schema.table", each part
    // maybe in brackets.
    const std::vector<std::string> parts = NameParts(UnquoteLiteral(m[1].str()));
    st.table = parts.back();
    if (parts.size() >= 3)
      st.database = parts[parts.size() - 3];
    return st;
  }
  if (Has(sql, "col_length") && std::regex_match(sql, m, Compiled(Pattern::kColumnLength))) {
    st.kind = StoreStatement::Kind::kColumnLength;
    const std::vector<std::string> parts = NameParts(UnquoteLiteral(m[1].str()));
    st.table = parts.back();
    if (parts.size() >= 3)
      st.database = parts[parts.size() - 3];
    st.column = UnquoteLiteral(m[2].str());
    return st;
  }
  std::string out = WithoutNoLock(sql);
  if (Has(out, "datalength"))
    out = std::regex_replace(out, Compiled(Pattern::kDataLength), "length($2) AS $1");
  st.sql = ToSqliteQuoting(out);
  return st;
}

}  // namespace dorvex::db
