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

// The patterns of statements a pass does not send: each is compiled at its
// first use, and only a statement holding its keyword is matched against
// it. The statements of every pass (the column check, the list, "with
// (nolock)") are read by hand below: compiling their patterns took a pass
// over the embedded store longer than reading its module list.
enum class Pattern { kHelpDb, kObjectId, kRange };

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

// What ECMAScript's \s and \w are.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsSpace(s[i]))
    ++i;
  return i;
}
bool KeywordAt(std::string_view s, size_t i, std::string_view keyword) {
  return i <= s.size() && s.size() - i >= keyword.size() &&
         EqualsIgnoreCase(s.substr(i, keyword.size()), keyword);
}

// The end of "with (nolock)" starting at `i` (any case, any blanks
// inside), or npos.
size_t NoLockEnd(std::string_view s, size_t i) {
  if (!KeywordAt(s, i, "with") || (i > 0 && IsWordChar(s[i - 1])))
    return std::string_view::npos;
  size_t j = SkipSpace(s, i + 4);
  if (j >= s.size() || s[j] != '(')
    return std::string_view::npos;
  j = SkipSpace(s, j + 1);
  if (!KeywordAt(s, j, "nolock"))
    return std::string_view::npos;
  j = SkipSpace(s, j + 6);
  if (j >= s.size() || s[j] != ')')
    return std::string_view::npos;
  return j + 1;
}

// Every "with (nolock)" taken out with the blanks before it; SQLite reads
// without locks of that kind.
std::string WithoutNoLock(const std::string& sql) {
  if (!Has(sql, "nolock"))
    return sql;
  std::string out;
  size_t copied = 0;
  for (size_t i = FindIgnoreCase(sql, "with"); i != std::string::npos;
       i = FindIgnoreCase(sql, "with", i + 1)) {
    const size_t end = NoLockEnd(sql, i);
    if (end == std::string_view::npos)
      continue;
    size_t start = i;
    while (start > copied && IsSpace(sql[start - 1]))
      --start;
    out.append(sql, copied, start - copied);
    copied = end;
    i = end - 1;
  }
  out.append(sql, copied, std::string::npos);
  return out;
}

// "alias = DATALENGTH(x)" becomes "length(x) AS alias", for every such
// column; the alias is one name that does not start with a digit.
std::string WithLength(const std::string& sql) {
  std::string out;
  size_t copied = 0;
  for (size_t d = FindIgnoreCase(sql, "datalength"); d != std::string::npos;
       d = FindIgnoreCase(sql, "datalength", d + 1)) {
    size_t open = SkipSpace(sql, d + 10);
    if (open >= sql.size() || sql[open] != '(')
      continue;
    const size_t close = sql.find(')', open + 1);
    if (close == std::string::npos)
      continue;
    size_t at = d;
    while (at > copied && IsSpace(sql[at - 1]))
      --at;
    if (at == copied || sql[at - 1] != '=')
      continue;
    --at;
    while (at > copied && IsSpace(sql[at - 1]))
      --at;
    const size_t name_end = at;
    while (at > 0 && IsWordChar(sql[at - 1]))
      --at;
    if (at < copied || at == name_end || std::isdigit(static_cast<unsigned char>(sql[at])))
      continue;
    out.append(sql, copied, at - copied);
    out += "length(" + sql.substr(open + 1, close - open - 1) + ") AS " +
           sql.substr(at, name_end - at);
    copied = close + 1;
    d = close;
  }
  out.append(sql, copied, std::string::npos);
  return out;
}

// A quoted literal at `i` (an N before it allowed): its text as written,
// quotes inside still doubled, and the position after it.
bool LiteralAt(std::string_view s, size_t& i, std::string& text) {
  if (i < s.size() && (s[i] == 'N' || s[i] == 'n'))
    ++i;
  if (i >= s.size() || s[i] != '\'')
    return false;
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] != '\'')
      continue;
    if (j + 1 < s.size() && s[j + 1] == '\'') {
      ++j;
      continue;
    }
    text = std::string(s.substr(i + 1, j - i - 1));
    i = j + 1;
    return true;
  }
  return false;
}

// "select col_length('table', 'column')" and nothing more: the two
// literals as written.
bool ColumnLengthQuestion(std::string_view s, std::string& table, std::string& column) {
  size_t i = SkipSpace(s, 0);
  if (!KeywordAt(s, i, "select"))
    return false;
  i += 6;
  if (i >= s.size() || !IsSpace(s[i]))
    return false;
  i = SkipSpace(s, i);
  if (!KeywordAt(s, i, "col_length"))
    return false;
  i = SkipSpace(s, i + 10);
  if (i >= s.size() || s[i] != '(')
    return false;
  i = SkipSpace(s, i + 1);
  if (!LiteralAt(s, i, table))
    return false;
  i = SkipSpace(s, i);
  if (i >= s.size() || s[i] != ',')
    return false;
  i = SkipSpace(s, i + 1);
  if (!LiteralAt(s, i, column))
    return false;
  i = SkipSpace(s, i);
  if (i >= s.size() || s[i] != ')')
    return false;
  i = SkipSpace(s, i + 1);
  if (i < s.size() && s[i] == ';')
    i = SkipSpace(s, i + 1);
  return i == s.size();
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
  std::string table, column;
  if (ColumnLengthQuestion(sql, table, column)) {
    st.kind = StoreStatement::Kind::kColumnLength;
    const std::vector<std::string> parts = NameParts(UnquoteLiteral(table));
    st.table = parts.back();
    if (parts.size() >= 3)
      st.database = parts[parts.size() - 3];
    st.column = UnquoteLiteral(column);
    return st;
  }
  st.sql = ToSqliteQuoting(WithLength(WithoutNoLock(sql)));
  return st;
}

}  // namespace dorvex::db
