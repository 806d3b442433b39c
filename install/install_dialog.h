// The installation dialog `TFrm_SRV_PASSWORD` as a model: every control's
// state and every handler. A view (Win32 window, terminal prompts, a test's
// script) shows the state and forwards what the user does; all decisions
// are taken here. Message boxes and questions go through the Ui seam.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"

#include "install/database_search.h"

namespace dorvex {

class FileSystem;
class Shell;
class InstallSession;

// The dialog's controls whose state the model keeps, in tab order.
enum class DialogControl {
  kInstalationType,  // cxCB_InstalationType
  kServer,           // E_Server
  kAutentifikace,    // Ch_Autentifikace
  kUser,             // kUser
  kPassword,         // ED_Password
  kCestaTavou,       // kCestaTavou
  kHlavniDatabaze,   // kHlavniDatabaze
};

// What the user can do besides typing, forwarded by the view.
enum class DialogEvent {
  kCestaTavouExit,        // the folder field lost the focus
  kCestaTavouButton,      // the folder field's "··" button
  kHlavniDatabazeButton,  // the database field's "··" button
  kProvestInstalaci,      // "Provést instalaci"
  kUkoncitProgram,        // "Ukončit program"
  kOdkaz,                 // the maker's web address
};

// The background the dialog gives an edit: the system's window colour, or
// the grey of a field that takes no input.
enum class EditBackground { kWindow, kGrey };
inline constexpr uint32_t kGreyEditRgb = 0xD8D8D8;  // red, green and blue 216

struct EditState {
  std::string text;
  bool enabled = true;
  bool read_only = false;
  EditBackground background = EditBackground::kWindow;
};

struct ComboState {
  int index = 0;  // -1: a typed text that is none of the items
  std::string text;
};

// Layout and fixed texts of the dialog, for its views.
namespace install_dialog {
inline constexpr const char* kCaption = "TAVO Instal";
inline constexpr int kClientWidth = 604;
inline constexpr int kClientHeight = 312;
inline constexpr const char* kNadpis = "Instalace klienta";
inline constexpr const char* kLabelServer = "Server";
inline constexpr const char* kLabelPrihlaseni = "Přihlášení";
inline constexpr const char* kLabelUser = "Správcovské jméno";
inline constexpr const char* kLabelPassword = "Heslo správce";
inline constexpr const char* kLabelCesta = "Zadejte cestu";
inline constexpr const char* kLabelDatabaze = "Databáze";
inline constexpr const char* kAutentifikace =
    "NT autentifikace (automatické přihlášení od systému)";
inline constexpr const char* kProvestInstalaci = "Provést instalaci";
inline constexpr const char* kUkoncitProgram = "Ukončit program";
inline constexpr const char* kSlozkaNeexistuje = "Zadaná cesta neexistuje, chcete ji založit?";
inline constexpr const char* kSlozkuNelzeZalozit = "Nepovedlo se založit daná cesta ";
inline constexpr const char* kNelzeSePripojit =
    "Nepodařilo se připojit k databázi ! Možné příčiny jsou nesprávně zadaný server, nezprávně "
    "zadané heslo nebo nesprávně zadaná reinstalační databáze.";

// Places inside the dialog's panel, in tab order: left, top, width, and the
// height where the dialog fixes one (0: the control's own).
struct ControlPlace {
  DialogControl control;
  int left, top, width, height;
};
inline constexpr ControlPlace kControlPlaces[] = {
    {DialogControl::kInstalationType, 421, 12, 156, 0},
    {DialogControl::kServer, 421, 42, 156, 0},
    {DialogControl::kAutentifikace, 304, 76, 273, 0},
    {DialogControl::kUser, 421, 99, 156, 0},
    {DialogControl::kPassword, 421, 123, 156, 0},
    {DialogControl::kCestaTavou, 318, 156, 259, 0},
    {DialogControl::kHlavniDatabaze, 379, 195, 198, 0},
};
// The two buttons follow the edits in tab order.
struct ButtonPlace {
  const char* caption;
  DialogEvent event;
  int left, top, width, height;
};
inline constexpr ButtonPlace kButtonPlaces[] = {
    {kProvestInstalaci, DialogEvent::kProvestInstalaci, 437, 242, 140, 25},
    {kUkoncitProgram, DialogEvent::kUkoncitProgram, 16, 242, 140, 25},
};
// Labels (navy, bold, 13 pixels): text, left, top.
struct LabelPlace {
  const char* text;
  int left, top;
};
inline constexpr LabelPlace kLabelPlaces[] = {
    {kNadpis, 217, 16},         {kLabelServer, 217, 38},    {kLabelPrihlaseni, 217, 75},
    {kLabelUser, 277, 102},     {kLabelPassword, 277, 124}, {kLabelCesta, 217, 159},
    {kLabelDatabaze, 217, 198},
};
// The product logo (left, top, width, height) and the link label below it.
inline constexpr int kLogoPlace[4] = {16, 16, 176, 198};
inline constexpr int kLinkPlace[2] = {61, 175};
}  // namespace install_dialog

class InstallDialogView {
 public:
  virtual ~InstallDialogView() = default;
  // The model changed a control's state: show it as the model now has it.
  virtual void Refresh(DialogControl control) = 0;
  // Shows the database search form modally. The view keeps the form's
  // selected line in step with what the user selects and returns how the
  // form was closed.
  virtual ModalResult ShowSearchForm(Tfrm_Instalace& form) = 0;
  // The dialog's window (HWND) as owner of the folder browser; nullptr
  // where there is none.
  virtual void* NativeHandle() const = 0;
};

class TFrm_SRV_PASSWORD {
 public:
  // Creates the dialog for the program at `program_path` and runs its
  // creation handler.
  TFrm_SRV_PASSWORD(InstallSession& session,
                    std::string program_path,
                    Shell& shell,
                    FileSystem& files);
  TFrm_SRV_PASSWORD(const TFrm_SRV_PASSWORD&) = delete;
  TFrm_SRV_PASSWORD& operator=(const TFrm_SRV_PASSWORD&) = delete;
  ~TFrm_SRV_PASSWORD();

  // Attaches the view that shows the dialog (nullptr detaches it). The
  // view reads the whole state when it attaches.
  void SetView(InstallDialogView* view) { view_ = view; }

  // What the user did, as the view reports it. Typed text is taken as it
  // is; a changed installation type and a click on the check box run their
  // handlers, as the controls' own change events do.
  void UserTyped(DialogControl control, const std::string& text);
  void UserSelectedType(int index);
  void UserSetAutentifikace(bool checked);
  // Runs the handler of an event at the application's error boundary: an
  // error raised inside is logged and shown in a message box, and the
  // dialog stays as it is.
  void Handle(DialogEvent event);

  // State of the controls.
  const ComboState& cxCB_InstalationType() const { return type_; }
  const EditState& E_Server() const { return server_; }
  bool Ch_Autentifikace() const { return autentifikace_; }
  const EditState& kUser() const { return user_; }
  const EditState& ED_Password() const { return password_; }
  const EditState& kCestaTavou() const { return cesta_; }
  const EditState& kHlavniDatabaze() const { return databaze_; }
  const EditState& Edit(DialogControl control) const;
  // Result of the last login attempt.
  bool FPrihlaseni() const { return prihlaseni_; }
  // Edition flags handed to the first installation.
  bool FLiro() const { return liro_; }
  bool FDunor() const { return dunor_; }
  // The database search form; none until the first discovery.
  const Tfrm_Instalace* frm_Instalace() const { return search_.get(); }
  // The maker's web address shown by the link label.
  static const char* LinkTarget();

  // Handlers. They raise what the application's error handling shows;
  // Handle() is the boundary that catches.
  void FormCreate();
  void FormDestroy();
  void cxCB_InstalationTypePropertiesChange();
  void NastavTypInstalace(int typ);
  void Ch_AutentifikaceClick();
  bool Prihlasit(bool vypis_hlasky);
  // The login the fields spell (server, login, password, database and the
  // authentication).
  db::ConnectionSettings Login() const;
  void kCestaTavouExit();
  void kCestaTavouClickButton();
  bool BrowseForDirectory(void* owner_wnd,
                          const std::string& initial_directory,
                          std::string& selected_directory);
  void kHlavniDatabazeClickButton();
  void B_OKClick();
  void cxB_CloseProgramClick();
  void OtevriOdkaz(const std::string& odkaz, const std::string& parametry);
  void LinkLabel1LinkClick();

 private:
  template <typename F>
  void Guarded(F&& handler) {
    try {
      handler();
    } catch (const std::exception& e) {
      ShowError(e);
    }
  }
  void ShowError(const std::exception& e);
  EditState& MutableEdit(DialogControl control);
  void SetText(DialogControl control, std::string text);
  // Gives the combo box a new value; a change of its text runs the change
  // handler.
  void SetTypeValue(int index, const std::string& text);
  void Refresh(DialogControl control);
  // False (after telling the user) when a value the client's command line
  // must carry holds a double quote.
  bool HodnotyPredatelneKlientovi();

  InstallSession& session_;
  std::string program_path_;
  Shell& shell_;
  FileSystem& files_;
  InstallDialogView* view_ = nullptr;

  ComboState type_{0, "Standardní"};
  EditState server_;
  bool autentifikace_ = false;
  EditState user_;
  EditState password_;
  EditState cesta_;
  EditState databaze_;
  bool prihlaseni_ = false;
  bool liro_ = false;
  bool dunor_ = false;
  std::unique_ptr<Tfrm_Instalace> search_;
};

}  // namespace dorvex
