#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/file_error.h"
#include "base/files.h"
#include "base/path.h"
#include "common/command_line.h"
#include "procctl/process_launch.h"

extern char** environ;

namespace dorvex {

// The command line is split by the program's own rules; the process runs
// detached (its own session, reaped by a short-lived intermediate child) in
// this program's folder, while a relative application path is resolved
// against the current directory, as CreateProcessW does.
LaunchResult SpustProces(const std::string& application, const std::string& command_line) {
  std::string app = application;
  if (!app.empty() && app[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
      app = JoinPath(cwd, app);
  }
  // Callers build "Tavo.Exe" for a file that lies as TAVO.EXE.
  app = ExistingNameIgnoringCase(app);
  const std::vector<std::string> args = SplitCommandLine(command_line);
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty())
    argv.push_back(const_cast<char*>(app.c_str()));
  argv.push_back(nullptr);
  const std::string folder = ProgramFolder();

  // Report exec failures back through a close-on-exec pipe.
  int pipe_fd[2];
  if (pipe2(pipe_fd, O_CLOEXEC) != 0)
    return {errno};
  const pid_t child = fork();
  if (child == 0) {
    if (fork() != 0)
      _exit(0);
    setsid();
    close(pipe_fd[0]);
    // Like a new console on Windows: the client shares no terminal or pipe
    // with this program, which ends right after starting it.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      if (null_fd > 2)
        close(null_fd);
    }
    // Nor any other descriptor this program holds (a lock its caller took,
    // say): only the exec-failure pipe stays until the exec closes it.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != pipe_fd[1])
        close(fd);
    }
    if (chdir(folder.c_str()) != 0) {
      // Keep going in the current folder; the start itself decides success.
    }
    execve(app.c_str(), argv.data(), environ);
    const int e = errno;
    (void)!write(pipe_fd[1], &e, sizeof e);
    _exit(127);
  }
  close(pipe_fd[1]);
  int error = child < 0 ? errno : 0;
  if (child > 0) {
    int e = 0;
    ssize_t n;
    do {
      n = read(pipe_fd[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof e))
      error = e;
    waitpid(child, nullptr, 0);
  }
  close(pipe_fd[0]);
  return {error};
}

std::string ProcessLaunchReason(int code) {
  if (code == ENOEXEC)
    return "soubor není spustitelný program (kód " + std::to_string(code) + ")";
  return SystemErrorText(code);
}

// The started program's arguments are what SplitCommandLine makes of the
// command line above.
std::string CommandLineProgram(std::string_view path) {
  return SplitCommandLineArgument(path, false);
}

std::string CommandLineArgument(std::string_view value, bool always_quote) {
  return SplitCommandLineArgument(value, always_quote);
}

}  // namespace dorvex
