// dorvex-bench: figures for the update pass against the embedded module
// store: transfer speed beside a plain copy of the same bytes on the same
// disk, peak memory, and the cost of a pass in which nothing differs. Every
// measured phase runs in a forked child, so its peak memory is its own.
// It prints figures and asserts nothing.
//
// Usage: dorvex-bench [--quick] [--big-mb N] [--small N] [--same N] [--dir FOLDER]
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_module.h"
#include "app/event_log.h"
#include "app/host.h"
#include "db/data_connection.h"
#include "pass_stubs.h"
#include "sync/module_identity.h"
#include "sync/module_transfer.h"
#include "sync/progress_panel.h"
#include "sync/update_pass.h"
#include "tools/modstore/module_store_file.h"

namespace fs = std::filesystem;

namespace dorvex::bench {
namespace {

constexpr const char* kTable = "REI_AKTMODULY";
constexpr const char* kDatabase = "TAVO";
// The identity the demo module fixture carries.
constexpr const char* kDemoModule = "demo_new.dll";
constexpr const char* kDemoStamp = "202612011030";
constexpr const char* kDemoVersion = "4.2.0.3";
constexpr double kMB = 1024.0 * 1024.0;

struct Options {
  int small_count = 2000;
  int small_kb = 20;
  int big_mb = 200;
  int same_count = 3000;
  bool quick = false;
  std::string dir;
};

using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point t0) {
  return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string k;
  long value = -1;
  while (in >> k) {
    if (k == key) {
      in >> value;
      break;
    }
    in.ignore(4096, '\n');
  }
  return value;
}

// What a phase sends back from its child.
struct Figures {
  double seconds = 0;       // the whole phase
  double part_seconds = 0;  // the part the phase singles out
  long count = 0;
  long start_kb = 0;  // resident memory when the phase began
  long peak_kb = 0;   // peak resident memory of the phase
  bool ok = false;
};

// Runs `phase` in a forked child and returns its figures. The peak is reset
// at the child's start, so it is the phase's own; building the stores runs
// in a child too, so the parent stays small for the children it forks.
Figures InChild(const std::function<Figures()>& phase) {
  std::fflush(stdout);
  std::fflush(stderr);
  int fds[2];
  if (pipe(fds) != 0)
    throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long start_kb = StatusKb("VmRSS:");
    Figures f;
    try {
      f = phase();
      f.ok = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "dorvex-bench: %s\n", e.what());
    }
    f.start_kb = start_kb;
    f.peak_kb = StatusKb("VmHWM:");
    const char* p = reinterpret_cast<const char*>(&f);
    size_t left = sizeof f;
    while (left > 0) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0)
        break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    std::fflush(stdout);
    _exit(f.ok ? 0 : 1);
  }
  close(fds[1]);
  Figures f;
  char* p = reinterpret_cast<char*>(&f);
  size_t got = 0;
  while (got < sizeof f) {
    const ssize_t n = read(fds[0], p + got, sizeof f - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != sizeof f || !f.ok)
    throw std::runtime_error("a measured phase failed");
  return f;
}

// ---- the program's seams, made silent --------------------------------

// One update pass over the store in `store_folder`, with the real transfer
// timed module by module.
class PassRun {
 public:
  explicit PassRun(const std::string& store_folder) : data_(steps_, CommandLine("dorvex-bench")) {
    db::ConnectionSettings s;
    s.server = "sqlite:" + store_folder;
    s.database = kDatabase;
    data_.Adc_data.SetSettings(s);
    data_.Adc_data.Open();
    ctx_.make_view = [](Host&) { return std::make_unique<test::NullPanelView>(); };
    ctx_.transfer = [this](const std::string& soubor, const std::string& cesta,
                           const std::string& datum, std::optional<int64_t> velikost,
                           std::vector<std::string>& written) {
      TransferContext t{data_.Adc_data, data_.FAKTMODULYXE, Frm_Reinstalace()};
      const auto t0 = SteadyClock::now();
      const bool done = ProvedPrehraniModulu(t, soubor, cesta, datum, velikost, &written);
      transfer_seconds += SecondsSince(t0);
      ++transfers;
      return done;
    };
  }
  ~PassRun() { ReleaseProgressPanel(); }

  double Run(const std::string& client) {
    const auto t0 = SteadyClock::now();
    AktualizujModuly(ctx_, client, false);
    return SecondsSince(t0);
  }

  double transfer_seconds = 0;
  long transfers = 0;

 private:
  test::NoRunSteps steps_;
  test::NullHost host_;
  TFrm_Data_Inst data_;
  UpdatePassContext ctx_{data_, host_};
};

// ---- building the stores and files ------------------------------------

// Bytes that differ at every offset and from module to module.
void FillPattern(std::string& buf, uint32_t& x) {
  for (char& c : buf) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

// A file of `bytes` pattern bytes, written a chunk at a time.
void WritePatternFile(const std::string& path, uint64_t bytes, uint32_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string chunk(1 << 20, '\0');
  uint32_t x = seed;
  for (uint64_t left = bytes; left > 0;) {
    FillPattern(chunk, x);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

struct StoreRow {
  std::string soubor;
  std::string verze;
  std::string stamp;
  std::string content;
};

void Sql(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

// The store's schema as the module-store tool makes it, then the rows in
// one transaction (the tool commits row by row, far too slowly for
// thousands of rows).
void MakeStore(const std::string& folder, const std::vector<StoreRow>& rows) {
  fs::create_directories(folder);
  const std::string path = modstore::StoreFile::PathOf(folder, kDatabase);
  fs::remove(path);
  modstore::StoreFile(folder, kDatabase, true).CreateSchema(kTable);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
    throw std::runtime_error("open " + path);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> close(db, sqlite3_close);
  Sql(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  const std::string insert = std::string("INSERT INTO ") + kTable +
                             " (SOUBOR, VERZE, DATUMCOMPILACE, ULOHA, ZIP) VALUES (?,?,?,?,0)";
  if (sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalize(st, sqlite3_finalize);
  for (const StoreRow& r : rows) {
    sqlite3_bind_text(st, 1, r.soubor.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, r.verze.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, r.stamp.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 4, r.content.data(), static_cast<int>(r.content.size()),
                      SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE)
      throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(st);
  }
  Sql(db, "COMMIT");
}

std::string ModuleName(const char* prefix, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%05d.BPL", prefix, i);
  return name;
}

// A plain copy of one file: read and write in 1 MB chunks.
void CopyLoop(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    out.write(buf.data(), in.gcount());
  }
  if (!out)
    throw std::runtime_error("cannot copy " + from);
}

// ---- printing ---------------------------------------------------------

void PrintLine(const char* what, double seconds, double bytes, const Figures& f) {
  std::printf("  %-34s %8.3f s %9.1f MB/s   peak %7.1f MB (start %5.1f MB)\n", what, seconds,
              seconds > 0 ? bytes / kMB / seconds : 0.0, f.peak_kb / 1024.0, f.start_kb / 1024.0);
}

double Rate(double bytes, double seconds) {
  return seconds > 0 ? bytes / seconds : 0;
}

// ---- the phases -------------------------------------------------------

// One update pass that replaces every module of the store, then plain copies
// of the same bytes for comparison.
void TransferCase(const std::string& root,
                  const std::vector<std::string>& names,
                  double total_bytes,
                  const std::string& one_file,
                  const std::vector<std::string>& small_files) {
  const std::string store = root + "/store";
  const std::string client = root + "/client";
  fs::create_directories(client);
  // Older copies of every module, so the swap renames and deletes as in a
  // real reinstallation.
  for (const std::string& n : names)
    WriteBytes(client + "/" + n, "old");

  const Figures pass = InChild([&] {
    PassRun run(store);
    Figures f;
    f.seconds = run.Run(client);
    f.part_seconds = run.transfer_seconds;
    f.count = run.transfers;
    return f;
  });
  PrintLine("update pass (whole)", pass.seconds, total_bytes, pass);
  std::printf("  %-34s %8.3f s %9.1f MB/s   (%ld transfers)\n", "  transfers alone",
              pass.part_seconds, Rate(total_bytes, pass.part_seconds) / kMB, pass.count);

  const Figures copy = InChild([&] {
    Figures f;
    const auto t0 = SteadyClock::now();
    CopyLoop(one_file, root + "/copy.bin");
    f.seconds = SecondsSince(t0);
    return f;
  });
  PrintLine("copy of one file (read/write)", copy.seconds, total_bytes, copy);

  const Figures copy_file = InChild([&] {
    Figures f;
    const auto t0 = SteadyClock::now();
    fs::copy_file(one_file, root + "/copy_file.bin", fs::copy_options::overwrite_existing);
    f.seconds = SecondsSince(t0);
    return f;
  });
  PrintLine("copy of one file (copy_file)", copy_file.seconds, total_bytes, copy_file);

  Figures copy_many;
  if (!small_files.empty()) {
    copy_many = InChild([&] {
      Figures f;
      fs::create_directories(root + "/copies");
      const auto t0 = SteadyClock::now();
      for (const std::string& s : small_files) {
        CopyLoop(s, root + "/copies/" + fs::path(s).filename().string());
      }
      f.seconds = SecondsSince(t0);
      return f;
    });
    char what[64];
    std::snprintf(what, sizeof what, "copy of %zu files (read/write)", small_files.size());
    PrintLine(what, copy_many.seconds, total_bytes, copy_many);
  }

  const double base = Rate(total_bytes, copy.seconds);
  std::printf("  ratio to the one-file copy:  pass %.2f, transfers %.2f",
              base > 0 ? Rate(total_bytes, pass.seconds) / base : 0.0,
              base > 0 ? Rate(total_bytes, pass.part_seconds) / base : 0.0);
  if (!small_files.empty()) {
    const double many = Rate(total_bytes, copy_many.seconds);
    std::printf(";  to the %zu-file copy: pass %.2f", small_files.size(),
                many > 0 ? Rate(total_bytes, pass.seconds) / many : 0.0);
  }
  std::printf("\n");
}

void ManySmallModules(const Options& o, const std::string& work) {
  const std::string root = work + "/small";
  const size_t size = static_cast<size_t>(o.small_kb) * 1024;
  const double total = static_cast<double>(size) * o.small_count;
  std::printf("\nmany small modules: %d x %d KB = %.1f MB\n", o.small_count, o.small_kb,
              total / kMB);
  std::vector<std::string> names;
  std::vector<std::string> sources;
  for (int i = 0; i < o.small_count; ++i) {
    names.push_back(ModuleName("S", i));
    sources.push_back(root + "/sources/" + names.back());
  }
  InChild([&] {
    std::vector<StoreRow> rows;
    fs::create_directories(root + "/sources");
    uint32_t x = 7;
    for (const std::string& n : names) {
      StoreRow r{n, "1.0.0.1", "202601010000", std::string(size, '\0')};
      FillPattern(r.content, x);
      WriteBytes(root + "/sources/" + n, r.content);
      rows.push_back(std::move(r));
    }
    MakeStore(root + "/store", rows);
    WritePatternFile(root + "/one.bin", static_cast<uint64_t>(total), 11);
    return Figures{};
  });
  TransferCase(root, names, total, root + "/one.bin", sources);
}

void OneLargeModule(const Options& o, const std::string& work) {
  const std::string root = work + "/big";
  const uint64_t size = static_cast<uint64_t>(o.big_mb) << 20;
  std::printf("\none large module: %d MB\n", o.big_mb);
  fs::create_directories(root);
  const std::string content = root + "/content.bin";
  WritePatternFile(content, size, 13);
  const std::string store = root + "/store";
  fs::create_directories(store);
  fs::remove(modstore::StoreFile::PathOf(store, kDatabase));
  {
    // The module-store tool's own way in: the content streamed from a file.
    modstore::StoreFile f(store, kDatabase, true);
    f.CreateSchema(kTable);
    modstore::ModuleRow row;
    row.soubor = "BIG.BPL";
    row.verze = "1.0.0.1";
    row.datum_compilace = "202601010000";
    f.PutModule(kTable, row, content);
  }
  TransferCase(root, {"BIG.BPL"}, static_cast<double>(size), content, {});
}

std::string FixtureFolder() {
  const char* env = std::getenv("DORVEX_FIXTURES");
  return env && *env ? env : DORVEX_BENCH_FIXTURES;
}

void NothingDiffers(const Options& o, const std::string& work) {
  std::printf("\nnothing differs: %d modules equal to the server's stamp and version\n",
              o.same_count);
  const std::string demo = FixtureFolder() + "/" + kDemoModule;
  std::error_code ec;
  if (!fs::is_regular_file(demo, ec)) {
    std::printf("  skipped: %s not found (build the target dorvex_fixtures)\n", demo.c_str());
    return;
  }
  const std::string root = work + "/same";
  const std::string client = root + "/client";
  fs::create_directories(client);
  std::vector<std::string> paths;
  for (int i = 0; i < o.same_count; ++i)
    paths.push_back(client + "/" + ModuleName("M", i));
  InChild([&] {
    std::ifstream in(demo, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<StoreRow> rows;
    for (const std::string& p : paths) {
      WriteBytes(p, bytes);
      rows.push_back({fs::path(p).filename().string(), kDemoVersion, kDemoStamp, bytes});
    }
    MakeStore(root + "/store", rows);
    return Figures{};
  });

  const Figures f = InChild([&] {
    Figures r;
    {
      PassRun run(root + "/store");
      r.seconds = run.Run(client);
      r.count = run.transfers;
    }
    const auto t0 = SteadyClock::now();
    long differ = 0;
    for (const std::string& p : paths)
      differ += MaSeNahradit(p, kDemoVersion, kDemoStamp);
    r.part_seconds = SecondsSince(t0);
    if (differ != 0)
      throw std::runtime_error(std::to_string(differ) + " modules differ");
    return r;
  });
  const double n = o.same_count > 0 ? o.same_count : 1;
  std::printf("  %-34s %8.3f s  %8.1f us per module   (%ld transfers)   peak %.1f MB\n",
              "update pass (whole)", f.seconds, f.seconds * 1e6 / n, f.count, f.peak_kb / 1024.0);
  std::printf("  %-34s %8.3f s  %8.1f us per module\n", "identity checks alone (MaSeNahradit)",
              f.part_seconds, f.part_seconds * 1e6 / n);
}

int Usage() {
  std::fprintf(stderr,
               "usage: dorvex-bench [--quick] [--big-mb N] [--small N] [--same N] "
               "[--dir FOLDER]\n");
  return 2;
}

int Main(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  // --quick first, so explicit sizes given with it still count.
  for (const std::string& a : args) {
    if (a == "--quick") {
      o.quick = true;
      o.small_count = 200;
      o.big_mb = 16;
      o.same_count = 300;
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto number = [&](int& out) {
      if (i + 1 >= args.size())
        return false;
      out = std::atoi(args[++i].c_str());
      return out > 0;
    };
    if (a == "--quick")
      continue;
    if (a == "--big-mb") {
      if (!number(o.big_mb))
        return Usage();
    } else if (a == "--small") {
      if (!number(o.small_count))
        return Usage();
    } else if (a == "--same") {
      if (!number(o.same_count))
        return Usage();
    } else if (a == "--dir" && i + 1 < args.size()) {
      o.dir = args[++i];
    } else {
      return Usage();
    }
  }

  const fs::path parent = o.dir.empty() ? fs::temp_directory_path() : fs::path(o.dir);
  const std::string work = (parent / ("dorvex-bench-" + std::to_string(getpid()))).string();
  fs::remove_all(work);
  fs::create_directories(work);
  // The pass logs every step; keep that out of the program's own log.
  EventLog log(work + "/bench.log");
  SetLogForTesting(&log);
  std::printf("dorvex-bench (%s run), work folder %s, warm page cache\n",
              o.quick ? "quick" : "default", work.c_str());
  int rc = 0;
  try {
    ManySmallModules(o, work);
    OneLargeModule(o, work);
    NothingDiffers(o, work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dorvex-bench: %s\n", e.what());
    rc = 1;
  }
  SetLogForTesting(nullptr);
  std::error_code ec;
  fs::remove_all(work, ec);
  return rc;
}

}  // namespace
}  // namespace dorvex::bench

int main(int argc, char** argv) {
  return dorvex::bench::Main(argc, argv);
}
