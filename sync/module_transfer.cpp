#include "sync/module_transfer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/file_error.h"
#include "base/file_write_queue.h"
#include "base/files.h"
#include "base/input_file.h"
#include "base/output_file.h"
#include "base/path.h"
#include "base/text.h"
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

// The interface thread answers at least this often while modules arrive,
// and refreshes the speed about once a second.
constexpr int kWakeMs = 100;
constexpr int kSpeedMs = 1000;
// A module from this size on wakes the interface thread as it starts, so
// that its name is on screen while it arrives.
constexpr uint64_t kShownAtOnce = 1u << 20;
// Reading and writing go in pieces of this size.
constexpr size_t kCopyBytes = 1u << 20;
// A module up to this size is read whole and written by the queue's
// thread; at most kQueuedBytes wait to be written.
constexpr uint64_t kQueuedFileBytes = 1u << 20;
constexpr size_t kQueuedBytes = 8u << 20;
// Pieces are whole multiples of this.
constexpr uint64_t kPieceGrain = 64u << 10;

constexpr const char* kResumeName = "reinstalaceKlient.part";
constexpr const char* kResumeIdSuffix = ".id";

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Hex(const Sha256Digest& d) {
  return DigestHex(d);
}

// What the worker tells the interface thread.
struct Event {
  bool start = false;  // a module starts; otherwise it is done
  size_t index = 0;
  int64_t at_ms = 0;  // the panel's clock
  std::vector<std::string> written;
};

class EventQueue {
 public:
  void Push(Event e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(e));
  }
  std::vector<Event> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

void ThrowIfStopped(const TransferContext& ctx) {
  if (ctx.stop.load(std::memory_order_relaxed))
    throw TransferStopped();
}

// Sleeps `ms` on the worker, waking at once when the pass is stopped.
void PauseUnlessStopped(TransferContext& ctx, int ms) {
  const int64_t until = SteadyMs() + ms;
  for (;;) {
    ThrowIfStopped(ctx);
    const int64_t left = until - SteadyMs();
    if (left <= 0)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left, kWakeMs)));
  }
}

// Runs `statement` (one statement on the connection); a lost connection or
// a time-out is tried again after a pause, on a connection made anew, as
// often as the policy allows. `what` names the step for the log.
template <typename Statement>
auto Retrying(TransferContext& ctx, const std::string& what, Statement statement) {
  ThrowIfStopped(ctx);
  return db::RunWithRetries(
      ctx.retry, what, statement,
      [&] {
        ThrowIfStopped(ctx);
        ctx.connection.Close();
        ctx.connection.Open();
        if (ctx.content)
          ctx.content->Reset();
        ++ctx.reconnects;
        ZapisDoLogu("Spojení se serverem obnoveno: " + what);
      },
      [&](const std::exception& e, int retry, int pause) {
        ZapisDoLogu("Spojení se serverem selhalo (" + what + "): " + e.what() + "; " +
                    db::RetryText(retry, ctx.retry.retries, pause));
        PauseUnlessStopped(ctx, pause);
      });
}

// Copies a reader to the end of `out`, hashing what it writes.
uint64_t Copy(db::ContentReader& reader, OutputFile& out, Sha256& hash) {
  const auto buf = std::make_unique_for_overwrite<char[]>(kCopyBytes);
  uint64_t n = 0;
  while (const size_t k = reader.Read(buf.get(), kCopyBytes)) {
    out.Write(buf.get(), k);
    hash.Update(buf.get(), k);
    n += k;
  }
  return n;
}

Sha256Digest HashOf(db::ContentReader& reader) {
  const auto buf = std::make_unique_for_overwrite<char[]>(kCopyBytes);
  Sha256 hash;
  while (const size_t k = reader.Read(buf.get(), kCopyBytes))
    hash.Update(buf.get(), k);
  return hash.Finish();
}

// Random access to a file, for unpacking a module that arrived in pieces.
class FileZipSource final : public ZipSource {
 public:
  explicit FileZipSource(const std::string& path) : path_(path) {
    if (!file_.Open(path))
      throw FileError("Nelze otevřít soubor", path, LastSystemError());
  }
  uint64_t Size() const override { return file_.Size(); }
  void ReadAt(uint64_t off, void* buf, size_t n) override {
    if (file_.ReadAt(off, buf, n) != static_cast<int64_t>(n))
      throw FileError("Nelze číst soubor", path_, LastSystemError());
  }

 private:
  std::string path_;
  InputFile file_;
};

void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(ToFsPath(path), ec);
}

// One module's transfer on the worker.
class Fetch {
 public:
  Fetch(TransferContext& ctx,
        const FetchItem& item,
        const std::string& folder,
        std::vector<std::string>& written)
      : ctx_(ctx),
        item_(item),
        folder_(folder),
        where_(item.name + " do adresáře " + folder),
        written_(written) {}

  void Run() {
    ZapisDoLogu("Stažení souboru " + where_);
    const bool in_pieces =
        item_.size && *item_.size > 0 && static_cast<uint64_t>(*item_.size) > ctx_.chunk_threshold;
    if (in_pieces)
      InPieces();
    else
      Whole();
  }

 private:
  // The one content statement: the value whole, prepared once a pass.
  void Whole() {
    if (!ctx_.content)
      ctx_.content = std::make_unique<db::ModuleContentQuery>(ctx_.connection, ctx_.table);
    std::unique_ptr<db::Query> q = Retrying(ctx_, "obsah modulu " + item_.name,
                                            [&] { return ctx_.content->Execute(item_.name); });
    ZapisDoLogu("Konec stažení souboru " + where_);
    if (q->Eof())
      return;
    if (q->AsBoolean(store::kColZip)) {
      // An archive is checked before a byte of it is unpacked.
      if (item_.published) {
        std::unique_ptr<db::ContentReader> r = q->OpenContent(store::kColUloha);
        Check(HashOf(*r), *item_.published, "zveřejněný otisk");
      }
      std::unique_ptr<db::ContentReader> r = q->OpenContent(store::kColUloha);
      Unpack([&] { return Rozzipuj(*r, folder_, !StagedFlushLater()); });
      return;
    }
    ZapisDoLogu("Stažení souboru " + where_);
    const std::string path = JoinPath(folder_, item_.name);
    std::unique_ptr<db::ContentReader> r = q->OpenContent(store::kColUloha);
    if (r->Size() && *r->Size() <= kQueuedFileBytes) {
      WholeSmall(*r, path);
      return;
    }
    std::string head;
    Sha256 hash;
    db::SaveOptions options;
    options.head = &head;
    options.hash = ctx_.hash_content ? &hash : nullptr;
    options.flush = FlushEach();
    const uint64_t length = db::SaveContentToFile(*r, path, options);
    MarkExecutableIfProgram(path, head);
    if (item_.size && *item_.size >= 0 && length != static_cast<uint64_t>(*item_.size)) {
      RemoveQuietly(path);
      throw std::runtime_error("Soubor " + item_.name + " má " + std::to_string(length) +
                               " bajtů místo " + std::to_string(*item_.size) + ".");
    }
    if (item_.published && ctx_.hash_content) {
      try {
        Check(hash.Finish(), *item_.published, "zveřejněný otisk");
      } catch (...) {
        RemoveQuietly(path);
        throw;
      }
    }
    written_.push_back(item_.name);
  }

  // A small module: read and hashed here, written by the queue's thread
  // meanwhile.
  void WholeSmall(db::ContentReader& r, const std::string& path) {
    std::string bytes(static_cast<size_t>(*r.Size()), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      const size_t k = r.Read(bytes.data() + got, bytes.size() - got);
      if (k == 0)
        break;
      got += k;
    }
    bytes.resize(got);
    if (item_.size && *item_.size >= 0 && got != static_cast<uint64_t>(*item_.size)) {
      throw std::runtime_error("Soubor " + item_.name + " má " + std::to_string(got) +
                               " bajtů místo " + std::to_string(*item_.size) + ".");
    }
    if (item_.published && ctx_.hash_content)
      Check(Sha256Of(bytes), *item_.published, "zveřejněný otisk");
    if (!ctx_.small_files)
      ctx_.small_files = std::make_unique<FileWriteQueue>(kQueuedBytes, FlushEach());
    ctx_.small_files->Put(path, std::move(bytes));
    written_.push_back(item_.name);
  }

  // Pieces by offset and length into a file of its own, which stays when
  // the transfer fails: the next try, or the next pass, goes on from it.
  void InPieces() {
    std::unique_ptr<db::Query> q = Retrying(ctx_, "délka modulu " + item_.name, [&] {
      return db::ExecuteLogged(ctx_.connection, store::ModuleLengthSql(ctx_.table, item_.name));
    });
    ZapisDoLogu("Konec stažení souboru " + where_);
    if (q->Eof())
      return;
    const bool zip = q->AsBoolean(store::kColZip);
    const uint64_t length =
        static_cast<uint64_t>(std::max<int64_t>(q->AsInteger(store::kColVelikost), 0));
    q.reset();

    const std::string part = PartPath();
    const std::string id = part + kResumeIdSuffix;
    Sha256 hash;
    uint64_t offset = may_resume_ ? ResumeFrom(part, id, length, hash) : Fresh(part, id, length);
    const bool resumed = offset > 0;
    if (resumed) {
      ZapisDoLogu("Navazuje se na " + std::to_string(offset) + " bajtů modulu " + item_.name +
                  " z minula");
    }
    {
      // Only bytes that may be taken up again by a later pass stay when the
      // transfer fails; the others go with the failed pass.
      std::optional<OutputFile> file;
      if (Resumable())
        file.emplace(part, offset);
      else
        file.emplace(part);
      OutputFile& out = *file;
      while (offset < length) {
        ThrowIfStopped(ctx_);
        const uint64_t n = std::min(NextPiece(), length - offset);
        const int64_t t0 = SteadyMs();
        std::unique_ptr<db::ContentReader> piece = Retrying(ctx_, "část modulu " + item_.name, [&] {
          return db::ReadModulePiece(ctx_.connection, ctx_.table, item_.name, offset, n);
        });
        Copy(*piece, out, hash);
        offset += n;
        Measured(n, SteadyMs() - t0);
      }
      if (FlushEach() && !zip)
        out.Flush();
      out.Commit();
    }
    const Sha256Digest arrived = hash.Finish();
    try {
      if (item_.published)
        Check(arrived, *item_.published, "zveřejněný otisk");
      else
        CheckWithServer(arrived, length);
    } catch (const ModuleIntegrityError&) {
      RemoveQuietly(part);
      RemoveQuietly(id);
      if (!resumed)
        throw;
      // What was kept from before may have been damaged meanwhile (a power
      // cut, a disk): the module is read once more, from its start.
      ZapisDoLogu("Navázaná část modulu " + item_.name + " se nepotvrdila, stahuje se znovu");
      may_resume_ = false;
      InPieces();
      return;
    } catch (...) {
      RemoveQuietly(part);
      RemoveQuietly(id);
      throw;
    }
    RemoveQuietly(id);
    if (zip) {
      FileZipSource source(part);
      Unpack([&] { return Rozzipuj(source, folder_, !StagedFlushLater()); });
      RemoveQuietly(part);
      return;
    }
    ZapisDoLogu("Stažení souboru " + where_);
    const std::string path = JoinPath(folder_, item_.name);
    if (part != path) {
      std::error_code ec;
      std::filesystem::rename(ToFsPath(part), ToFsPath(path), ec);
      if (ec) {
        RemoveQuietly(part);
        throw FileError("Nelze přesunout stažený modul do", path, ec.value());
      }
    }
    char head[4] = {};
    InputFile in;
    if (in.Open(path))
      in.ReadAt(0, head, sizeof head);
    MarkExecutableIfProgram(path, std::string_view(head, sizeof head));
    if (item_.size && *item_.size >= 0 && length != static_cast<uint64_t>(*item_.size)) {
      RemoveQuietly(path);
      throw std::runtime_error("Soubor " + item_.name + " má " + std::to_string(length) +
                               " bajtů místo " + std::to_string(*item_.size) + ".");
    }
    written_.push_back(item_.name);
  }

  // A module may go on in a later pass from what arrived of it only when
  // its row publishes the hash: without one, a row uploaded again with the
  // same name, length, version and stamp could not be told apart, and two
  // versions would make one file.
  bool Resumable() const { return item_.published && !ctx_.resume_folder.empty(); }

  // Where the pieces collect: beside the client folder, kept across runs,
  // or beside the destination for the pass alone.
  std::string PartPath() const {
    if (!Resumable())
      return JoinPath(folder_, item_.name + ".part");
    if (!RealFileSystem().CreateFolders(ctx_.resume_folder))
      throw FileError("Nelze vytvořit složku", ctx_.resume_folder, LastSystemError());
    return JoinPath(ctx_.resume_folder, item_.name);
  }

  // The identity the kept bytes belong to.
  std::string IdentityText(uint64_t length) const {
    return "DORVEX-CAST 1\nSOUBOR=" + item_.name + "\nVELIKOST=" + std::to_string(length) +
           "\nVERZE=" + item_.version + "\nDATUMCOMPILACE=" + item_.stamp +
           "\nOTISK=" + (item_.published ? Hex(*item_.published) : std::string()) + "\n";
  }

  // The offset to go on from, with `hash` over the bytes kept; 0 (and
  // nothing kept) when the kept bytes belong to another module.
  uint64_t ResumeFrom(const std::string& part,
                      const std::string& id,
                      uint64_t length,
                      Sha256& hash) {
    const std::string identity = IdentityText(length);
    if (Resumable()) {
      std::string kept_id;
      InputFile kept;
      if (ReadSmallRegularFile(id, 4096, kept_id) == SmallFileRead::kOk && kept_id == identity &&
          kept.Open(part) && kept.Size() <= length) {
        const auto buf = std::make_unique_for_overwrite<char[]>(kCopyBytes);
        uint64_t at = 0;
        while (at < kept.Size()) {
          const int64_t k = kept.ReadAt(at, buf.get(), kCopyBytes);
          if (k <= 0)
            throw FileError("Nelze číst soubor", part, LastSystemError());
          hash.Update(buf.get(), static_cast<size_t>(k));
          at += static_cast<uint64_t>(k);
        }
        return at;
      }
    }
    return Fresh(part, id, length);
  }

  // Nothing kept: a new start, whose identity is recorded first where the
  // bytes may be kept for a later pass.
  uint64_t Fresh(const std::string& part, const std::string& id, uint64_t length) {
    const std::string identity = IdentityText(length);
    RemoveQuietly(part);
    if (Resumable()) {
      // Written durably before the first byte, so that kept bytes are never
      // taken for another module's.
      RealFileSystem().WriteFileDurably(id, identity);
    } else {
      RemoveQuietly(id);
    }
    return 0;
  }

  // The next piece: about `piece_target_ms` at the rate measured so far.
  uint64_t NextPiece() const {
    if (ctx_.rate_bytes_per_ms <= 0)
      return std::max<uint64_t>(ctx_.chunk_bytes, 1);
    const double want = ctx_.rate_bytes_per_ms * ctx_.piece_target_ms;
    uint64_t n = static_cast<uint64_t>(
        std::clamp(want, static_cast<double>(ctx_.min_piece), static_cast<double>(ctx_.max_piece)));
    if (n > kPieceGrain)
      n -= n % kPieceGrain;
    return std::max<uint64_t>(n, 1);
  }

  void Measured(uint64_t bytes, int64_t ms) {
    const double rate = static_cast<double>(bytes) / static_cast<double>(std::max<int64_t>(ms, 1));
    ctx_.rate_bytes_per_ms =
        ctx_.rate_bytes_per_ms <= 0 ? rate : 0.5 * ctx_.rate_bytes_per_ms + 0.5 * rate;
  }

  // Pieces read one by one make one version of the value only if the
  // server still holds those bytes: its own hash of the value says so. A
  // server that cannot hash a long value has the module read a second
  // time, and both readings must agree.
  void CheckWithServer(const Sha256Digest& arrived, uint64_t length) {
    std::optional<Sha256Digest> server;
    try {
      std::unique_ptr<db::Query> q = Retrying(ctx_, "otisk modulu " + item_.name, [&] {
        return db::ExecuteLogged(ctx_.connection, store::ModuleHashSql(ctx_.table, item_.name));
      });
      if (q->Eof())
        throw db::ModuleChanged("Modul " + item_.name +
                                " byl během stahování odstraněn ze serveru.");
      std::unique_ptr<db::ContentReader> r = q->OpenContent("H");
      std::string bytes(32, '\0');
      if (r->Size() == 32u && r->Read(bytes.data(), 32) == 32) {
        Sha256Digest d;
        std::copy(bytes.begin(), bytes.end(), d.begin());
        server = d;
      }
    } catch (const db::ModuleChanged&) {
      throw;
    } catch (const std::exception& e) {
      if (db::IsTransient(e))
        throw;
      ZapisDoLogu("Server otisk modulu " + item_.name +
                  " nespočítá; modul se pro kontrolu čte podruhé");
    }
    if (!server) {
      Sha256 again;
      uint64_t offset = 0;
      while (offset < length) {
        ThrowIfStopped(ctx_);
        const uint64_t n = std::min(NextPiece(), length - offset);
        std::unique_ptr<db::ContentReader> piece = Retrying(ctx_, "část modulu " + item_.name, [&] {
          return db::ReadModulePiece(ctx_.connection, ctx_.table, item_.name, offset, n);
        });
        const auto buf = std::make_unique_for_overwrite<char[]>(kCopyBytes);
        while (const size_t k = piece->Read(buf.get(), kCopyBytes))
          again.Update(buf.get(), k);
        offset += n;
      }
      server = again.Finish();
    }
    Check(arrived, *server, "otisk obsahu na serveru");
  }

  void Check(const Sha256Digest& arrived, const Sha256Digest& expected, const char* against) {
    if (arrived == expected)
      return;
    ZapisDoLogu("Otisk modulu " + item_.name + " nesouhlasí (" + against + "): očekáván " +
                Hex(expected) + ", přišel " + Hex(arrived));
    throw ModuleIntegrityError(
        item_.name, Hex(expected), Hex(arrived),
        "Modul " + item_.name +
            " nepřišel takový, jaký byl zveřejněn (otisk obsahu nesouhlasí); nic se nevyměnilo.");
  }

  template <typename Unzip>
  void Unpack(Unzip unzip) {
    ZapisDoLogu("Rozzipování " + where_);
    std::vector<std::string> entries = unzip();
    ZapisDoLogu("Konec rozzipování " + where_);
    written_.insert(written_.end(), entries.begin(), entries.end());
  }

  // Staged files are made durable with the pass's other staged files,
  // where one flush covers them all, else each as it is written.
  bool StagedFlushLater() const { return ctx_.staged && !ctx_.flush_each_file; }
  bool FlushEach() const { return ctx_.staged && ctx_.flush_each_file; }

  TransferContext& ctx_;
  const FetchItem& item_;
  const std::string& folder_;
  const std::string where_;
  std::vector<std::string>& written_;
  bool may_resume_ = true;
};

}  // namespace

TransferContext::TransferContext(db::DataConnection& connection_,
                                 std::string table_,
                                 TFrm_Reinstalace* panel_)
    : connection(connection_),
      table(std::move(table_)),
      panel(panel_),
      chunk_threshold(connection_.StreamsContent() ? UINT64_MAX : db::kModuleChunkThreshold),
      chunk_bytes(db::kModuleFirstPieceBytes),
      min_piece(64u << 10),
      max_piece(db::kModuleChunkBytes),
      flush_each_file(FlushEachFileWhenWritten()) {}

TransferContext::~TransferContext() {
  // The worker is done before the statement and the queue it used go.
  worker.reset();
  content.reset();
  small_files.reset();
}

std::string ResumeFolder(const std::string& client_folder) {
  return AppendToFolder(client_folder, kResumeName);
}

void RemoveResumeFolder(const std::string& client_folder) {
  std::error_code ec;
  std::filesystem::remove_all(ToFsPath(ResumeFolder(client_folder)), ec);
}

void PrenesModuly(TransferContext& ctx,
                  const std::vector<FetchItem>& items,
                  const std::string& cesta,
                  const std::function<void(size_t, std::vector<std::string>&)>& done) {
  if (items.empty())
    return;
  // A stop asked of an earlier list is no stop of this one.
  ctx.stop = false;
  if (!ctx.worker)
    ctx.worker = std::make_unique<TransferWorker>();
  Clock& clock = ctx.panel ? ctx.panel->clock() : SystemClock();
  EventQueue events;
  TransferWorker& worker = *ctx.worker;
  // The worker walks the list on its own; the interface thread hears of
  // each module's start and end when it wakes.
  worker.Start([&ctx, &items, &cesta, &events, &clock, &worker] {
    try {
      for (size_t i = 0; i < items.size(); ++i) {
        ThrowIfStopped(ctx);
        const FetchItem& item = items[i];
        events.Push({true, i, clock.NowMs(), {}});
        if (item.size && static_cast<uint64_t>(*item.size) >= kShownAtOnce)
          worker.Wake();
        std::vector<std::string> written;
        if (ctx.transfer)
          ctx.transfer(item, cesta, written);
        else
          Fetch(ctx, item, cesta, written).Run();
        events.Push({false, i, clock.NowMs(), std::move(written)});
      }
      // Every file is on the disk before the list counts as done.
      if (ctx.small_files)
        ctx.small_files->Finish();
    } catch (...) {
      // A list that fails leaves no writing behind it: files still queued
      // are dropped, so nothing lands in the folder after the caller has
      // heard of the failure and cleared the folder.
      ctx.small_files.reset();
      throw;
    }
  });

  TFrm_Reinstalace* panel = ctx.panel;
  bool running = false;  // a module's start was shown and its end not yet
  int64_t speed_shown = 0;
  const auto apply = [&](std::vector<Event>& batch) {
    for (Event& e : batch) {
      const FetchItem& item = items[e.index];
      if (e.start) {
        if (panel) {
          panel->L_Soubor.SetCaption(item.name);
          panel->L_Verze.SetCaption("Zkompilováno dne:" + item.stamp);
          panel->SetVelikost(static_cast<int32_t>(item.size.value_or(0)));
          panel->StartMeasurementAt(e.at_ms);
        }
        running = true;
        speed_shown = SteadyMs();
      } else {
        if (panel)
          panel->StopMeasurementAt(e.at_ms);
        running = false;
        done(e.index, e.written);
      }
    }
  };
  try {
    for (;;) {
      const bool finished = worker.Wait(kWakeMs);
      std::vector<Event> batch = events.Take();
      if (panel) {
        // Only the state after the batch is drawn: a pass of thousands of
        // small modules would otherwise draw each of them.
        TFrm_Reinstalace::Batch drawing(*panel);
        apply(batch);
      } else {
        apply(batch);
      }
      if (finished)
        break;
      if (panel) {
        if (running)
          panel->DrawModule();
        if (running && SteadyMs() - speed_shown >= kSpeedMs) {
          panel->ZapisRychlost();
          speed_shown = SteadyMs();
        }
      }
      CurrentUi().ProcessMessages();
      if (CurrentUi().Terminated())
        ctx.stop = true;
    }
  } catch (...) {
    // The worker uses the list and the queue of this frame: it stops and
    // is waited for before the error leaves.
    ctx.stop = true;
    while (!worker.Wait(kWakeMs)) {
    }
    try {
      worker.Finish();
    } catch (...) {
    }
    throw;
  }
  worker.Finish();
}

bool ProvedPrehraniModulu(TransferContext& ctx,
                          const std::string& soubor,
                          const std::string& cesta,
                          const std::string& datum_kompilace,
                          std::optional<int64_t> velikost,
                          std::vector<std::string>* written) {
  FetchItem item;
  item.name = soubor;
  item.stamp = Trim(datum_kompilace);
  item.size = velikost;
  PrenesModuly(ctx, {item}, cesta, [written](size_t, std::vector<std::string>& files) {
    if (written)
      written->insert(written->end(), files.begin(), files.end());
  });
  return true;
}

}  // namespace dorvex
