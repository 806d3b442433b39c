#include "sync/module_transfer.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/event_log.h"
#include "base/files.h"
#include "base/path.h"
#include "base/ui.h"
#include "db/data_connection.h"
#include "db/module_store.h"
#include "db/queries.h"
#include "sync/progress_panel.h"
#include "sync/zip_reader.h"

namespace dorvex {

namespace {

// Runs the content query on a worker thread. The interface thread waits in
// slices of a second, pumping messages and refreshing the speed meanwhile;
// an error of the worker is raised again here.
std::unique_ptr<db::Query> QueryOnWorker(TransferContext& ctx, const std::string& sql) {
  std::packaged_task<std::unique_ptr<db::Query>()> task(
      [&ctx, sql] { return db::ProvedSql(ctx.connection, sql); });
  std::future<std::unique_ptr<db::Query>> done = task.get_future();
  std::thread worker(std::move(task));
  while (done.wait_for(std::chrono::milliseconds(1000)) != std::future_status::ready) {
    if (ctx.panel)
      ctx.panel->ZapisRychlost();
    CurrentUi().ProcessMessages();
  }
  worker.join();
  return done.get();
}

}  // namespace

bool ProvedPrehraniModulu(TransferContext& ctx,
                          const std::string& soubor,
                          const std::string& cesta,
                          const std::string& /*datum_kompilace*/,
                          std::optional<int64_t> velikost,
                          std::vector<std::string>* written) {
  // The compile date would only be turned into a date-time the transfer
  // never uses, so it is not converted at all.
  const std::string where = soubor + " do adresáře " + cesta;
  ZapisDoLogu("Stažení souboru " + where);
  if (ctx.panel)
    ctx.panel->Zapni();
  std::unique_ptr<db::Query> query = QueryOnWorker(ctx, store::ModuleContentSql(ctx.table, soubor));
  if (ctx.panel)
    ctx.panel->vypni();
  ZapisDoLogu("Konec stažení souboru " + where);

  // A failed content query has been logged already; going on would swap in
  // nothing for a module that differs, so the pass stops here instead.
  if (!query)
    throw std::runtime_error("Soubor " + soubor + " nelze stáhnout ze serveru.");
  if (query->Eof())
    return true;

  if (query->AsBoolean(store::kColZip)) {
    ZapisDoLogu("Rozzipování " + where);
    std::unique_ptr<db::ContentReader> content = query->OpenContent(store::kColUloha);
    std::vector<std::string> entries = Rozzipuj(*content, cesta);
    ZapisDoLogu("Konec rozzipování " + where);
    if (written)
      written->insert(written->end(), entries.begin(), entries.end());
  } else {
    ZapisDoLogu("Stažení souboru " + where);
    const std::string path = JoinPath(cesta, soubor);
    std::unique_ptr<db::ContentReader> content = query->OpenContent(store::kColUloha);
    const uint64_t length = db::SaveContentToFile(*content, path);
    MarkExecutableIfProgram(path);
    if (velikost && *velikost >= 0 && length != static_cast<uint64_t>(*velikost)) {
      std::error_code ec;
      std::filesystem::remove(ToFsPath(path), ec);
      throw std::runtime_error("Soubor " + soubor + " má " + std::to_string(length) +
                               " bajtů místo " + std::to_string(*velikost) + ".");
    }
    if (written)
      written->push_back(soubor);
  }
  return true;
}

}  // namespace dorvex
