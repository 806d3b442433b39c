#include "db/module_store.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace dorvex::store {

namespace {

bool IsPlainName(std::string_view part) {
  if (part.empty() || (part[0] >= '0' && part[0] <= '9'))
    return false;
  for (char c : part) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok)
      return false;
  }
  return true;
}

// The parts of a dotted name as written, brackets kept; nothing when the
// text is no well-formed name of at most four parts (server, database,
// schema, table), the first and the last of them present.
std::optional<std::vector<std::string_view>> SplitName(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  for (;;) {
    size_t end = i;
    if (i < text.size() && text[i] == '[') {
      // "]]" inside brackets is one "]".
      end = i + 1;
      for (;;) {
        end = text.find(']', end);
        if (end == std::string_view::npos)
          return std::nullopt;
        if (end + 1 < text.size() && text[end + 1] == ']') {
          end += 2;
          continue;
        }
        break;
      }
      ++end;
    } else {
      end = std::min(text.find('.', i), text.size());
    }
    parts.push_back(text.substr(i, end - i));
    if (end == text.size())
      break;
    if (text[end] != '.')
      return std::nullopt;
    i = end + 1;
  }
  if (parts.size() > 4 || parts.front().empty() || parts.back().empty())
    return std::nullopt;
  return parts;
}

std::string QuotedPart(std::string_view part) {
  if (part.empty() || IsPlainName(part) || part.front() == '[')
    return std::string(part);
  return SqlIdentifier(part);
}

}  // namespace

std::string SqlQuote(std::string_view text) {
  bool ascii = true;
  for (char c : text)
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string r = ascii ? "'" : "N'";
  for (char c : text) {
    r += c;
    if (c == '\'')
      r += '\'';
  }
  r += '\'';
  return r;
}

std::string SqlIdentifier(std::string_view name) {
  std::string r = "[";
  for (char c : name) {
    r += c;
    if (c == ']')
      r += ']';
  }
  r += ']';
  return r;
}

std::string SqlTableName(std::string_view table) {
  const auto parts = SplitName(table);
  if (!parts)
    return SqlIdentifier(table);
  std::string r;
  for (size_t i = 0; i < parts->size(); ++i) {
    if (i)
      r += '.';
    r += QuotedPart((*parts)[i]);
  }
  return r;
}

std::string ModuleListSql(std::string_view table) {
  return "select SOUBOR,VERZE,DATUMCOMPILACE,Velikost=DATALENGTH(Uloha) From " +
         SqlTableName(table) + " with(NoLock)";
}

std::string ModuleListSql(std::string_view table, IntegrityColumns columns) {
  std::string cols = "select SOUBOR,VERZE,DATUMCOMPILACE,Velikost=DATALENGTH(Uloha)";
  if (columns.hash)
    cols += std::string(",") + kColOtisk;
  if (columns.signature)
    cols += std::string(",") + kColPodpis + "," + kColPublikace;
  return cols + " From " + SqlTableName(table) + " with(NoLock)";
}

std::string ColumnLengthSql(std::string_view table, std::string_view column) {
  return "select COL_LENGTH(" + SqlQuote(SqlTableName(table)) + ", " + SqlQuote(column) + ")";
}

std::string ModuleHashSql(std::string_view table, std::string_view file_name) {
  return "select H=HASHBYTES('SHA2_256', ULOHA) From " + SqlTableName(table) +
         " with(nolock)  WHERE SOUBOR=" + SqlQuote(file_name);
}

std::string ModuleContentSql(std::string_view table, std::string_view file_name) {
  return "select SOUBOR, ULOHA,ZIP From " + SqlTableName(table) + " with(nolock) " +
         " WHERE SOUBOR=" + SqlQuote(file_name);
}

std::string ModuleContentSqlPrepared(std::string_view table) {
  return "select SOUBOR, ULOHA,ZIP From " + SqlTableName(table) + " with(nolock) " +
         " WHERE SOUBOR=?";
}

std::string ModuleLengthSql(std::string_view table, std::string_view file_name) {
  return "select SOUBOR, ZIP, Velikost=DATALENGTH(ULOHA) From " + SqlTableName(table) +
         " with(nolock) " + " WHERE SOUBOR=" + SqlQuote(file_name);
}

std::string ModuleChunkSql(std::string_view table,
                           std::string_view file_name,
                           uint64_t offset,
                           uint64_t length) {
  // SUBSTRING counts from 1.
  return "select ULOHA=SUBSTRING(ULOHA, " + std::to_string(offset + 1) + ", " +
         std::to_string(length) + ") From " + SqlTableName(table) + " with(nolock) " +
         " WHERE SOUBOR=" + SqlQuote(file_name);
}

std::string ObjectIdSql(std::string_view database, std::string_view table) {
  const auto parts = SplitName(table);
  const size_t count = parts ? parts->size() : 1;
  // A table that names its database already is taken as it stands.
  std::string name;
  if (count < 3) {
    if (!database.empty())
      name = IsPlainName(database) ? std::string(database) : SqlIdentifier(database);
    name += count == 1 ? ".." : ".";
  }
  name += SqlTableName(table);
  return "select object_ID(" + SqlQuote(name) + ")";
}

}  // namespace dorvex::store
