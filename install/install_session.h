// What the installation dialog and the first installation need of the run
// they are part of: the one connection and opening it with the login the
// user typed, the update pass, starting a program, the program's command
// line and the run's exit code. The program's data module provides it;
// tests use it with fake steps.
#pragma once

#include <string>

#include "common/command_line.h"
#include "common/run_exit.h"
#include "db/connection.h"
#include "procctl/process_launch.h"
#include "sync/update_pass.h"

namespace dorvex {

namespace db {
class DataConnection;
}

class InstallSession {
 public:
  virtual ~InstallSession() = default;

  virtual db::DataConnection& Connection() = 0;
  // Closes the connection and opens it again with `login`; on failure shows
  // the "Chyba" box when asked to. False when it could not be opened.
  virtual bool OpenDatabase(const db::ConnectionSettings& login, bool show_errors) = 0;
  // The update pass of a first installation into `folder`, over the
  // session's module table.
  virtual UpdateReport UpdateModules(const std::string& folder) = 0;
  virtual LaunchResult StartProcess(const std::string& application,
                                    const std::string& command_line) = 0;
  virtual const CommandLine& ProgramCommandLine() const = 0;
  // The settings file this run names (empty: none yet), and the one the
  // installation made.
  virtual std::string SettingsPath() const = 0;
  virtual void SetSettingsPath(const std::string& path) = 0;
  // The authentication the dialog shows: a SQL Server login (true) or
  // Windows authentication.
  virtual void SetSqlLogin(bool sql_login) = 0;
  // The edition the installation chose, for what follows the installation.
  virtual void SetEdition(bool liro, bool dunor) = 0;
  virtual void SetExitCode(RunExit code) = 0;
};

}  // namespace dorvex
