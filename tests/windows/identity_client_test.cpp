// The substitute client TAVO.EXE: it shows its window, ends on WM_CLOSE and
// on WM_QUIT, refuses a close when told to, records how it was started and
// holds a file when asked.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../unit/identity_test_support.h"
#include "base/path.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"

namespace dorvex {
namespace {

struct FindData {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK FindClientWindow(HWND w, LPARAM param) {
  auto* d = reinterpret_cast<FindData*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  wchar_t cls[64];
  // Shown: a window found between its creation and its showing is not yet
  // what a user sees.
  if (pid == d->pid && GetClassNameW(w, cls, 64) && Narrow(cls) == "TFRM_MAIN_TAVO" &&
      IsWindowVisible(w)) {
    d->found = w;
    return FALSE;
  }
  return TRUE;
}

class Client {
 public:
  // Starts the client with `args` after its quoted path, in `folder`, with
  // the given environment variables set for it.
  Client(const std::string& exe,
         const std::string& args,
         const std::string& folder,
         std::initializer_list<std::pair<const wchar_t*, std::wstring>> env = {}) {
    for (const auto& [k, v] : env)
      SetEnvironmentVariableW(k, v.c_str());
    std::wstring line = L"\"" + Widen(exe) + L"\" " + Widen(args);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    const std::wstring cwd = Widen(folder);
    PROCESS_INFORMATION pi = {};
    started_ = CreateProcessW(Widen(exe).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              cwd.c_str(), &si, &pi);
    process_.Reset(pi.hProcess);
    win::ScopedKernelHandle thread(pi.hThread);
    pid_ = pi.dwProcessId;
    for (const auto& [k, v] : env)
      SetEnvironmentVariableW(k, nullptr);
  }
  ~Client() {
    if (!started_)
      return;
    if (WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT)
      TerminateProcess(process_.Get(), 9);
  }
  bool started() const { return started_; }

  HWND WaitForWindow() {
    for (int i = 0; i < 300; ++i) {
      FindData d = {pid_, nullptr};
      EnumWindows(FindClientWindow, reinterpret_cast<LPARAM>(&d));
      if (d.found)
        return d.found;
      if (Exited(0))
        return nullptr;
      Sleep(50);
    }
    return nullptr;
  }
  bool Exited(DWORD wait_ms) {
    return WaitForSingleObject(process_.Get(), wait_ms) == WAIT_OBJECT_0;
  }
  DWORD ExitCode() {
    DWORD code = 259;
    GetExitCodeProcess(process_.Get(), &code);
    return code;
  }

 private:
  win::ScopedKernelHandle process_;
  DWORD pid_ = 0;
  bool started_ = false;
};

class SubstituteClient : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = testing::ClientExePath();
    if (exe_.empty())
      GTEST_SKIP() << "TAVO.EXE not built";
  }
  std::string exe_;
  testing::ScratchFolder dir_;
};

TEST_F(SubstituteClient, EndsOnCloseRequestAndOnQuit) {
  for (UINT msg : {WM_CLOSE, WM_QUIT}) {
    Client c(exe_, "/R", FromFsPath(dir_.path()));
    ASSERT_TRUE(c.started());
    HWND w = c.WaitForWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsWindowVisible(w));
    PostMessageW(w, msg, 0, 0);
    EXPECT_TRUE(c.Exited(10000)) << "message " << msg;
    EXPECT_EQ(c.ExitCode(), 0u);
  }
}

TEST_F(SubstituteClient, RefusesACloseRequestWhenToldButNotAQuit) {
  Client c(exe_, "", FromFsPath(dir_.path()), {{L"TAVO_REFUSE_CLOSE", L"1"}});
  HWND w = c.WaitForWindow();
  ASSERT_NE(w, nullptr);
  PostMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(c.Exited(1500));
  PostMessageW(w, WM_QUIT, 0, 0);
  EXPECT_TRUE(c.Exited(10000));
}

TEST_F(SubstituteClient, RecordsItsRawCommandLineAndFolder) {
  const std::string record = dir_.File("record.txt");
  std::filesystem::create_directories(dir_.path() / ToFsPath("Klient Tavo"));
  const std::string folder = dir_.File("Klient Tavo");
  const std::string args = "/R \"srv\" \"sa\" \"\" \"iData_Firma\" \"C:\\Tavo\\Tavo.Ini\" C:\\Tavo";
  Client c(exe_, args, folder, {{L"TAVO_RECORD", Widen(record)}});
  HWND w = c.WaitForWindow();
  ASSERT_NE(w, nullptr);
  PostMessageW(w, WM_CLOSE, 0, 0);
  ASSERT_TRUE(c.Exited(10000));
  const std::string expected_folder =
      Narrow(std::filesystem::canonical(ToFsPath(folder)).wstring());
  const std::string text = testing::ReadBytes(record);
  EXPECT_EQ(text, "\"" + exe_ + "\" " + args + "\n" + expected_folder + "\n");
}

TEST_F(SubstituteClient, HoldsAFileUntilReleased) {
  const std::string held = dir_.File("MODUL.DLL");
  testing::WriteBytes(held, "x");
  Client c(exe_, "", FromFsPath(dir_.path()), {{L"TAVO_HOLD", Widen(held)}});
  HWND w = c.WaitForWindow();
  ASSERT_NE(w, nullptr);
  const std::wstring from = Widen(held), to = Widen(held + ".old");
  EXPECT_FALSE(MoveFileW(from.c_str(), to.c_str()));
  testing::WriteBytes(held + ".release", "");
  bool moved = false;
  for (int i = 0; i < 100 && !moved; ++i) {
    Sleep(50);
    moved = MoveFileW(from.c_str(), to.c_str());
  }
  EXPECT_TRUE(moved);
  PostMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_TRUE(c.Exited(10000));
}

}  // namespace
}  // namespace dorvex
