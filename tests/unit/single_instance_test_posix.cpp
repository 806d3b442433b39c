// The single-instance guard of the native program: a lock file plays the
// named mutex, a local socket the broadcast that brings the first forward.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/instance_guard_posix.h"
#include "app/instance_name.h"
#include "common/terminal_host.h"

namespace dorvex {
namespace {

// Runs JePrvniInstance in a child process and returns its answer.
bool FirstInChild(const std::string& name) {
  const pid_t pid = fork();
  if (pid == 0)
    _exit(JePrvniInstance(name) ? 1 : 0);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(SingleInstance, LaterCopiesStopAndWakeTheFirst) {
  const std::string name = "DorvexTest" + std::to_string(getpid());
  const std::string other = "dorvexTest" + std::to_string(getpid());
  ASSERT_TRUE(JePrvniInstance(name));
  EXPECT_FALSE(TakeInstanceMessage());

  EXPECT_FALSE(FirstInChild(name));
  EXPECT_TRUE(TakeInstanceMessage());  // the later copy asked to come forward
  EXPECT_FALSE(TakeInstanceMessage());

  // Another name (the case of the first letter counts) is another instance.
  EXPECT_TRUE(FirstInChild(other));
}

TEST(TerminalHost, AnswersSafelyWhenNobodyCanBeAsked) {
  std::FILE* out = std::tmpfile();
  std::FILE* in = std::tmpfile();
  TerminalHost host(out, in);
  ASSERT_FALSE(host.interactive());
  EXPECT_EQ(host.ShowMessage("Pokračovat? ", "Chyba", MsgIcon::kError, MsgButtons::kYesNo),
            MsgResult::kNo);
  EXPECT_EQ(host.ShowMessage("x", "", MsgIcon::kNone, MsgButtons::kOk), MsgResult::kOk);
  host.Terminate();
  EXPECT_TRUE(host.Terminated());
  std::fclose(out);
  std::fclose(in);
}

}  // namespace
}  // namespace dorvex
