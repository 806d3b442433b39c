// dorvex-store as an administrator on Windows has it: the Windows program,
// run under Wine, reaching the TDS test server through Wine's ODBC, in the
// whole round trip with the Windows Dorvex: publish a new build, plan a
// workstation, reinstall it, plan again.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "win_test_support.h"
#include "wine_run_support.h"

namespace dorvex::test {
namespace {

constexpr int kToolMs = 120000;
constexpr int kRunMs = 90000;
constexpr size_t kLargeBytes = 2621440 + 77;  // more than two appends of 1 MB

std::string WithoutCr(std::string s) {
  std::erase(s, '\r');
  return s;
}

struct ToolRun {
  DWORD code = STILL_ACTIVE;
  std::string out;  // UTF-8, as the tool writes it
  std::string err;
};

// A line of `text` that starts with `start` and holds `part`; "" when none.
std::string LineWith(const std::string& text, const std::string& start, const std::string& part) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.rfind(start, 0) == 0 && line.find(part) != std::string::npos)
      return line;
    pos = end + 1;
  }
  return {};
}

class WineStoreTool : public DorvexRunTest {
 protected:
  WineStoreTool() : DorvexRunTest(L"admin") {}

  void SetUpRun() override {
    tool_ = binary_ + L"\\tools\\modstore\\dorvex-store.exe";
    ASSERT_NE(GetFileAttributesW(tool_.c_str()), INVALID_FILE_ATTRIBUTES) << "no dorvex-store.exe";
    // A table of its own in the test server's TAVO database, so that runs
    // and the other tests never meet.
    table_ = L"ADM_" + run_;
    // Czech letters and a space, as on a real workstation.
    client_ = root_ + L"\\Klient Tavo č";
    for (const std::wstring& d : {client_, root_ + L"\\4.1", root_ + L"\\4.2"})
      ASSERT_TRUE(CreateDirectoryW(d.c_str(), nullptr)) << Narrow(d);
  }

  // Runs dorvex-store with the test server's login and this test's table
  // (a later --table overrides it), output caught in files.
  ToolRun Tool(const std::wstring& args) {
    // Files of their own for every run: Wine may still hold the last run's
    // for a moment after it ended.
    const std::wstring run = std::to_wstring(++runs_);
    const std::wstring out_path = root_ + L"\\tool-out-" + run + L".txt";
    const std::wstring err_path = root_ + L"\\tool-err-" + run + L".txt";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                             0, nullptr);
    HANDLE err = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                             0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = out;
    si.hStdError = err;
    std::wstring cmd =
        L"\"" + tool_ + L"\" --user dorvex --password dorvex --table " + table_ + L" " + args;
    PROCESS_INFORMATION pi{};
    ToolRun r;
    const BOOL started = CreateProcessW(tool_.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
      ADD_FAILURE() << "cannot start " << Narrow(tool_);
      return r;
    }
    CloseHandle(pi.hThread);
    Process p{pi.hProcess, pi.dwProcessId};
    r.code = WaitForExit(p, kToolMs);
    Kill(p);
    // A console program on Windows ends its lines with CR LF.
    r.out = WithoutCr(ReadAllBytes(out_path));
    r.err = WithoutCr(ReadAllBytes(err_path));
    return r;
  }

  std::wstring Plan() {
    return L"plan " + Server() + L" TAVO \"" + client_ + L"\" \"" + client_ + L"\\TAVO.INI\"";
  }

  // The reinstallation with this test's table; the restarted client is
  // ended once it runs.
  void Reinstall() {
    const std::wstring record = root_ + L"\\record.txt";
    Process& dorvex = StartDorvex(L"/r " + Server() + L" dorvex dorvex TAVO \"" + client_ +
                                      L"\\TAVO.INI\" \"" + client_ + L"\" 1 1 " + table_,
                                  {{L"TAVO_RECORD", record.c_str()}});
    ASSERT_NE(dorvex.handle, nullptr) << "cannot start Dorvex.exe";
    ASSERT_EQ(WaitForExit(dorvex, kRunMs), 0u);
    EXPECT_FALSE(WaitForContent(record, kRunMs).empty()) << "the client was not restarted";
    EndChildrenOf(dorvex.pid);
  }

  int runs_ = 0;
  std::wstring tool_, table_, client_;
};

TEST_F(WineStoreTool, PublishPlanReinstallPlanAgain) {
  // Last year's build 4.1, published and on the workstation.
  const std::wstring v41 = root_ + L"\\4.1", v42 = root_ + L"\\4.2";
  WriteAllBytes(v41 + L"\\UCTO.BPL", demo_old_);
  WriteAllBytes(v41 + L"\\KEEP.BPL", demo_old_);
  WriteAllBytes(v41 + L"\\CS.DIC", "ahoj\r\nčeština\r\n");
  WriteAllBytes(v41 + L"\\other.dll", std::string(4096, 'x'));
  ToolRun r = Tool(L"create " + Server() + L" TAVO");
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_EQ(r.out, "created module table " + Narrow(table_) + " in \"TAVO\"\n");
  r = Tool(L"add " + Server() + L" TAVO --require-identity \"" + client_exe_ + L"\" \"" + v41 +
           L"\\UCTO.BPL\" \"" + v41 + L"\\KEEP.BPL\"");
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_NE(LineWith(r.out, "TAVO.EXE  version=1.0.0.1  stamp=", "zip=0"), "") << r.out;
  ASSERT_EQ(Tool(L"add " + Server() + L" TAVO --zip \"" + v41 + L"\\CS.DIC\"").code, 0u);
  ASSERT_EQ(Tool(L"add " + Server() + L" TAVO \"" + v41 + L"\\other.dll\"").code, 0u);
  for (const wchar_t* m : {L"UCTO.BPL", L"KEEP.BPL", L"CS.DIC"})
    ASSERT_TRUE(CopyFileW((v41 + L"\\" + m).c_str(), (client_ + L"\\" + m).c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(client_exe_.c_str(), (client_ + L"\\TAVO.EXE").c_str(), FALSE));
  WriteAllBytes(client_ + L"\\TAVO.INI", "[SQL]\r\nServer=demo\r\n[UPGRADE]\r\nkeep.bpl=0\r\n");

  // The new build, and a large file that goes in several appends.
  for (const wchar_t* m : {L"UCTO.BPL", L"KEEP.BPL", L"SKLAD.BPL"})
    WriteAllBytes(v42 + L"\\" + m, demo_new_);
  std::string large(kLargeBytes, '\0');
  for (size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<char>((i * 7 + (i >> 10)) & 0xFF);
  WriteAllBytes(v42 + L"\\VELKY.BPL", large);
  r = Tool(L"add " + Server() + L" TAVO --require-identity \"" + v42 + L"\\UCTO.BPL\" \"" + v42 +
           L"\\KEEP.BPL\" \"" + v42 + L"\\SKLAD.BPL\"");
  ASSERT_EQ(r.code, 0u) << r.err;
  r = Tool(L"add " + Server() + L" TAVO \"" + v42 + L"\\VELKY.BPL\"");
  ASSERT_EQ(r.code, 0u) << r.err;

  r = Tool(L"list " + Server() + L" TAVO");
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_NE(
      LineWith(r.out, "VELKY.BPL  version=  stamp=  size=" + std::to_string(kLargeBytes), "zip=0"),
      "")
      << r.out;
  EXPECT_NE(LineWith(r.out, "UCTO.BPL  version=4.2.0.3  stamp=202612011030", ""), "") << r.out;

  r = Tool(Plan());
  EXPECT_EQ(r.code, 1u) << r.out << r.err;
  EXPECT_NE(r.out.find("client folder: " + Narrow(client_) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(LineWith(r.out, "replaced    UCTO.BPL",
                     "version \"4.1.0.7\" here, \"4.2.0.3\" on the server; stamp \""),
            "")
      << r.out;
  EXPECT_NE(LineWith(r.out, "new         SKLAD.BPL", "not on the workstation"), "") << r.out;
  EXPECT_NE(
      LineWith(r.out, "new         VELKY.BPL", std::to_string(kLargeBytes) + " bytes to download"),
      "")
      << r.out;
  EXPECT_NE(LineWith(r.out, "opted out   KEEP.BPL", "UPGRADE KEEP.BPL=0"), "") << r.out;
  EXPECT_NE(LineWith(r.out, "kept        TAVO.EXE", "version and stamp as on the server"), "")
      << r.out;
  EXPECT_NE(LineWith(r.out, "passed over other.dll", ""), "") << r.out;
  EXPECT_NE(LineWith(r.out, "3 of 7 rows would change (1 replaced, 2 new;", ""), "") << r.out;
  EXPECT_EQ(GetFileAttributesW((client_ + L"\\reinstalaceKlient").c_str()), INVALID_FILE_ATTRIBUTES)
      << "the plan made a staging folder";

  ASSERT_NO_FATAL_FAILURE(Reinstall());
  EXPECT_EQ(ReadAllBytes(client_ + L"\\UCTO.BPL"), demo_new_);
  EXPECT_EQ(ReadAllBytes(client_ + L"\\SKLAD.BPL"), demo_new_);
  EXPECT_EQ(ReadAllBytes(client_ + L"\\KEEP.BPL"), demo_old_);
  EXPECT_TRUE(ReadAllBytes(client_ + L"\\VELKY.BPL") == large) << "VELKY.BPL arrived damaged";

  r = Tool(Plan());
  EXPECT_EQ(r.code, 0u) << r.out << r.err;
  EXPECT_NE(
      LineWith(r.out,
               "nothing would change (7 rows: 5 kept, 1 opted out, 1 passed over, 0 refused)", ""),
      "")
      << r.out;

  // Removing: all names or none.
  r = Tool(L"remove " + Server() + L" TAVO VELKY.BPL NOPE.BPL");
  EXPECT_EQ(r.code, 1u);
  EXPECT_NE(r.err.find("no module \"NOPE.BPL\""), std::string::npos) << r.err;
  ASSERT_EQ(Tool(L"remove " + Server() + L" TAVO VELKY.BPL").code, 0u);
  r = Tool(L"list " + Server() + L" TAVO");
  EXPECT_EQ(LineWith(r.out, "VELKY.BPL", ""), "") << r.out;
  EXPECT_NE(LineWith(r.out, "UCTO.BPL", ""), "") << r.out;
}

TEST_F(WineStoreTool, ClearErrors) {
  ToolRun r = Tool(L"--table NOPE list " + Server() + L" TAVO");
  EXPECT_EQ(r.code, 1u);
  EXPECT_EQ(r.err,
            "dorvex-store: no module table NOPE in database \"TAVO\" (make it with "
            "\"dorvex-store create\")\n");

  WriteAllBytes(root_ + L"\\POZNÁMKY.BPL", "not a module");
  r = Tool(L"add " + Server() + L" TAVO --require-identity \"" + root_ + L"\\POZNÁMKY.BPL\"");
  EXPECT_EQ(r.code, 1u);
  EXPECT_NE(r.err.find("POZNÁMKY.BPL\" is not a module: it has no compile stamp"),
            std::string::npos)
      << r.err;

  // No embedded store in the Windows build.
  r = Tool(L"list sqlite:\"" + root_ + L"\" TAVO");
  EXPECT_EQ(r.code, 1u);
  EXPECT_NE(r.err.find("not available in the Windows build"), std::string::npos) << r.err;
  r = Tool(L"plan sqlite:\"" + root_ + L"\" TAVO \"" + client_ + L"\"");
  EXPECT_EQ(r.code, 3u) << r.err;
}

}  // namespace
}  // namespace dorvex::test
