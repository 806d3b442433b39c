// dorvex-bench --fleet: a fleet of workstations updating at once from one
// server over one shared link. N whole native reinstallation passes (the
// Dorvex program built beside this one, each in a workstation folder of its
// own) start together against the TDS test server, which holds one new
// module of M MB and caps its link; on request the server drops the links
// at 90 % of the module, refuses connections for the first 20 s, or drops
// connections by chance. Printed beside the link's floor (bytes to move /
// bandwidth): when the last workstation was done, the spread, the passes
// that failed and why, the content the server sent beyond what the fleet
// needed, the server's peak connections, each pass's peak memory; then the
// targets with their figures. It asserts nothing.
//
// Usage: dorvex-bench --fleet [N] [--module-mb M] [--rate MB_PER_S]
//          [--conn-rate MB_PER_S] [--fault all|none|drop90|refuse20|random]
//          [--probability P] [--seed S] [--refuse-s S] [--quick] [--each]
//          [--dorvex PROGRAM] [--server tds_server.py] [--python PYTHON3]
//          [--dir FOLDER] [--keep] [--timeout-s S]
// MB are 2^20 bytes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/text.h"
#include "tools/bench/median.h"
#include "tools/modstore/module_store_file.h"

extern char** environ;

namespace dorvex::bench {

int FleetMain(int argc, char** argv);

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMB = 1024.0 * 1024.0;
constexpr const char* kDatabase = "TAVO";
constexpr const char* kTable = "REI_AKTMODULY";
constexpr const char* kModule = "FLEET.BPL";
constexpr const char* kUser = "dorvex";
constexpr const char* kPassword = "dorvex";

// The targets of the fleet.
constexpr double kFloorRatioGoal = 1.25;     // last done / link floor
constexpr double kResentPerDropGoal = 0.15;  // of one module
constexpr double kMemoryGrowthGoal = 1.10;   // a fleet pass / a lone pass

struct FleetOptions {
  int passes = 20;
  double module_mb = 10;
  double rate_mb = 20;  // the shared link; 0: uncapped
  double conn_rate_mb = 0;
  std::string fault = "all";
  double probability = 0.2;
  int seed = 1;
  double refuse_s = 20;
  double timeout_s = 900;
  bool quick = false;
  bool keep = false;
  bool each = false;
  std::string dir;
  std::string program;
  std::string server_script;
  std::string python = "python3";

  uint64_t ModuleBytes() const { return static_cast<uint64_t>(module_mb * kMB); }
};

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The exit codes of a reinstallation pass (its RunExit).
const char* ExitMeaning(int code) {
  switch (code) {
    case 0:
      return "modules replaced";
    case 1:
      return "nothing to do";
    case 2:
      return "database not opened";
    case 3:
      return "user gave up";
    case 4:
      return "pass failed";
    case 5:
      return "rows refused";
    case 6:
      return "client folder busy";
    case 7:
      return "client not started";
    case 8:
      return "modules not as published";
    case 9:
      return "server out of reach";
    default:
      return "unknown";
  }
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

// The last line of a pass's terminal output that says something.
std::string LastWords(const std::string& path) {
  const std::string text = ReadText(path);
  size_t end = text.size();
  while (end > 0) {
    const size_t start = text.rfind('\n', end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    std::string line = text.substr(from, end - from);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    if (line.find_first_not_of(" []()OK") != std::string::npos)
      return line.size() > 160 ? line.substr(0, 160) + "..." : line;
    if (start == std::string::npos)
      break;
    end = start;
  }
  return {};
}

// Why a pass failed: the last error its log holds (the log is in the
// program's code page), else the last words it printed.
std::string Reason(const std::string& log, const std::string& output) {
  const std::string text = Cp1250ToUtf8(ReadText(log));
  const size_t at = text.rfind("Chyba");
  if (at != std::string::npos) {
    std::string line = text.substr(at, text.find('\n', at) - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    return line.size() > 160 ? line.substr(0, 160) + "..." : line;
  }
  return LastWords(output);
}

// A number from the server's statistics file ("key": number); -1 when
// missing.
double StatOf(const std::string& text, const std::string& key) {
  const std::string k = "\"" + key + "\":";
  const size_t at = text.find(k);
  if (at == std::string::npos)
    return -1;
  const char* p = text.c_str() + at + k.size();
  if (std::strncmp(p, " true", 5) == 0)
    return 1;
  if (std::strncmp(p, " false", 6) == 0)
    return 0;
  return std::strtod(p, nullptr);
}

// Two values of /proc/PID/status in one reading; -1 for one not seen.
void StatusKb(pid_t pid, const char* key1, long& v1, const char* key2, long& v2) {
  v1 = v2 = -1;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string k;
  while (in >> k) {
    if (k == key1)
      in >> v1;
    else if (k == key2)
      in >> v2;
    in.ignore(4096, '\n');
  }
}

// ---- processes ---------------------------------------------------------

// Starts a program; stdin from /dev/null, stdout and stderr to `output`
// (or stdout to `stdout_fd` when given). `extra_env` replaces variables of
// the same name.
pid_t Spawn(const std::vector<std::string>& args,
            const std::string& output,
            const std::vector<std::string>& extra_env = {},
            int stdout_fd = -1,
            int close_fd = -1) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    bool replaced = false;
    for (const std::string& x : extra_env)
      replaced |= v.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced)
      env_text.push_back(v);
  }
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (std::string& v : env_text)
    envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  if (close_fd >= 0)
    posix_spawn_file_actions_addclose(&actions, close_fd);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  return pid;
}

// The TDS test server over the store, with the caps and the fault; its
// statistics file is read once it has ended.
class TdsServer {
 public:
  TdsServer(const FleetOptions& o,
            const std::string& store,
            const std::string& work,
            const std::string& name,
            const std::vector<std::string>& flags)
      : stats_(work + "/" + name + ".stats.json"), errors_(work + "/" + name + ".server.txt") {
    std::vector<std::string> args = {o.python, o.server_script, "--store",
                                     store,    "--stats",       stats_};
    args.insert(args.end(), flags.begin(), flags.end());
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    std::fflush(stdout);
    pid_ = Spawn(args, errors_, {}, fds[1], fds[0]);
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
      line += c;
    close(fds[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      Stop();
      throw std::runtime_error("the TDS test server did not start (" + o.python + " " +
                               o.server_script + "): " + ReadText(errors_));
    }
  }
  ~TdsServer() { Stop(); }
  TdsServer(const TdsServer&) = delete;
  TdsServer& operator=(const TdsServer&) = delete;

  std::string Address() const { return "127.0.0.1," + std::to_string(port_); }

  // Ends the server; its statistics and the processor time it took.
  void Stop() {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGTERM);
    int status = 0;
    rusage ru{};
    while (wait4(pid_, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    cpu_s_ =
        ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    pid_ = -1;
    stats_text_ = ReadText(stats_);
  }
  double Stat(const char* key) const { return StatOf(stats_text_, key); }
  double cpu_s() const { return cpu_s_; }
  pid_t pid() const { return pid_; }

 private:
  std::string stats_;
  std::string errors_;
  std::string stats_text_;
  pid_t pid_ = -1;
  int port_ = 0;
  double cpu_s_ = 0;
};

// ---- workstations -------------------------------------------------------

// A workstation: the program in a folder of its own (its log beside it, its
// own runtime folder, so every pass is the first instance on its machine),
// and an empty client folder with a client that ends at once.
struct Workstation {
  std::string name, root, bin, client, run, tmp;

  Workstation(const std::string& work, int index, const std::string& program) {
    char n[16];
    std::snprintf(n, sizeof n, "ws%03d", index);
    name = n;
    root = work + "/" + name;
    bin = root + "/bin";
    client = root + "/client";
    run = root + "/run";
    tmp = root + "/tmp";
    fs::create_directories(bin);
    std::error_code ec;
    fs::create_hard_link(program, bin + "/Dorvex", ec);
    if (ec)
      fs::copy_file(program, bin + "/Dorvex", fs::copy_options::overwrite_existing);
  }

  // Empties the client folder: the module is new to the workstation again.
  void Reset() const {
    for (const std::string& d : {client, run, tmp}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
    fs::remove(bin + "/Dorvex.log");
    WriteText(client + "/TAVO.EXE", "#!/bin/sh\nexit 0\n");
    fs::permissions(client + "/TAVO.EXE", fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
  }

  pid_t Start(const std::string& server) const {
    return Spawn(
        {bin + "/Dorvex", "/r", server, kUser, kPassword, kDatabase, client + "/TAVO.INI", client},
        root + "/out.txt", {"XDG_RUNTIME_DIR=" + run, "TMPDIR=" + tmp});
  }
};

struct PassResult {
  pid_t pid = -1;
  double done_s = 0;
  int code = -1;   // exit code, or -1
  int signal = 0;  // the signal that ended it, or 0
  bool timed_out = false;
  bool content_ok = false;
  // Peaks read from /proc while the pass runs: VmHWM (the process's own
  // high-water mark, so a late reading holds every earlier peak) and
  // RssAnon. wait4's ru_maxrss is no use here: posix_spawn's child starts
  // in this process's memory, and the kernel keeps that size as the peak
  // of the program it executes, so it would report the bench's own size.
  long resident_kb = 0;
  long private_kb = -1;  // -1 when never seen

  bool Failed() const { return code != 0 && code != 1; }
};

// True when the file holds exactly the bytes of `source`.
bool SameBytes(const std::string& file, const std::string& source) {
  std::error_code ec;
  if (fs::file_size(file, ec) != fs::file_size(source) || ec)
    return false;
  std::ifstream a(file, std::ios::binary), b(source, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  while (a && b) {
    a.read(x.data(), static_cast<std::streamsize>(x.size()));
    b.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (a.gcount() != b.gcount() ||
        std::memcmp(x.data(), y.data(), static_cast<size_t>(a.gcount())) != 0) {
      return false;
    }
  }
  return true;
}

// Starts every workstation's pass at once and waits for all of them; the
// private memory of each is sampled while it runs.
std::vector<PassResult> RunPasses(const FleetOptions& o,
                                  const std::vector<Workstation>& stations,
                                  const std::string& server,
                                  const std::string& content) {
  const size_t n = stations.size();
  std::vector<PassResult> results(n);
  for (const Workstation& w : stations)
    w.Reset();
  std::fflush(stdout);
  std::vector<std::atomic<pid_t>> running(n);
  std::vector<std::atomic<long>> private_kb(n), resident_kb(n);
  for (size_t i = 0; i < n; ++i) {
    running[i] = -1;
    private_kb[i] = -1;
    resident_kb[i] = 0;
  }
  const auto t0 = Clock::now();
  for (size_t i = 0; i < n; ++i) {
    results[i].pid = stations[i].Start(server);
    running[i] = results[i].pid;
  }
  // Every pass is looked at every few milliseconds while they are few, at
  // most ~2000 readings a second in all, so the sampling takes little from
  // the passes measured.
  std::atomic<bool> stop{false};
  std::thread sampler([&] {
    const auto pause =
        std::chrono::duration<double>(std::max(0.005, static_cast<double>(n) / 2000));
    while (!stop) {
      for (size_t i = 0; i < n && !stop; ++i) {
        const pid_t pid = running[i];
        if (pid <= 0)
          continue;
        long kb = -1, hwm = -1;
        StatusKb(pid, "RssAnon:", kb, "VmHWM:", hwm);
        if (kb > private_kb[i])
          private_kb[i] = kb;
        if (hwm > resident_kb[i])
          resident_kb[i] = hwm;
      }
      std::this_thread::sleep_for(pause);
    }
  });
  size_t left = n;
  while (left > 0) {
    int status = 0;
    const pid_t pid = wait4(-1, &status, WNOHANG, nullptr);
    if (pid <= 0) {
      if (pid < 0 && errno != EINTR)
        break;
      if (Since(t0) > o.timeout_s) {
        for (size_t i = 0; i < n; ++i) {
          if (running[i] > 0) {
            results[i].timed_out = true;
            kill(running[i], SIGKILL);
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const double done = Since(t0);
    for (size_t i = 0; i < n; ++i) {
      if (results[i].pid != pid || running[i] <= 0)
        continue;
      running[i] = -1;
      PassResult& r = results[i];
      r.done_s = done;
      if (WIFEXITED(status))
        r.code = WEXITSTATUS(status);
      if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
      --left;
    }
  }
  stop = true;
  sampler.join();
  for (size_t i = 0; i < n; ++i) {
    results[i].private_kb = private_kb[i];
    results[i].resident_kb = resident_kb[i];
    if (!results[i].Failed())
      results[i].content_ok = SameBytes(stations[i].client + "/" + kModule, content);
  }
  return results;
}

// ---- one fleet run --------------------------------------------------------

struct FleetRun {
  std::string fault;
  bool ran = false;
  double floor_s = 0;  // 0 when the link is not capped
  double last_s = 0;
  int failed = 0;
  double resent_modules = 0;  // content sent beyond what the fleet needed
  double drops = 0;
  long max_resident_kb = 0;
};

std::vector<std::string> FaultFlags(const FleetOptions& o, const std::string& fault) {
  if (fault == "drop90")
    return {"--drop-at", "0.9", "--drop-count", std::to_string(o.passes)};
  if (fault == "refuse20") {
    char s[32];
    std::snprintf(s, sizeof s, "%g", o.refuse_s);
    return {"--refuse-for", s};
  }
  if (fault == "random") {
    char p[32];
    std::snprintf(p, sizeof p, "%g", o.probability);
    return {"--fault-probability", p, "--seed", std::to_string(o.seed)};
  }
  return {};
}

std::string FaultText(const FleetOptions& o, const std::string& fault) {
  char t[160];
  if (fault == "drop90") {
    std::snprintf(t, sizeof t,
                  "every link dropped once at 90 %% of the module (the first %d "
                  "connections that get that far)",
                  o.passes);
  } else if (fault == "refuse20") {
    std::snprintf(t, sizeof t, "the server accepts no connection for the first %g s", o.refuse_s);
  } else if (fault == "random") {
    std::snprintf(t, sizeof t,
                  "each connection dropped with probability %g at a random point "
                  "of the module (seed %d)",
                  o.probability, o.seed);
  } else {
    std::snprintf(t, sizeof t, "no fault");
  }
  return t;
}

FleetRun RunFleet(const FleetOptions& o,
                  const std::string& fault,
                  const std::string& store,
                  const std::string& work,
                  const std::vector<Workstation>& stations,
                  const std::string& content) {
  FleetRun run;
  run.fault = fault;
  const double module = static_cast<double>(o.ModuleBytes());
  const double needed = module * o.passes;
  std::printf("\nfleet, %s: %d passes at once\n", FaultText(o, fault).c_str(), o.passes);
  std::vector<std::string> flags = FaultFlags(o, fault);
  if (o.rate_mb > 0)
    flags.insert(flags.end(), {"--rate", std::to_string(static_cast<long>(o.rate_mb * kMB))});
  if (o.conn_rate_mb > 0) {
    flags.insert(flags.end(),
                 {"--conn-rate", std::to_string(static_cast<long>(o.conn_rate_mb * kMB))});
  }
  TdsServer server(o, store, work, fault, flags);
  const std::vector<PassResult> results = RunPasses(o, stations, server.Address(), content);
  server.Stop();
  run.ran = true;

  std::vector<double> done;
  std::vector<double> resident, private_mb;
  std::map<std::string, std::vector<size_t>> failures;  // reason -> workstations
  for (size_t i = 0; i < results.size(); ++i) {
    const PassResult& r = results[i];
    done.push_back(r.done_s);
    resident.push_back(r.resident_kb / 1024.0);
    if (r.private_kb >= 0)
      private_mb.push_back(r.private_kb / 1024.0);
    run.max_resident_kb = std::max(run.max_resident_kb, r.resident_kb);
    std::string reason;
    if (r.timed_out) {
      reason = "ended after the time limit";
    } else if (r.signal) {
      reason = "killed by signal " + std::to_string(r.signal);
    } else if (r.Failed()) {
      reason = "exit " + std::to_string(r.code) + " (" + ExitMeaning(r.code) + ")";
    } else if (!r.content_ok) {
      reason = "exit " + std::to_string(r.code) + " but the module differs";
    }
    if (!reason.empty())
      failures[reason].push_back(i);
  }
  for (const auto& f : failures)
    run.failed += static_cast<int>(f.second.size());
  run.last_s = done.empty() ? 0 : *std::max_element(done.begin(), done.end());
  const double first = done.empty() ? 0 : *std::min_element(done.begin(), done.end());

  if (o.rate_mb > 0) {
    run.floor_s = needed / (o.rate_mb * kMB);
    std::printf("  %-28s %d x %.1f MB / %.1f MB/s = %.2f s\n", "link floor", o.passes, module / kMB,
                o.rate_mb, run.floor_s);
    std::printf("  %-28s %.2f s = %.2fx the floor\n", "last pass done", run.last_s,
                run.last_s / run.floor_s);
  } else {
    std::printf("  %-28s uncapped: no floor; %.1f MB/s over the whole run\n", "link",
                needed / kMB / std::max(run.last_s, 1e-9));
    std::printf("  %-28s %.2f s\n", "last pass done", run.last_s);
  }
  std::printf("  %-28s first %.2f s, median %.2f s, last %.2f s (spread %.2f s)\n",
              "passes done after", first, Median(done), run.last_s, run.last_s - first);
  std::printf("  %-28s %d of %d\n", "passes failed", run.failed, o.passes);
  for (const auto& [reason, which] : failures) {
    const Workstation& w = stations[which.front()];
    std::printf("    %-40s %3zu passes, e.g. %s: %s\n", reason.c_str(), which.size(),
                w.name.c_str(), Reason(w.bin + "/Dorvex.log", w.root + "/out.txt").c_str());
  }
  const double content_sent = server.Stat("content_bytes");
  run.drops = server.Stat("drops");
  run.resent_modules = (content_sent - needed) / module;
  std::printf("  %-28s %.1f MB = %.2f modules (the fleet needs %d)\n", "content sent",
              content_sent / kMB, content_sent / module, o.passes);
  std::printf("  %-28s %.1f MB = %.2f of a module%s\n", "sent beyond that (twice)",
              (content_sent - needed) / kMB, run.resent_modules,
              content_sent < needed ? ", less than needed: modules did not arrive" : "");
  if (run.drops > 0) {
    std::printf("  %-28s %.3f of a module per drop (%g drops)\n", "  per drop",
                run.resent_modules / run.drops, run.drops);
  }
  std::printf(
      "  %-28s peak %g connections at once, %g made, %g drops, %g stalls; "
      "%.1f s of processor, its start included (%.0f MB of content a processor second)\n",
      "server", server.Stat("peak_connections"), server.Stat("connections"), run.drops,
      server.Stat("stalls"), server.cpu_s(), content_sent / kMB / std::max(server.cpu_s(), 1e-9));
  auto range = [](const std::vector<double>& v) {
    char t[96];
    if (v.empty())
      return std::string("not seen");
    std::snprintf(t, sizeof t, "min %.1f, median %.1f, max %.1f MB",
                  *std::min_element(v.begin(), v.end()), Median(v),
                  *std::max_element(v.begin(), v.end()));
    return std::string(t);
  };
  std::printf("  %-28s resident %s; private (sampled) %s\n", "peak memory of a pass",
              range(resident).c_str(), range(private_mb).c_str());
  if (o.each || o.passes <= 30) {
    for (size_t i = 0; i < results.size(); ++i) {
      const PassResult& r = results[i];
      std::printf("    %s  done %7.2f s  exit %3d  peak %6.1f MB resident, %6.1f MB private\n",
                  stations[i].name.c_str(), r.done_s, r.code, r.resident_kb / 1024.0,
                  r.private_kb / 1024.0);
    }
  }
  return run;
}

// ---- the targets --------------------------------------------------------

void PrintTarget(const std::string& what,
                 const std::string& figure,
                 const std::string& goal,
                 std::optional<bool> met,
                 const std::string& note = {}) {
  std::printf("  %-58s %14s  %-9s %s%s%s\n", what.c_str(), figure.c_str(), goal.c_str(),
              !met   ? "not measured"
              : *met ? "met"
                     : "NOT MET",
              note.empty() ? "" : "  ", note.c_str());
}

std::string Format(const char* format, double value) {
  char t[64];
  std::snprintf(t, sizeof t, format, value);
  return t;
}

void PrintTargets(const FleetOptions& o,
                  const std::map<std::string, FleetRun>& runs,
                  long lone_resident_kb) {
  std::printf("\ntargets (%d passes, one %.1f MB module each, link %s)\n", o.passes,
              static_cast<double>(o.ModuleBytes()) / kMB,
              o.rate_mb > 0 ? Format("%.1f MB/s", o.rate_mb).c_str() : "uncapped");
  auto find = [&](const char* fault) -> const FleetRun* {
    auto it = runs.find(fault);
    return it == runs.end() ? nullptr : &it->second;
  };
  const FleetRun* none = find("none");
  if (none && none->floor_s > 0) {
    const double ratio = none->last_s / none->floor_s;
    PrintTarget("last workstation done, to the link's floor", Format("%.2fx", ratio),
                Format("<= %.2fx", kFloorRatioGoal), ratio <= kFloorRatioGoal);
  } else {
    PrintTarget("last workstation done, to the link's floor", "-",
                Format("<= %.2fx", kFloorRatioGoal), std::nullopt,
                none ? "(the link is uncapped: no floor)" : "(run --fault none)");
  }
  PrintTarget("passes failed, no fault", none ? Format("%.0f", none->failed) : "-", "0",
              none ? std::optional<bool>(none->failed == 0) : std::nullopt,
              none ? "" : "(run --fault none)");
  const FleetRun* drop = find("drop90");
  if (drop) {
    const double per_drop = drop->drops > 0 ? drop->resent_modules / drop->drops : 0;
    const bool whole = drop->failed == 0;
    PrintTarget(
        "link dropped at 90 %: module sent again, per drop",
        !whole            ? "-"
        : drop->drops > 0 ? Format("%.3f", per_drop)
                          : "no drop",
        Format("<= %.2f", kResentPerDropGoal),
        whole && drop->drops > 0 && per_drop <= kResentPerDropGoal,
        whole ? "" : Format("(%.0f passes failed: their modules never arrived)", drop->failed));
    PrintTarget("link dropped at 90 %: passes failed", Format("%.0f", drop->failed), "0",
                drop->failed == 0);
  } else {
    PrintTarget("link dropped at 90 %: module sent again, per drop", "-",
                Format("<= %.2f", kResentPerDropGoal), std::nullopt, "(run --fault drop90)");
  }
  const FleetRun* refuse = find("refuse20");
  if (refuse) {
    PrintTarget(Format("no connection accepted for %g s: passes failed", o.refuse_s),
                Format("%.0f", refuse->failed), "0", refuse->failed == 0,
                refuse->floor_s > 0 ? Format("(last done after %.2f s", refuse->last_s) +
                                          Format(", the floor plus the outage is %.2f s)",
                                                 refuse->floor_s + o.refuse_s)
                                    : "");
  } else {
    PrintTarget(Format("no connection accepted for %g s: passes failed", o.refuse_s), "-", "0",
                std::nullopt, "(run --fault refuse20)");
  }
  const FleetRun* chance = find("random");
  if (chance) {
    PrintTarget("chance drops: passes failed", Format("%.0f", chance->failed), "0",
                chance->failed == 0);
  }
  long fleet_kb = 0;
  for (const auto& r : runs)
    fleet_kb = std::max(fleet_kb, r.second.max_resident_kb);
  if (lone_resident_kb > 0 && fleet_kb > 0) {
    const double growth = static_cast<double>(fleet_kb) / static_cast<double>(lone_resident_kb);
    PrintTarget("peak memory of any fleet pass, to a lone pass's", Format("%.2fx", growth),
                Format("<= %.2fx", kMemoryGrowthGoal), growth <= kMemoryGrowthGoal,
                Format("(%.1f MB", fleet_kb / 1024.0) +
                    Format(" against %.1f MB resident)", lone_resident_kb / 1024.0));
  } else {
    PrintTarget("peak memory of any fleet pass, to a lone pass's", "-",
                Format("<= %.2fx", kMemoryGrowthGoal), std::nullopt);
  }
}

// ---- setting up -----------------------------------------------------------

int Usage() {
  std::fprintf(stderr,
               "usage: dorvex-bench --fleet [N] [--module-mb M] [--rate MB_PER_S] "
               "[--conn-rate MB_PER_S]\n"
               "         [--fault all|none|drop90|refuse20|random] [--probability P] [--seed S]\n"
               "         [--refuse-s S] [--quick] [--each] [--dorvex PROGRAM] "
               "[--server tds_server.py]\n"
               "         [--python PYTHON3] [--dir FOLDER] [--keep] [--timeout-s S]\n");
  return 2;
}

std::string SelfFolder() {
  std::error_code ec;
  const fs::path self = fs::canonical("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

// The program: given, else beside this one, else the one built with it.
std::string FindProgram(const std::string& given) {
  if (!given.empty())
    return given;
  const std::string beside = SelfFolder() + "/Dorvex";
  std::error_code ec;
  if (fs::is_regular_file(beside, ec))
    return beside;
  return DORVEX_BENCH_PROGRAM;
}

std::string FindServerScript(const std::string& given) {
  if (!given.empty())
    return given;
  std::error_code ec;
  const std::string beside = SelfFolder() + "/tds_server.py";
  if (fs::is_regular_file(beside, ec))
    return beside;
  if (const char* src = std::getenv("DORVEX_SOURCE_DIR"); src && *src)
    return std::string(src) + "/tests/tds/tds_server.py";
  return DORVEX_BENCH_TDS_SERVER;
}

// The module: pseudorandom bytes, different at every offset, written to a
// file and streamed into the store as the module-store tool does.
void MakeStore(const FleetOptions& o, const std::string& store, const std::string& content) {
  {
    std::ofstream out(content, std::ios::binary | std::ios::trunc);
    std::vector<uint64_t> chunk((1 << 20) / 8);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint64_t left = o.ModuleBytes(); left > 0;) {
      for (uint64_t& v : chunk) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v = x;
      }
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size() * 8));
      out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
      left -= n;
    }
    if (!out)
      throw std::runtime_error("cannot write " + content);
  }
  fs::create_directories(store);
  modstore::StoreFile file(store, kDatabase, true);
  file.CreateSchema(kTable);
  modstore::ModuleRow row;
  row.soubor = kModule;
  row.verze = "1.0.0.1";
  row.datum_compilace = "202601010800";
  file.PutModule(kTable, row, content);
}

}  // namespace

int FleetMain(int argc, char** argv) {
  FleetOptions o;
  std::vector<std::string> args(argv + 1, argv + argc);
  // --quick first, so explicit sizes given with it still count.
  for (const std::string& a : args) {
    if (a == "--quick") {
      o.quick = true;
      o.passes = 4;
      o.module_mb = 2;
      o.fault = "none";
      o.refuse_s = 2;
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](auto& out) {
      if (i + 1 >= args.size())
        return false;
      const std::string& v = args[++i];
      char* end = nullptr;
      const double d = std::strtod(v.c_str(), &end);
      if (end == v.c_str() || *end)
        return false;
      out = static_cast<std::remove_reference_t<decltype(out)>>(d);
      return true;
    };
    auto text = [&](std::string& out) {
      if (i + 1 >= args.size())
        return false;
      out = args[++i];
      return true;
    };
    bool ok = true;
    if (a == "--fleet") {
      // The count is optional.
      if (i + 1 < args.size() && !args[i + 1].empty() && std::isdigit(args[i + 1][0]))
        ok = value(o.passes) && o.passes > 0;
    } else if (a == "--quick") {
    } else if (a == "--keep") {
      o.keep = true;
    } else if (a == "--each") {
      o.each = true;
    } else if (a == "--module-mb") {
      ok = value(o.module_mb) && o.module_mb > 0 && o.module_mb < 953;
    } else if (a == "--rate") {
      ok = value(o.rate_mb) && o.rate_mb >= 0;
    } else if (a == "--conn-rate") {
      ok = value(o.conn_rate_mb) && o.conn_rate_mb >= 0;
    } else if (a == "--fault") {
      ok = text(o.fault) && (o.fault == "all" || o.fault == "none" || o.fault == "drop90" ||
                             o.fault == "refuse20" || o.fault == "random");
    } else if (a == "--probability") {
      ok = value(o.probability) && o.probability >= 0 && o.probability <= 1;
    } else if (a == "--seed") {
      ok = value(o.seed);
    } else if (a == "--refuse-s") {
      ok = value(o.refuse_s) && o.refuse_s > 0;
    } else if (a == "--timeout-s") {
      ok = value(o.timeout_s) && o.timeout_s > 0;
    } else if (a == "--dorvex") {
      ok = text(o.program);
    } else if (a == "--server") {
      ok = text(o.server_script);
    } else if (a == "--python") {
      ok = text(o.python);
    } else if (a == "--dir") {
      ok = text(o.dir);
    } else {
      ok = false;
    }
    if (!ok)
      return Usage();
  }
  o.program = FindProgram(o.program);
  o.server_script = FindServerScript(o.server_script);
  std::vector<std::string> faults = {o.fault};
  if (o.fault == "all")
    faults = {"none", "drop90", "refuse20"};

  const fs::path parent = o.dir.empty() ? fs::temp_directory_path() : fs::path(o.dir);
  const std::string work = (parent / ("dorvex-fleet-" + std::to_string(getpid()))).string();
  int rc = 0;
  try {
    std::error_code ec;
    if (!fs::is_regular_file(o.program, ec))
      throw std::runtime_error("no program " + o.program + " (build the target Dorvex)");
    fs::remove_all(work);
    fs::create_directories(work);
    std::printf(
        "dorvex-bench --fleet (%s run): %d workstations, one new %.1f MB module each, "
        "link %s%s; %u processors\n",
        o.quick ? "quick" : "default", o.passes, static_cast<double>(o.ModuleBytes()) / kMB,
        o.rate_mb > 0 ? Format("%.1f MB/s shared", o.rate_mb).c_str() : "uncapped",
        o.conn_rate_mb > 0 ? Format(", %.1f MB/s a connection", o.conn_rate_mb).c_str() : "",
        std::thread::hardware_concurrency());
    std::printf("  program %s\n  server  %s %s\n  work    %s\n", o.program.c_str(),
                o.python.c_str(), o.server_script.c_str(), work.c_str());
    const std::string store = work + "/store";
    const std::string content = work + "/module.bin";
    MakeStore(o, store, content);
    std::vector<Workstation> stations;
    for (int i = 1; i <= o.passes; ++i)
      stations.emplace_back(work, i, o.program);

    // One pass alone on an uncapped link: the memory a pass takes when
    // nothing competes with it.
    long lone_kb = 0;
    {
      std::vector<Workstation> lone = {Workstation(work, 0, o.program)};
      TdsServer server(o, store, work, "lone", {});
      const std::vector<PassResult> r = RunPasses(o, lone, server.Address(), content);
      server.Stop();
      const bool ok = !r[0].Failed() && r[0].content_ok;
      std::printf(
          "\na lone pass, uncapped: %s in %.2f s, peak %.1f MB resident, %.1f MB "
          "private%s\n",
          ok ? "done" : "FAILED", r[0].done_s, r[0].resident_kb / 1024.0, r[0].private_kb / 1024.0,
          ok ? ""
             : (" (exit " + std::to_string(r[0].code) + ": " +
                Reason(lone[0].bin + "/Dorvex.log", lone[0].root + "/out.txt") + ")")
                   .c_str());
      if (ok)
        lone_kb = r[0].resident_kb;
    }
    std::map<std::string, FleetRun> runs;
    for (const std::string& fault : faults)
      runs[fault] = RunFleet(o, fault, store, work, stations, content);
    PrintTargets(o, runs, lone_kb);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dorvex-bench --fleet: %s\n", e.what());
    rc = 1;
  }
  if (o.keep) {
    std::printf("work folder kept: %s\n", work.c_str());
  } else {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  return rc;
}

}  // namespace dorvex::bench
