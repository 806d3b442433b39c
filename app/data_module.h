// The data module: the state every step of the program shares (login data,
// paths, module table, run flags, the one database connection) and the run
// itself, `Spustit`, from the command line to the restarted client.
#pragma once

#include <string>

#include "app/command_line.h"
#include "db/connection.h"
#include "db/data_connection.h"
#include "procctl/process_launch.h"
#include "sync/update_pass.h"

namespace dorvex {

class TFrm_Data_Inst;

// The steps of a run that other subsystems provide. The program wires the
// real ones; tests substitute their own.
class RunSteps {
 public:
  virtual ~RunSteps() = default;
  // Closing running clients before the update; false when the user gave up
  // the update there.
  virtual bool ZavriBeziciKlienty(TFrm_Data_Inst& data) = 0;
  // The installation dialog (first installation).
  virtual void ZobrazInstalaci(TFrm_Data_Inst& data) = 0;
  // The update pass over the module table.
  virtual void AktualizujModuly(TFrm_Data_Inst& data,
                                const std::string& cesta_klienta,
                                bool prvni_instalace) = 0;
  // Starts a process and does not wait for it; says whether it started.
  virtual LaunchResult SpustProces(const std::string& application,
                                   const std::string& command_line) = 0;
};

// How a run ends, as the program's exit code (the README has the table).
// 0 and 1 are success.
enum class RunExit : int {
  kDone = 0,               // modules replaced; the dialog: the client installed
  kNothingToDo = 1,        // every module was current; the client restarted
  kDatabaseNotOpened = 2,  // the database could not be opened
  kUserGaveUp = 3,         // the user gave up (closing step, locked file), or
                           // ended the dialog without installing
  kPassFailed = 4,         // an error ended the run; the client folder is whole;
                           // the dialog: an installation failed and none was done
  kRowsRefused = 5,        // module names from the server were refused
  kFolderBusy = 6,         // another pass held the client folder (also
                           // for the dialog's installation)
  kClientNotStarted = 7,   // the modules are in place, but the client could
                           // not be started (also after the dialog's
                           // installation)
};

inline constexpr const char* kLogHyphens = "-----------------------------------------------";
inline constexpr const char* kBannerStart = "------------ZAČÁTEK  REINSTALACE---------------";
inline constexpr const char* kBannerEnd = "--------------KONEC  REINSTALACE---------------";

class TFrm_Data_Inst {
 public:
  TFrm_Data_Inst(RunSteps& steps, CommandLine command_line);
  TFrm_Data_Inst(const TFrm_Data_Inst&) = delete;
  TFrm_Data_Inst& operator=(const TFrm_Data_Inst&) = delete;

  // The creation handler: start values and its two log lines.
  void DataModuleCreate();
  // The run, called once on the host window's first showing.
  void Spustit();

  // Stores the password and rebuilds the connection string (and the
  // settings the connection is opened with) from the current login data.
  void SetPassword(const std::string& value);
  // Opens `Adc_data` with what SetPassword built; shows the "Chyba" box on
  // failure when asked to.
  bool OtevreniDatabaze(bool vypis_hlasky);

  // Login data and paths (members as the rest of the program names them).
  std::string FSQLMaster;
  std::string FServer;
  std::string FPassword;
  std::string FDatabase;
  std::string FUser;
  std::string FCestaINI;
  std::string FAKTMODULYXE = "REI_AKTMODULY";
  bool FInstal_user = true;
  bool fLiro = false;
  bool fDunor = false;
  bool FZnovaPustitTavo = true;
  db::DataConnection Adc_data;

  // What the last update pass reported (set by the run steps).
  UpdatePassResult pass_result;
  RunExit exit_code = RunExit::kDone;

  const CommandLine& command_line() const { return command_line_; }
  RunSteps& steps() { return steps_; }

 private:
  void LogBanner(const char* middle);
  void SpustitKroky();
  void Reinstalace(const std::string& mode);

  RunSteps& steps_;
  CommandLine command_line_;
  // What the connection opens with; rebuilt only by SetPassword, like
  // FSQLMaster.
  db::ConnectionSettings settings_;
};

// The stored development connection of `Adc_data`, used only by the modes
// "n" and "o". It names no real server.
db::ConnectionSettings DevelopmentConnectionSettings();

}  // namespace dorvex
