#include "sync/module_decision.h"

#include "base/files.h"
#include "base/path.h"
#include "base/text.h"
#include "common/settings_file.h"
#include "sync/file_classes.h"
#include "sync/module_identity.h"
#include "sync/module_names.h"

namespace dorvex {

ModuleDecision DecideModule(FileSystem& files,
                            ModuleFileNames& names,
                            const std::string& client_folder,
                            const std::string& soubor,
                            const std::string& verze,
                            const std::string& datum,
                            const UpgradeOptOuts* opt_outs,
                            SeenModuleNames& seen,
                            const IdentitaModulu* read_ahead) {
  ModuleDecision d;
  d.name_problem = ModuleNameProblem(soubor);
  if (d.name_problem.empty() && !seen.insert(UpperAscii(soubor)).second)
    d.name_problem = "stejný soubor už jmenuje dřívější řádek tabulky";
  if (!d.name_problem.empty()) {
    d.action = ModuleAction::kNameRefused;
    return d;
  }
  if (!PatriDoAktualizace(soubor)) {
    d.action = ModuleAction::kPassedOver;
    return d;
  }
  if (opt_outs && !opt_outs->Povolen(UpperAscii(soubor))) {
    d.action = ModuleAction::kOptedOut;
    return d;
  }
  // Compared as texts for equality: an older local file is replaced just as
  // a newer one, and an unreadable property never equals a server text.
  // Both properties come from one opening of the file, which also says
  // that the file is there, or that nothing of that name is; only a file
  // that is there but could not be opened is looked at again. The server's
  // spelling is tried first: a file of exactly that
  // name is the module's whatever twins lie beside it, so only a module not
  // found so needs the folder's listing, and a pass in which every module
  // is found never lists the folder.
  d.target = JoinPath(client_folder, soubor);
  IdentitaModulu local =
      read_ahead ? *read_ahead : CtiIdentituModulu(d.target, !datum.empty(), !verze.empty());
  if (!local.opened) {
    std::string resolved = names.Resolve(client_folder, soubor);
    if (resolved != d.target) {
      d.target = std::move(resolved);
      local = CtiIdentituModulu(d.target, !datum.empty(), !verze.empty());
    }
  }
  if (!local.opened && (local.missing || !files.FileExists(d.target))) {
    d.action = ModuleAction::kNew;
    return d;
  }
  if (!datum.empty()) {
    d.local_stamp = Trim(local.stamp);
    d.stamp_differs = d.local_stamp != datum;
  }
  if (!verze.empty()) {
    d.local_version = local.version;
    d.version_differs = d.local_version != verze;
  }
  d.action = d.stamp_differs || d.version_differs ? ModuleAction::kReplace : ModuleAction::kKeep;
  return d;
}

std::vector<std::optional<IdentitaModulu>> ReadIdentitiesAhead(
    const std::string& client_folder,
    std::span<const IdentityRequest> rows) {
  std::vector<std::optional<IdentitaModulu>> read(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const IdentityRequest& r = rows[i];
    // A name that is refused, or whose file the update does not handle, is
    // never opened: a hostile row names no file here either.
    if (!ModuleNameProblem(r.soubor).empty() || !PatriDoAktualizace(r.soubor))
      continue;
    read[i] = CtiIdentituModulu(JoinPath(client_folder, r.soubor), r.stamp, r.version);
  }
  return read;
}

}  // namespace dorvex
