#include "sync/module_transfer.h"

#include <filesystem>
#include <stdexcept>

#include "base/files.h"
#include "base/path.h"
#include "base/ui.h"
#include "common/event_log.h"
#include "db/data_connection.h"
#include "db/module_content.h"
#include "db/module_store.h"
#include "db/queries.h"
#include "sync/progress_panel.h"
#include "sync/transfer_worker.h"
#include "sync/zip_reader.h"

namespace dorvex {

namespace {

// The wait of the interface thread: slices of a second, the speed and the
// window refreshed between them.
constexpr int kWaitSliceMs = 1000;

struct Job {
  TransferContext& ctx;
  const std::string& soubor;
  const std::string& cesta;
  const std::string& where;
  std::optional<int64_t> velikost;
  std::vector<std::string>& written;
};

[[noreturn]] void CannotFetch(const std::string& soubor) {
  throw std::runtime_error("Soubor " + soubor + " nelze stáhnout ze serveru.");
}

// The content and its flag, read with the one content statement, or for a
// large module with a statement for its length and bounded pieces after it.
struct Content {
  std::unique_ptr<db::Query> query;  // keeps the row's values alive
  std::unique_ptr<db::ContentReader> reader;
  bool zip = false;
};

std::optional<Content> Fetch(Job& job) {
  TransferContext& ctx = job.ctx;
  const bool in_pieces = job.velikost && *job.velikost > 0 &&
                         static_cast<uint64_t>(*job.velikost) > ctx.chunk_threshold;
  Content c;
  if (in_pieces) {
    c.query = db::ProvedSql(ctx.connection, store::ModuleLengthSql(ctx.table, job.soubor));
  } else {
    if (!ctx.content)
      ctx.content = std::make_unique<db::ModuleContentQuery>(ctx.connection, ctx.table);
    c.query = ctx.content->Run(job.soubor);
  }
  ZapisDoLogu("Konec stažení souboru " + job.where);
  // A failed content query has been logged already; going on would swap in
  // nothing for a module that differs, so the pass stops here instead.
  if (!c.query)
    CannotFetch(job.soubor);
  if (c.query->Eof())
    return std::nullopt;
  c.zip = c.query->AsBoolean(store::kColZip);
  if (in_pieces) {
    const int64_t length = c.query->AsInteger(store::kColVelikost);
    c.reader = std::make_unique<db::ModuleChunkReader>(
        ctx.connection, ctx.table, job.soubor, static_cast<uint64_t>(std::max<int64_t>(length, 0)),
        ctx.chunk_bytes);
  } else {
    c.reader = c.query->OpenContent(store::kColUloha);
  }
  return c;
}

// Runs on the worker: the query, then the content saved or unpacked.
void Transfer(Job& job) {
  std::optional<Content> c = Fetch(job);
  if (!c)
    return;
  if (c->zip) {
    ZapisDoLogu("Rozzipování " + job.where);
    std::vector<std::string> entries = Rozzipuj(*c->reader, job.cesta);
    ZapisDoLogu("Konec rozzipování " + job.where);
    job.written.insert(job.written.end(), entries.begin(), entries.end());
    return;
  }
  ZapisDoLogu("Stažení souboru " + job.where);
  const std::string path = JoinPath(job.cesta, job.soubor);
  std::string head;
  const uint64_t length = db::SaveContentToFile(*c->reader, path, &head);
  MarkExecutableIfProgram(path, head);
  if (job.velikost && *job.velikost >= 0 && length != static_cast<uint64_t>(*job.velikost)) {
    std::error_code ec;
    std::filesystem::remove(ToFsPath(path), ec);
    throw std::runtime_error("Soubor " + job.soubor + " má " + std::to_string(length) +
                             " bajtů místo " + std::to_string(*job.velikost) + ".");
  }
  job.written.push_back(job.soubor);
}

}  // namespace

TransferContext::TransferContext(db::DataConnection& connection_,
                                 std::string table_,
                                 TFrm_Reinstalace* panel_)
    : connection(connection_),
      table(std::move(table_)),
      panel(panel_),
      // A backend that streams values holds no more of a large module in
      // memory than of a small one; the one content statement serves all.
      chunk_threshold(connection_.StreamsContent() ? UINT64_MAX : db::kModuleChunkThreshold),
      chunk_bytes(db::kModuleChunkBytes) {}

TransferContext::~TransferContext() {
  // The worker is done before the statement it used goes.
  worker.reset();
  content.reset();
}

bool ProvedPrehraniModulu(TransferContext& ctx,
                          const std::string& soubor,
                          const std::string& cesta,
                          const std::string& /*datum_kompilace*/,
                          std::optional<int64_t> velikost,
                          std::vector<std::string>* written) {
  // The compile date would only be turned into a date-time the transfer
  // never uses, so it is not converted at all.
  const std::string where = soubor + " do adresáře " + cesta;
  std::vector<std::string> files;
  ZapisDoLogu("Stažení souboru " + where);
  if (ctx.panel)
    ctx.panel->Zapni();
  if (!ctx.worker)
    ctx.worker = std::make_unique<TransferWorker>();
  Job job{ctx, soubor, cesta, where, velikost, files};
  // The interface thread issues no statement and touches no file of the
  // transfer until the worker is done; that completion is the only
  // synchronisation.
  ctx.worker->Start([&job] { Transfer(job); });
  while (!ctx.worker->Wait(kWaitSliceMs)) {
    if (ctx.panel)
      ctx.panel->ZapisRychlost();
    CurrentUi().ProcessMessages();
  }
  if (ctx.panel)
    ctx.panel->vypni();
  ctx.worker->Finish();
  if (written)
    written->insert(written->end(), files.begin(), files.end());
  return true;
}

}  // namespace dorvex
