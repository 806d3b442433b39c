#include "db/module_store.h"

namespace dorvex::store {

std::string SqlQuote(std::string_view text) {
  std::string r = "'";
  for (char c : text) {
    r += c;
    if (c == '\'')
      r += '\'';
  }
  r += '\'';
  return r;
}

std::string ModuleListSql(std::string_view table) {
  return "select SOUBOR,VERZE,DATUMCOMPILACE,Velikost=DATALENGTH(Uloha) From " +
         std::string(table) + " with(NoLock)";
}

std::string ModuleContentSql(std::string_view table, std::string_view file_name) {
  return "select SOUBOR, ULOHA,ZIP From " + std::string(table) + " with(nolock) " +
         " WHERE SOUBOR=" + SqlQuote(file_name);
}

std::string ModuleContentSqlPrepared(std::string_view table) {
  return "select SOUBOR, ULOHA,ZIP From " + std::string(table) + " with(nolock) " +
         " WHERE SOUBOR=?";
}

std::string ModuleLengthSql(std::string_view table, std::string_view file_name) {
  return "select SOUBOR, ZIP, Velikost=DATALENGTH(ULOHA) From " + std::string(table) +
         " with(nolock) " + " WHERE SOUBOR=" + SqlQuote(file_name);
}

std::string ModuleChunkSql(std::string_view table,
                           std::string_view file_name,
                           uint64_t offset,
                           uint64_t length) {
  // SUBSTRING counts from 1.
  return "select ULOHA=SUBSTRING(ULOHA, " + std::to_string(offset + 1) + ", " +
         std::to_string(length) + ") From " + std::string(table) + " with(nolock) " +
         " WHERE SOUBOR=" + SqlQuote(file_name);
}

std::string ObjectIdSql(std::string_view database, std::string_view table) {
  return "select object_ID('" + std::string(database) + ".." + std::string(table) + "')";
}

}  // namespace dorvex::store
