#include "install/install_dialog.h"

#include <stdexcept>

#include "base/files.h"
#include "base/path.h"
#include "base/text.h"
#include "base/ui.h"
#include "common/event_log.h"
#include "db/data_connection.h"
#include "install/deployment.h"
#include "install/first_install.h"
#include "install/install_session.h"
#include "install/installation_types.h"
#include "install/shell.h"
#include "sync/update_pass.h"

namespace dorvex {

using namespace install_dialog;

TFrm_SRV_PASSWORD::TFrm_SRV_PASSWORD(InstallSession& session,
                                     std::string program_path,
                                     Shell& shell,
                                     FileSystem& files)
    : session_(session), program_path_(std::move(program_path)), shell_(shell), files_(files) {
  FormCreate();
}

TFrm_SRV_PASSWORD::~TFrm_SRV_PASSWORD() {
  FormDestroy();
}

const char* TFrm_SRV_PASSWORD::LinkTarget() {
  return deployment::kMakerWebAddress;
}

const EditState& TFrm_SRV_PASSWORD::Edit(DialogControl control) const {
  return const_cast<TFrm_SRV_PASSWORD*>(this)->MutableEdit(control);
}

EditState& TFrm_SRV_PASSWORD::MutableEdit(DialogControl control) {
  switch (control) {
    case DialogControl::kServer:
      return server_;
    case DialogControl::kUser:
      return user_;
    case DialogControl::kPassword:
      return password_;
    case DialogControl::kCestaTavou:
      return cesta_;
    case DialogControl::kHlavniDatabaze:
      return databaze_;
    case DialogControl::kInstalationType:
    case DialogControl::kAutentifikace:
      break;
  }
  throw std::logic_error("the control is not an edit");
}

void TFrm_SRV_PASSWORD::Refresh(DialogControl control) {
  if (view_)
    view_->Refresh(control);
}

void TFrm_SRV_PASSWORD::SetText(DialogControl control, std::string text) {
  MutableEdit(control).text = std::move(text);
  Refresh(control);
}

void TFrm_SRV_PASSWORD::SetTypeValue(int index, const std::string& text) {
  const bool changed = text != type_.text;
  type_.index = index;
  type_.text = text;
  Refresh(DialogControl::kInstalationType);
  if (changed)
    cxCB_InstalationTypePropertiesChange();
}

void TFrm_SRV_PASSWORD::ShowError(const std::exception& e) {
  // The application's error display: the message in a box, the dialog
  // stays as it is, and the log keeps what happened.
  ZapisDoLogu(e.what());
  CurrentUi().ShowMessage(e.what(), "Dorvex", MsgIcon::kError, MsgButtons::kOk);
}

void TFrm_SRV_PASSWORD::UserTyped(DialogControl control, const std::string& text) {
  if (control == DialogControl::kAutentifikace)
    throw std::logic_error("the check box takes no text");
  if (control != DialogControl::kInstalationType) {
    MutableEdit(control).text = text;
    return;
  }
  // The combo box's value: a change runs its edit event, as the user's
  // change of the value does.
  const bool changed = text != type_.text;
  type_.index = InstalationTypeIndex(text);
  type_.text = text;
  if (changed)
    Guarded([this] { cxCB_InstalationTypePropertiesChange(); });
}

void TFrm_SRV_PASSWORD::UserSelectedType(int index) {
  if (index >= 0 && index < kInstalationTypeCount)
    UserTyped(DialogControl::kInstalationType, kInstalationTypes[index]);
}

void TFrm_SRV_PASSWORD::UserSetAutentifikace(bool checked) {
  autentifikace_ = checked;
  Guarded([this] { Ch_AutentifikaceClick(); });
}

void TFrm_SRV_PASSWORD::Handle(DialogEvent event) {
  Guarded([this, event] {
    switch (event) {
      case DialogEvent::kCestaTavouExit:
        kCestaTavouExit();
        break;
      case DialogEvent::kCestaTavouButton:
        kCestaTavouClickButton();
        break;
      case DialogEvent::kHlavniDatabazeButton:
        kHlavniDatabazeClickButton();
        break;
      case DialogEvent::kProvestInstalaci:
        B_OKClick();
        break;
      case DialogEvent::kUkoncitProgram:
        cxB_CloseProgramClick();
        break;
      case DialogEvent::kOdkaz:
        LinkLabel1LinkClick();
        break;
    }
  });
}

void TFrm_SRV_PASSWORD::FormCreate() {
  prihlaseni_ = false;
  search_.reset();
  // Until an installation is done, the run ends without one.
  session_.SetExitCode(RunExit::kUserGaveUp);
  const int typ = InstalationTypeForProgram(FileNameOf(program_path_));
  if (typ == kTypStandardni) {
    // The combo box already shows "Standardní": no change event comes.
    NastavTypInstalace(kTypStandardni);
  } else {
    SetTypeValue(typ, kInstalationTypes[typ]);
  }
  // A program that runs from the client's own folder installs there.
  const std::string marker = std::string(1, kPathSep) + "quenta";
  if (program_path_.find(marker) != std::string::npos)
    SetText(DialogControl::kCestaTavou, FolderOf(program_path_));
}

void TFrm_SRV_PASSWORD::FormDestroy() {
  CurrentUi().SetSqlWaitCursor(true);
  search_.reset();
  CurrentUi().SetSqlWaitCursor(false);
}

void TFrm_SRV_PASSWORD::cxCB_InstalationTypePropertiesChange() {
  NastavTypInstalace(type_.index);
}

void TFrm_SRV_PASSWORD::NastavTypInstalace(int typ) {
  const std::optional<InstalationPreset> preset = PresetForType(typ);
  if (!preset)
    return;
  SetText(DialogControl::kServer, preset->server);
  SetText(DialogControl::kUser, preset->user);
  SetText(DialogControl::kPassword, preset->password);
  SetText(DialogControl::kCestaTavou, preset->folder);
  SetText(DialogControl::kHlavniDatabaze, preset->database);
  // The type names the edition, so the desktop shortcut gets its name.
  const EditionFlags edition = EditionForType(typ);
  liro_ = edition.liro;
  dunor_ = edition.dunor;
}

void TFrm_SRV_PASSWORD::Ch_AutentifikaceClick() {
  const bool nt = autentifikace_;
  for (DialogControl c : {DialogControl::kUser, DialogControl::kPassword}) {
    EditState& e = MutableEdit(c);
    e.enabled = !nt;
    e.read_only = nt;
    e.background = nt ? EditBackground::kGrey : EditBackground::kWindow;
    Refresh(c);
  }
  Refresh(DialogControl::kAutentifikace);
  session_.SetSqlLogin(!nt);
}

db::ConnectionSettings TFrm_SRV_PASSWORD::Login() const {
  db::ConnectionSettings login;
  login.server = Trim(server_.text);
  login.user = Trim(user_.text);
  // A password may begin or end with a blank: it is taken as typed.
  login.password = password_.text;
  login.database = Trim(databaze_.text);
  login.sql_login = !autentifikace_;
  return login;
}

bool TFrm_SRV_PASSWORD::Prihlasit(bool vypis_hlasky) {
  prihlaseni_ = session_.OpenDatabase(Login(), vypis_hlasky);
  return prihlaseni_;
}

void TFrm_SRV_PASSWORD::kCestaTavouExit() {
  // Checked and made where the installation will put the client, also for
  // a relative folder or one given with "~"; the field keeps its text.
  const std::string folder = UplnaCestaSlozky(cesta_.text);
  if (files_.FolderExists(folder))
    return;
  if (CurrentUi().ShowMessage(kSlozkaNeexistuje, "Varování", MsgIcon::kWarning,
                              MsgButtons::kYesNo) != MsgResult::kYes) {
    return;
  }
  if (!files_.CreateFolders(folder))
    throw std::runtime_error(kSlozkuNelzeZalozit + folder);
}

void TFrm_SRV_PASSWORD::kCestaTavouClickButton() {
  std::string chosen;
  if (BrowseForDirectory(view_ ? view_->NativeHandle() : nullptr, cesta_.text, chosen))
    SetText(DialogControl::kCestaTavou, chosen);
}

bool TFrm_SRV_PASSWORD::BrowseForDirectory(void* owner_wnd,
                                           const std::string& initial_directory,
                                           std::string& selected_directory) {
  return shell_.BrowseForDirectory(owner_wnd, initial_directory, selected_directory);
}

void TFrm_SRV_PASSWORD::kHlavniDatabazeClickButton() {
  if (!session_.Connection().Connected())
    Prihlasit(true);
  if (!session_.Connection().Connected()) {
    CurrentUi().ShowMessage(kNelzeSePripojit, "Chyba", MsgIcon::kError, MsgButtons::kOk);
    return;
  }
  if (!search_)
    search_ = std::make_unique<Tfrm_Instalace>();
  const std::optional<std::vector<std::string>> found =
      NajdiAplikacniDatabaze(session_.Connection());
  if (!found) {
    // An empty list would say that the server has no application database,
    // which nobody knows now.
    CurrentUi().ShowMessage(
        "Seznam databází na serveru se nepodařilo načíst (příkaz exec sp_helpdb selhal). "
        "Podrobnosti jsou v protokolu programu.",
        "Chyba", MsgIcon::kError, MsgButtons::kOk);
    return;
  }
  search_->Clear();
  // Filled anew; no line is selected until the user picks one.
  for (const std::string& name : *found)
    search_->Add(name);
  const ModalResult result = view_ ? view_->ShowSearchForm(*search_) : ModalResult::kCancel;
  if (result != ModalResult::kOk)
    return;
  if (const std::optional<std::string> name = search_->Selected())
    SetText(DialogControl::kHlavniDatabaze, *name);
}

bool TFrm_SRV_PASSWORD::HodnotyPredatelneKlientovi() {
  // The client splits its command line without an escape character: a
  // double quote inside a value would end the value there.
  const struct {
    const char* caption;
    const EditState& edit;
  } fields[] = {{kLabelServer, server_},
                {kLabelUser, user_},
                {kLabelPassword, password_},
                {kLabelCesta, cesta_},
                {kLabelDatabaze, databaze_}};
  for (const auto& f : fields) {
    if (f.edit.text.find('"') == std::string::npos)
      continue;
    CurrentUi().ShowMessage(std::string("Pole „") + f.caption +
                                "“ obsahuje uvozovky (\"). Instalovaný klient je na svém "
                                "příkazovém řádku nepřevezme; zadejte hodnotu bez uvozovek.",
                            "Chyba", MsgIcon::kError, MsgButtons::kOk);
    return false;
  }
  return true;
}

void TFrm_SRV_PASSWORD::B_OKClick() {
  if (!HodnotyPredatelneKlientovi())
    return;
  if (!Prihlasit(true))
    return;
  // The folder is made absolute before anything is written: a relative one
  // would otherwise mean another folder to the client, which starts
  // elsewhere, and "~" a folder of that name.
  const std::string folder = UplnaCestaSlozky(cesta_.text);
  if (!files_.FolderExists(folder)) {
    if (CurrentUi().ShowMessage(kSlozkaNeexistuje, "Varování", MsgIcon::kWarning,
                                MsgButtons::kYesNo) != MsgResult::kYes) {
      return;
    }
    if (!files_.CreateFolders(folder)) {
      session_.SetExitCode(RunExit::kPassFailed);
      throw std::runtime_error(kSlozkuNelzeZalozit + folder);
    }
  }
  // The field shows the folder the installation goes to.
  if (folder != cesta_.text)
    SetText(DialogControl::kCestaTavou, folder);
  if (!Prihlasit(true))
    return;
  // What the run's exit code says if the program ends now: an installation
  // that failed (the dialog stays and may try again) or how it ended.
  session_.SetExitCode(RunExit::kPassFailed);
  RunExit ended = RunExit::kPassFailed;
  try {
    ended = IncDiskInstal(session_, Login(), cesta_.text, EditionFlags{liro_, dunor_}, shell_);
  } catch (const std::exception& e) {
    // Shown by the dialog's error boundary; the exit code says what kind.
    session_.SetExitCode(PassFailureExit(e));
    throw;
  }
  session_.SetExitCode(ended);
  // Another pass held the folder: nothing was done (the user was told), and
  // the dialog stays. Otherwise the client is installed, started or not.
  if (ended == RunExit::kFolderBusy)
    return;
  CurrentUi().Terminate();
}

void TFrm_SRV_PASSWORD::cxB_CloseProgramClick() {
  CurrentUi().Terminate();
}

void TFrm_SRV_PASSWORD::OtevriOdkaz(const std::string& odkaz, const std::string& parametry) {
  const std::string error = shell_.OtevriOdkaz(odkaz, parametry);
  if (!error.empty()) {
    CurrentUi().ShowMessage("Odkaz " + odkaz + " se nepodařilo otevřít: " + error + ".", "Dorvex",
                            MsgIcon::kWarning, MsgButtons::kOk);
  }
}

void TFrm_SRV_PASSWORD::LinkLabel1LinkClick() {
  OtevriOdkaz(LinkTarget(), "");
}

}  // namespace dorvex
