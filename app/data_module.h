// The data module: the state every step of the program shares (login data,
// paths, module table, run flags, the one database connection) and the run
// itself, `Spustit`, from the command line to the restarted client.
#pragma once

#include <string>

#include "common/command_line.h"
#include "common/run_exit.h"
#include "db/connection.h"
#include "db/data_connection.h"
#include "install/install_session.h"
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
  virtual UpdateReport AktualizujModuly(TFrm_Data_Inst& data, const UpdateRequest& request) = 0;
  // Starts a process and does not wait for it; says whether it started.
  virtual LaunchResult SpustProces(const std::string& application,
                                   const std::string& command_line) = 0;
};

// The settings file's section for the reinstallation's own connection.
inline constexpr const char* kRoutingSection = "Reinstalace";

inline constexpr const char* kLogHyphens = "-----------------------------------------------";
inline constexpr const char* kBannerStart = "------------ZAČÁTEK  REINSTALACE---------------";
inline constexpr const char* kBannerEnd = "--------------KONEC  REINSTALACE---------------";

class TFrm_Data_Inst final : public InstallSession {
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

  // What the last update pass reported.
  UpdateReport pass_result;
  RunExit exit_code = RunExit::kDone;

  const CommandLine& command_line() const { return command_line_; }
  RunSteps& steps() { return steps_; }

  // The update pass with this run's module table and login; its report is
  // kept, and a user who gave up at a locked file gets no restart.
  UpdateReport RunUpdatePass(const std::string& folder, bool first_install);

  // InstallSession
  db::DataConnection& Connection() override { return Adc_data; }
  bool OpenDatabase(const db::ConnectionSettings& login, bool show_errors) override;
  UpdateReport UpdateModules(const std::string& folder) override {
    return RunUpdatePass(folder, true);
  }
  LaunchResult StartProcess(const std::string& application,
                            const std::string& command_line) override {
    return steps_.SpustProces(application, command_line);
  }
  const CommandLine& ProgramCommandLine() const override { return command_line_; }
  std::string SettingsPath() const override { return FCestaINI; }
  void SetSettingsPath(const std::string& path) override { FCestaINI = path; }
  void SetSqlLogin(bool sql_login) override { FInstal_user = sql_login; }
  void SetEdition(bool liro, bool dunor) override {
    fLiro = liro;
    fDunor = dunor;
  }
  void SetExitCode(RunExit code) override { exit_code = code; }

 private:
  void LogBanner(const char* middle);
  // The settings file's [Reinstalace] section: read-only routing and the
  // multi-subnet listener of an availability group.
  void ReadRoutingSettings();
  // Opens the connection for a reinstallation, trying a server that is out
  // of reach again.
  bool OpenWithRetries();
  void SpustitKroky();
  void Reinstalace(const std::string& mode);

  RunSteps& steps_;
  CommandLine command_line_;
  // What the connection opens with; rebuilt only by SetPassword, like
  // FSQLMaster.
  db::ConnectionSettings settings_;
  // The last failed opening was a refused or lost connection, not a login
  // refused on purpose.
  bool last_open_transient_ = false;
};

// The stored development connection of `Adc_data`, used only by the modes
// "n" and "o". It names no real server.
db::ConnectionSettings DevelopmentConnectionSettings();

}  // namespace dorvex
