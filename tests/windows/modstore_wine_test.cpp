// dorvex-store as an administrator on Windows has it: the Windows program,
// run under Wine, reaching the TDS test server through Wine's ODBC, in the
// whole round trip with the Windows Dorvex: publish a new build, plan a
// workstation, reinstall it, plan again; and publishing with a key: the
// integrity columns, hashes, signatures and the check of a workstation.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "base/signature.h"
#include "base/text.h"
#include "db/data_connection.h"
#include "db/module_store.h"
#include "tests/support/test_support.h"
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
    return ToolAlone(L"--user dorvex --password dorvex --table " + table_ + L" " + args);
  }

  // Runs dorvex-store with `args` alone.
  ToolRun ToolAlone(const std::wstring& args) {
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
    std::wstring cmd = L"\"" + tool_ + L"\" " + args;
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

  // The reinstallation with this test's table from the server on `port`;
  // its exit code.
  DWORD ReinstallExit(int port, const ExtraEnvironment& env = {}) {
    return RunToEnd(
        StartDorvex(L"/r 127.0.0.1," + std::to_wstring(port) + L" dorvex dorvex TAVO \"" + client_ +
                        L"\\TAVO.INI\" \"" + client_ + L"\" 1 1 " + table_,
                    env),
        nullptr, kRunMs);
  }
  // The client folder's files and their bytes.
  std::map<std::string, std::string> ClientFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(client_))) {
      const std::string name = Narrow(e.path().filename().wstring());
      if (e.is_regular_file() && name.rfind("reinstalaceKlient", 0) != 0)
        files[name] = ReadAllBytes(e.path().wstring());
    }
    return files;
  }
  bool Logged(const std::string& start) const {
    for (const std::string& line : Log()) {
      if (line.rfind(start, 0) == 0)
        return true;
    }
    return false;
  }

  // A connection of the test's own to the test server's TAVO database, to
  // set up what the tool is to meet and to read back what it wrote.
  db::DataConnection& Sql() {
    if (!sql_.Connected()) {
      db::ConnectionSettings s;
      s.server = Narrow(Server());
      s.user = s.password = "dorvex";
      s.database = "TAVO";
      sql_.SetSettings(s);
      sql_.Open();
    }
    return sql_;
  }
  // One value of one row of `table` as text ("NULL" for NULL).
  std::string Field(const std::wstring& table, const char* column, const std::string& soubor) {
    auto q = Sql().Execute(std::string("select ") + column + " From " + Narrow(table) +
                               " WHERE SOUBOR=" + store::SqlQuote(soubor),
                           30);
    if (q->Eof())
      return "no row";
    return q->IsNull(column) ? "NULL" : q->AsText(column);
  }

  int runs_ = 0;
  std::wstring tool_, table_, client_;
  db::DataConnection sql_;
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

// SHA-256 of the files below, worked out apart from the program.
constexpr const char* kCsDicHash =
    "f312d6294630813738fbde47d51125f87cfd5cb02ba43a32c839280c5c7f2d81";
constexpr const char* kLargeHash =
    "f734049c2662e7081536b28326f8acc0ea18c817a5e414c6adfb2f6c73f63b4a";
constexpr const char* kSklad2Hash =
    "6b0729a96c2bf7d8b8737e2328385a5aeac74ea63666c5704595527c7202f92f";
constexpr const char* kCsDic = "ahoj\r\nčeština\r\n";

std::string LargeContent() {
  std::string large(kLargeBytes, '\0');
  for (size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<char>((i * 7 + (i >> 10)) & 0xFF);
  return large;
}

TEST_F(WineStoreTool, IntegrityColumnsKeysAndSignatures) {
  // A table as an older dorvex-store made it gains the three columns, once.
  const std::wstring old_table = table_ + L"_OLD";
  Sql().ExecuteCommand("CREATE TABLE " + Narrow(old_table) +
                           " (SOUBOR varchar(255) NOT NULL PRIMARY KEY, VERZE varchar(30) NULL, "
                           "DATUMCOMPILACE varchar(12) NULL, ULOHA varbinary(max) NULL, "
                           "ZIP bit NOT NULL DEFAULT 0)",
                       30);
  ToolRun r = Tool(L"--table " + old_table + L" upgrade " + Server() + L" TAVO");
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_EQ(r.out, "added OTISK, PODPIS, PUBLIKACE to module table " + Narrow(old_table) +
                       " in \"TAVO\"\n");
  r = Tool(L"--table " + old_table + L" upgrade " + Server() + L" TAVO");
  EXPECT_EQ(r.out, "module table " + Narrow(old_table) +
                       " in \"TAVO\" has the integrity columns already; nothing was changed\n");
  ASSERT_EQ(Tool(L"create " + Server() + L" TAVO").code, 0u);
  r = Tool(L"upgrade " + Server() + L" TAVO");
  EXPECT_NE(r.out.find("has the integrity columns already"), std::string::npos)
      << "create makes the columns: " << r.out;

  // keygen: the public key on stdout; an existing key file is never
  // overwritten.
  const std::wstring key_file = root_ + L"\\klíče\\vydavatel.key";
  ASSERT_TRUE(CreateDirectoryW((root_ + L"\\klíče").c_str(), nullptr));
  r = ToolAlone(L"keygen \"" + key_file + L"\"");
  ASSERT_EQ(r.code, 0u) << r.err;
  ASSERT_EQ(r.out.size(), 12u + 128u + 1u) << r.out;
  const std::optional<PublicKey> pub = ParsePublicKeyText(r.out);
  ASSERT_TRUE(pub) << r.out;
  const std::string public_text = r.out.substr(0, r.out.size() - 1);
  const std::string key_bytes = ReadAllBytes(key_file);
  r = ToolAlone(L"keygen \"" + key_file + L"\"");
  EXPECT_EQ(r.code, 1u);
  EXPECT_NE(r.err.find("exists already; a key file is never overwritten"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadAllBytes(key_file), key_bytes);
  const std::wstring other_file = root_ + L"\\other.key";
  r = ToolAlone(L"keygen \"" + other_file + L"\"");
  ASSERT_EQ(r.code, 0u) << r.err;
  const std::wstring other_public = Widen(r.out.substr(0, r.out.size() - 1));

  // add: the hash of the content as stored, plain, large and packed.
  WriteAllBytes(root_ + L"\\CS.DIC", kCsDic);
  WriteAllBytes(root_ + L"\\VELKY.BPL", LargeContent());
  r = Tool(L"add " + Server() + L" TAVO \"" + root_ + L"\\CS.DIC\" \"" + root_ + L"\\VELKY.BPL\"");
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_EQ(Field(table_, "OTISK", "CS.DIC"), kCsDicHash);
  EXPECT_EQ(Field(table_, "OTISK", "VELKY.BPL"), kLargeHash);
  EXPECT_NE(LineWith(r.out, "VELKY.BPL  version=  stamp=",
                     "  zip=0  hash=" + std::string(kLargeHash).substr(0, 16) + "  unsigned"),
            "")
      << r.out;
  r = Tool(L"add " + Server() + L" TAVO --zip --name BALIK.DIC \"" + root_ + L"\\CS.DIC\"");
  ASSERT_EQ(r.code, 0u) << r.err;
  {
    // The server's own hash of what it holds.
    auto q = Sql().Execute(store::ModuleHashSql(Narrow(table_), "BALIK.DIC"), 30);
    ASSERT_FALSE(q->Eof());
    std::string h(32, '\0');
    auto reader = q->OpenContent("H");
    ASSERT_EQ(reader->Read(h.data(), h.size()), 32u);
    EXPECT_EQ(Field(table_, "OTISK", "BALIK.DIC"), BytesHex(h.data(), h.size()));
  }

  // add --sign: signed under publication 1, verifiable with the printed key
  // over the text a workstation checks, and not with another key.
  WriteAllBytes(root_ + L"\\SKLAD.BPL", "sklad 1");
  r = Tool(L"add " + Server() + L" TAVO --version 2.0.0.0 --stamp 202501011200 --sign \"" +
           key_file + L"\" \"" + root_ + L"\\SKLAD.BPL\"");
  ASSERT_EQ(r.code, 0u) << r.err;
  EXPECT_NE(LineWith(r.out, "SKLAD.BPL  version=2.0.0.0  stamp=202501011200  size=7", "signed 1"),
            "")
      << r.out;
  ASSERT_EQ(Field(table_, "PUBLIKACE", "SKLAD.BPL"), "1");
  const std::string signed_text =
      "DORVEX-MODUL 1\nSOUBOR=SKLAD.BPL\nVERZE=2.0.0.0\n"
      "DATUMCOMPILACE=202501011200\nVELIKOST=7\nOTISK=" +
      Field(table_, "OTISK", "SKLAD.BPL") + "\nPUBLIKACE=1\n";
  const std::optional<std::string> signature =
      ParseSignatureHex(Field(table_, "PODPIS", "SKLAD.BPL"));
  ASSERT_TRUE(signature);
  EXPECT_TRUE(VerifySignature(*pub, signed_text, *signature));
  r = Tool(L"list " + Server() + L" TAVO --key " + Widen(public_text));
  EXPECT_NE(LineWith(r.out, "SKLAD.BPL  ", "  signed 1 (valid)"), "") << r.out;
  EXPECT_NE(LineWith(r.out, "CS.DIC  ", "  unsigned"), "") << r.out;
  r = Tool(L"list " + Server() + L" TAVO --key " + other_public);
  EXPECT_NE(LineWith(r.out, "SKLAD.BPL  ", "  signed 1 (bad)"), "") << r.out;

  // Added again without a key: the new hash, and the signature gone.
  WriteAllBytes(root_ + L"\\SKLAD.BPL", "sklad 2");
  ASSERT_EQ(Tool(L"add " + Server() + L" TAVO \"" + root_ + L"\\SKLAD.BPL\"").code, 0u);
  EXPECT_EQ(Field(table_, "OTISK", "SKLAD.BPL"), kSklad2Hash);
  EXPECT_EQ(Field(table_, "PODPIS", "SKLAD.BPL"), "NULL");
  EXPECT_EQ(Field(table_, "PUBLIKACE", "SKLAD.BPL"), "NULL");
  // A table without the columns takes no signature.
  Sql().ExecuteCommand("CREATE TABLE " + Narrow(table_) +
                           "_BARE (SOUBOR varchar(255) NOT NULL PRIMARY KEY, VERZE varchar(30), "
                           "DATUMCOMPILACE varchar(12), ULOHA varbinary(max), ZIP bit NOT NULL "
                           "DEFAULT 0)",
                       30);
  r = Tool(L"--table " + table_ + L"_BARE add " + Server() + L" TAVO --sign \"" + key_file +
           L"\" \"" + root_ + L"\\SKLAD.BPL\"");
  EXPECT_EQ(r.code, 1u);
  EXPECT_NE(r.err.find("add them with \"dorvex-store upgrade\""), std::string::npos) << r.err;
}

TEST_F(WineStoreTool, VerifyTheWorkstation) {
  ASSERT_EQ(Tool(L"create " + Server() + L" TAVO").code, 0u);
  const std::wstring build = root_ + L"\\4.2";
  WriteAllBytes(build + L"\\UCTO.BPL", demo_new_);
  WriteAllBytes(build + L"\\VELKY.BPL", LargeContent());
  WriteAllBytes(build + L"\\KEEP.BPL", demo_new_);
  ToolRun r = Tool(L"add " + Server() + L" TAVO \"" + build + L"\\UCTO.BPL\" \"" + build +
                   L"\\VELKY.BPL\" \"" + build + L"\\KEEP.BPL\"");
  ASSERT_EQ(r.code, 0u) << r.err;
  // A packed module: a folder with a subfolder and Czech names.
  const std::wstring pack = root_ + L"\\balík";
  ASSERT_TRUE(CreateDirectoryW(pack.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((pack + L"\\slovníky").c_str(), nullptr));
  WriteAllBytes(pack + L"\\CS.DIC", kCsDic);
  WriteAllBytes(pack + L"\\slovníky\\čeština.aff", "SET UTF-8\r\n");
  r = Tool(L"add " + Server() + L" TAVO --zip-dir \"" + pack + L"\" --name CS.DIC");
  ASSERT_EQ(r.code, 0u) << r.err;

  // The workstation as published, but for KEEP.BPL, which it keeps.
  WriteAllBytes(client_ + L"\\UCTO.BPL", demo_new_);
  WriteAllBytes(client_ + L"\\VELKY.BPL", LargeContent());
  WriteAllBytes(client_ + L"\\KEEP.BPL", demo_old_);
  WriteAllBytes(client_ + L"\\CS.DIC", kCsDic);
  ASSERT_TRUE(CreateDirectoryW((client_ + L"\\slovníky").c_str(), nullptr));
  WriteAllBytes(client_ + L"\\slovníky\\čeština.aff", "SET UTF-8\r\n");
  WriteAllBytes(client_ + L"\\TAVO.INI", "[UPGRADE]\r\nKEEP.BPL=0\r\n");
  const std::wstring verify =
      L"verify " + Server() + L" TAVO \"" + client_ + L"\" \"" + client_ + L"\\TAVO.INI\"";
  r = Tool(verify);
  EXPECT_EQ(r.code, 0u) << r.out << r.err;
  EXPECT_NE(LineWith(r.out, "same        VELKY.BPL", std::string(kLargeHash).substr(0, 16)), "")
      << r.out;
  EXPECT_NE(LineWith(r.out, "same        slovníky/čeština.aff", "(packed in CS.DIC)"), "") << r.out;
  EXPECT_NE(LineWith(r.out, "skipped     KEEP.BPL", "UPGRADE KEEP.BPL=0"), "") << r.out;
  EXPECT_NE(LineWith(r.out, "4 files checked: 4 same, 0 differ, 0 missing; 1 row skipped", ""), "")
      << r.out;

  // One byte changed, one file of the packed module gone.
  std::string changed = LargeContent();
  changed[kLargeBytes / 2] ^= 1;
  WriteAllBytes(client_ + L"\\VELKY.BPL", changed);
  ASSERT_TRUE(DeleteFileW((client_ + L"\\slovníky\\čeština.aff").c_str()));
  r = Tool(verify);
  EXPECT_EQ(r.code, 1u) << r.out << r.err;
  const std::string differs = LineWith(r.out, "differs     VELKY.BPL", "");
  EXPECT_NE(differs.find(std::string(", published ") + kLargeHash), std::string::npos) << r.out;
  EXPECT_NE(LineWith(r.out, "missing     slovníky/čeština.aff", "not on the workstation"), "")
      << r.out;
  EXPECT_NE(LineWith(r.out, "the workstation does not hold what is published", ""), "") << r.out;

  // A module gone from the workstation.
  WriteAllBytes(client_ + L"\\VELKY.BPL", LargeContent());
  WriteAllBytes(client_ + L"\\slovníky\\čeština.aff", "SET UTF-8\r\n");
  ASSERT_TRUE(DeleteFileW((client_ + L"\\UCTO.BPL").c_str()));
  r = Tool(verify);
  EXPECT_EQ(r.code, 1u) << r.out << r.err;
  EXPECT_NE(LineWith(r.out, "missing     UCTO.BPL", "not on the workstation"), "") << r.out;
  EXPECT_NE(LineWith(r.out, "4 files checked: 3 same, 0 differ, 1 missing", ""), "") << r.out;
  r = Tool(L"verify " + Server() + L" TAVO \"" + root_ + L"\\nowhere\"");
  EXPECT_EQ(r.code, 3u) << r.err;
}

}  // namespace
}  // namespace dorvex::test

namespace dorvex::test {
namespace {

// Bytes that differ at every offset.
std::string Pattern(size_t n) {
  return test::Pattern(n, 12345);
}

// Published with a key the workstation pins: signed rows are taken; a row
// altered after signing, one published again without the key, and (with no
// key pinned) content whose hash is not the published one are refused, and
// the client folder keeps what it had.
TEST_F(WineStoreTool, AWorkstationTakesOnlyWhatWasPublished) {
  const std::wstring key_file = root_ + L"\\vydavatel.key";
  ToolRun r = ToolAlone(L"keygen \"" + key_file + L"\"");
  ASSERT_EQ(r.code, 0u) << r.err;
  WriteAllBytes(bin_ + L"\\Dorvex.klic", r.out);
  WriteAllBytes(root_ + L"\\4.2\\UCTO.BPL", demo_new_);
  WriteAllBytes(root_ + L"\\4.2\\TAVO.EXE", ReadAllBytes(client_exe_));
  const std::string big = Pattern(3 << 20);
  WriteAllBytes(root_ + L"\\4.2\\VELKY.BPL", big);
  ASSERT_EQ(Tool(L"create " + Server() + L" TAVO").code, 0u);
  r = Tool(L"add " + Server() + L" TAVO --sign \"" + key_file + L"\" \"" + root_ +
           L"\\4.2\\UCTO.BPL\" \"" + root_ + L"\\4.2\\TAVO.EXE\"");
  ASSERT_EQ(r.code, 0u) << r.err;
  r = Tool(L"add " + Server() + L" TAVO --version 4.2.0.0 --stamp 202612010800 --sign \"" +
           key_file + L"\" \"" + root_ + L"\\4.2\\VELKY.BPL\"");
  ASSERT_EQ(r.code, 0u) << r.err;

  Reinstall();
  const auto installed = ClientFiles();
  EXPECT_TRUE(installed.at("VELKY.BPL") == big);
  EXPECT_EQ(installed.at("UCTO.BPL"), demo_new_);

  const std::string table = Narrow(table_);
  struct Case {
    const char* name;
    std::string sql;     // what is done to the table
    bool pinned;         // Dorvex.klic beside the program
    const char* logged;  // the start of the log line that says why
  } cases[] = {
      {"altered after signing", "UPDATE " + table + " SET VERZE='9.9.9.9' WHERE SOUBOR='VELKY.BPL'",
       true, "Modul ze serveru odmítnut pro zveřejnění: VELKY.BPL"},
      {"content not as published",
       "UPDATE " + table + " SET VERZE='9.9.9.8', OTISK='" + std::string(64, '0') +
           "' WHERE SOUBOR='VELKY.BPL'",
       false, "Otisk modulu VELKY.BPL nesouhlasí"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sql().ExecuteCommand(c.sql, 30);
    if (!c.pinned)
      DeleteFileW((bin_ + L"\\Dorvex.klic").c_str());
    DeleteFileW((bin_ + L"\\Dorvex.log").c_str());
    EXPECT_EQ(ReinstallExit(port_), 8u);
    EXPECT_EQ(ClientFiles(), installed);
    EXPECT_TRUE(Logged(c.logged));
  }
}

// A link cut half way into a large module is made again and the transfer
// goes on: the pass ends as if nothing had happened.
TEST_F(WineStoreTool, ALinkLostMidModuleIsTakenUpAgain) {
  const int fault_port = TdsTestServerPort("DORVEX_TDS_FAULT_PORT_FILE");
  if (fault_port <= 0)
    GTEST_SKIP() << "no TDS test server that cuts a link (DORVEX_TDS_FAULT_PORT_FILE)";
  const std::string big = Pattern(3 << 20);
  WriteAllBytes(root_ + L"\\4.2\\VELKY.BPL", big);
  ASSERT_EQ(Tool(L"create " + Server() + L" TAVO").code, 0u);
  ToolRun r = Tool(L"add " + Server() + L" TAVO --version 4.2.0.0 --stamp 202612010800 \"" + root_ +
                   L"\\4.2\\VELKY.BPL\"");
  ASSERT_EQ(r.code, 0u) << r.err;
  // The table has no client program: the modules arrive, the client cannot
  // be started (7).
  EXPECT_EQ(ReinstallExit(fault_port, {{L"DORVEX_RETRY_PAUSE_MS", L"100"}}), 7u);
  EXPECT_TRUE(ClientFiles().at("VELKY.BPL") == big);
  EXPECT_TRUE(Logged("Spojení se serverem obnoveno")) << "the link was not cut";
}

}  // namespace
}  // namespace dorvex::test
