#include "sync/update_pass.h"

#include <algorithm>
#include <future>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "base/path.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/ui.h"
#include "common/build_info.h"
#include "common/event_log.h"
#include "common/host.h"
#include "common/settings_file.h"
#include "db/data_connection.h"
#include "db/module_store.h"
#include "db/queries.h"
#include "db/retry.h"
#include "sync/module_decision.h"
#include "sync/module_names.h"
#include "sync/module_signature.h"
#include "sync/module_transfer.h"
#include "sync/progress_panel.h"
#include "sync/publication_state.h"
#include "sync/swap.h"

namespace dorvex {

namespace {

// Ordered, keyed by the target: a later module for the same file replaces
// the earlier one and keeps its place, so the file gets the content the
// server names last. Targets come resolved (ModuleFileNames), so where the
// file system tells case apart two spellings are two files; elsewhere they
// are one.
class PairList {
 public:
  explicit PairList(bool case_sensitive) : case_sensitive_(case_sensitive) {}
  void Put(const std::string& staged, const std::string& target) {
    const auto [it, inserted] =
        index_.emplace(case_sensitive_ ? target : UpperAscii(target), pairs_.size());
    if (inserted) {
      pairs_.push_back({staged, target});
    } else {
      pairs_[it->second] = {staged, target};
    }
  }
  const std::vector<SwapPair>& pairs() const { return pairs_; }

 private:
  bool case_sensitive_;
  std::vector<SwapPair> pairs_;
  std::unordered_map<std::string, size_t> index_;
};

// From this many rows on, half of the files are read on a second thread;
// a shorter list is over before the thread would start.
constexpr size_t kReadAheadFrom = 64;

// One row of the module list, as the pass uses it.
struct ListRow {
  std::string soubor;
  std::string verze;  // trimmed
  std::string datum;  // trimmed
  std::optional<int64_t> velikost;
  std::string otisk;  // trimmed; "" without the column
  int64_t publikace = 0;
  std::string podpis;
};

// Every row of the list, which is then let go; the signature's columns only
// where a pinned key checks them.
std::vector<ListRow> TakeRows(db::Query& list,
                              const store::IntegrityColumns& columns,
                              bool signatures_checked) {
  std::vector<ListRow> rows;
  rows.reserve(static_cast<size_t>(std::max(list.RecordCount(), 0)));
  for (; !list.Eof(); list.Next()) {
    ListRow r;
    r.soubor = list.AsText(store::kColSoubor);
    r.verze = Trim(list.AsText(store::kColVerze));
    r.datum = Trim(list.AsText(store::kColDatumCompilace));
    if (!list.IsNull(store::kColVelikost))
      r.velikost = list.AsInteger(store::kColVelikost);
    if (columns.hash)
      r.otisk = Trim(list.AsText(store::kColOtisk));
    if (columns.signature && signatures_checked) {
      r.publikace = list.AsInteger(store::kColPublikace);
      r.podpis = list.AsText(store::kColPodpis);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string NativeRelative(const std::string& rel) {
  std::string r = rel;
  for (char& c : r) {
    if (c == '/')
      c = kPathSep;
  }
  return r;
}

// The single panel instance; it lives as long as the host.
std::unique_ptr<TFrm_Reinstalace>& Panel() {
  static std::unique_ptr<TFrm_Reinstalace> panel;
  return panel;
}

// Creates the panel (once) and embeds it in the host.
TFrm_Reinstalace& EmbedPanel(UpdatePassContext& ctx) {
  std::unique_ptr<TFrm_Reinstalace>& panel = Panel();
  if (!panel) {
    panel = std::make_unique<TFrm_Reinstalace>(
        ctx.clock, ctx.make_view ? ctx.make_view(ctx.host) : CreateProgressPanelView(ctx.host));
  }
  panel->SetRepaintInterval(ctx.panel_repaint_ms);
  int w = 0, hgt = 0;
  ctx.host.OuterSizeForClient(kPanelWidth, kPanelHeight, w, hgt);
  ctx.host.setWindowSize(w, hgt);
  ctx.host.WindowCenter();
  ctx.host.SetCaption("Dorvex");
  return *panel;
}

// Reads the settings-file template into the new client folder and fills
// in the connection.
void SettingsStep(const UpdateRequest& request,
                  TransferContext& transfer,
                  const std::string& cesta_klienta) {
  FetchItem item;
  item.name = store::kSettingsTemplateModule;
  PrenesModuly(transfer, {item}, cesta_klienta, [](size_t, std::vector<std::string>&) {});
  const std::string ini = AppendToFolder(cesta_klienta, store::kSettingsTemplateModule);
  if (IsBlank(ini))
    return;
  const db::ConnectionSettings& login = request.login;
  ZapisNastaveniPrvniInstalace(ini, login.server, login.user, login.database, login.sql_login);
}

// Runs a statement of the pass on the interface thread; a lost connection
// or a time-out is tried again after a growing pause on a connection made
// anew, and the window stays alive meanwhile. Other failures are logged as
// ProvedSql logs them and raised.
std::unique_ptr<db::Query> Read(db::DataConnection& spojeni, const std::string& sql) {
  const db::RetryPolicy policy = db::RetryPolicy::FromEnvironment();
  return db::RunWithRetries(
      policy, "", [&] { return db::ExecuteLogged(spojeni, sql); }, [&] { spojeni.Open(); },
      [&](const std::exception& e, int retry, int pause) {
        ZapisDoLogu(std::string("Spojení se serverem selhalo: ") + e.what() + "; " +
                    db::RetryText(retry, policy.retries, pause));
        CurrentUi().Pause(pause);
        if (CurrentUi().Terminated())
          throw TransferStopped();
        spojeni.Close();
      });
}

// Which of the optional integrity columns the table has.
store::IntegrityColumns ReadIntegrityColumns(db::DataConnection& spojeni,
                                             const std::string& table) {
  const auto has = [&](const char* column) {
    const std::string sql = store::ColumnLengthSql(table, column);
    std::unique_ptr<db::Query> q;
    try {
      q = spojeni.Execute(sql, db::kQueryTimeoutS);
    } catch (const std::exception& e) {
      // A store that cannot tell has no such columns; a lost link is tried
      // again.
      if (!db::IsTransient(e))
        return false;
      q = Read(spojeni, sql);
    }
    return !q->Eof() && q->FieldCount() > 0 && !q->IsNull("0");
  };
  store::IntegrityColumns columns;
  columns.hash = has(store::kColOtisk);
  columns.signature = columns.hash && has(store::kColPodpis) && has(store::kColPublikace);
  return columns;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string r;
  for (const std::string& l : lines)
    r += (r.empty() ? "" : "\n") + l;
  return r;
}

// A name of the pass's own files beside the client: no module may bring
// one.
bool IsReservedName(const std::string& rel) {
  const std::string first = UpperAscii(rel.substr(0, rel.find('/')));
  const std::string staging = UpperAscii(kStagingName);
  return first == staging || first.rfind(staging + ".", 0) == 0;
}

}  // namespace

TFrm_Reinstalace* Frm_Reinstalace() {
  return Panel().get();
}

void ReleaseProgressPanel() {
  Panel().reset();
}

RunExit PassFailureExit(const std::exception& e) {
  if (dynamic_cast<const IntegrityError*>(&e))
    return RunExit::kNotAsPublished;
  if (db::IsTransient(e))
    return RunExit::kServerLost;
  return RunExit::kPassFailed;
}

bool SmazSoubory(FileSystem& files,
                 const std::string& adresar,
                 const std::string& maska,
                 int atributy) {
  if (atributy != kAttrReadOnly && atributy != kAttrHidden && atributy != kAttrSystem &&
      atributy != kAttrArchive && atributy != kAttrAnyFile) {
    return false;
  }
  const std::string folder = Trim(adresar);
  const std::vector<std::string> found =
      files.FindFiles(folder, Trim(maska), static_cast<uint32_t>(atributy));
  for (const std::string& name : found) {
    const std::string path = JoinPath(folder, name);
    if (atributy == kAttrReadOnly || atributy == kAttrAnyFile) {
      files.SetAttributes(path, kAttrArchive);
    }
    files.Delete(path);
  }
  return !found.empty();
}

UpdateReport AktualizujModuly(UpdatePassContext& ctx, const UpdateRequest& request) {
  const std::string& cesta_klienta = request.client_folder;
  const bool prvni_instalace = request.first_install;
  db::DataConnection& spojeni = ctx.connection;
  UpdateReport report;
  // A pass logs several lines for every module it fetches; the log stays
  // open for the pass instead of being opened for each line.
  const HeldEventLog held_log;
  ZapisDoLogu("Z-ObnovaSpoustecichSouboru");

  // Without a folder the pass works in the current one; the staging
  // folder then lies beside the client, never at the root of the drive.
  const std::string client = IsBlank(cesta_klienta) ? AbsolutePath(".") : cesta_klienta;
  std::string staging = client;
  if (!prvni_instalace) {
    // What a crash left half done is settled before anything new starts.
    ObnovPrerusenouVymenu(ctx.files, client);
    staging = StagingFolder(client);
    if (const size_t left = PrepareEmptyFolder(staging))
      ZapisDoLogu("Ve složce " + staging + " zůstalo " + std::to_string(left) + " položek");
  }

  // The list and every module's content are read as one reading of the
  // server, ended before the swap (which may wait on the user).
  std::optional<db::ReadingScope> reading(std::in_place, spojeni);
  const store::IntegrityColumns columns = ReadIntegrityColumns(spojeni, request.table);
  std::unique_ptr<db::Query> list;
  try {
    list = Read(spojeni, store::ModuleListSql(request.table, columns));
  } catch (const std::exception& e) {
    if (db::IsTransient(e))
      throw;
    // The failure itself is in the log already; an unreadable list is not
    // "no modules", it ends the pass.
    throw std::runtime_error("Seznam modulů (tabulka " + request.table +
                             ") nelze načíst ze serveru.");
  }

  TFrm_Reinstalace& panel = EmbedPanel(ctx);
  panel.L_Sablona.SetCaption("");
  panel.L_Soubor.SetCaption("");
  panel.L_Verze.SetCaption("Zkompilováno dne:" + OwnCompileStampText());
  panel.Show();
  panel.L_Sablona.SetCaption(prvni_instalace ? " Instaluje se soubor: "
                                             : " Reinstaluje se soubor: ");
  panel.Repaint();

  TransferContext tctx{spojeni, request.table, &panel};
  tctx.transfer = ctx.transfer;
  tctx.staged = !prvni_instalace;
  if (!prvni_instalace)
    tctx.resume_folder = ResumeFolder(client);
  if (ctx.tune_transfer)
    ctx.tune_transfer(tctx);

  // The settings file is read once for the whole pass.
  std::string settings_problem;
  const UpgradeOptOuts opt_outs = UpgradeOptOuts::Load(request.settings_path, &settings_problem);
  if (!settings_problem.empty())
    ZapisDoLogu(settings_problem);
  ModuleFileNames names(ctx.files.CaseSensitiveNames());

  // Every row is decided first; the worker then fetches the differing
  // modules on its own.
  PublicationState accepted;
  if (request.pinned_key)
    accepted = LoadPublicationState(client);
  PublicationState publishing;
  std::vector<std::string> refusals;
  std::vector<FetchItem> items;
  std::vector<int> rows;  // the list row of each item, for the bar
  SeenModuleNames seen;
  const std::vector<ListRow> list_rows = TakeRows(*list, columns, request.pinned_key.has_value());
  list.reset();
  const int count = static_cast<int>(list_rows.size());

  // In a long list the files of the second half are read on a second
  // thread while this one decides the first half.
  size_t split = list_rows.size();
  std::future<std::vector<std::optional<IdentitaModulu>>> ahead;
  std::vector<std::optional<IdentitaModulu>> read_ahead;
  if (list_rows.size() >= kReadAheadFrom) {
    split = list_rows.size() / 2;
    std::vector<IdentityRequest> requests;
    requests.reserve(list_rows.size() - split);
    for (size_t i = split; i < list_rows.size(); ++i) {
      const ListRow& r = list_rows[i];
      requests.push_back({r.soubor, !r.datum.empty(), !r.verze.empty()});
    }
    ahead = std::async(std::launch::async, [&client, requests = std::move(requests)] {
      return ReadIdentitiesAhead(client, requests);
    });
  }

  int n = 0;
  for (size_t i = 0; i < list_rows.size(); ++i) {
    ++n;
    if (i == split && ahead.valid())
      read_ahead = ahead.get();
    const ListRow& row = list_rows[i];
    const std::string& soubor = row.soubor;
    const std::string& verze = row.verze;
    const std::string& datum = row.datum;
    const std::optional<IdentitaModulu>* known = i >= split ? &read_ahead[i - split] : nullptr;
    const ModuleDecision decision =
        DecideModule(ctx.files, names, client, soubor, verze, datum,
                     IsBlank(request.settings_path) ? nullptr : &opt_outs, seen,
                     known && known->has_value() ? &**known : nullptr);
    if (decision.action == ModuleAction::kNameRefused) {
      ZapisDoLogu("Modul ze serveru odmítnut: \"" + soubor + "\" (" + decision.name_problem + ")");
      ++report.refused_rows;
      continue;
    }
    if (!decision.Transfers())
      continue;
    FetchItem item;
    item.name = soubor;
    item.version = verze;
    item.stamp = datum;
    item.size = row.velikost;
    const std::string& otisk = row.otisk;
    if (!otisk.empty()) {
      item.published = ParseDigestHex(otisk);
      if (!item.published) {
        refusals.push_back(soubor + ": otisk v tabulce je poškozený");
        continue;
      }
    }
    if (request.pinned_key) {
      PublishedModule m{soubor, verze,
                        datum,  static_cast<uint64_t>(std::max<int64_t>(item.size.value_or(0), 0)),
                        otisk,  row.publikace};
      const SignatureCheck check = CheckModuleSignature(*request.pinned_key, m, row.podpis);
      const auto last = accepted.find(UpperAscii(soubor));
      if (check != SignatureCheck::kValid) {
        refusals.push_back(soubor + ": " + SignatureCheckText(check));
        continue;
      }
      if (last != accepted.end() && m.publication < last->second) {
        refusals.push_back(soubor + ": publikace " + std::to_string(m.publication) +
                           " je starší než přijatá " + std::to_string(last->second));
        continue;
      }
      publishing[UpperAscii(soubor)] = m.publication;
    }
    items.push_back(std::move(item));
    rows.push_back(n);
  }
  if (!refusals.empty()) {
    for (const std::string& r : refusals)
      ZapisDoLogu("Modul ze serveru odmítnut pro zveřejnění: " + r);
    throw IntegrityError(
        "Moduly na serveru nejsou zveřejněny tak, jak tato stanice vyžaduje; "
        "nic se nevyměnilo.\n\n" +
        JoinLines(refusals));
  }

  PairList pairs(ctx.files.CaseSensitiveNames());
  std::vector<std::string> folders;
  const auto fetched = [&](size_t i, std::vector<std::string>& written) {
    ++report.transferred;
    // Every file the module brought (a packed one may bring several)
    // reaches the client folder through the same swap; the folders a
    // packed module holds are made there once its files are in.
    for (const std::string& rel : written) {
      if (IsReservedName(rel)) {
        throw std::runtime_error("Modul " + items[i].name +
                                 " obsahuje soubor s vyhrazeným jménem " + rel + ".");
      }
      if (EndsWith(rel, "/"))
        folders.push_back(names.Resolve(client, rel.substr(0, rel.size() - 1)));
      else
        pairs.Put(JoinPath(staging, NativeRelative(rel)), names.Resolve(client, rel));
    }
    panel.PrgC.SetPosition(count > 0 ? static_cast<int>(static_cast<int64_t>(rows[i]) * 100 / count)
                                     : 0);
    panel.Repaint();
  };
  try {
    PrenesModuly(tctx, items, staging, fetched);
  } catch (const TransferStopped&) {
    // The program is ending (the host was closed): nothing is swapped, and
    // the pieces that arrived wait for the next pass.
    ZapisDoLogu("Přenos modulů přerušen, program se zavírá: nic se nevyměnilo");
    return report;
  }
  panel.PrgC.SetPosition(count > 0 ? 100 : 0);
  panel.Repaint();
  reading.reset();
  // The last texts and the full bar, whatever the throttle held back.
  panel.Flush();

  if (prvni_instalace) {
    SettingsStep(request, tctx, client);
    return report;
  }
  switch (
      ProvedVymenu(ctx.files, CurrentUi(), client, staging, pairs.pairs(), tctx.flush_each_file)) {
    case SwapOutcome::kGaveUp:
      CurrentUi().Terminate();
      report.gave_up = true;
      break;
    case SwapOutcome::kSwapped:
      for (const std::string& folder : folders) {
        if (!ctx.files.CreateFolders(folder))
          ZapisDoLogu("Složku " + folder + " nelze vytvořit");
      }
      if (!publishing.empty()) {
        for (const auto& [name, number] : publishing)
          accepted[name] = number;
        SavePublicationState(ctx.files, client, accepted);
      }
      break;
    case SwapOutcome::kTerminated:
      break;
  }
  // A finished pass keeps no pieces of modules for later.
  RemoveResumeFolder(client);
  return report;
}

}  // namespace dorvex
