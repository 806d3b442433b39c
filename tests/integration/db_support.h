// Fixtures shared by the database integration tests: a module store folder
// made with SQLite, the TDS test server started as a child process, and the
// connection settings that reach a folder's databases on either backend.
#pragma once

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/connection.h"
#include "tests/support/test_support.h"

namespace dorvex::db::testing {

using test::Pattern;

struct Module {
  std::string soubor, verze, stamp;
  std::string content;
  bool null_content = false;
  int zip = 0;
};

inline void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "sqlite error";
    sqlite3_free(err);
    throw std::runtime_error(m);
  }
}

// Creates <folder>/<database>.db as the module-store tool does.
inline void MakeDatabase(const std::string& folder,
                         const std::string& database,
                         const std::vector<Module>& modules,
                         bool markers = true,
                         const std::string& table = "REI_AKTMODULY") {
  std::filesystem::create_directories(folder);
  std::string path = folder + "/" + database + ".db";
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
    throw std::runtime_error("open " + path);
  Exec(db, "CREATE TABLE " + table +
               " (SOUBOR TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, VERZE TEXT, DATUMCOMPILACE "
               "TEXT, ULOHA BLOB, ZIP INTEGER NOT NULL DEFAULT 0)");
  if (markers)
    Exec(db, "CREATE TABLE C0000 (ID INTEGER); CREATE TABLE T20KFH (ID INTEGER)");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, ("INSERT INTO " + table + " VALUES (?,?,?,?,?)").c_str(), -1, &st,
                     nullptr);
  for (const auto& m : modules) {
    sqlite3_bind_text(st, 1, m.soubor.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, m.verze.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, m.stamp.c_str(), -1, SQLITE_TRANSIENT);
    if (m.null_content)
      sqlite3_bind_null(st, 4);
    else
      sqlite3_bind_blob(st, 4, m.content.data(), static_cast<int>(m.content.size()),
                        SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 5, m.zip);
    if (sqlite3_step(st) != SQLITE_DONE)
      throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// The figures of the TDS test server's stats file ("key": number, or
// true/false as 1/0).
inline std::map<std::string, double> TdsStats(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::map<std::string, double> out;
  static const std::regex entry("\"(\\w+)\": (true|false|[-0-9.]+)");
  for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
    const std::string v = (*it)[2];
    out[(*it)[1]] = v == "true" ? 1 : v == "false" ? 0 : std::stod(v);
  }
  return out;
}

inline std::string TempFolder(const std::string& name) {
  auto p = std::filesystem::temp_directory_path() /
           ("dorvex_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The TDS test server as a child process; stopped with the object.
class TdsServer {
 public:
  TdsServer(const std::string& store, std::vector<std::string> flags) {
    // The sources as the test environment names them, else as this header
    // was found when the test was compiled.
    const char* src = std::getenv("DORVEX_SOURCE_DIR");
    std::string script = src && *src
                             ? std::string(src) + "/tests/tds/tds_server.py"
                             : (std::filesystem::path(__FILE__).parent_path().parent_path() /
                                "tds" / "tds_server.py")
                                   .string();
    std::vector<std::string> args = {"python3", script, "--store", store};
    args.insert(args.end(), flags.begin(), flags.end());
    int fds[2];
    if (pipe(fds) != 0)
      throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      for (auto& a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("python3", argv.data());
      _exit(127);
    }
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[64] = {};
    if (!out || !fgets(line, sizeof line, out)) {
      if (out)
        fclose(out);
      throw std::runtime_error("the TDS test server did not start (python3 " + script + ")");
    }
    fclose(out);
    port_ = std::atoi(line);
  }
  ~TdsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  TdsServer(const TdsServer&) = delete;
  TdsServer& operator=(const TdsServer&) = delete;
  int port() const { return port_; }
  std::string server() const { return "127.0.0.1," + std::to_string(port_); }
  // Settings that log in to `database` on this server with the test login.
  ConnectionSettings Login(const std::string& database,
                           const std::string& password = "dorvex") const {
    ConnectionSettings s;
    s.server = server();
    s.user = "dorvex";
    s.password = password;
    s.database = database;
    return s;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The two ways the program reaches a module store: the embedded store
// itself, and ODBC with FreeTDS against the TDS test server over it.
enum class Backend { kStore, kTds };

// The name a backend gives the parameterised tests, from the test's
// ::testing::TestParamInfo<Backend>.
inline constexpr auto BackendName = [](const auto& tested) -> std::string {
  return tested.param == Backend::kStore ? "EmbeddedStore" : "FreeTds";
};

// Settings that reach `database` in `folder` on `backend`; for the TDS
// backend a test server over the folder is started into `server`.
inline ConnectionSettings SettingsOn(Backend backend,
                                     const std::string& folder,
                                     const std::string& database,
                                     std::unique_ptr<TdsServer>& server) {
  if (backend == Backend::kTds) {
    server = std::make_unique<TdsServer>(folder, std::vector<std::string>{});
    return server->Login(database);
  }
  ConnectionSettings s;
  s.server = "sqlite:" + folder;
  s.database = database;
  return s;
}

}  // namespace dorvex::db::testing
