// What the program's statements require of the server database: the module
// table, its columns, the marker tables and the exact statement texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvex::store {

inline constexpr const char* kDefaultModuleTable = "REI_AKTMODULY";
// Columns of the module table.
inline constexpr const char* kColSoubor = "SOUBOR";
inline constexpr const char* kColVerze = "VERZE";
inline constexpr const char* kColDatumCompilace = "DATUMCOMPILACE";
inline constexpr const char* kColUloha = "ULOHA";
inline constexpr const char* kColZip = "ZIP";
inline constexpr const char* kColVelikost = "Velikost";
// Marker tables of an application database.
inline constexpr const char* kMarkerTable1 = "C0000";
inline constexpr const char* kMarkerTable2 = "T20KFH";
// The module row that holds the settings-file template.
inline constexpr const char* kSettingsTemplateModule = "TAVO.INI";

// A SQL string literal: single quotes, inner single quotes doubled.
std::string SqlQuote(std::string_view text);

// Every module row with the length of its content, never the content.
std::string ModuleListSql(std::string_view table);
// One module's content.
std::string ModuleContentSql(std::string_view table, std::string_view file_name);
// The same statement with a parameter marker ("?") for the file name, to be
// prepared once for a whole pass.
std::string ModuleContentSqlPrepared(std::string_view table);
// A large module is read in bounded pieces: first its flag and length,
// then pieces by offset (from 0) and length, cut on the server.
std::string ModuleLengthSql(std::string_view table, std::string_view file_name);
std::string ModuleChunkSql(std::string_view table,
                           std::string_view file_name,
                           uint64_t offset,
                           uint64_t length);
// The databases of the server.
inline constexpr const char* kDatabaseListSql = "exec sp_helpdb";
// Non-zero when `database` holds `table` in its default schema.
std::string ObjectIdSql(std::string_view database, std::string_view table);

}  // namespace dorvex::store
