// dorvex-bench: figures for the update pass against the embedded module
// store, each beside an anchor run in the same run on the same files: the
// transfers beside `cp` and `cp -r` of the same bytes, the reading of module
// identities beside a python3-pefile script, and the cost of a pass in which
// nothing differs. Every measured phase runs in a forked child, so its peak
// memory is its own; anchors and identity readings are whole processes.
// It ends with the targets and how far each is met, and asserts nothing.
//
// Usage: dorvex-bench [--quick] [--runs N] [--big-mb N] [--small N] [--same N]
//                     [--ident N] [--entries N] [--dir FOLDER]
//                     [--only ident,small,big,archive,same]
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include <thread>
#include <vector>

#include "app/data_module.h"
#include "common/event_log.h"
#include "common/host.h"
#include "db/data_connection.h"
#include "pass_stubs.h"
#include "sync/module_identity.h"
#include "sync/module_transfer.h"
#include "sync/progress_panel.h"
#include "sync/update_pass.h"
#include "tools/bench/median.h"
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

// The embedded store holds at most 1,000,000,000 bytes a module (SQLite's
// length limit), so the "1 GB" module is the largest that fits.
constexpr int kLargestStoreMb = 953;

struct Options {
  int small_count = 2000;
  int small_kb = 20;
  int big_mb = kLargestStoreMb;
  int same_count = 20000;
  int ident_count = 2000;
  int floor_count = 2000;  // unchanged modules beside the floor loop
  int archive_entries = 6000;
  int runs = 3;
  bool quick = false;
  std::string dir;
  std::string only;  // the phases to run, comma separated; empty: all

  bool Runs(const char* phase) const {
    return only.empty() ||
           ("," + only + ",").find(std::string(",") + phase + ",") != std::string::npos;
  }
};

// The script run as the identity anchor, beside this program's sources.
std::string PefileScript() {
  return DORVEX_BENCH_SOURCE "/pefile_identity.py";
}
// Debian's interpreter, which has python3-pefile (another python3 first
// on PATH may not).
constexpr const char* kDebianPython = "/usr/bin/python3";

// A target of the benchmark: `value` against `goal`, higher or lower
// being better; `beside` is printed after it (a figure without a goal).
struct Target {
  std::string what;
  double value;
  double goal;
  bool higher_is_better;
  std::string unit;
  std::string beside;
};
std::vector<Target> g_targets;
long g_peak_kb = 0;  // the largest peak of a pass

void AddTarget(std::string what,
               double value,
               double goal,
               bool higher,
               std::string unit,
               std::string beside = {}) {
  g_targets.push_back({std::move(what), value, goal, higher, std::move(unit), std::move(beside)});
}

using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point t0) {
  return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

// Runs a whole process, its output dropped; the seconds from start to exit.
double RunProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::fflush(stdout);
  const auto t0 = SteadyClock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const double seconds = SecondsSince(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " failed");
  return seconds;
}

// The median of `runs` runs of a whole process; `args_of_run` gives the
// arguments of each run (and prepares for it). With `remove_last`, the
// last argument (what a copy made) is removed after each run.
double MedianOfProcess(int runs,
                       const std::function<std::vector<std::string>(int)>& args_of_run,
                       bool remove_last = false) {
  std::vector<double> t;
  for (int r = 0; r < runs; ++r) {
    std::vector<std::string> args = args_of_run(r);
    ::sync();
    t.push_back(RunProcess(args));
    if (remove_last) {
      std::error_code ec;
      fs::remove_all(args.back(), ec);
    }
  }
  return Median(t);
}

// The same copy made durable as the pass makes its files before the swap:
// the copy, then one syncfs of the target's file system (`sync -f`), in one
// shell so that both count. The paths are the bench's own, without quotes.
std::vector<std::string> Durable(const std::vector<std::string>& copy) {
  std::string line;
  for (const std::string& a : copy)
    line += "'" + a + "' ";
  line += "&& sync -f '" + copy.back() + "'";
  return {"/bin/sh", "-c", line};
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
  long start_kb = 0;  // private memory when the phase began
  // Peak private (anonymous) memory of the phase, sampled: the resident
  // peak would also count the store's file pages that SQLite maps for
  // reading, which are page cache, not memory the program holds.
  long peak_kb = 0;
  long resident_peak_kb = 0;  // VmHWM, file pages included
  double cpu_seconds = 0;     // processor time of the phase, every thread
  bool ok = false;
};

// Runs `phase` in a forked child and returns its figures. The peak is reset
// at the child's start, so it is the phase's own; building the stores runs
// in a child too, so the parent stays small for the children it forks.
// Without `sample_memory` no thread samples the private memory while the
// phase runs (it would take a processor from a phase that is timed), and
// the peak is only the private memory at the end.
// User and system time of this process so far, all its threads.
double ProcessorSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

Figures InChild(const std::function<Figures()>& phase, bool sample_memory = true) {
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
    const long start_kb = StatusKb("RssAnon:");
    std::atomic<bool> done{false};
    std::atomic<long> anon_peak{start_kb};
    std::thread sampler([&] {
      while (sample_memory && !done) {
        const long kb = StatusKb("RssAnon:");
        if (kb > anon_peak)
          anon_peak = kb;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    Figures f;
    const double cpu_start = ProcessorSeconds();
    try {
      f = phase();
      f.ok = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "dorvex-bench: %s\n", e.what());
    }
    f.cpu_seconds = ProcessorSeconds() - cpu_start;
    done = true;
    sampler.join();
    f.start_kb = start_kb;
    f.peak_kb = std::max(anon_peak.load(), StatusKb("RssAnon:"));
    f.resident_peak_kb = StatusKb("VmHWM:");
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

// One update pass over the store in `store_folder`, as the program runs it.
class PassRun {
 public:
  // Without `hash`, the transfers do not hash what they write: what the
  // hashing costs is the difference.
  explicit PassRun(const std::string& store_folder, bool hash = true)
      : data_(steps_, CommandLine("dorvex-bench")) {
    db::ConnectionSettings s;
    s.server = "sqlite:" + store_folder;
    s.database = kDatabase;
    data_.Adc_data.SetSettings(s);
    data_.Adc_data.Open();
    ctx_.make_view = [](Host&) { return std::make_unique<test::NullPanelView>(); };
    if (!hash)
      ctx_.tune_transfer = [](TransferContext& t) { t.hash_content = false; };
  }
  ~PassRun() { ReleaseProgressPanel(); }

  double Run(const std::string& client) {
    const auto t0 = SteadyClock::now();
    UpdateRequest request;
    request.client_folder = client;
    request.table = data_.FAKTMODULYXE;
    transfers = AktualizujModuly(ctx_, request).transferred;
    return SecondsSince(t0);
  }

  long transfers = 0;

 private:
  test::NoRunSteps steps_;
  test::NullHost host_;
  TFrm_Data_Inst data_;
  UpdatePassContext ctx_{data_.Adc_data, host_};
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
  bool zip = false;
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
                             " (SOUBOR, VERZE, DATUMCOMPILACE, ULOHA, ZIP) VALUES (?,?,?,?,?)";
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
    sqlite3_bind_int(st, 5, r.zip ? 1 : 0);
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

// ---- printing ---------------------------------------------------------

double Rate(double bytes, double seconds) {
  return seconds > 0 ? bytes / seconds : 0;
}

// ---- the phases -------------------------------------------------------

// Update passes that fetch every module of the store into a client folder
// (empty, or with older copies so the swap renames and deletes as in a
// real reinstallation), the median of `runs`; then the anchor, a whole
// `cp` process copying the same bytes (`anchor` gives its arguments for a
// run, the copy's target last), and that copy followed by a syncfs of the
// target, durable as the pass is before its swap. Returns the ratio of the
// durable anchor's time to the pass's; `figures` gets every time.
// What a transfer case measured.
struct TransferFigures {
  double pass_s = 0;     // the pass, hashing what it writes
  double plain_s = 0;    // the pass without hashing
  double copy_s = 0;     // the anchor
  double durable_s = 0;  // the anchor followed by a syncfs
};

double TransferCase(TransferFigures* figures,
                    const Options& o,
                    const std::string& root,
                    const std::vector<std::string>& names,
                    double total_bytes,
                    bool old_copies,
                    const char* anchor_name,
                    const std::function<std::vector<std::string>(int)>& anchor) {
  const std::string store = root + "/store";
  std::vector<double> whole, plain, whole_cpu, plain_cpu;
  long peak_kb = 0, resident_kb = 0, count = 0;
  // The timed runs, with and without hashing by turns, then one more whose
  // private memory is sampled.
  for (int r = 0; r <= 2 * o.runs; ++r) {
    const bool timed = r < 2 * o.runs;
    const bool hash = r % 2 == 0 || !timed;
    const std::string client = root + "/client" + std::to_string(r);
    fs::create_directories(client);
    if (old_copies) {
      for (const std::string& n : names)
        WriteBytes(client + "/" + n, "old");
    }
    // Neither the pass nor the anchor inherits the other's unwritten pages.
    ::sync();
    const Figures pass = InChild(
        [&] {
          PassRun run(store, hash);
          Figures f;
          f.seconds = run.Run(client);
          f.count = run.transfers;
          return f;
        },
        !timed);
    if (timed) {
      (hash ? whole : plain).push_back(pass.seconds);
      (hash ? whole_cpu : plain_cpu).push_back(pass.cpu_seconds);
    }
    peak_kb = std::max(peak_kb, pass.peak_kb);
    resident_kb = std::max(resident_kb, pass.resident_peak_kb);
    count = pass.count;
    fs::remove_all(client);
  }
  TransferFigures& f = *figures;
  f.pass_s = Median(whole);
  f.plain_s = Median(plain);
  std::printf(
      "  %-34s %8.3f s %9.1f MB/s   peak %5.1f MB private, %6.1f MB resident  (%ld transfers, "
      "median of %d)\n",
      "update pass (whole)", f.pass_s, Rate(total_bytes, f.pass_s) / kMB, peak_kb / 1024.0,
      resident_kb / 1024.0, count, o.runs);
  std::printf("  %-34s %8.3f s %9.1f MB/s   (hashing adds %.0f %%)\n", "  the same without hashing",
              f.plain_s, Rate(total_bytes, f.plain_s) / kMB,
              f.plain_s > 0 ? 100 * (f.pass_s / f.plain_s - 1) : 0);
  std::printf("  %-34s %8.3f s with hashing, %.3f s without\n", "  processor time, all threads",
              Median(whole_cpu), Median(plain_cpu));
  f.copy_s = MedianOfProcess(o.runs, anchor, true);
  std::printf("  %-34s %8.3f s %9.1f MB/s\n", anchor_name, f.copy_s,
              Rate(total_bytes, f.copy_s) / kMB);
  const std::string durable_name = std::string(anchor_name) + " + sync -f";
  f.durable_s = MedianOfProcess(
      o.runs, [&](int r) { return Durable(anchor(r)); }, true);
  std::printf("  %-34s %8.3f s %9.1f MB/s\n", durable_name.c_str(), f.durable_s,
              Rate(total_bytes, f.durable_s) / kMB);
  const double ratio = f.pass_s > 0 ? f.copy_s / f.pass_s : 0;
  const double durable_ratio = f.pass_s > 0 ? f.durable_s / f.pass_s : 0;
  std::printf("  ratio: the pass runs at %.2fx the speed of %s, %.2fx the speed of %s\n", ratio,
              anchor_name, durable_ratio, durable_name.c_str());
  g_peak_kb = std::max(g_peak_kb, peak_kb);
  return durable_ratio;
}

void ManySmallModules(const Options& o, const std::string& work) {
  const std::string root = work + "/small";
  const size_t size = static_cast<size_t>(o.small_kb) * 1024;
  const double total = static_cast<double>(size) * o.small_count;
  std::printf("\nmany small modules: %d x %d KB = %.1f MB into an empty folder\n", o.small_count,
              o.small_kb, total / kMB);
  std::vector<std::string> names;
  for (int i = 0; i < o.small_count; ++i)
    names.push_back(ModuleName("S", i));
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
    return Figures{};
  });
  TransferFigures f;
  const double ratio = TransferCase(&f, o, root, names, total, false, "cp -r", [&](int r) {
    const std::string to = root + "/cpr" + std::to_string(r);
    fs::remove_all(to);
    return std::vector<std::string>{"cp", "-r", root + "/sources", to};
  });
  char what[96];
  std::snprintf(what, sizeof what, "%d x %d KB into an empty folder, to cp -r + sync -f",
                o.small_count, o.small_kb);
  char beside[96];
  std::snprintf(beside, sizeof beside, "(to plain cp -r: %.3f x)",
                f.pass_s > 0 ? f.copy_s / f.pass_s : 0);
  AddTarget(what, ratio, 0.8, true, "x", beside);
  std::snprintf(what, sizeof what, "%d x %d KB, what hashing adds to the pass", o.small_count,
                o.small_kb);
  AddTarget(what, f.plain_s > 0 ? 100 * (f.pass_s / f.plain_s - 1) : 0, 10, false, "%");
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
  // Warm cache for both: the store and the source were just written.
  TransferFigures f;
  const double ratio =
      TransferCase(&f, o, root, {"BIG.BPL"}, static_cast<double>(size), true, "cp", [&](int r) {
        return std::vector<std::string>{"cp", content, root + "/cp" + std::to_string(r) + ".bin"};
      });
  char what[96];
  std::snprintf(what, sizeof what, "one %d MB module, to cp + sync -f (warm cache)", o.big_mb);
  char beside[96];
  std::snprintf(beside, sizeof beside, "(to plain cp: %.3f x)",
                f.pass_s > 0 ? f.copy_s / f.pass_s : 0);
  AddTarget(what, ratio, 0.85, true, "x", beside);
  std::snprintf(what, sizeof what, "one %d MB module, what hashing adds to the pass", o.big_mb);
  AddTarget(what, f.plain_s > 0 ? 100 * (f.pass_s / f.plain_s - 1) : 0, 15, false, "%");
}

// Makes `zip`, an archive like a real jar: `entries` small deflated files,
// 200 B to 4 KB of compressible text, in a few hundred folders. Python's
// zipfile writes it, as a tool other than ours would.
constexpr const char* kMakeJar = R"(
import random, sys, zipfile
random.seed(7)
words = [b"class", b"public", b"static", b"void", b"return", b"int", b"String", b"new"]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(int(sys.argv[2])):
        size = random.randint(200, 4000)
        body = b" ".join(random.choice(words) for _ in range(size // 5))[:size]
        z.writestr("pkg/p%03d/C%05d.class" % (i % 300, i), body)
)";
// The anchor: the same archive unpacked by Python.
constexpr const char* kExtractAll =
    "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])";

void PackedModule(const Options& o, const std::string& work) {
  const std::string root = work + "/archive";
  // Packed modules carry dictionaries; a name of that class is fetched.
  const std::string zip = root + "/SLOVNIK.DIC";
  std::printf("\none packed module: an archive of %d small entries, into an empty folder\n",
              o.archive_entries);
  std::error_code ec;
  if (!fs::is_regular_file(kDebianPython, ec)) {
    std::printf("  skipped: %s not found\n", kDebianPython);
    return;
  }
  fs::create_directories(root);
  RunProcess({kDebianPython, "-c", kMakeJar, zip, std::to_string(o.archive_entries)});
  const double bytes = static_cast<double>(fs::file_size(zip));
  InChild([&] {
    std::ifstream in(zip, std::ios::binary);
    StoreRow row{
        "SLOVNIK.DIC", "1.0.0.0", "202612011030",
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), true};
    MakeStore(root + "/store", {row});
    return Figures{};
  });
  TransferFigures f;
  const double ratio =
      TransferCase(&f, o, root, {}, bytes, false, "python3 extractall", [&](int r) {
        return std::vector<std::string>{kDebianPython, "-c", kExtractAll, zip,
                                        root + "/py" + std::to_string(r)};
      });
  char what[96];
  std::snprintf(what, sizeof what, "an archive of %d entries, to python3 extractall + sync -f",
                o.archive_entries);
  // Within twice the anchor's time.
  AddTarget(what, ratio, 0.5, true, "x");
}

std::string FixtureFolder() {
  const char* env = std::getenv("DORVEX_FIXTURES");
  return env && *env ? env : DORVEX_BENCH_FIXTURES;
}

// `count` copies of the demo module in `folder`; false when the fixture is
// missing.
bool DemoCopies(const std::string& folder, int count, std::vector<std::string>* paths) {
  const std::string demo = FixtureFolder() + "/" + kDemoModule;
  std::error_code ec;
  if (!fs::is_regular_file(demo, ec)) {
    std::printf("  skipped: %s not found (build the target dorvex_fixtures)\n", demo.c_str());
    return false;
  }
  fs::create_directories(folder);
  std::ifstream in(demo, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (int i = 0; i < count; ++i) {
    const std::string p = folder + "/" + ModuleName("M", i);
    WriteBytes(p, bytes);
    if (paths)
      paths->push_back(p);
  }
  return true;
}

// The stamp and version of every module in a folder, as a whole process:
// this program started again with --identity-of, beside the pefile script.
void Identities(const Options& o, const std::string& work, const std::string& self) {
  std::printf("\nidentity (compile stamp and version) of %d modules, whole processes\n",
              o.ident_count);
  const std::string folder = work + "/ident";
  if (!DemoCopies(folder, o.ident_count, nullptr))
    return;
  const double ours = MedianOfProcess(o.runs, [&](int) {
    return std::vector<std::string>{self, "--identity-of", folder};
  });
  std::printf("  %-34s %8.3f s  %8.1f us per module\n", "dorvex-bench --identity-of", ours,
              ours * 1e6 / o.ident_count);
  std::error_code ec;
  if (!fs::is_regular_file(kDebianPython, ec)) {
    std::printf("  anchor skipped: %s not found\n", kDebianPython);
    return;
  }
  double pefile = 0;
  try {
    pefile = MedianOfProcess(o.runs, [&](int) {
      return std::vector<std::string>{kDebianPython, PefileScript(), folder};
    });
  } catch (const std::exception&) {
    std::printf("  anchor skipped: the pefile script failed (is python3-pefile installed?)\n");
    return;
  }
  std::printf("  %-34s %8.3f s  %8.1f us per module\n", "pefile script (python3-pefile)", pefile,
              pefile * 1e6 / o.ident_count);
  const double ratio = ours > 0 ? pefile / ours : 0;
  std::printf("  ratio: %.1fx the speed of the pefile script\n", ratio);
  char what[96];
  std::snprintf(what, sizeof what, "identity of %d modules, to the pefile script", o.ident_count);
  AddTarget(what, ratio, 25, true, "x");
}

// The hidden mode of --identity-of: reads the identity of every file in
// the folder and prints how many gave both properties.
int IdentityOf(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& e : fs::directory_iterator(folder))
    paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  long both = 0;
  for (const std::string& p : paths) {
    const IdentitaModulu id = CtiIdentituModulu(p, true, true);
    both += !id.stamp.empty() && !id.version.empty();
  }
  std::printf("%ld\n", both);
  return both == static_cast<long>(paths.size()) ? 0 : 1;
}

// The floor of a pass in which nothing differs: what any program must do
// to look at each module, a stat, an open, a read of 16 KB and a close.
double FloorLoop(const std::vector<std::string>& paths) {
  const auto t0 = SteadyClock::now();
  char buf[16 << 10];
  long seen = 0;
  for (const std::string& p : paths) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0)
      continue;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    seen += ::read(fd, buf, sizeof buf) > 0;
    ::close(fd);
  }
  if (seen != static_cast<long>(paths.size()))
    throw std::runtime_error("the floor loop could not read every module");
  return SecondsSince(t0);
}

// A pass over `count` modules of which none differs; with `floor`, beside
// the floor loop over the same files (its target), else against the
// target in seconds scaled from 20,000 modules.
void NothingDiffers(const Options& o, const std::string& work, int count, bool floor) {
  std::printf("\nnothing differs: %d modules equal to the server's stamp and version\n", count);
  const std::string root = work + "/same" + std::to_string(count);
  const std::string client = root + "/client";
  std::vector<std::string> paths;
  if (!DemoCopies(client, count, &paths))
    return;
  InChild([&] {
    std::ifstream in(paths.front(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<StoreRow> rows;
    for (const std::string& p : paths)
      rows.push_back({fs::path(p).filename().string(), kDemoVersion, kDemoStamp, bytes});
    MakeStore(root + "/store", rows);
    return Figures{};
  });

  std::vector<double> whole, checks, floors;
  Figures f;
  for (int r = 0; r < o.runs; ++r) {
    if (floor) {
      floors.push_back(InChild(
                           [&] {
                             Figures g;
                             g.seconds = FloorLoop(paths);
                             return g;
                           },
                           false)
                           .seconds);
    }
    f = InChild([&] {
      Figures g;
      {
        PassRun run(root + "/store");
        g.seconds = run.Run(client);
        g.count = run.transfers;
      }
      const auto t0 = SteadyClock::now();
      long differ = 0;
      for (const std::string& p : paths)
        differ += MaSeNahradit(p, kDemoVersion, kDemoStamp);
      g.part_seconds = SecondsSince(t0);
      if (differ != 0)
        throw std::runtime_error(std::to_string(differ) + " modules differ");
      return g;
    });
    whole.push_back(f.seconds);
    checks.push_back(f.part_seconds);
  }
  const double n = count > 0 ? count : 1;
  const double pass_s = Median(whole);
  const double growth_per_row = std::max(0L, f.peak_kb - f.start_kb) * 1024.0 / n;
  g_peak_kb = std::max(g_peak_kb, f.peak_kb);
  std::printf(
      "  %-34s %8.3f s  %8.1f us per module   (%ld transfers)   "
      "peak %.1f MB private, growth %.0f B a row\n",
      "update pass (whole)", pass_s, pass_s * 1e6 / n, f.count, f.peak_kb / 1024.0, growth_per_row);
  std::printf("  %-34s %8.3f s  %8.1f us per module\n", "identity checks alone (MaSeNahradit)",
              Median(checks), Median(checks) * 1e6 / n);
  char what[96];
  if (floor) {
    const double floor_s = Median(floors);
    std::printf("  %-34s %8.3f s  %8.1f us per module\n", "floor loop (stat, open, read, close)",
                floor_s, floor_s * 1e6 / n);
    std::snprintf(what, sizeof what, "%d unchanged modules, the pass to the floor loop", count);
    AddTarget(what, floor_s > 0 ? pass_s / floor_s : 0, 2, false, "x");
    return;
  }
  std::snprintf(what, sizeof what, "%d unchanged modules, the pass", count);
  AddTarget(what, pass_s, 0.25 * n / 20000, false, "s");
  AddTarget("memory growth of that pass, a row", growth_per_row, 1024, false, "B");
}

void PrintTargets() {
  std::printf("\ntargets\n");
  for (const Target& t : g_targets) {
    const bool met = t.higher_is_better ? t.value >= t.goal : t.value < t.goal;
    // How far the figure is from the goal, as a ratio above 1 when met.
    const double ratio =
        t.value > 0 && t.goal > 0 ? (t.higher_is_better ? t.value / t.goal : t.goal / t.value) : 0;
    std::printf("  %-52s %10.3f %-2s %s %8.3f %-2s  %s (%.2fx the target)\n", t.what.c_str(),
                t.value, t.unit.c_str(), t.higher_is_better ? ">=" : "< ", t.goal, t.unit.c_str(),
                met ? "met    " : "NOT MET", ratio);
    if (!t.beside.empty())
      std::printf("  %-52s %10s\n", "", t.beside.c_str());
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: dorvex-bench [--quick] [--runs N] [--big-mb N] [--small N] [--same N] "
               "[--ident N] [--entries N] [--dir FOLDER] [--only ident,small,big,archive,same]\n");
  return 2;
}

int Main(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--identity-of")
    return IdentityOf(args[1]);
  // --quick first, so explicit sizes given with it still count.
  for (const std::string& a : args) {
    if (a == "--quick") {
      o.quick = true;
      o.small_count = 200;
      o.big_mb = 16;
      o.same_count = 300;
      o.ident_count = 200;
      o.floor_count = 300;
      o.archive_entries = 300;
      o.runs = 1;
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
      if (!number(o.big_mb) || o.big_mb > kLargestStoreMb)
        return Usage();
    } else if (a == "--small") {
      if (!number(o.small_count))
        return Usage();
    } else if (a == "--same") {
      if (!number(o.same_count))
        return Usage();
    } else if (a == "--ident") {
      if (!number(o.ident_count))
        return Usage();
    } else if (a == "--entries") {
      if (!number(o.archive_entries))
        return Usage();
    } else if (a == "--runs") {
      if (!number(o.runs))
        return Usage();
    } else if (a == "--dir" && i + 1 < args.size()) {
      o.dir = args[++i];
    } else if (a == "--only" && i + 1 < args.size()) {
      o.only = args[++i];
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
  std::printf("dorvex-bench (%s run, medians of %d), work folder %s, warm page cache\n",
              o.quick ? "quick" : "default", o.runs, work.c_str());
  int rc = 0;
  try {
    if (o.Runs("ident"))
      Identities(o, work, fs::canonical("/proc/self/exe").string());
    if (o.Runs("small"))
      ManySmallModules(o, work);
    if (o.Runs("big"))
      OneLargeModule(o, work);
    if (o.Runs("archive"))
      PackedModule(o, work);
    if (o.Runs("same")) {
      NothingDiffers(o, work, o.floor_count, true);
      if (o.same_count != o.floor_count)
        NothingDiffers(o, work, o.same_count, false);
    }
    AddTarget("peak private memory of any pass here, natively", g_peak_kb / 1024.0, 32, false,
              "MB");
    PrintTargets();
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

namespace dorvex::bench {
// fleet_bench.cpp: many whole passes against one server at once.
int FleetMain(int argc, char** argv);
}  // namespace dorvex::bench

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--fleet")
      return dorvex::bench::FleetMain(argc, argv);
  }
  return dorvex::bench::Main(argc, argv);
}
