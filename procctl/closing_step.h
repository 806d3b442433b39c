// Closing the clients that run from the client folder before their files
// are swapped: first a quiet close request to each and one pause, then, for
// as long as a client still runs, the notice with three choices every few
// seconds: wait for it, force it to quit, or give up the update.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "procctl/closing_notice.h"
#include "procctl/processes.h"

namespace dorvex {

class Host;
class Ui;

// Pauses of the step, in milliseconds.
inline constexpr int kQuietPauseMs = 10000;
inline constexpr int kRecheckPauseMs = 5000;

struct ClosingContext {
  Host& host;
  Processes& processes;
  Ui& ui;
  // Blocks the interface thread for a number of milliseconds.
  std::function<void(int ms)> wait;
  // The folder searched, in the compared form (see ClosingFolder).
  std::string folder;
  // Empty: the platform's view of the notice in the host.
  std::function<std::unique_ptr<ClosingNoticeView>(Host&)> make_view;
};

// One run of the closing step over the notice panel of the program.
class ZavreniKlientu {
 public:
  ZavreniKlientu(ClosingContext& ctx, TFrm_Compile& panel) : ctx_(ctx), panel_(panel) {}

  // The whole step; true when no client runs any more and the run may go
  // on, false when the update was given up.
  bool Proved();

  // True when a process of the file name `soubor` (upper case) runs from
  // `slozka` (see ClosingFolder). Runs ZavriOknoKlienta over the windows of
  // every such process, which is held from the moment it is found until the
  // look is over.
  bool JeKlientSpusten(const std::string& soubor, const std::string& slozka);
  // True when the process's module of the file name being looked for lies
  // in the folder being looked for, as the process is now.
  bool JeModulVeSlozce(HeldProcess& process);
  // One top-level window of a client process; false stops the walk over
  // the process's windows.
  bool ZavriOknoKlienta(const WindowInfo& window, HeldProcess& process);

  // True during the quiet phase: clients are only asked to close.
  bool ZavritTise = false;
  // Set when the update is given up; ends the waiting and the run.
  bool PrerusitUpdate = false;

 private:
  // The modal question about one client; returns the host's modal result.
  int Zeptej();
  // Acts on a result other than "Pokračovat" and "Ukončit program TAVO".
  void VzdejUpdate(int result, ProcessId pid);
  // The program is being closed (its host went away): the update is given
  // up without a question.
  bool KonciProgram();
  // A client process without a main window of the client's class.
  void KlientBezOkna(HeldProcess& process);
  // Checked right before anything is sent to a client found earlier: it
  // may have ended meanwhile (while a question was on screen), or, on
  // Linux, gone on as another program. False (and logged for `co`) when it
  // is no longer the client of the folder.
  bool JeStaleKlientem(HeldProcess& process, const std::string& co);
  void ZobrazStrpeni();

  ClosingContext& ctx_;
  TFrm_Compile& panel_;
  std::string soubor_;
  std::string slozka_;
  // Clients found by the previous look, to log the ones that have closed.
  std::set<ProcessId> seen_;
};

// Embeds the notice in the host and runs the step over `ctx.folder`; false
// when the update was given up.
bool ZavriBeziciKlienty(ClosingContext& ctx);

}  // namespace dorvex
