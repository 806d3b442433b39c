#include "app/data_module.h"

#include <stdexcept>

#include "app/module_key.h"
#include "base/files.h"
#include "base/path.h"
#include "base/text.h"
#include "base/ui.h"
#include "common/client_facts.h"
#include "common/event_log.h"
#include "common/ini_file.h"
#include "common/pass_lock.h"
#include "common/settings_file.h"
#include "db/connection_string.h"
#include "db/module_store.h"
#include "db/retry.h"
#include "sync/module_transfer.h"
#include "sync/swap.h"

namespace dorvex {

db::ConnectionSettings DevelopmentConnectionSettings() {
  db::ConnectionSettings s;
  s.server = "dorvex-development.invalid";
  s.database = "TAVO_VYVOJ";
  s.sql_login = false;
  return s;
}

TFrm_Data_Inst::TFrm_Data_Inst(RunSteps& steps, CommandLine command_line)
    : steps_(steps), command_line_(std::move(command_line)) {
  Adc_data.SetSettings(DevelopmentConnectionSettings());
}

void TFrm_Data_Inst::DataModuleCreate() {
  ZapisDoLogu("Z-TFrm_Data_Inst.DataModuleCreate");
  fLiro = false;
  fDunor = false;
  FZnovaPustitTavo = true;
  // Dates are never formatted through the locale here, so the process-wide
  // date settings of the original design have nothing to set.
  FAKTMODULYXE = store::kDefaultModuleTable;
  FInstal_user = true;
  ZapisDoLogu("K-TFrm_Data_Inst.DataModuleCreate");
}

void TFrm_Data_Inst::SetPassword(const std::string& value) {
  FPassword = value;
  FSQLMaster = db::SestavConnectionString(FServer, FUser, value, FDatabase, FInstal_user);
  settings_.server = FServer;
  settings_.user = FUser;
  settings_.password = value;
  settings_.database = FDatabase;
  settings_.sql_login = FInstal_user;
}

bool TFrm_Data_Inst::OtevreniDatabaze(bool vypis_hlasky) {
  try {
    Adc_data.Close();
    Adc_data.SetSettings(settings_);
    Adc_data.Open();
    return true;
  } catch (const std::exception& e) {
    Adc_data.Close();
    last_open_transient_ = db::IsTransient(e);
    // The message box names only the likely causes; the driver's own words
    // are the one trace of what really failed.
    ZapisDoLogu(std::string("Chyba připojení k databázi: ") + e.what());
    if (vypis_hlasky) {
      CurrentUi().ShowMessage(
          "Nepodařilo se připojit k databázi ! Možné příčiny jsou nesprávně zadaný server, "
          "nezprávně zadané heslo nebo nesprávně zadaná reinstalační databáze.",
          "Chyba", MsgIcon::kError, MsgButtons::kOk);
    }
    return false;
  }
}

bool TFrm_Data_Inst::OpenDatabase(const db::ConnectionSettings& login, bool show_errors) {
  Adc_data.Close();
  FServer = login.server;
  FUser = login.user;
  FDatabase = login.database;
  FInstal_user = login.sql_login;
  SetPassword(login.password);
  return OtevreniDatabaze(show_errors);
}

UpdateReport TFrm_Data_Inst::RunUpdatePass(const std::string& folder, bool first_install) {
  UpdateRequest request;
  request.client_folder = folder;
  request.settings_path = FCestaINI;
  request.table = FAKTMODULYXE;
  request.first_install = first_install;
  request.login = settings_;
  request.pinned_key = PinnedModuleKey(ProgramFolder());
  if (request.pinned_key) {
    ZapisDoLogu("Moduly se přijímají jen podepsané klíčem " +
                PublicKeyText(*request.pinned_key).substr(0, 28) + "…");
  }
  pass_result = steps_.AktualizujModuly(*this, request);
  if (!pass_result.restart_wanted())
    FZnovaPustitTavo = false;
  return pass_result;
}

void TFrm_Data_Inst::ReadRoutingSettings() {
  // A reinstallation only reads: where the server is an availability group,
  // the administrator may have its reads routed to a readable secondary,
  // and its listener tried on all its subnets at once.
  // Read as the opt-outs are: a settings path that is no ordinary small
  // file (a folder, a pipe) asks for nothing.
  std::string bytes;
  if (IsBlank(FCestaINI) ||
      ReadSmallRegularFile(FCestaINI, kMaxSettingsFileBytes, bytes) != SmallFileRead::kOk) {
    return;
  }
  const IniText ini(std::move(bytes));
  const auto value = [&ini](const char* key) {
    return LowerAscii(Trim(ini.Get(kRoutingSection, key).value_or("")));
  };
  settings_.read_only_intent = value("ApplicationIntent") == "readonly";
  const std::string subnets = value("MultiSubnetFailover");
  settings_.multi_subnet_failover = subnets == "yes" || subnets == "1" || subnets == "true";
  if (settings_.read_only_intent || settings_.multi_subnet_failover) {
    ZapisDoLogu(std::string("Spojení pro čtení modulů:") +
                (settings_.read_only_intent ? " ApplicationIntent=ReadOnly" : "") +
                (settings_.multi_subnet_failover ? " MultiSubnetFailover=Yes" : ""));
  }
}

bool TFrm_Data_Inst::OpenWithRetries() {
  // A server that is restarting, or a fleet that all came at once, refuses
  // for a while: the opening is tried again after growing, randomised
  // pauses, a login refused for its name or password never.
  const db::RetryPolicy retry = db::RetryPolicy::FromEnvironment();
  for (int attempt = 0;; ++attempt) {
    if (OtevreniDatabaze(false))
      return true;
    if (!last_open_transient_ || attempt >= retry.retries || CurrentUi().Terminated())
      return false;
    const int pause = retry.PauseMs(attempt + 1, db::RetryRandom());
    ZapisDoLogu("Server nepřijímá spojení, " + db::RetryText(attempt + 1, retry.retries, pause));
    CurrentUi().Pause(pause);
  }
}

void TFrm_Data_Inst::LogBanner(const char* middle) {
  ZapisDoLogu("");
  ZapisDoLogu(kLogHyphens);
  ZapisDoLogu(middle);
  ZapisDoLogu(kLogHyphens);
  ZapisDoLogu("");
}

void TFrm_Data_Inst::Spustit() {
  try {
    SpustitKroky();
  } catch (const std::exception& e) {
    // An error that ends the run is in the log as well as on the screen;
    // the exit code tells modules that were not what was published, and a
    // server that stayed out of reach, from other failures.
    exit_code = PassFailureExit(e);
    ZapisDoLogu(std::string("Chyba: ") + e.what());
    if (command_line_.ParamCount() >= 1)
      LogBanner(kBannerEnd);
    if (LowerAscii(command_line_.ParamStr(1)) == "/r") {
      throw std::runtime_error(
          std::string("Reinstalace klienta skončila chybou, klientská složka zůstala beze "
                      "změny.\n\n") +
          e.what());
    }
    throw;
  }
}

void TFrm_Data_Inst::SpustitKroky() {
  const CommandLine& cl = command_line_;
  std::string mode;
  if (cl.ParamCount() >= 1) {
    LogBanner(kBannerStart);
    if (LowerAscii(cl.ParamStr(9)) == "0" && !steps_.ZavriBeziciKlienty(*this)) {
      exit_code = RunExit::kUserGaveUp;
      return;
    }
    ZapisDoLogu("Začátek samotné reinstalace");
    mode = LowerAscii(cl.ParamStr(1));
  }
  if (mode == "p" || mode == "v" || IsBlank(mode)) {
    steps_.ZobrazInstalaci(*this);
    return;
  }
  if (mode == "/r") {
    Reinstalace(mode);
    return;
  }
  if (mode == "n" || mode == "o") {
    // Opens the stored connection; an error goes to the caller's error
    // display.
    Adc_data.Open();
  }
}

void TFrm_Data_Inst::Reinstalace(const std::string& mode) {
  const CommandLine& cl = command_line_;
  FServer = cl.ParamStr(2);
  FUser = cl.ParamStr(3);
  FPassword = cl.ParamStr(4);
  FDatabase = cl.ParamStr(5);
  FCestaINI = cl.ParamStr(6);
  const std::string cesta_klienta = cl.ParamStr(7);
  FAKTMODULYXE = cl.ParamStr(10);
  if (IsBlank(FAKTMODULYXE))
    FAKTMODULYXE = store::kDefaultModuleTable;
  if (cl.ParamStr(8) == "2") {
    ZapisDoLogu("Autentifikace");
    FInstal_user = false;
  }
  SetPassword(FPassword);
  // Both paths are made absolute before the current folder changes: a
  // relative client folder would otherwise be applied twice, and without a
  // client folder the pass works in the current folder.
  const std::string klient = AbsolutePath(IsBlank(cesta_klienta) ? "." : cesta_klienta);
  if (!IsBlank(FCestaINI))
    FCestaINI = AbsolutePath(FCestaINI);
  ReadRoutingSettings();
  FileSystem& files = RealFileSystem();
  files.SetCurrentFolder(klient);

  // One pass at a time on a client folder, whatever program copy runs it.
  PassLock lock;
  files.CreateFolders(klient);
  if (ZamkniSlozkuKlienta(lock, klient) == PassLock::Result::kBusy) {
    const std::string text = SlozkaJeObsazena(klient);
    ZapisDoLogu(text);
    LogBanner(kBannerEnd);
    exit_code = RunExit::kFolderBusy;
    CurrentUi().ShowMessage(text, "Dorvex", MsgIcon::kWarning, MsgButtons::kOk);
    return;
  }
  // What an interrupted pass left is repaired first, also when the server
  // cannot be reached.
  ObnovPrerusenouVymenu(files, klient);

  ZapisDoLogu("Otevirani databaze");
  if (!OpenWithRetries()) {
    ZapisDoLogu("Nebyla otevirena databaze");
    LogBanner(kBannerEnd);
    exit_code = RunExit::kDatabaseNotOpened;
    return;
  }
  ZapisDoLogu("Zobrazeni instalace");
  ZapisDoLogu("Obnoveni souboru");
  ZapisDoLogu("Cesta ini:" + FCestaINI);
  ZapisDoLogu("Cesta:" + cesta_klienta);
  pass_result = {};
  RunUpdatePass(klient, false);
  lock.Release();
  if (!FZnovaPustitTavo) {
    exit_code = RunExit::kUserGaveUp;
  } else if (pass_result.refused_rows > 0) {
    exit_code = RunExit::kRowsRefused;
  } else if (pass_result.transferred == 0) {
    exit_code = RunExit::kNothingToDo;
  }
  if (FZnovaPustitTavo) {
    std::string program = client::kExePathName;
    std::string command_line = program + " " + mode;
    if (!cesta_klienta.empty()) {
      program = JoinPath(klient, client::kExePathName);
      command_line = "\"" + program + "\" " + cl.FromReinstallSwitch();
    }
    const LaunchResult started = steps_.SpustProces(program, command_line);
    if (!started.Started()) {
      // The modules are in place, but nobody would notice that the client
      // did not come back if the run still ended as a success.
      OhlasNespusteni(program, started);
      exit_code = RunExit::kClientNotStarted;
    }
    CurrentUi().Terminate();
  }
  LogBanner(kBannerEnd);
}

}  // namespace dorvex
