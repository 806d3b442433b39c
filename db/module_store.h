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
// Optional columns a table may carry for the integrity of its modules: the
// SHA-256 of ULOHA as stored (64 hex digits), the publisher's signature
// (128 hex digits, ECDSA P-256 r||s over SignedModuleText) and the
// publication number the signature covers.
inline constexpr const char* kColOtisk = "OTISK";
inline constexpr const char* kColPodpis = "PODPIS";
inline constexpr const char* kColPublikace = "PUBLIKACE";
// Their SQL Server types, as `create` and `upgrade` make them.
inline constexpr const char* kTypeOtisk = "varchar(64)";
inline constexpr const char* kTypePodpis = "varchar(128)";
inline constexpr const char* kTypePublikace = "bigint";
// Marker tables of an application database.
inline constexpr const char* kMarkerTable1 = "C0000";
inline constexpr const char* kMarkerTable2 = "T20KFH";
// The module row that holds the settings-file template.
inline constexpr const char* kSettingsTemplateModule = "TAVO.INI";

// A SQL string literal: single quotes, inner single quotes doubled. A text
// with a character beyond ASCII is a Unicode literal (N'...'): a plain one
// reaches the server in the code page of the database and loses every
// character that code page lacks.
std::string SqlQuote(std::string_view text);
// A name in brackets, inner "]" doubled: whatever it holds, it stays one
// name of the statement.
std::string SqlIdentifier(std::string_view name);
// A table name as it goes into a statement. "table", "schema.table" and
// parts already in brackets are taken as they are when every part is
// plain (letters, digits and "_", not starting with a digit) or properly
// bracketed; any other part is put in brackets, and a text that is no
// well-formed name becomes one bracketed name. So REI_AKTMODULY stays as
// it is, and no table name can end the statement early.
std::string SqlTableName(std::string_view table);

// Every module row with the length of its content, never the content.
std::string ModuleListSql(std::string_view table);
// Which of the optional columns the table has.
struct IntegrityColumns {
  bool hash = false;       // OTISK
  bool signature = false;  // PODPIS and PUBLIKACE
};
// The module list with the optional columns the table has after the four
// of ModuleListSql (the same text when it has none).
std::string ModuleListSql(std::string_view table, IntegrityColumns columns);
// Non-NULL when the table has the column (SQL Server's COL_LENGTH).
std::string ColumnLengthSql(std::string_view table, std::string_view column);
// The server's own SHA-256 of one module's content, as column "H"
// (varbinary(32)): a check that pieces read one by one make the value the
// server holds now.
std::string ModuleHashSql(std::string_view table, std::string_view file_name);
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
// Positive when `database` holds `table` in its default schema (or in the
// schema `table` names), NULL when not. The database name is bracketed
// unless it is plain; the whole name is one string literal.
std::string ObjectIdSql(std::string_view database, std::string_view table);

}  // namespace dorvex::store
