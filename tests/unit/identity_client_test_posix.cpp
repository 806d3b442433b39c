// The Linux substitute client TAVO.EXE: SIGTERM is its close request,
// SIGUSR1 its forced end; it records how it was started and holds a file
// when asked.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "identity_test_support.h"

namespace dorvex {
namespace {

using namespace std::chrono_literals;

class Client {
 public:
  Client(const std::string& exe,
         const std::vector<std::string>& args,
         const std::string& folder,
         const std::vector<std::string>& env) {
    pid_ = fork();
    if (pid_ == 0) {
      for (const std::string& e : env)
        putenv(const_cast<char*>(e.c_str()));
      if (chdir(folder.c_str()) != 0)
        _exit(126);
      std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
      for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Client() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void Signal(int sig) { kill(pid_, sig); }
  // True when the process ended (with code 0) within the time.
  bool ExitedWithin(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 250; ++i) {
    if (!testing::ReadBytes(path).empty())
      return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class SubstituteClientPosix : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = testing::ClientExePath();
    if (exe_.empty())
      GTEST_SKIP() << "TAVO.EXE not built";
    record_ = dir_.File("record.txt");
  }
  std::string exe_, record_;
  testing::ScratchFolder dir_;
};

TEST_F(SubstituteClientPosix, RecordsAndEndsOnCloseRequest) {
  const std::string folder = FromFsPath(dir_.path());
  Client c(exe_, {"/R", "srv", "", "C:\\Tavo\\Tavo.Ini", "a b"}, folder,
           {"TAVO_RECORD=" + record_});
  ASSERT_TRUE(WaitForFile(record_));
  EXPECT_EQ(testing::ReadBytes(record_),
            exe_ + " /R srv \"\" C:\\Tavo\\Tavo.Ini \"a b\"\n" + folder + "\n");
  c.Signal(SIGTERM);
  EXPECT_TRUE(c.ExitedWithin(5s));
}

TEST_F(SubstituteClientPosix, RefusesCloseWhenToldButNotTheForcedEnd) {
  Client c(exe_, {}, FromFsPath(dir_.path()), {"TAVO_RECORD=" + record_, "TAVO_REFUSE_CLOSE=1"});
  ASSERT_TRUE(WaitForFile(record_));
  c.Signal(SIGTERM);
  EXPECT_FALSE(c.ExitedWithin(700ms));
  c.Signal(SIGUSR1);
  EXPECT_TRUE(c.ExitedWithin(5s));
}

TEST_F(SubstituteClientPosix, HoldsAFileUntilReleased) {
  const std::string held = dir_.File("MODUL.DLL");
  testing::WriteBytes(held, "x");
  Client c(exe_, {}, FromFsPath(dir_.path()), {"TAVO_RECORD=" + record_, "TAVO_HOLD=" + held});
  ASSERT_TRUE(WaitForFile(record_));
  const int fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  testing::WriteBytes(held + ".release", "");
  bool locked = false;
  for (int i = 0; i < 100 && !locked; ++i) {
    std::this_thread::sleep_for(20ms);
    locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  }
  EXPECT_TRUE(locked);
  close(fd);
  c.Signal(SIGUSR1);
  EXPECT_TRUE(c.ExitedWithin(5s));
}

}  // namespace
}  // namespace dorvex
