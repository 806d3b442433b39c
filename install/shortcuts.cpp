#include "install/shortcuts.h"

#include "base/files.h"
#include "base/path.h"
#include "base/ui.h"
#include "common/client_facts.h"
#include "common/event_log.h"
#include "install/shell.h"

namespace dorvex {

namespace {

// A shortcut that cannot be saved does not stop the installation, but the
// log says which one is missing and why.
void SaveOrLog(ShellLink& link, const std::string& path) {
  const std::string error = link.Save(path);
  if (!error.empty())
    ZapisDoLogu("Zástupce " + path + " se nepodařilo uložit: " + error);
}

}  // namespace

std::string NazevZastupceNaPlose(bool liro, bool dunor) {
  if (liro)
    return "TavoLIRO";
  if (dunor)
    return "TavoDunor";
  return "Tavo";
}

void VytvorZastupce(Shell& shell,
                    const std::string& soubor,
                    const std::string& popis,
                    int slozka,
                    bool liro,
                    bool dunor) {
  const std::unique_ptr<ShellLink> link = shell.VytvorOdkaz(soubor, popis);
  const std::string ext = shell.PriponaOdkazu();

  // A shell without the folder would otherwise have the link written
  // relative to the current folder.
  const std::string programy = shell.CestaSpecialniSlozky(slozka, true);
  if (programy.empty()) {
    ZapisDoLogu("Zástupce v nabídce Start nebyl vytvořen: složka " + std::to_string(slozka) +
                " není známa");
  } else {
    const std::string nabidka = JoinPath(JoinPath(programy, "Quenta"), "TAVO");
    if (!RealFileSystem().FolderExists(nabidka))
      RealFileSystem().CreateFolders(nabidka);
    SaveOrLog(*link, JoinPath(nabidka, ChangeExtension(client::kExeName, ext)));
  }

  if (CurrentUi().ShowMessage(kDotazIkonaNaPlose, "Informace", MsgIcon::kInformation,
                              MsgButtons::kYesNo) != MsgResult::kYes) {
    return;
  }
  const std::string plocha = shell.CestaPlochy();
  if (plocha.empty()) {
    ZapisDoLogu("Zástupce na ploše nebyl vytvořen: složka plochy není známa");
    return;
  }
  SaveOrLog(*link, JoinPath(plocha, NazevZastupceNaPlose(liro, dunor) + ext));
}

}  // namespace dorvex
