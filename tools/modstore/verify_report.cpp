/*
 * Compares the files in a client folder with the module table's content on the server, row by row,
 * and writes a report with counts. WriteVerification reads all rows first. DecideModule then picks
 * which rows the update pass would handle and where their files go, and Verifier handles each of
 * those. Plain rows are compared by SHA-256 against the stored hash, or against one computed from
 * the streamed server content. Packed rows are downloaded into a TempFolder, unpacked and compared
 * entry by entry. Verifier adds one ReportLine per item and updates the caller's VerifyCounts,
 * which the summary prints.
 */
#include "tools/modstore/verify_report.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "base/files.h"
#include "base/input_file.h"
#include "base/output_file.h"
#include "base/path.h"
#include "base/sha256.h"
#include "base/text.h"
#include "common/settings_file.h"
#include "db/data_connection.h"
#include "db/module_content.h"
#include "db/module_store.h"
#include "db/queries.h"
#include "sync/module_decision.h"
#include "sync/module_names.h"
#include "sync/zip_reader.h"
#include "tools/modstore/plan_report.h"

namespace dorvex::modstore {
namespace {

namespace fs = std::filesystem;

// 1 << 20 is 1048576 bytes, the piece size both for streaming server content and for hashing
// files.
constexpr size_t kBufferBytes = 1 << 20;

// One row as ReadRows takes it. size is the server-side length of the content, and otisk is empty
// when the table has no hash column.
struct Row {
  std::string soubor, verze, datum, otisk;
  uint64_t size = 0;
  bool zip = false;
};

// Every row at once, so that the content statements that follow do not
// run while the list is still open.
std::vector<Row> ReadRows(db::DataConnection& c, const std::string& table, bool has_hash) {
  // Velikost is computed by the server, so no content travels with the list.
  std::string sql = "select SOUBOR,VERZE,DATUMCOMPILACE,Velikost=DATALENGTH(ULOHA),ZIP";
  if (has_hash)
    sql += std::string(",") + store::kColOtisk;
  auto q = c.Execute(sql + " From " + store::SqlTableName(table), db::kQueryTimeoutS);
  std::vector<Row> rows;
  for (; !q->Eof(); q->Next()) {
    Row r;
    r.soubor = q->AsText(store::kColSoubor);
    r.verze = Trim(q->AsText(store::kColVerze));
    r.datum = Trim(q->AsText(store::kColDatumCompilace));
    // A negative length is clamped to 0.
    r.size = static_cast<uint64_t>(std::max<int64_t>(q->AsInteger(store::kColVelikost), 0));
    r.zip = q->AsBoolean(store::kColZip);
    if (has_hash)
      r.otisk = LowerAscii(Trim(q->AsText(store::kColOtisk)));
    rows.push_back(std::move(r));
  }
  return rows;
}

using Sink = std::function<void(const char*, size_t)>;

// The row's content as the server holds it now, handed to `sink` as it
// arrives; in bounded pieces where the driver would hold the whole value
// in memory.
void StreamContent(db::DataConnection& c, const std::string& table, const Row& row, Sink sink) {
  // One buffer serves every statement, and got adds up the bytes across all of them.
  std::vector<char> buf(kBufferBytes);
  uint64_t got = 0;
  const auto drain = [&](db::Query& q) {
    std::unique_ptr<db::ContentReader> reader = q.OpenContent(store::kColUloha);
    for (;;) {
      const size_t n = reader->Read(buf.data(), buf.size());
      if (n == 0)
        break;
      sink(buf.data(), n);
      got += n;
    }
  };
  const auto gone = [&] {
    return std::runtime_error("the row of \"" + row.soubor + "\" is gone from the table");
  };
  // One statement suffices when the driver streams or the row is small; otherwise the content is
  // fetched in kModuleChunkBytes slices. For example, a size of 2.5 chunks gives three statements
  // at offsets 0, 1 and 2 chunks, the last half a chunk long.
  if (c.StreamsContent() || row.size <= db::kModuleChunkThreshold) {
    auto q = c.Execute(store::ModuleContentSql(table, row.soubor), db::kQueryTimeoutS);
    // An empty result means the row was removed after ReadRows listed it.
    if (q->Eof())
      throw gone();
    drain(*q);
  } else {
    for (uint64_t offset = 0; offset < row.size; offset += db::kModuleChunkBytes) {
      const uint64_t length = std::min<uint64_t>(db::kModuleChunkBytes, row.size - offset);
      auto q =
          c.Execute(store::ModuleChunkSql(table, row.soubor, offset, length), db::kQueryTimeoutS);
      if (q->Eof())
        throw gone();
      drain(*q);
    }
  }
  // row.size came from ReadRows, so a row rewritten in the meantime shows up as a byte total that
  // differs.
  if (got != row.size) {
    throw std::runtime_error("the content of \"" + row.soubor + "\" changed while read (" +
                             std::to_string(got) + " bytes, not " + std::to_string(row.size) + ")");
  }
}

// The SHA-256 of a file; nullopt when there is no file at the path.
std::optional<std::string> FileHash(FileSystem& files, const std::string& path) {
  if (!files.FileExists(path))
    return std::nullopt;
  InputFile in;
  if (!in.Open(path))
    throw std::runtime_error("cannot read \"" + path + "\"");
  Sha256 hash;
  std::vector<char> buf(kBufferBytes);
  // Reads by offset until ReadAt returns 0; a negative count is a read error.
  for (uint64_t offset = 0;;) {
    const int64_t n = in.ReadAt(offset, buf.data(), buf.size());
    if (n < 0)
      throw std::runtime_error("cannot read \"" + path + "\"");
    if (n == 0)
      break;
    hash.Update(buf.data(), static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return DigestHex(hash.Finish());
}

// A folder of its own under the system's temporary folder, removed with
// everything in it when done.
class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path p = fs::temp_directory_path() / ("dorvex-verify-" + std::to_string(rd()));
      std::error_code ec;
      // create_directory returns false without an error when the name is taken, which leads to
      // another random name; a real error ends the attempts at once.
      if (fs::create_directory(p, ec)) {
        path_ = FromFsPath(p);
        return;
      }
      if (ec)
        throw std::runtime_error("cannot make a temporary folder: " + ec.message());
    }
    throw std::runtime_error("cannot make a temporary folder");
  }
  ~TempFolder() {
    // remove_all errors are ignored, so the destructor never throws.
    std::error_code ec;
    fs::remove_all(ToFsPath(path_), ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// An archive in a file, for the zip reader.
class FileZipSource final : public ZipSource {
 public:
  explicit FileZipSource(const std::string& path) : path_(path) {
    if (!file_.Open(path))
      throw std::runtime_error("cannot read \"" + path + "\"");
  }
  uint64_t Size() const override { return file_.Size(); }
  void ReadAt(uint64_t off, void* buf, size_t n) override {
    // Any read shorter than n counts as a failure.
    if (file_.ReadAt(off, buf, n) != static_cast<int64_t>(n))
      throw std::runtime_error("cannot read \"" + path_ + "\"");
  }

 private:
  std::string path_;
  InputFile file_;
};

std::string NativeRelative(std::string rel) {
  // Archive entries use '/'; the local separator replaces it before joining with the unpack
  // folder.
  std::replace(rel.begin(), rel.end(), '/', kPathSep);
  return rel;
}

std::string Short(const std::string& hash) {
  return hash.substr(0, 16);
}

// Keeps one report line per checked or skipped item, in the order handled, and updates the
// caller's counts as it goes.
class Verifier {
 public:
  Verifier(db::DataConnection& c,
           std::string table,
           FileSystem& files,
           std::string client,
           VerifyCounts& counts)
      : c_(c),
        table_(std::move(table)),
        files_(files),
        client_(std::move(client)),
        names_(files.CaseSensitiveNames()),
        counts_(counts) {}

  void Plain(const Row& row, const std::string& target) {
    std::string expected = row.otisk;
    // Without a stored otisk, the expected hash is computed from the server content, which
    // downloads the whole row.
    if (expected.empty()) {
      Sha256 hash;
      StreamContent(c_, table_, row, [&](const char* p, size_t n) { hash.Update(p, n); });
      expected = DigestHex(hash.Finish());
    }
    Compare(Printable(row.soubor), FileHash(files_, target), expected, "");
  }

  void Packed(const Row& row) {
    // temp and everything in it are removed when Packed returns or throws.
    TempFolder temp;
    const std::string archive = JoinPath(temp.path(), "module.zip");
    {
      OutputFile out(archive);
      StreamContent(c_, table_, row, [&](const char* p, size_t n) { out.Write(p, n); });
      out.Commit();
    }
    const std::string unpacked = JoinPath(temp.path(), "unpacked");
    std::vector<std::string> entries;
    try {
      FileZipSource source(archive);
      entries = Rozzipuj(source, unpacked);
    } catch (const ZipError& e) {
      throw std::runtime_error("cannot unpack \"" + row.soubor + "\": " + e.what());
    }
    const std::string where = " (packed in " + Printable(row.soubor) + ")";
    for (const std::string& rel : entries) {
      // Entries ending in '/' are folders, which are checked only for existence.
      if (EndsWith(rel, "/")) {
        // A folder of the archive only needs to be there.
        const std::string folder = rel.substr(0, rel.size() - 1);
        if (!files_.FolderExists(names_.Resolve(client_, folder))) {
          ++counts_.missing;
          lines_.push_back(
              {"missing", Printable(rel), "no such folder on the workstation" + where});
        }
        continue;
      }
      // expected is empty when the unpacked copy is absent, so any workstation file at that path
      // is then reported as differing.
      const std::optional<std::string> expected =
          FileHash(files_, JoinPath(unpacked, NativeRelative(rel)));
      // The workstation path comes from names_ resolving the entry against the client folder, as
      // it does for the update pass's decisions.
      Compare(Printable(rel), FileHash(files_, names_.Resolve(client_, rel)), expected.value_or(""),
              where);
    }
  }

  void Skipped(const std::string& soubor, const std::string& why) {
    ++counts_.skipped;
    lines_.push_back({"skipped", Printable(soubor), why});
  }

  const std::vector<ReportLine>& lines() const { return lines_; }
  ModuleFileNames& names() { return names_; }

 private:
  // here is nullopt when the workstation lacks the file. A "same" line shows the short hash; a
  // "differs" line shows both full hashes.
  void Compare(const std::string& name,
               const std::optional<std::string>& here,
               const std::string& published,
               const std::string& where) {
    if (!here) {
      ++counts_.missing;
      lines_.push_back({"missing", name, "not on the workstation" + where});
    } else if (*here == published) {
      ++counts_.same;
      lines_.push_back({"same", name, Short(*here) + where});
    } else {
      ++counts_.differ;
      lines_.push_back({"differs", name, "here " + *here + ", published " + published + where});
    }
  }

  db::DataConnection& c_;
  std::string table_;
  FileSystem& files_;
  std::string client_;
  ModuleFileNames names_;
  VerifyCounts& counts_;
  std::vector<ReportLine> lines_;
};

}  // namespace

VerifyCounts WriteVerification(db::DataConnection& connection,
                               const std::string& table,
                               bool has_hash,
                               FileSystem& files,
                               const std::string& client_folder,
                               const std::string& settings_file,
                               std::ostream& out) {
  std::string problem;
  // A problem loading the settings does not stop verification; it is printed next to the settings
  // file name.
  const UpgradeOptOuts opt_outs = UpgradeOptOuts::Load(settings_file, &problem);
  out << "client folder: " << client_folder << '\n';
  out << "settings file: "
      << (IsBlank(settings_file) ? std::string("none given, so nothing is opted out")
          : problem.empty()      ? settings_file
                                 : settings_file + ": " + problem)
      << "\n\n";

  VerifyCounts counts;
  Verifier v(connection, table, files, client_folder, counts);
  // seen is shared by all rows, so each decision takes the earlier rows into account.
  SeenModuleNames seen;
  for (const Row& row : ReadRows(connection, table, has_hash)) {
    // The rows the update pass would handle, found as it finds them.
    const ModuleDecision d =
        DecideModule(files, v.names(), client_folder, row.soubor, row.verze, row.datum,
                     IsBlank(settings_file) ? nullptr : &opt_outs, seen);
    // Rows the update pass would not handle are listed as skipped and never compared.
    if (d.action == ModuleAction::kPassedOver || d.action == ModuleAction::kOptedOut ||
        d.action == ModuleAction::kNameRefused) {
      v.Skipped(row.soubor, NotHandledReason(d.action, row.soubor, d.name_problem));
    } else if (row.zip) {
      v.Packed(row);
    } else {
      v.Plain(row, d.target);
    }
  }
  WriteReportLines(v.lines(), out);

  // Skipped rows are not counted as checked. For example, 3 same, 1 differing, 0 missing and 2
  // skipped print "4 files checked: 3 same, 1 differs, 0 missing; 2 rows skipped".
  const int checked = counts.same + counts.differ + counts.missing;
  out << '\n'
      << checked << " file" << (checked == 1 ? "" : "s") << " checked: " << counts.same << " same, "
      << counts.differ << " differ" << (counts.differ == 1 ? "s" : "") << ", " << counts.missing
      << " missing; " << counts.skipped << " row" << (counts.skipped == 1 ? "" : "s")
      << " skipped\n";
  out << (counts.Matches() ? "the workstation holds exactly what is published\n"
                           : "the workstation does not hold what is published\n");
  return counts;
}

}  // namespace dorvex::modstore
