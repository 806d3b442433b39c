#include "sync/update_pass.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/build_info.h"
#include "app/data_module.h"
#include "app/event_log.h"
#include "app/host.h"
#include "app/settings_file.h"
#include "base/path.h"
#include "base/text.h"
#include "base/ui.h"
#include "db/module_store.h"
#include "db/queries.h"
#include "sync/module_decision.h"
#include "sync/module_transfer.h"
#include "sync/progress_panel.h"

namespace dorvex {

namespace {

constexpr const char* kStagingName = "reinstalaceKlient";
constexpr const char* kOldSuffix = ".old";

struct Pair {
  std::string staged;
  std::string target;
};

// Ordered, keyed by the staged path without regard to case: a second entry
// for the same staged path replaces the target and keeps its place.
class PairList {
 public:
  void Put(const std::string& staged, const std::string& target) {
    const auto [it, inserted] = index_.emplace(UpperAscii(staged), pairs_.size());
    if (inserted) {
      pairs_.push_back({staged, target});
    } else {
      pairs_[it->second].target = target;
    }
  }
  const std::vector<Pair>& pairs() const { return pairs_; }

 private:
  std::vector<Pair> pairs_;
  std::unordered_map<std::string, size_t> index_;
};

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
  int w = 0, hgt = 0;
  ctx.host.OuterSizeForClient(kPanelWidth, kPanelHeight, w, hgt);
  ctx.host.setWindowSize(w, hgt);
  ctx.host.WindowCenter();
  ctx.host.SetCaption("Dorvex");
  return *panel;
}

// Moves every renamed target back from its ".old" name, ignoring failures.
void RenameBack(FileSystem& files, const std::vector<Pair>& renamed) {
  for (const Pair& r : renamed)
    files.Move(r.staged, r.target);
}

// The swap of a reinstallation. In `renamed` a pair's `staged` is the
// ".old" name its target was moved to.
void Swap(UpdatePassContext& ctx, const std::vector<Pair>& pairs) {
  FileSystem& files = ctx.files;
  Ui& ui = CurrentUi();
  std::vector<Pair> renamed;
  for (;;) {
    renamed.clear();
    std::string locked;
    for (const Pair& p : pairs) {
      const std::string old = p.target + kOldSuffix;
      if (files.FileExists(old))
        files.Delete(old);
      if (!files.FileExists(p.target))
        continue;
      if (files.Move(p.target, old)) {
        renamed.push_back({old, p.target});
      } else {
        ZapisDoLogu("Soubor " + p.target + " je blokován ");
        locked = p.target;
        break;
      }
    }
    if (locked.empty())
      break;
    RenameBack(files, renamed);
    const MsgResult answer = ui.ShowMessage(
        "Soubor " + locked +
            " je blokován. Po uvolnění souboru pokračujte nebo reinstalaci klienta ukončete. "
            "Pokračovat? ",
        "Chyba", MsgIcon::kError, MsgButtons::kYesNo);
    if (answer != MsgResult::kYes) {
      ui.Terminate();
      ctx.data.FZnovaPustitTavo = false;
      return;
    }
  }

  // The program is ending (the host was closed during a transfer): leave
  // the staged files for the next pass and give the targets back their
  // names, so the client folder is as it was.
  if (ui.Terminated()) {
    RenameBack(files, renamed);
    return;
  }

  std::unordered_set<std::string> received;
  for (const Pair& p : pairs) {
    if (files.Move(p.staged, p.target))
      received.insert(p.target);
  }
  for (const Pair& p : pairs)
    files.Delete(p.staged);
  for (const Pair& r : renamed) {
    if (received.count(r.target)) {
      files.Delete(r.staged);
    } else {
      // No new file arrived (its row vanished, or the move failed): the
      // workstation keeps the module it had.
      files.Move(r.staged, r.target);
      ZapisDoLogu("Soubor " + r.target + " nebyl nahrazen, ponechána původní verze");
    }
  }
}

void SettingsStep(UpdatePassContext& ctx,
                  const ModuleTransfer& transfer,
                  const std::string& cesta_klienta) {
  transfer(store::kSettingsTemplateModule, cesta_klienta, "", std::nullopt);
  const std::string ini = AppendToFolder(cesta_klienta, store::kSettingsTemplateModule);
  if (IsBlank(ini))
    return;
  const TFrm_Data_Inst& d = ctx.data;
  ZapisNastaveniPrvniInstalace(ini, d.FServer, d.FUser, d.FDatabase, d.FInstal_user);
}

}  // namespace

TFrm_Reinstalace* Frm_Reinstalace() {
  return Panel().get();
}

void ReleaseProgressPanel() {
  Panel().reset();
}

bool PatriDoAktualizace(const std::string& soubor) {
  static constexpr const char* kMarkers[] = {".BPL", ".CSY", ".DIC", ".AFF"};
  static constexpr const char* kRuntime[] = {
      "libcharset-1.dll",       "libeay32.dll",           "libgcc_s_dw2-1.dll",
      "ssleay32.dll",           "libeetsigner.dll",       "libwinpthread-1.dll",
      "WEBVIEW2LOADER_X86.DLL", "WEBVIEW2LOADER_X64.DLL", "TAVO.EXE"};
  const std::string upper = UpperAscii(soubor);
  for (const char* m : kMarkers) {
    if (upper.find(m) != std::string::npos)
      return true;
  }
  for (const char* r : kRuntime) {
    if (upper == UpperAscii(r))
      return true;
  }
  return false;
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

std::string StagingFolder(const std::string& cesta_klienta) {
  return AppendToFolder(cesta_klienta, kStagingName);
}

void AktualizujModuly(UpdatePassContext& ctx,
                      const std::string& cesta_klienta,
                      bool prvni_instalace) {
  TFrm_Data_Inst& data = ctx.data;
  ZapisDoLogu("Z-ObnovaSpoustecichSouboru");

  std::string staging = cesta_klienta;
  if (!prvni_instalace) {
    staging = StagingFolder(cesta_klienta);
    ctx.files.CreateFolders(staging);
    SmazSoubory(ctx.files, staging, "*.*", kAttrAnyFile);
  }

  std::unique_ptr<db::Query> list =
      db::ProvedSql(data.Adc_data, store::ModuleListSql(data.FAKTMODULYXE));

  TFrm_Reinstalace& panel = EmbedPanel(ctx);
  panel.L_Sablona.SetCaption("");
  panel.L_Soubor.SetCaption("");
  panel.L_Verze.SetCaption("Zkompilováno dne:" + OwnCompileStampText());
  panel.Show();
  panel.L_Sablona.SetCaption(prvni_instalace ? " Instaluje se soubor: "
                                             : " Reinstaluje se soubor: ");
  panel.Repaint();

  TransferContext tctx{data.Adc_data, data.FAKTMODULYXE, &panel};
  ModuleTransfer transfer = ctx.transfer;
  if (!transfer) {
    transfer = [&tctx](const std::string& soubor, const std::string& cesta,
                       const std::string& datum, std::optional<int64_t> velikost) {
      return ProvedPrehraniModulu(tctx, soubor, cesta, datum, velikost);
    };
  }

  // The settings file is read once for the whole pass.
  std::string settings_problem;
  const UpgradeOptOuts opt_outs = UpgradeOptOuts::Load(data.FCestaINI, &settings_problem);
  if (!settings_problem.empty())
    ZapisDoLogu(settings_problem);

  PairList pairs;
  if (list) {
    const int count = list->RecordCount();
    int n = 0;
    for (; !list->Eof(); list->Next()) {
      ++n;
      const std::string soubor = list->AsText(store::kColSoubor);
      const std::string target = JoinPath(cesta_klienta, soubor);
      const std::string staged = JoinPath(staging, soubor);
      const std::string verze = Trim(list->AsText(store::kColVerze));
      const std::string datum = Trim(list->AsText(store::kColDatumCompilace));
      const ModuleDecision decision = DecideModule(ctx.files, soubor, verze, datum, target,
                                                   IsBlank(data.FCestaINI) ? nullptr : &opt_outs);
      if (decision.action == ModuleAction::kNameRefused) {
        ZapisDoLogu("Modul ze serveru odmítnut: \"" + soubor + "\" (" + decision.name_problem +
                    ")");
        ++ctx.result.refused_rows;
      } else if (decision.Transfers()) {
        panel.L_Soubor.SetCaption(soubor);
        panel.L_Verze.SetCaption("Zkompilováno dne:" + datum);
        std::optional<int64_t> velikost;
        if (!list->IsNull(store::kColVelikost))
          velikost = list->AsInteger(store::kColVelikost);
        panel.SetVelikost(static_cast<int32_t>(velikost.value_or(0)));
        panel.Repaint();
        if (transfer(soubor, staging, datum, velikost))
          pairs.Put(staged, target);
      }
      panel.PrgC.SetPosition(count > 0 ? static_cast<int>(static_cast<int64_t>(n) * 100 / count)
                                       : 0);
      panel.Repaint();
    }
  }

  if (prvni_instalace) {
    SettingsStep(ctx, transfer, cesta_klienta);
  } else {
    Swap(ctx, pairs.pairs());
  }
}

}  // namespace dorvex
