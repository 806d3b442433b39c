// Connection strings (the stored one and the ODBC one) and the statement
// rewriting of the embedded store.
#include <gtest/gtest.h>

#include <regex>

#include "base/text.h"
#include "db/connection_string.h"
#include "db/module_store.h"
#include "db/odbc_string.h"
#include "db/store_rewrite.h"

namespace dorvex::db {
namespace {

TEST(SestavConnectionString, BothFormsWithValuesAsStored) {
  struct Case {
    std::string server, user, password, database;
    bool instal_user;
    std::string expected;
  } cases[] = {
      {"srv\\inst", "sa", "p;w=d}", "TAVO", true,
       "Provider=SQLOLEDB.1;Persist Security Info=true;User ID=sa;Password=p;w=d};"
       "Initial Catalog=TAVO;Data Source=srv\\inst"},
      {"", "", "", "", true,
       "Provider=SQLOLEDB.1;Persist Security Info=true;User ID=;Password=;Initial Catalog=;"
       "Data Source="},
      {"host,1433", "sa", "secret", "DB", false,
       "Provider=SQLOLEDB.1;Persist Security Info=true;Integrated Security=SSPI;"
       "Initial Catalog=DB;Data Source=host,1433"},
      {"", "", "", "", false,
       "Provider=SQLOLEDB.1;Persist Security Info=true;Integrated Security=SSPI;"
       "Initial Catalog=;Data Source="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SestavConnectionString(c.server, c.user, c.password, c.database, c.instal_user),
              c.expected);
  }
}

TEST(OdbcConnectionString, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(OdbcValue("plain"), "plain");
  EXPECT_EQ(OdbcValue(""), "");
  EXPECT_EQ(OdbcValue("a;b"), "{a;b}");
  EXPECT_EQ(OdbcValue("x}y"), "{x}}y}");
  EXPECT_EQ(OdbcValue("{start"), "{{start}");
  EXPECT_EQ(OdbcValue("k=v"), "{k=v}");
  EXPECT_EQ(OdbcValue(" pad "), "{ pad }");
  EXPECT_EQ(OdbcValue("x}y", false), "{x}y}");
}

TEST(OdbcConnectionString, ServerFormsLoginAndDriverOptions) {
  ConnectionSettings s;
  s.user = "sa";
  s.password = "p;}";
  s.database = "TAVO";
  struct Case {
    std::string driver, server;
    bool sql_login;
    std::string expected;
  } cases[] = {
      {"/usr/lib/libtdsodbc.so", "db.example,1444", true,
       "Driver={/usr/lib/libtdsodbc.so};Server=db.example;Port=1444;UID=sa;PWD={p;}};"
       "Database=TAVO;ClientCharset=UTF-8;APP=Dorvex"},
      {"FreeTDS", "host\\SQL2019", true,
       "Driver={FreeTDS};Server=host\\SQL2019;UID=sa;PWD={p;}};Database=TAVO;"
       "ClientCharset=UTF-8;APP=Dorvex"},
      {"FreeTDS", "(local)", false,
       "Driver={FreeTDS};Server=localhost;Trusted_Connection=Yes;Database=TAVO;"
       "ClientCharset=UTF-8;APP=Dorvex"},
      {"SQL Server", "host,1433", true,
       "Driver={SQL Server};Server=host,1433;UID=sa;PWD={p;}}};Database=TAVO;APP=Dorvex"},
      {"ODBC Driver 18 for SQL Server", "host", false,
       "Driver={ODBC Driver 18 for SQL Server};Server=host;Trusted_Connection=Yes;"
       "Database=TAVO;Encrypt=no;TrustServerCertificate=yes;APP=Dorvex"},
  };
  for (const auto& c : cases) {
    s.server = c.server;
    s.sql_login = c.sql_login;
    EXPECT_EQ(BuildOdbcConnectionString(c.driver, ClassifyOdbcDriver(c.driver), s), c.expected)
        << c.driver << " " << c.server;
  }
}

// Read-only routing and the multi-subnet listener, for the drivers that
// take them.
TEST(OdbcConnectionString, AvailabilityGroupKeywordsWhereTheDriverTakesThem) {
  ConnectionSettings s;
  s.server = "listener";
  s.sql_login = false;
  s.read_only_intent = true;
  s.multi_subnet_failover = true;
  const struct {
    std::string driver, tail;
  } cases[] = {
      {"ODBC Driver 18 for SQL Server",
       ";Encrypt=no;TrustServerCertificate=yes;ApplicationIntent=ReadOnly;"
       "MultiSubnetFailover=Yes;APP=Dorvex"},
      {"FreeTDS", ";ClientCharset=UTF-8;ApplicationIntent=ReadOnly;APP=Dorvex"},
      {"SQL Server", ";Trusted_Connection=Yes;APP=Dorvex"},
  };
  for (const auto& c : cases) {
    const std::string built = BuildOdbcConnectionString(c.driver, ClassifyOdbcDriver(c.driver), s);
    EXPECT_TRUE(EndsWith(built, c.tail)) << built;
  }
}

TEST(OdbcConnectionString, DriverKinds) {
  EXPECT_EQ(ClassifyOdbcDriver("/usr/lib/i386-linux-gnu/odbc/libtdsodbc.so"),
            OdbcDriverKind::kFreeTds);
  EXPECT_EQ(ClassifyOdbcDriver("SQL Server"), OdbcDriverKind::kMicrosoftOld);
  EXPECT_EQ(ClassifyOdbcDriver("ODBC Driver 13 for SQL Server"), OdbcDriverKind::kMicrosoftOld);
  EXPECT_EQ(ClassifyOdbcDriver("ODBC Driver 17 for SQL Server"), OdbcDriverKind::kMicrosoftModern);
}

TEST(StoreRewrite, ProgramStatementsBecomeSqlite) {
  using K = StoreStatement::Kind;
  struct Case {
    std::string in;
    K kind;
    std::string sql, database, table;
  } cases[] = {
      {"select SOUBOR,VERZE,DATUMCOMPILACE,Velikost=DATALENGTH(Uloha) From REI_AKTMODULY "
       "with(NoLock)",
       K::kPlain, "select SOUBOR,VERZE,DATUMCOMPILACE,length(Uloha) AS Velikost From REI_AKTMODULY",
       "", ""},
      {"select SOUBOR, ULOHA,ZIP From T with(nolock)  WHERE SOUBOR='A.EXE'", K::kPlain,
       "select SOUBOR, ULOHA,ZIP From T  WHERE SOUBOR='A.EXE'", "", ""},
      {"select x from T WITH ( NOLOCK ) where a = 1", K::kPlain, "select x from T where a = 1", "",
       ""},
      {"exec sp_helpdb", K::kDatabaseList, "", "", ""},
      {"  EXEC  SP_HELPDB ", K::kDatabaseList, "", "", ""},
      {"select object_ID('TAVO..C0000')", K::kObjectId, "", "TAVO", "C0000"},
      {"SELECT OBJECT_ID('db.dbo.T20KFH')", K::kObjectId, "", "db", "T20KFH"},
      {"select object_id('T20KFH')", K::kObjectId, "", "", "T20KFH"},
      {"select 1", K::kPlain, "select 1", "", ""},
      // Quoted names and Unicode literals as the program sends them: dots,
      // quotes and "]]" inside brackets belong to the name.
      {"select object_ID('[O''Neil]..T20KFH')", K::kObjectId, "", "O'Neil", "T20KFH"},
      {"select object_ID(N'[Účty 2024.x]]y]..[C0000]')", K::kObjectId, "", "Účty 2024.x]y",
       "C0000"},
      {"select object_ID('[a'') ; drop table C0000 ; --]..C0000')", K::kObjectId, "",
       "a') ; drop table C0000 ; --", "C0000"},
      {"select SOUBOR, ULOHA,ZIP From [dbo].[REI ]]X] with(nolock)  WHERE SOUBOR=N'ČÍSLO.BPL'",
       K::kPlain, "select SOUBOR, ULOHA,ZIP From \"dbo\".\"REI ]X\"  WHERE SOUBOR='ČÍSLO.BPL'", "",
       ""},
      // Inside a literal nothing is a name or a prefix.
      {"select 'N''[x]', IN'y'", K::kPlain, "select 'N''[x]', IN'y'", "", ""},
  };
  for (const auto& c : cases) {
    StoreStatement st = RewriteForStore(c.in);
    EXPECT_EQ(st.kind, c.kind) << c.in;
    EXPECT_EQ(st.sql, c.sql) << c.in;
    EXPECT_EQ(st.database, c.database) << c.in;
    EXPECT_EQ(st.table, c.table) << c.in;
  }
}

// The question whether a table has a column, in the forms ColumnLengthSql
// and a hand-written statement give it.
TEST(StoreRewrite, ColumnLengthNamesTableAndColumn) {
  struct Case {
    std::string in, database, table, column;
  } cases[] = {
      {store::ColumnLengthSql("REI_AKTMODULY", "OTISK"), "", "REI_AKTMODULY", "OTISK"},
      {store::ColumnLengthSql("dbo.[REI ]]X]", "PODPIS"), "", "REI ]X", "PODPIS"},
      {"SELECT col_length ( N'[O''Neil]..T' , N'Sloupec''s' );", "O'Neil", "T", "Sloupec's"},
  };
  for (const auto& c : cases) {
    StoreStatement st = RewriteForStore(c.in);
    EXPECT_EQ(st.kind, StoreStatement::Kind::kColumnLength) << c.in;
    EXPECT_EQ(st.database, c.database) << c.in;
    EXPECT_EQ(st.table, c.table) << c.in;
    EXPECT_EQ(st.column, c.column) << c.in;
  }
  // Anything more is an ordinary select.
  EXPECT_EQ(RewriteForStore("select COL_LENGTH('T', 'C') + 1").kind, StoreStatement::Kind::kPlain);
}

// "with (nolock)" and "alias = DATALENGTH(x)" are read by hand; these
// patterns are what they are read as, and every case must come out as the
// patterns make it.
TEST(StoreRewrite, HandReadingAgreesWithThePatterns) {
  const std::regex nolock(R"(\s*\bwith\s*\(\s*nolock\s*\))", std::regex::icase);
  const std::regex datalength(R"((\b[A-Za-z_][A-Za-z0-9_]*)\s*=\s*datalength\s*\(([^)]*)\))",
                              std::regex::icase);
  const std::string cases[] = {
      store::ModuleListSql("REI_AKTMODULY"),
      "select a From T with(nolock)  WHERE x=1",
      "select a From T \t\n WITH ( NoLock )",
      "select a From T,with(nolock) x with(nolock)with(nolock)",
      "select a From Twith(nolock) without(nolock) with(nolocks) with nolock",
      "select a = DataLength( b ), c=datalength(d) , 1e=datalength(f), g= datalength (h",
      "select _x\t=\tDATALENGTH(y z), q=datalengthx(r), s=datalength()",
      "select datalength(a), =datalength(b) from t with(nolock) where v = datalength(w)",
  };
  for (const std::string& in : cases) {
    const std::string expected =
        std::regex_replace(std::regex_replace(in, nolock, ""), datalength, "length($2) AS $1");
    const StoreStatement st = RewriteForStore(in);
    EXPECT_EQ(st.kind, StoreStatement::Kind::kPlain) << in;
    EXPECT_EQ(st.sql, expected) << in;
  }

  const std::regex column_length(
      R"(^\s*select\s+col_length\s*\(\s*N?'((?:[^']|'')*)'\s*,\s*N?'((?:[^']|'')*)'\s*\)\s*;?\s*$)",
      std::regex::icase);
  const std::string questions[] = {
      store::ColumnLengthSql("REI_AKTMODULY", "OTISK"),
      " Select\tCOL_LENGTH(n'T', 'C')\n;\n",
      "select col_length('a''b', N'c''''')",
      "selectcol_length('T', 'C')",
      "select col_length('T', 'C') x",
      "select col_length('T' 'C')",
      "select col_length('T', 'C';",
      "select col_length('T, 'C')",
      "select col_length('T', 'C');;",
  };
  for (const std::string& in : questions) {
    const bool expected = std::regex_match(in, column_length);
    EXPECT_EQ(RewriteForStore(in).kind == StoreStatement::Kind::kColumnLength, expected) << in;
  }
}

// The statements the program sends, exactly as the server receives them.
TEST(Statements, TextsAreExact) {
  const std::pair<std::string, std::string> cases[] = {
      {store::ModuleListSql("REI_AKTMODULY"),
       "select SOUBOR,VERZE,DATUMCOMPILACE,Velikost=DATALENGTH(Uloha) From REI_AKTMODULY "
       "with(NoLock)"},
      {store::ModuleContentSql("MODULY", "O'NEIL.BPL"),
       "select SOUBOR, ULOHA,ZIP From MODULY with(nolock)  WHERE SOUBOR='O''NEIL.BPL'"},
      {store::ModuleContentSql("REI_AKTMODULY", "''"),
       "select SOUBOR, ULOHA,ZIP From REI_AKTMODULY with(nolock)  WHERE SOUBOR=''''''"},
      {store::ObjectIdSql("iData_Firma", "C0000"), "select object_ID('iData_Firma..C0000')"},
      {store::kDatabaseListSql, "exec sp_helpdb"},
      // Names beyond ASCII reach the server as Unicode literals.
      {store::ModuleContentSql("REI_AKTMODULY", "ČÍSLO.BPL"),
       "select SOUBOR, ULOHA,ZIP From REI_AKTMODULY with(nolock)  WHERE SOUBOR=N'ČÍSLO.BPL'"},
      {store::ModuleChunkSql("REI_AKTMODULY", "Ú'S.BPL", 0, 5),
       "select ULOHA=SUBSTRING(ULOHA, 1, 5) From REI_AKTMODULY with(nolock)  WHERE "
       "SOUBOR=N'Ú''S.BPL'"},
      // A database name is one quoted name inside the literal, whatever it
      // holds.
      {store::ObjectIdSql("O'Neil", "T20KFH"), "select object_ID('[O''Neil]..T20KFH')"},
      {store::ObjectIdSql("a') ; drop table REI_AKTMODULY ; --", "C0000"),
       "select object_ID('[a'') ; drop table REI_AKTMODULY ; --]..C0000')"},
      {store::ObjectIdSql("x]; y", "C0000"), "select object_ID('[x]]; y]..C0000')"},
      {store::ObjectIdSql("Účetnictví", "T20KFH"), "select object_ID(N'[Účetnictví]..T20KFH')"},
      {store::ObjectIdSql("2024", "C0000"), "select object_ID('[2024]..C0000')"},
      {store::ObjectIdSql("FIRMA", "dbo.MODULY"), "select object_ID('FIRMA.dbo.MODULY')"},
      {store::ObjectIdSql("FIRMA", "JINA.dbo.MODULY"), "select object_ID('JINA.dbo.MODULY')"},
  };
  for (const auto& [built, literal] : cases)
    EXPECT_EQ(built, literal);
}

// The module table comes from the command line: plain names, schema.table
// and bracketed parts stay as written; anything else becomes one name, so
// it can never end the statement.
TEST(Statements, TableNamesAreQuotedWhereNeeded) {
  const std::pair<std::string, std::string> cases[] = {
      {"REI_AKTMODULY", "REI_AKTMODULY"},
      {"dbo.REI_AKTMODULY", "dbo.REI_AKTMODULY"},
      {"[dbo].[Moduly klienta]", "[dbo].[Moduly klienta]"},
      {"[a]]b]", "[a]]b]"},
      {"dbo.Moduly klienta", "dbo.[Moduly klienta]"},
      {"FIRMA..MODULY", "FIRMA..MODULY"},
      {"REI; drop table C0000 --", "[REI; drop table C0000 --]"},
      {"x] ; drop table C0000 ; --", "[x]] ; drop table C0000 ; --]"},
      {"[x] ; drop table C0000", "[[x]] ; drop table C0000]"},
      {"[unclosed", "[[unclosed]"},
      {"a.b.c.d.e", "[a.b.c.d.e]"},
      {".x", "[.x]"},
      {"Moduly_Č", "[Moduly_Č]"},
      {"1MODULY", "[1MODULY]"},
  };
  for (const auto& [table, quoted] : cases) {
    EXPECT_EQ(store::SqlTableName(table), quoted) << table;
    EXPECT_EQ(store::ModuleListSql(table),
              "select SOUBOR,VERZE,DATUMCOMPILACE,Velikost=DATALENGTH(Uloha) From " + quoted +
                  " with(NoLock)");
  }
}

}  // namespace
}  // namespace dorvex::db
