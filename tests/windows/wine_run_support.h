// Helpers for the Windows tests that watch a whole program run: its
// scratch folder, its event log, the processes it started and the screen.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "win_test_support.h"

namespace dorvex::test {

inline std::string ReadAllBytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of a file another program writes, once there are any; empty
// when none came within `timeout_ms`.
inline std::string WaitForContent(const std::wstring& path, int timeout_ms) {
  std::string bytes;
  for (int waited = 0; waited < timeout_ms && bytes.empty(); waited += 100) {
    Sleep(100);
    bytes = ReadAllBytes(path);
  }
  return bytes;
}

inline void WriteAllBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out << bytes;
}

// The event log's messages: the ANSI (1250) text decoded, the time stamp in
// front and the one space the log puts after each message cut off.
// The event log decoded from code page 1250.
inline std::string LogText(const std::wstring& path) {
  const std::string bytes = ReadAllBytes(path);
  std::wstring wide(bytes.size(), L'\0');
  const int n = MultiByteToWideChar(1250, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    wide.data(), static_cast<int>(wide.size()));
  return Narrow(wide.substr(0, static_cast<size_t>(n > 0 ? n : 0)));
}

inline std::vector<std::string> LogMessages(const std::wstring& path) {
  const std::string bytes = ReadAllBytes(path);
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find("\r\n", pos);
    if (end == std::string::npos)
      end = bytes.size();
    const std::string raw = bytes.substr(pos, end - pos);
    pos = end + 2;
    std::wstring wide(raw.size(), L'\0');
    const int n = MultiByteToWideChar(1250, 0, raw.data(), static_cast<int>(raw.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    std::string line = Narrow(wide.substr(0, static_cast<size_t>(std::max(n, 0))));
    const size_t date_end = line.find(' ');
    const size_t time_end = date_end == std::string::npos ? date_end : line.find(' ', date_end + 1);
    line = time_end == std::string::npos ? line : line.substr(time_end + 1);
    if (!line.empty() && line.back() == ' ')
      line.pop_back();
    out.push_back(line);
  }
  return out;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines)
    s += "  [" + l + "]\n";
  return s;
}

// The first of `expected` that does not follow the previous one in `lines`,
// or "" when all of them occur in this order.
inline std::string MissingInOrder(const std::vector<std::string>& lines,
                                  const std::vector<std::string>& expected) {
  auto at = lines.begin();
  for (const std::string& e : expected) {
    at = std::find(at, lines.end(), e);
    if (at == lines.end())
      return e;
    ++at;
  }
  return {};
}

inline size_t CountLines(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

// Processes started by `parent` (still running or not yet reaped).
inline std::vector<DWORD> ChildrenOf(DWORD parent) {
  std::vector<DWORD> pids;
  const win::ScopedKernelHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap)
    return pids;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap.Get(), &e); ok; ok = Process32NextW(snap.Get(), &e)) {
    if (e.th32ParentProcessID == parent && e.th32ProcessID != parent)
      pids.push_back(e.th32ProcessID);
  }
  return pids;
}

// A process by its id, with the rights to wait for it, read its exit code
// and end it.
inline Process OpenRunning(DWORD pid) {
  return {OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid),
          pid};
}

// Ends every process `parent` started (the client it started or restarted).
inline void EndChildrenOf(DWORD parent) {
  for (DWORD pid : ChildrenOf(parent)) {
    Process child = OpenRunning(pid);
    Kill(child);
  }
}

// Names of the entries of a folder (files and folders), upper-cased.
inline std::set<std::string> Entries(const std::wstring& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAW fd;
  win::ScopedFindHandle h(FindFirstFileW((folder + L"\\*").c_str(), &fd));
  if (!h)
    return names;
  do {
    const std::wstring n = fd.cFileName;
    if (n != L"." && n != L"..")
      names.insert(UpperAscii(Narrow(n)));
  } while (FindNextFileW(h.Get(), &fd));
  return names;
}

// How many different colours a shot of the whole screen shows inside `r`
// (screen coordinates).
inline size_t ColoursIn(const ScreenShot& shot, RECT r) {
  std::set<unsigned> colours;
  if (shot.pixels.empty())
    return 0;
  for (int y = std::max(0L, r.top); y < std::min<long>(shot.height, r.bottom); ++y) {
    for (int x = std::max(0L, r.left); x < std::min<long>(shot.width, r.right); ++x)
      colours.insert(shot.At(x, y));
  }
  return colours.size();
}

// A test that runs the real Dorvex.exe: a scratch folder of its own in the
// temporary folder, with a copy of the program in its "bin" folder, and the
// processes the test starts. Afterwards everything the test started, and
// whatever Dorvex started in turn, is ended and the folder removed.
class DorvexRunTest : public ::testing::Test {
 protected:
  enum class TdsServer { kOptional, kRequired };

  // `name` tells the scratch folders of different tests apart. Without a
  // TDS test server a test that requires one is skipped; one that takes it
  // when there is one finds port_ 0.
  explicit DorvexRunTest(const wchar_t* name, TdsServer server = TdsServer::kRequired)
      : name_(name), server_(server) {}

  // What a test adds to the common set-up; left out when the test is
  // skipped or the common set-up failed.
  virtual void SetUpRun() {}

  void SetUp() final {
    ASSERT_NO_FATAL_FAILURE(SetUpScratch());
    if (!IsSkipped())
      SetUpRun();
  }

  void TearDown() override {
    if (dorvex_)
      EndChildrenOf(dorvex_->pid);
    for (Process& p : started_)
      Kill(p);
    if (!root_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(root_), ec);
    }
  }

  // Starts a program that is ended with the test.
  Process& Launch(const std::wstring& exe,
                  const std::wstring& args,
                  const std::wstring& folder = L"",
                  const ExtraEnvironment& env = {}) {
    started_.push_back(Start(exe, args, folder, env));
    return started_.back();
  }

  // Starts the copy of Dorvex in its folder.
  Process& StartDorvex(const std::wstring& args, const ExtraEnvironment& env = {}) {
    dorvex_ = &Launch(bin_ + L"\\Dorvex.exe", args, bin_, env);
    return *dorvex_;
  }

  // Waits for Dorvex to end, at most `timeout_ms`: a message box it shows is
  // read into `box` and closed, and a host that a run left open for its
  // user after the end banner (the folder was busy, an error) is closed as
  // the user would. Then the restarted client and the program itself, when
  // it did not end, are ended. Its exit code (STILL_ACTIVE: it did not end).
  DWORD RunToEnd(Process& p, std::wstring* box = nullptr, int timeout_ms = 90000) {
    EXPECT_NE(p.handle, nullptr);
    if (!p.handle)
      return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    int ended_for = 0;
    for (int waited = 0; waited < timeout_ms; waited += 100) {
      code = WaitForExit(p, 100);
      if (code != STILL_ACTIVE)
        break;
      if (HWND dialog = WaitForWindow(p.pid, L"#32770", 1)) {
        wchar_t text[1024] = {};
        GetDlgItemTextW(dialog, 0xFFFF, text, 1024);
        if (box)
          *box = text;
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      }
      if (LogText(bin_ + L"\\Dorvex.log").find("KONEC  REINSTALACE") != std::string::npos &&
          (ended_for += 100) > 2000) {
        if (HWND host = WaitForWindow(p.pid, L"TTfrm_Main", 1))
          PostMessageW(host, WM_CLOSE, 0, 0);
      }
    }
    EndChildrenOf(p.pid);
    Kill(p);
    return code;
  }

  // The test server as the command line and the settings name it.
  std::wstring Server() const { return L"127.0.0.1," + std::to_wstring(port_); }
  std::vector<std::string> Log() const { return LogMessages(bin_ + L"\\Dorvex.log"); }

  int port_ = 0;
  std::wstring dorvex_exe_, fixtures_, binary_, client_exe_;
  std::wstring run_;  // this run's mark: digits and "_"
  std::wstring root_, bin_;
  std::string demo_old_, demo_new_;
  std::deque<Process> started_;  // references stay valid as it grows
  Process* dorvex_ = nullptr;

 private:
  void SetUpScratch() {
    port_ = TdsTestServerPort();
    if (port_ == 0 && server_ == TdsServer::kRequired)
      GTEST_SKIP() << "no TDS test server (DORVEX_TDS_PORT_FILE unset)";
    ASSERT_GE(port_, 0) << "cannot read the TDS test server's port";
    dorvex_exe_ = WindowsPath("DORVEX_EXE");
    fixtures_ = WindowsPath("DORVEX_FIXTURES");
    binary_ = WindowsPath("DORVEX_BINARY_DIR");
    ASSERT_FALSE(dorvex_exe_.empty() || fixtures_.empty() || binary_.empty())
        << "DORVEX_EXE, DORVEX_FIXTURES and DORVEX_BINARY_DIR must be set";
    client_exe_ = binary_ + L"\\client\\TAVO.EXE";
    demo_old_ = ReadAllBytes(fixtures_ + L"\\demo_old.dll");
    demo_new_ = ReadAllBytes(fixtures_ + L"\\demo_new.dll");
    ASSERT_FALSE(demo_old_.empty() || demo_new_.empty()) << "module fixtures not built";

    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    run_ = std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount());
    root_ = std::wstring(tmp) + L"dorvex-" + name_ + L"-" + run_;
    bin_ = root_ + L"\\bin";
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr)) << Narrow(root_);
    ASSERT_TRUE(CreateDirectoryW(bin_.c_str(), nullptr)) << Narrow(bin_);
    ASSERT_TRUE(CopyFileW(dorvex_exe_.c_str(), (bin_ + L"\\Dorvex.exe").c_str(), FALSE));
  }

  std::wstring name_;
  TdsServer server_;
};

}  // namespace dorvex::test
