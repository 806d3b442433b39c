// The reinstallation against faults with the real Dorvex.exe under Windows
// rules (both separators, drives, streams, devices, case-insensitive
// names): hostile names from the server are refused while the good rows
// update, and a second copy on a client folder another pass holds gives up
// without touching it.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "common/pass_lock.h"
#include "win_test_support.h"
#include "wine_run_support.h"

namespace dorvex::test {
namespace {

constexpr int kRunMs = 60000;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

class WineFaults : public DorvexRunTest {
 protected:
  WineFaults() : DorvexRunTest(L"faults") {}

  void SetUpRun() override {
    client_ = root_ + L"\\Klient";
    ASSERT_TRUE(CreateDirectoryW(client_.c_str(), nullptr));
    WriteAllBytes(client_ + L"\\UCTO.BPL", demo_old_);
    WriteAllBytes(client_ + L"\\TAVO.INI", "[SQL]\r\nServer=demo\r\n");
  }

  // Runs Dorvex.exe on `database` and returns its exit code; a message box
  // it shows is read into `box` and closed.
  DWORD Run(const std::wstring& database, std::wstring* box = nullptr) {
    const std::wstring args = L"/r " + Server() + L" dorvex dorvex " + database + L" \"" + client_ +
                              L"\\TAVO.INI\" \"" + client_ + L"\"";
    return RunToEnd(StartDorvex(args), box, kRunMs);
  }

  std::wstring client_;
};

TEST_F(WineFaults, HostileNamesAreRefusedAndTheGoodRowsUpdate) {
  // Exit code 5: the pass ran, but rows were refused.
  EXPECT_EQ(Run(L"NEPRATELE"), 5u);
  const std::string log = LogText(bin_ + L"\\Dorvex.log");
  EXPECT_EQ(Count(log, "Modul ze serveru odmítnut: \""), 10u) << log;
  for (const char* name : {"..\\x.BPL", "../y.BPL", "sub\\z.BPL", "CON.BPL", "x.BPL:zone",
                           "C:\\abs.BPL", "x.BPL.", "TWIN.BPL"}) {
    EXPECT_NE(log.find("Modul ze serveru odmítnut: \"" + std::string(name) + "\""),
              std::string::npos)
        << name;
  }
  // Nothing beside the client folder or on the drive's root; no subfolder,
  // no stream, no device file inside it.
  EXPECT_EQ(Entries(root_), (std::set<std::string>{"BIN", "KLIENT"}));
  EXPECT_EQ(GetFileAttributesW(L"C:\\abs.BPL"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Entries(client_), (std::set<std::string>{"REINSTALACEKLIENT", "TAVO.EXE", "TAVO.INI",
                                                     "TWIN.BPL", "UCTO.BPL"}));
  EXPECT_TRUE(ReadAllBytes(client_ + L"\\UCTO.BPL") == demo_new_) << "the good row updated";
  // Twin names are one file: the later row is refused.
  EXPECT_EQ(ReadAllBytes(client_ + L"\\twin.bpl"), "first twin");
}

TEST_F(WineFaults, ASecondCopyOnTheFolderGivesUpWithoutTouchingIt) {
  PassLock other;
  ASSERT_EQ(other.Acquire(Narrow(client_), 0), PassLock::Result::kAcquired);
  SetEnvironmentVariableW(L"DORVEX_LOCK_WAIT_S", L"1");
  std::wstring box;
  const DWORD code = Run(L"KLIENT", &box);
  SetEnvironmentVariableW(L"DORVEX_LOCK_WAIT_S", nullptr);
  other.Release();
  EXPECT_EQ(code, 6u) << "exit code 6: another pass held the folder";
  EXPECT_NE(Narrow(box).find("právě probíhá jiná reinstalace"), std::string::npos) << Narrow(box);
  EXPECT_EQ(Entries(client_), (std::set<std::string>{"TAVO.INI", "UCTO.BPL"}));
  EXPECT_TRUE(ReadAllBytes(client_ + L"\\UCTO.BPL") == demo_old_) << "the module is untouched";
  EXPECT_EQ(LogText(bin_ + L"\\Dorvex.log").find("Otevirani databaze"), std::string::npos);
}

}  // namespace
}  // namespace dorvex::test
