#include "procctl/closing_step.h"

#include <set>

#include "base/path.h"
#include "base/text.h"
#include "base/ui.h"
#include "common/client_facts.h"
#include "common/event_log.h"
#include "common/host.h"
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
  // look are logged before anything is asked. The list names ids only:
  // each candidate is held first and looked at through its hold.
  std::vector<std::unique_ptr<HeldProcess>> clients;
  for (const ProcessInfo& p : *processes) {
    if (UpperAscii(FileNameOf(p.exe_name)) != soubor)
      continue;
    std::unique_ptr<HeldProcess> held = ctx_.processes.Open(p.pid);
    if (held && JeModulVeSlozce(*held))
      clients.push_back(std::move(held));
  }
  std::set<ProcessId> running;
  for (const auto& client : clients)
    running.insert(client->pid());
  for (ProcessId pid : seen_) {
    if (!running.contains(pid))
      ZapisDoLogu("Zavřen: " + Klient(pid));
  }
  seen_ = running;
  for (const auto& client : clients) {
    bool main_window = false;
    for (const WindowInfo& w : client->TopLevelWindows()) {
      if (!ZavriOknoKlienta(w, *client)) {
        main_window = true;
        break;
      }
    }
    if (!main_window)
      KlientBezOkna(*client);
  }
  return !clients.empty();
}

bool ZavreniKlientu::JeModulVeSlozce(HeldProcess& process) {
  const std::optional<std::vector<std::string>> modules = process.ModulePaths();
  if (!modules)
    return false;
  for (const std::string& path : *modules) {
    if (UpperAscii(FileNameOf(path)) != soubor_)
      continue;
    return SamePathText(FolderWithSeparator(path), slozka_);
  }
  return false;
}

bool ZavreniKlientu::JeStaleKlientem(HeldProcess& process, const std::string& co) {
  if (JeModulVeSlozce(process))
    return true;
  ZapisDoLogu(co + ": proces mezitím skončil nebo už není klientem ve složce, nic se neposílá, " +
              Klient(process.pid()));
  return false;
}

bool ZavreniKlientu::ZavriOknoKlienta(const WindowInfo& window, HeldProcess& process) {
  if (UpperAscii(Trim(window.class_name)) != client::kMainWindowClass)
    return true;
  const ProcessId pid = process.pid();
  if (ZavritTise) {
    const std::string co = "Žádost o zavření";
    if (JeStaleKlientem(process, co)) {
      if (process.PostClose(window)) {
        ZapisDoLogu(co + ": " + Klient(pid));
        ctx_.ui.ProcessMessages();
      } else {
        ZapisDoLogu(co + ": hlavní okno už procesu nepatří, nic se neposílá, " + Klient(pid));
      }
    }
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
    // The answer may have come minutes after the look.
    const std::string co = "Volba Ukončit program TAVO";
    if (JeStaleKlientem(process, co)) {
      if (process.PostQuit(window)) {
        ZapisDoLogu(co + ": vynucené ukončení, " + Klient(pid));
        ctx_.ui.ProcessMessages();
      } else {
        ZapisDoLogu(co + ": hlavní okno už procesu nepatří, nic se neposílá, " + Klient(pid));
      }
    }
  } else {
    VzdejUpdate(result, pid);
  }
  return false;
}

void ZavreniKlientu::KlientBezOkna(HeldProcess& process) {
  const ProcessId pid = process.pid();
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
    const std::string co = "Volba Ukončit program TAVO";
    if (!JeStaleKlientem(process, co))
      return;
    const std::error_code error = process.ForceEnd();
    if (error) {
      ZapisDoLogu(co + ": proces nelze ukončit (chyba " + std::to_string(error.value()) + "), " +
                  Klient(pid));
    } else {
      ZapisDoLogu(co + ": proces ukončen násilně, " + Klient(pid));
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
