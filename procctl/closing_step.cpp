#include "procctl/closing_step.h"

#include <set>

#include "app/client_facts.h"
#include "app/event_log.h"
#include "app/host.h"
#include "base/path.h"
#include "base/text.h"
#include "base/ui.h"
#include "procctl/client_folder.h"

namespace dorvex {

namespace {

std::string Klient(ProcessId pid) {
  return std::string("klient ") + client::kExeName + " (proces " + std::to_string(pid) + ")";
}

}  // namespace

bool ZavriBeziciKlienty(ClosingContext& ctx) {
  TFrm_Compile& panel = EmbedClosingNotice(ctx.host, ctx.make_view);
  panel.L_Compile.SetCaption(kTextZaviram);
  panel.Repaint();
  panel.Show();
  ZavreniKlientu step(ctx, panel);
  return step.Proved();
}

bool ZavreniKlientu::Proved() {
  ZapisDoLogu(std::string("Zavírání spuštěných klientů ") + client::kExeName + " ve složce " +
              ctx_.folder);
  ZavritTise = true;
  PrerusitUpdate = false;
  if (JeKlientSpusten(client::kExeName, ctx_.folder)) {
    ZobrazStrpeni();
    ctx_.wait(kQuietPauseMs);
  }
  ZavritTise = false;
  panel_.SetButtonsVisible(true);
  while (JeKlientSpusten(client::kExeName, ctx_.folder)) {
    panel_.SetButtonsVisible(false);
    ZobrazStrpeni();
    if (PrerusitUpdate)
      return false;
    ctx_.wait(kRecheckPauseMs);
  }
  // The user closed the program meanwhile: what was asked for is its end,
  // not an update behind a window that is gone.
  if (KonciProgram())
    return false;
  ZapisDoLogu("Ve složce " + ctx_.folder + " neběží žádný klient " + client::kExeName +
              ": reinstalace pokračuje");
  return true;
}

bool ZavreniKlientu::JeKlientSpusten(const std::string& soubor, const std::string& slozka) {
  soubor_ = soubor;
  slozka_ = slozka;
  const std::optional<std::vector<ProcessInfo>> processes = ctx_.processes.ListProcesses();
  if (!processes)
    return false;
  // The clients of this look first, so that the ones gone since the last
  // look are logged before anything is asked.
  std::vector<ProcessId> clients;
  for (const ProcessInfo& p : *processes) {
    if (UpperAscii(FileNameOf(p.exe_name)) == soubor && JeModulVeSlozce(p.pid))
      clients.push_back(p.pid);
  }
  const std::set<ProcessId> running(clients.begin(), clients.end());
  for (ProcessId pid : seen_) {
    if (!running.contains(pid))
      ZapisDoLogu("Zavřen: " + Klient(pid));
  }
  seen_ = running;
  for (ProcessId pid : clients) {
    bool main_window = false;
    for (const WindowInfo& w : ctx_.processes.TopLevelWindows(pid)) {
      if (!ZavriOknoKlienta(w, pid)) {
        main_window = true;
        break;
      }
    }
    if (!main_window)
      KlientBezOkna(pid);
  }
  return !clients.empty();
}

bool ZavreniKlientu::JeModulVeSlozce(ProcessId pid) {
  const std::optional<std::vector<std::string>> modules = ctx_.processes.ModulePaths(pid);
  if (!modules)
    return false;
  for (const std::string& path : *modules) {
    if (UpperAscii(FileNameOf(path)) != soubor_)
      continue;
    return UpperPathText(FolderWithSeparator(path)) == slozka_;
  }
  return false;
}

bool ZavreniKlientu::ZavriOknoKlienta(const WindowInfo& window, ProcessId pid) {
  if (UpperAscii(Trim(window.class_name)) != client::kMainWindowClass)
    return true;
  if (ZavritTise) {
    ctx_.processes.PostClose(window.id);
    ZapisDoLogu("Žádost o zavření: " + Klient(pid));
    ctx_.ui.ProcessMessages();
    return false;
  }
  // Once the update is given up, further questions would change nothing.
  if (PrerusitUpdate || KonciProgram())
    return false;
  ZapisDoLogu("Dotaz na ukončení: " + Klient(pid));
  const int result = Zeptej();
  if (result == kModalResultOk) {
    ZapisDoLogu("Volba Pokračovat: čeká se na zavření, " + Klient(pid));
  } else if (result == kModalResultIgnore) {
    ctx_.processes.PostQuit(window.id);
    ZapisDoLogu("Volba Ukončit program TAVO: vynucené ukončení, " + Klient(pid));
    ctx_.ui.ProcessMessages();
  } else {
    VzdejUpdate(result, pid);
  }
  return false;
}

void ZavreniKlientu::KlientBezOkna(ProcessId pid) {
  if (ZavritTise) {
    ZapisDoLogu("Bez hlavního okna " + std::string(client::kMainWindowClass) +
                ", žádost o zavření nelze poslat: " + Klient(pid));
    return;
  }
  if (PrerusitUpdate || KonciProgram())
    return;
  // Nothing can be asked of such a process, and waiting for it could last
  // for ever: the user decides, as for any other client.
  ZapisDoLogu("Dotaz na ukončení: " + Klient(pid) + " bez hlavního okna");
  const int result = Zeptej();
  if (result == kModalResultOk) {
    ZapisDoLogu("Volba Pokračovat: čeká se na zavření, " + Klient(pid));
  } else if (result == kModalResultIgnore) {
    const std::error_code error = ctx_.processes.ForceEnd(pid);
    if (error) {
      ZapisDoLogu("Volba Ukončit program TAVO: proces nelze ukončit (chyba " +
                  std::to_string(error.value()) + "), " + Klient(pid));
    } else {
      ZapisDoLogu("Volba Ukončit program TAVO: proces ukončen násilně, " + Klient(pid));
    }
  } else {
    VzdejUpdate(result, pid);
  }
}

int ZavreniKlientu::Zeptej() {
  panel_.L_Compile.SetCaption(kTextZaviram);
  ctx_.host.SetVisible(false);
  panel_.SetButtonsVisible(true);
  const int result = ctx_.host.ShowModal();
  // The modal showing leaves the host hidden; the notice, and after it the
  // progress panel, must be seen while the run goes on.
  if (result == kModalResultOk || result == kModalResultIgnore)
    ctx_.host.SetVisible(true);
  return result;
}

void ZavreniKlientu::VzdejUpdate(int result, ProcessId pid) {
  PrerusitUpdate = true;
  if (result == kModalResultNone) {
    ZapisDoLogu(
        "Na dotaz nemá kdo odpovědět (běh bez obsluhy): update TAVOu ukončen, nic se "
        "nemění, " +
        Klient(pid) + " zůstává spuštěný");
  } else {
    ZapisDoLogu("Volba Ukončit update TAVOu: update TAVOu ukončen, nic se nemění, " + Klient(pid) +
                " zůstává spuštěný");
  }
}

bool ZavreniKlientu::KonciProgram() {
  if (!ctx_.ui.Terminated())
    return false;
  if (!PrerusitUpdate) {
    PrerusitUpdate = true;
    ZapisDoLogu("Program se zavírá: update TAVOu ukončen, nic se nemění");
  }
  return true;
}

void ZavreniKlientu::ZobrazStrpeni() {
  panel_.L_Compile.SetCaption(kTextStrpeni);
  panel_.Repaint();
}

}  // namespace dorvex
