// Prints the peak memory that reading one large module costs: through ODBC
// and FreeTDS against the TDS test server, and from the embedded store.
// Usage: dorvex_db_memory_bench [megabytes]   (DORVEX_SOURCE_DIR must point
// at the sources, for the server script)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "db/data_connection.h"
#include "db/module_store.h"
#include "tests/integration/db_support.h"

namespace {

long PeakRssKb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmHWM:") {
      in >> value;
      return value;
    }
    in.ignore(4096, '\n');
  }
  return -1;
}

void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void Measure(const char* label, const dorvex::db::ConnectionSettings& s, size_t size) {
  dorvex::db::DataConnection c;
  c.SetSettings(s);
  c.Open();
  ResetPeak();
  long before = PeakRssKb();
  auto q = c.Execute(dorvex::store::ModuleContentSql("REI_AKTMODULY", "BIG.BIN"), 60);
  long after_query = PeakRssKb();
  auto r = q->OpenContent("ULOHA");
  char buf[1 << 16];
  uint64_t total = 0;
  while (size_t n = r->Read(buf, sizeof buf))
    total += n;
  long after_read = PeakRssKb();
  std::printf(
      "%-28s value %6.1f MB  read %6.1f MB  peak RSS growth: query %7.1f MB, read %7.1f MB\n",
      label, size / 1048576.0, total / 1048576.0, (after_query - before) / 1024.0,
      (after_read - before) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  size_t size = mb << 20;
  std::string folder = dorvex::db::testing::TempFolder("membench");
  dorvex::db::testing::MakeDatabase(
      folder, "TAVO",
      {{"BIG.BIN", "1.0.0.0", "202401010000", dorvex::db::testing::Pattern(size, 9)}});
  dorvex::db::ConnectionSettings s;
  s.database = "TAVO";
  s.server = "sqlite:" + folder;
  Measure("embedded store (SQLite)", s, size);
  dorvex::db::testing::TdsServer server(folder, {});
  s.server = server.server();
  s.user = s.password = "dorvex";
  Measure("ODBC + FreeTDS", s, size);
  std::string cmd = "rm -rf '" + folder + "'";
  return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
