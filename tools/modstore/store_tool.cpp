/*
 * Parses a dorvex-store command line into Options and runs one command against a module table,
 * either on SQL Server or in the embedded store. RunStoreTool calls Parse, then Run. Run resolves
 * the Target from the server argument and login, and hands keygen, plan and verify to their own
 * functions. For the other commands it reads keys and prepares every upload before opening the
 * table through ModuleTable. Uploads that need packing are written to TempArchive files that
 * Prepared owns until Run returns. Usage errors and other failures go to err with distinct exit
 * codes.
 */
#include "tools/modstore/store_tool.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>

#include "base/files.h"
#include "base/path.h"
#include "base/signature.h"
#include "base/text.h"
#include "db/backends.h"
#include "db/data_connection.h"
#include "db/module_store.h"
#include "db/queries.h"
#include "sync/module_identity.h"
#include "sync/module_names.h"
#include "sync/module_signature.h"
#include "sync/publication_state.h"
#include "sync/zip_writer.h"
#include "tools/modstore/key_files.h"
#include "tools/modstore/module_table.h"
#include "tools/modstore/plan_report.h"
#include "tools/modstore/verify_report.h"

namespace dorvex::modstore {
namespace {

namespace fs = std::filesystem;

// Printed after every UsageError message, so the forms listed here should agree with the checks in
// Parse.
constexpr const char* kUsage =
    "usage:\n"
    "  dorvex-store [LOGIN] [--table T] create <server> <database>\n"
    "  dorvex-store [LOGIN] [--table T] upgrade <server> <database>\n"
    "  dorvex-store [LOGIN] [--table T] add <server> <database> [--zip] [--name N]\n"
    "               [--version V] [--stamp S] [--require-identity] [--sign KEYFILE] <file>...\n"
    "  dorvex-store [LOGIN] [--table T] add <server> <database> --zip-dir DIR --name N\n"
    "               [--sign KEYFILE]\n"
    "  dorvex-store [LOGIN] [--table T] list <server> <database> [--key PUBLIC]\n"
    "  dorvex-store [LOGIN] [--table T] remove <server> <database> <module>...\n"
    "  dorvex-store [LOGIN] [--table T] plan <server> <database> <client folder> "
    "[settings file]\n"
    "               [--key PUBLIC]\n"
    "  dorvex-store [LOGIN] [--table T] verify <server> <database> <client folder> "
    "[settings file]\n"
    "  dorvex-store keygen <key file>\n"
    "<server>  SQL Server as host, host\\instance or host,port (needs LOGIN);\n"
    "          sqlite:<folder>, or a folder without LOGIN, for the embedded store\n"
    "LOGIN     --user U [--password P] | --integrated\n"
    "          (without --password: the DORVEX_STORE_PASSWORD environment variable)\n"
    "PUBLIC    a public key as keygen prints it (dorvex-p256:...), or a file holding it\n";

// Thrown only by Parse; RunStoreTool tells it apart from other failures so that it can print
// kUsage and return kExitUsage.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The parsed command line. Each optional stays empty when its option was not given, and each bool
// stays false.
struct Options {
  std::string command, server, database;
  std::vector<std::string> rest;  // files, module names, or client folder and settings file
  std::string table = store::kDefaultModuleTable;
  std::optional<std::string> user, password;
  bool integrated = false;
  bool zip = false;
  bool require_identity = false;
  std::optional<std::string> zip_dir, name, version, stamp;
  std::optional<std::string> sign_key;    // add: the private key file
  std::optional<std::string> public_key;  // list, plan: the text or a file
};

// Options and positionals may be mixed in any order, and each option that takes a value consumes
// the next argument. After the loop, checks reject combinations that belong to other commands; for
// example "list srv db --zip" fails because --zip sets add_options.
Options Parse(const std::vector<std::string>& args,
              const std::optional<std::string>& password_env) {
  Options o;
  std::vector<std::string> positional;
  bool add_options = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances i past the value, so the loop never sees it as an argument; an option standing last
    // in args has no value and is a usage error.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size())
        throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--table") {
      o.table = value();
    } else if (a == "--user") {
      o.user = value();
    } else if (a == "--password") {
      o.password = value();
    } else if (a == "--integrated") {
      o.integrated = true;
    } else if (a == "--zip") {
      // Every option that only add uses sets add_options, so that using it with any other command
      // is refused below.
      o.zip = add_options = true;
    } else if (a == "--require-identity") {
      o.require_identity = add_options = true;
    } else if (a == "--zip-dir") {
      o.zip_dir = value();
      add_options = true;
    } else if (a == "--name") {
      o.name = value();
      add_options = true;
    } else if (a == "--version") {
      o.version = value();
      add_options = true;
    } else if (a == "--stamp") {
      o.stamp = value();
      add_options = true;
    } else if (a == "--sign") {
      o.sign_key = value();
      add_options = true;
    } else if (a == "--key") {
      o.public_key = value();
    } else if (a.starts_with("--")) {
      throw UsageError("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty())
    throw UsageError("missing arguments");
  o.command = positional[0];
  if (o.command == "keygen") {
    // Works on the publisher's machine alone: no server, no table.
    if (positional.size() != 2)
      throw UsageError("keygen takes the file to write the private key to");
    // With exactly two positionals, any option would make args longer than two, so this rejects
    // every option for keygen, including --table and the login.
    if (args.size() != 2)
      throw UsageError("keygen takes no options");
    o.rest.push_back(positional[1]);
    return o;
  }
  if (positional.size() < 3)
    throw UsageError("missing arguments");
  o.server = positional[1];
  o.database = positional[2];
  o.rest.assign(positional.begin() + 3, positional.end());

  if (o.user && o.integrated)
    throw UsageError("--user and --integrated exclude each other");
  if (o.password && !o.user)
    throw UsageError("--password goes with --user");
  // The environment password fills in only when --user came without --password; with --integrated
  // or no login it is never used.
  if (o.user && !o.password) {
    if (!password_env)
      throw UsageError("--user needs --password or the DORVEX_STORE_PASSWORD variable");
    o.password = password_env;
  }
  if (o.command != "add" && add_options)
    throw UsageError("module options go with \"add\" only");
  if (o.public_key && o.command != "list" && o.command != "plan")
    throw UsageError("--key goes with \"list\" and \"plan\" only");
  if (o.command == "create" || o.command == "list" || o.command == "upgrade") {
    if (!o.rest.empty())
      throw UsageError("\"" + o.command + "\" takes no more arguments");
  } else if (o.command == "add") {
    // --zip-dir packs one whole folder under one name, so it needs --name and allows no file
    // arguments.
    if (o.zip_dir && (!o.rest.empty() || !o.name))
      throw UsageError("--zip-dir takes --name and no files");
    if (!o.zip_dir && o.rest.empty())
      throw UsageError("no file to add");
    // One --name cannot name several files; without it each file keeps its own file name.
    if (o.name && o.rest.size() > 1)
      throw UsageError("--name with more than one file");
  } else if (o.command == "remove") {
    if (o.rest.empty())
      throw UsageError("no module to remove");
  } else if (o.command == "plan" || o.command == "verify") {
    if (o.rest.empty() || o.rest.size() > 2) {
      throw UsageError(o.command + " takes a client folder and, optionally, a settings file");
    }
  } else {
    throw UsageError("unknown command \"" + o.command + "\"");
  }
  return o;
}

// Where the module table is: SQL Server when a login is given and the
// server is not "sqlite:"; otherwise the embedded store, named
// "sqlite:<folder>" as the program takes it, or as a plain folder.
struct Target {
  bool embedded = false;
  std::string folder;  // embedded
};

// An explicit "sqlite:" server is embedded whatever the login. A server given without --user or
// --integrated is taken as a folder. With a login, the Target stays non-embedded and its folder
// stays empty.
Target Resolve(const Options& o) {
  Target t;
  if (db::IsStoreServer(o.server)) {
    t.embedded = true;
    // The prefix is cut from the trimmed text, e.g. "sqlite:/data/store" gives the folder
    // "/data/store".
    t.folder = Trim(o.server).substr(std::string(db::kStorePrefix).size());
  } else if (!o.user && !o.integrated) {
    t.embedded = true;
    t.folder = o.server;
    std::error_code ec;
    // Only create goes ahead without an existing folder; every other command stops here before any
    // connection is tried.
    if (o.command != "create" && !fs::is_directory(ToFsPath(t.folder), ec)) {
      throw std::runtime_error("no store folder \"" + t.folder +
                               "\" (for SQL Server give --user or --integrated)");
    }
  }
  return t;
}

// An embedded target is addressed as kStorePrefix plus its folder, so a plain folder argument
// reaches the connection in the same form as "sqlite:<folder>". sql_login is off only with
// --integrated.
void OpenServer(db::DataConnection& c, const Options& o, const Target& t) {
  db::ConnectionSettings s;
  s.server = t.embedded ? db::kStorePrefix + t.folder : o.server;
  s.user = o.user.value_or("");
  s.password = o.password.value_or("");
  s.database = o.database;
  s.sql_login = !o.integrated;
  c.SetSettings(s);
  try {
    c.Open();
  } catch (const std::exception& e) {
    // Connection failures are rethrown naming the server and database as the user typed them.
    throw std::runtime_error("cannot connect to \"" + o.server + "\", database \"" + o.database +
                             "\": " + e.what());
  }
}

// A temporary archive, removed when done.
struct TempArchive {
  // Only chooses a name from one random_device value in the system temporary folder; the file
  // appears when something writes to path.
  TempArchive() {
    std::random_device rd;
    path =
        FromFsPath(fs::temp_directory_path() / ("dorvex-store-" + std::to_string(rd()) + ".zip"));
  }
  ~TempArchive() {
    // Removal errors land in ec and are ignored, so the destructor never throws, even when the
    // file was never written.
    std::error_code ec;
    fs::remove(ToFsPath(path), ec);
  }
  // Copying is deleted because each copy's destructor would remove the same file.
  TempArchive(const TempArchive&) = delete;
  TempArchive& operator=(const TempArchive&) = delete;
  std::string path;
};

// Exactly twelve ASCII digits: "202403151030" passes, while "2024031510" (ten digits) or
// "20240315103a" fail.
bool IsStamp(const std::string& s) {
  return s.size() == 12 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The identity of one row: given on the command line, or read from the
// module exactly as the update pass reads the workstation's file.
void ReadIdentity(const Options& o, const std::string& file, ModuleRow& row) {
  std::error_code ec;
  // present is false for a missing path, such as a --zip-dir folder holding no file named by
  // --name; the identity then stays empty unless it is given or required.
  const bool present = fs::is_regular_file(ToFsPath(file), ec);
  if (o.stamp) {
    // An explicit empty --stamp is accepted and stores an empty datum_compilace.
    if (!o.stamp->empty() && !IsStamp(*o.stamp)) {
      throw std::runtime_error("--stamp takes 12 digits (yyyymmddhhnn) or \"\", not \"" + *o.stamp +
                               "\"");
    }
    row.datum_compilace = *o.stamp;
  } else {
    row.datum_compilace = present ? Trim(DatumKompilaceSouboru(file)) : std::string();
    // require_identity checks only values read from the file; a value given by --stamp or
    // --version is never refused for being empty.
    if (o.require_identity && row.datum_compilace.empty()) {
      throw std::runtime_error("\"" + file +
                               "\" is not a module: it has no compile stamp (no \"DATECOMPILE:\" "
                               "text in its string table)");
    }
  }
  if (o.version) {
    row.verze = *o.version;
  } else {
    row.verze = present ? VerzeSouboru(file) : std::string();
    if (o.require_identity && row.verze.empty()) {
      throw std::runtime_error("\"" + file + "\" is not a module: it has no version resource");
    }
  }
  // verze is measured in UTF-16 code units, so 30 non-ASCII letters pass even though they take
  // more UTF-8 bytes; the stamp limit below counts bytes.
  if (Utf8ToUtf16(row.verze).size() > 30)
    throw std::runtime_error("version \"" + row.verze + "\" is longer than 30 characters");
  if (row.datum_compilace.size() > 12) {
    throw std::runtime_error("compile stamp \"" + row.datum_compilace +
                             "\" is longer than 12 characters");
  }
}

// Everything is read, checked and packed before the table is touched.
struct Prepared {
  std::vector<ModuleUpload> uploads;
  std::vector<std::unique_ptr<TempArchive>> archives;
};

// Runs before any connection is made. Each upload pairs a row with a content path, which is either
// the original file or a TempArchive.
Prepared Prepare(const Options& o) {
  Prepared p;
  // Holds upper-cased soubor values, so "Mod.dll" and "MOD.DLL" count as the same module and the
  // second is refused.
  std::set<std::string> names;
  auto add = [&](ModuleRow row, const std::string& content) {
    if (const std::string problem = ModuleNameProblem(row.soubor); !problem.empty()) {
      throw std::runtime_error("every workstation would refuse the module name \"" + row.soubor +
                               "\": " + problem);
    }
    if (!names.insert(UpperAscii(row.soubor)).second)
      throw std::runtime_error("module \"" + row.soubor + "\" given twice");
    // The size is that of the content, so for a packed row it is the archive's size, not the
    // module file's.
    row.size = fs::file_size(ToFsPath(content));
    p.uploads.push_back({std::move(row), content});
  };
  // Archives are held through unique_ptr, so the path string a caller keeps a reference to does
  // not move when the vector grows.
  auto archive = [&]() -> const std::string& {
    p.archives.push_back(std::make_unique<TempArchive>());
    return p.archives.back()->path;
  };

  if (o.zip_dir) {
    // A packed folder; the identity is that of the module of that name in it.
    if (!fs::is_directory(ToFsPath(*o.zip_dir)))
      throw std::runtime_error("no folder \"" + *o.zip_dir + "\"");
    ModuleRow row;
    row.soubor = *o.name;
    row.zip = true;
    ReadIdentity(o, JoinPath(*o.zip_dir, *o.name), row);
    // A reference into Prepared, valid until Prepared is destroyed at the end of Run.
    const std::string& path = archive();
    std::ofstream out(ToFsPath(path), std::ios::binary | std::ios::trunc);
    ZipWriter zip(out);
    zip.AddTree(*o.zip_dir);
    zip.Finish();
    // close flushes the archive; testing the stream afterwards also catches write failures that
    // happen during that flush.
    out.close();
    if (!out)
      throw std::runtime_error("cannot write \"" + path + "\"");
    add(std::move(row), path);
    return p;
  }
  for (const std::string& file : o.rest) {
    std::error_code ec;
    if (!fs::is_regular_file(ToFsPath(file), ec))
      throw std::runtime_error("no file \"" + file + "\"");
    ModuleRow row;
    // soubor defaults to the file's name; Parse has already ensured --name comes with one file at
    // most.
    row.soubor = o.name ? *o.name : FileNameOf(file);
    ReadIdentity(o, file, row);
    std::string content = file;
    if (o.zip) {
      // The archive replaces the file as the row's content, and zip marks the row as packed.
      content = archive();
      ZipSingleFile(file, row.soubor, content);
      row.zip = true;
    }
    add(std::move(row), content);
  }
  return p;
}

// The signature state of a row; with a key, whether it verifies.
std::string SignatureState(const ModuleRow& r, const PublicKey* key) {
  if (IsBlank(r.podpis))
    return "unsigned";
  // For example, a row with a podpis and publikace 7 gives "signed 7"; with a key that verifies,
  // "signed 7 (valid)".
  std::string s = "signed";
  if (r.publikace) {
    s += ' ';
    s += std::to_string(*r.publikace);
  }
  if (!key)
    return s;
  switch (CheckModuleSignature(*key, PublishedFrom(r), r.podpis)) {
    case SignatureCheck::kValid:
      return s + " (valid)";
    case SignatureCheck::kMissing:
      return s + " (no hash to check)";
    case SignatureCheck::kMalformed:
      return s + " (malformed)";
    case SignatureCheck::kBad:
      return s + " (bad)";
  }
  // Reached only if the check returns a value that none of the cases above lists.
  return s;
}

void Print(const ModuleRow& r, const PublicKey* key, std::ostream& out) {
  // The hash is cut to its first 16 characters, or shown as "-" when the row has none.
  out << r.soubor << "  version=" << r.verze << "  stamp=" << r.datum_compilace
      << "  size=" << r.size << "  zip=" << (r.zip ? 1 : 0)
      << "  hash=" << (r.otisk.empty() ? std::string("-") : r.otisk.substr(0, 16)) << "  "
      << SignatureState(r, key) << '\n';
}

// The table's module list must be there: the plan and the check read it
// with the update pass's statements, not through ModuleTable.
void RequireServerTable(db::DataConnection& c, const Options& o) {
  auto id = c.Execute(store::ObjectIdSql(o.database, o.table), db::kQueryTimeoutS);
  // Either no result row or a zero id means the table does not exist in that database.
  if (id->Eof() || id->AsIntegerAt(0) == 0)
    throw std::runtime_error(MissingTableMessage(o.database, o.table));
}

void RequireClientFolder(const Options& o) {
  std::error_code ec;
  if (!fs::is_directory(ToFsPath(o.rest[0]), ec))
    throw std::runtime_error("no client folder \"" + o.rest[0] + "\"");
}

int Plan(const Options& o, const Target& t, std::ostream& out) {
  const std::string& client = o.rest[0];
  const std::string settings = o.rest.size() > 1 ? o.rest[1] : std::string();
  RequireClientFolder(o);
  std::optional<PlanKey> key;
  // The key and the publication numbers accepted on the workstation are read before connecting, so
  // a bad key fails without touching the server; columns are filled once the table is known.
  if (o.public_key)
    key = PlanKey{ReadPublicKey(*o.public_key), LoadPublicationState(client), {}};
  db::DataConnection c;
  OpenServer(c, o, t);
  std::unique_ptr<db::Query> list;
  try {
    RequireServerTable(c, o);
    if (key) {
      // The list as a workstation with a pinned key reads it.
      key->columns = ColumnsFrom(ServerIntegrityColumns(c, o.table));
      // The statement is built from the table's integrity columns, so the plan reads what a
      // workstation pinning this key would read.
      list = c.Execute(store::ModuleListSql(o.table, key->columns), db::kQueryTimeoutS);
    } else {
      // The update pass's own statement.
      list = c.Execute(store::ModuleListSql(o.table), db::kQueryTimeoutS);
    }
  } catch (const db::ServerError& e) {
    throw std::runtime_error("cannot read the module table: " + DescribeServerError(e));
  }
  out << "module table: " << o.table << " in \"" << o.database << "\" on " << o.server << '\n';
  if (key) {
    out << "key: " << PublicKeyText(key->key) << " (" << key->accepted.size()
        << " publication number" << (key->accepted.size() == 1 ? "" : "s")
        << " accepted on the workstation)\n";
  }
  const PlanCounts counts =
      WritePlan(*list, RealFileSystem(), client, settings, key ? &*key : nullptr, out);
  // Any pending change exits with kExitPlanChanges; failures of the plan itself leave through
  // RunStoreTool with kExitPlanFailed instead.
  return counts.Changes() > 0 ? kExitPlanChanges : kExitOk;
}

int Verify(const Options& o, const Target& t, std::ostream& out) {
  RequireClientFolder(o);
  db::DataConnection c;
  OpenServer(c, o, t);
  out << "module table: " << o.table << " in \"" << o.database << "\" on " << o.server << '\n';
  try {
    RequireServerTable(c, o);
    // has_hash comes from the table's integrity columns, so verification runs on tables with and
    // without them.
    const VerifyCounts counts = WriteVerification(
        c, o.table, ColumnsFrom(ServerIntegrityColumns(c, o.table)).hash, RealFileSystem(),
        o.rest[0], o.rest.size() > 1 ? o.rest[1] : std::string(), out);
    // A mismatch exits like a plan with changes; a server error becomes a failure and exits with
    // kExitPlanFailed.
    return counts.Matches() ? kExitOk : kExitPlanChanges;
  } catch (const db::ServerError& e) {
    throw std::runtime_error("cannot read the module table: " + DescribeServerError(e));
  }
}

int Keygen(const Options& o, std::ostream& out) {
  const PrivateKey key = GenerateKeyPair();
  // The private key file is written before the public text is printed, so a failed write prints
  // nothing on out.
  WriteNewSecretFile(o.rest[0], PrivateKeyFileText(key));
  out << PublicKeyText(key.pub) << '\n';
  return kExitOk;
}

int Run(const Options& o, std::ostream& out) {
  if (o.command == "keygen")
    return Keygen(o, out);
  // keygen returns before the table name is checked, since it uses no table.
  CheckTableName(o.table);
  // Resolve can already fail here, for example for a missing store folder, before anything is
  // opened.
  const Target t = Resolve(o);
  if (o.command == "plan")
    return Plan(o, t, out);
  if (o.command == "verify")
    return Verify(o, t, out);

  // Keys, packing and identities first: a bad file fails the call before
  // anything is connected or written.
  std::optional<PublicKey> public_key;
  if (o.public_key)
    public_key = ReadPublicKey(*o.public_key);
  std::optional<PrivateKey> sign_key;
  if (o.sign_key)
    sign_key = ReadPrivateKeyFile(*o.sign_key);
  Prepared prepared;
  if (o.command == "add")
    prepared = Prepare(o);

  // c is declared before table, so table is destroyed first and c outlives it.
  db::DataConnection c;
  std::unique_ptr<ModuleTable> table;
  if (t.embedded) {
    // Only create passes true to the embedded store.
    table = OpenEmbeddedTable(t.folder, o.database, o.table, o.command == "create");
  } else {
    OpenServer(c, o, t);
    table = OpenServerTable(c, o.database, o.table);
  }

  if (o.command == "create") {
    const bool made = table->Create();
    out << (made ? "created" : "kept the existing") << " module table " << o.table << " in \""
        << o.database << "\"\n";
  } else if (o.command == "upgrade") {
    const std::vector<std::string> added = table->Upgrade();
    if (added.empty()) {
      out << "module table " << o.table << " in \"" << o.database
          << "\" has the integrity columns already; nothing was changed\n";
    } else {
      out << "added ";
      for (size_t i = 0; i < added.size(); ++i)
        out << (i ? ", " : "") << added[i];
      out << " to module table " << o.table << " in \"" << o.database << "\"\n";
    }
  } else if (o.command == "add") {
    const std::vector<ModuleRow> rows =
        table->Put(prepared.uploads, sign_key ? &*sign_key : nullptr);
    for (const ModuleRow& r : rows)
      Print(r, nullptr, out);
  } else if (o.command == "list") {
    for (const ModuleRow& r : table->List())
      Print(r, public_key ? &*public_key : nullptr, out);
  } else if (o.command == "remove") {
    // Names are reported as removed only after Remove has returned for all of them.
    table->Remove(o.rest);
    for (const std::string& name : o.rest)
      out << "removed " << name << '\n';
  }
  // Prepared is destroyed on return, so its temporary archives are deleted only after Put has used
  // them.
  return kExitOk;
}

}  // namespace

int RunStoreTool(const std::vector<std::string>& args,
                 const std::optional<std::string>& password_env,
                 std::ostream& out,
                 std::ostream& err) {
  Options o;
  try {
    o = Parse(args, password_env);
  } catch (const UsageError& e) {
    err << "dorvex-store: " << e.what() << "\n" << kUsage;
    // The usage text follows the specific message; no command has run at this point.
    return kExitUsage;
  }
  try {
    return Run(o, out);
  } catch (const std::exception& e) {
    // out is flushed first so partial report lines appear before the error when both streams reach
    // the same console.
    out.flush();
    err << "dorvex-store: " << e.what() << '\n';
    // Plan and verify failures use kExitPlanFailed, because their code 1 already means
    // "differences found".
    return o.command == "plan" || o.command == "verify" ? kExitPlanFailed : kExitFailed;
  }
}

}  // namespace dorvex::modstore
