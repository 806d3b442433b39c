#include "sync/update_pass.h"

#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "base/path.h"
#include "base/text.h"
#include "base/ui.h"
#include "common/build_info.h"
#include "common/event_log.h"
#include "common/host.h"
#include "common/settings_file.h"
#include "db/data_connection.h"
#include "db/module_store.h"
#include "db/queries.h"
#include "sync/module_decision.h"
#include "sync/module_names.h"
#include "sync/module_transfer.h"
#include "sync/progress_panel.h"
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

void SettingsStep(const UpdateRequest& request,
                  const ModuleTransfer& transfer,
                  const std::string& cesta_klienta) {
  std::vector<std::string> written;
  transfer(store::kSettingsTemplateModule, cesta_klienta, "", std::nullopt, written);
  const std::string ini = AppendToFolder(cesta_klienta, store::kSettingsTemplateModule);
  if (IsBlank(ini))
    return;
  const db::ConnectionSettings& login = request.login;
  ZapisNastaveniPrvniInstalace(ini, login.server, login.user, login.database, login.sql_login);
}

}  // namespace

TFrm_Reinstalace* Frm_Reinstalace() {
  return Panel().get();
}

void ReleaseProgressPanel() {
  Panel().reset();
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
  std::unique_ptr<db::Query> list = db::ProvedSql(spojeni, store::ModuleListSql(request.table));
  // The failure itself is in the log already; an unreadable list is not "no
  // modules", it ends the pass.
  if (!list) {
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
  ModuleTransfer transfer = ctx.transfer;
  if (!transfer) {
    transfer = [&tctx](const std::string& soubor, const std::string& cesta,
                       const std::string& datum, std::optional<int64_t> velikost,
                       std::vector<std::string>& written) {
      return ProvedPrehraniModulu(tctx, soubor, cesta, datum, velikost, &written);
    };
  }

  // The settings file is read once for the whole pass.
  std::string settings_problem;
  const UpgradeOptOuts opt_outs = UpgradeOptOuts::Load(request.settings_path, &settings_problem);
  if (!settings_problem.empty())
    ZapisDoLogu(settings_problem);
  ModuleFileNames names(ctx.files.CaseSensitiveNames());

  PairList pairs(ctx.files.CaseSensitiveNames());
  std::vector<std::string> folders;
  SeenModuleNames seen;
  const int count = list->RecordCount();
  int n = 0;
  for (; !list->Eof(); list->Next()) {
    ++n;
    const std::string soubor = list->AsText(store::kColSoubor);
    const std::string verze = Trim(list->AsText(store::kColVerze));
    const std::string datum = Trim(list->AsText(store::kColDatumCompilace));
    const bool plain = IsPlainModuleName(soubor);
    const std::string target = plain ? names.Resolve(client, soubor) : std::string();
    const ModuleDecision decision =
        DecideModule(ctx.files, soubor, verze, datum, target,
                     IsBlank(request.settings_path) ? nullptr : &opt_outs, seen);
    if (decision.action == ModuleAction::kNameRefused) {
      ZapisDoLogu("Modul ze serveru odmítnut: \"" + soubor + "\" (" + decision.name_problem + ")");
      ++report.refused_rows;
    } else if (decision.Transfers()) {
      panel.L_Soubor.SetCaption(soubor);
      panel.L_Verze.SetCaption("Zkompilováno dne:" + datum);
      std::optional<int64_t> velikost;
      if (!list->IsNull(store::kColVelikost))
        velikost = list->AsInteger(store::kColVelikost);
      panel.SetVelikost(static_cast<int32_t>(velikost.value_or(0)));
      panel.Repaint();
      std::vector<std::string> written;
      if (transfer(soubor, staging, datum, velikost, written)) {
        ++report.transferred;
        // Every file the module brought (a packed one may bring several)
        // reaches the client folder through the same swap; the folders a
        // packed module holds are made there once its files are in.
        for (const std::string& rel : written) {
          if (EndsWith(rel, "/"))
            folders.push_back(names.Resolve(client, rel.substr(0, rel.size() - 1)));
          else
            pairs.Put(JoinPath(staging, NativeRelative(rel)), names.Resolve(client, rel));
        }
      }
    }
    panel.PrgC.SetPosition(count > 0 ? static_cast<int>(static_cast<int64_t>(n) * 100 / count) : 0);
    panel.Repaint();
  }
  list.reset();
  reading.reset();
  // The last texts and the full bar, whatever the throttle held back.
  panel.Flush();

  if (prvni_instalace) {
    SettingsStep(request, transfer, client);
    return report;
  }
  switch (ProvedVymenu(ctx.files, CurrentUi(), client, staging, pairs.pairs())) {
    case SwapOutcome::kGaveUp:
      CurrentUi().Terminate();
      report.gave_up = true;
      break;
    case SwapOutcome::kSwapped:
      for (const std::string& folder : folders) {
        if (!ctx.files.CreateFolders(folder))
          ZapisDoLogu("Složku " + folder + " nelze vytvořit");
      }
      break;
    case SwapOutcome::kTerminated:
      break;
  }
  return report;
}

}  // namespace dorvex
