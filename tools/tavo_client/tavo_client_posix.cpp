// Substitute for the Tavo client program (Linux). There is no window here:
// SIGTERM plays the close request (WM_CLOSE) and SIGUSR1 the forced end
// (WM_QUIT). Tests steer it through the environment (see README.md):
// TAVO_RECORD, TAVO_RECORD_ARGS, TAVO_REFUSE_CLOSE, TAVO_HOLD, TAVO_NO_WINDOW,
// TAVO_BECOME.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

volatile std::sig_atomic_t g_close_requested = 0;
volatile std::sig_atomic_t g_quit_requested = 0;
volatile std::sig_atomic_t g_become_requested = 0;

void OnTerm(int) {
  g_close_requested = 1;
}
void OnUsr1(int) {
  g_quit_requested = 1;
}
void OnHup(int) {
  g_become_requested = 1;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The arguments as one line, Windows style: an argument with a space, a tab
// or nothing in it is put in double quotes.
std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (i > 0)
      line += ' ';
    if (a.empty() || a.find_first_of(" \t") != std::string::npos) {
      line += '"' + a + '"';
    } else {
      line += a;
    }
  }
  return line;
}

void Record(const std::string& file, int argc, char** argv) {
  char cwd[4096];
  const std::string text =
      CommandLine(argc, argv) + "\n" + (getcwd(cwd, sizeof cwd) ? cwd : "") + "\n";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

// Appends one line: every argument as the program received it, argument 0
// included, each in square brackets.
void RecordArguments(const std::string& file, int argc, char** argv) {
  std::string text;
  for (int i = 0; i < argc; ++i) {
    text += '[';
    text += argv[i];
    text += ']';
  }
  text += "\n";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Handlers first: whoever sees the record file may signal at once.
  // Without a window nothing can ask it to close: both requests are
  // ignored, and only a forced end (SIGKILL) stops it.
  const bool no_window = Env("TAVO_NO_WINDOW") == "1";
  struct sigaction sa = {};
  sa.sa_handler = no_window ? SIG_IGN : OnTerm;
  sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = no_window ? SIG_IGN : OnUsr1;
  sigaction(SIGUSR1, &sa, nullptr);
  // The same process going on as another program, as a process may.
  const std::string become = Env("TAVO_BECOME");
  if (!become.empty()) {
    sa.sa_handler = OnHup;
    sigaction(SIGHUP, &sa, nullptr);
  }

  const bool refuse_close = Env("TAVO_REFUSE_CLOSE") == "1";
  const std::string hold = Env("TAVO_HOLD");
  int held = -1;
  if (!hold.empty()) {
    // Linux has no sharing modes; an exclusive advisory lock is the closest.
    held = open(hold.c_str(), O_RDONLY | O_CLOEXEC);
    if (held >= 0)
      flock(held, LOCK_EX | LOCK_NB);
  }
  if (const std::string record = Env("TAVO_RECORD"); !record.empty())
    Record(record, argc, argv);
  if (const std::string record = Env("TAVO_RECORD_ARGS"); !record.empty())
    RecordArguments(record, argc, argv);

  const timespec tick = {0, 100 * 1000 * 1000};
  for (;;) {
    if (g_quit_requested)
      break;
    if (g_become_requested) {
      if (held >= 0)
        close(held);
      char* args[] = {const_cast<char*>(become.c_str()), nullptr};
      execv(become.c_str(), args);
      return 1;
    }
    if (g_close_requested) {
      if (!refuse_close)
        break;
      g_close_requested = 0;
    }
    if (held >= 0 && Exists(hold + ".release")) {
      close(held);
      held = -1;
    }
    nanosleep(&tick, nullptr);
  }
  if (held >= 0)
    close(held);
  return 0;
}
