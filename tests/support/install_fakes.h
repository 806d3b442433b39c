// Stand-ins for the installation dialog's seams: a shell that records the
// shortcuts it saves, a view that answers the search form from a script,
// and run steps whose update pass only leaves a client program behind.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_module.h"
#include "base/path.h"
#include "fake_db.h"
#include "install/install_dialog.h"
#include "install/shell.h"

namespace dorvex::test {

// What the fake servers of DataConnection::SetFactoryForTesting(FakeServer)
// answer, by statement, and the statements they were given. Servers named
// "bad..." refuse every login.
inline std::map<std::string, FakeTable>& ServerAnswers() {
  static std::map<std::string, FakeTable> answers;
  return answers;
}
inline std::vector<std::string>& ServerStatements() {
  static std::vector<std::string> statements;
  return statements;
}
inline std::unique_ptr<db::Connection> FakeServer(const std::string& server) {
  auto c = std::make_unique<FakeConnection>();
  c->open = false;
  c->fail_open = server.rfind("bad", 0) == 0;
  c->results = ServerAnswers();
  c->handler = [](const std::string& sql) { ServerStatements().push_back(sql); };
  return c;
}

class FakeShell final : public Shell {
 public:
  struct Saved {
    std::string path, target, description;
  };

  std::string CestaSpecialniSlozky(int slozka, bool) override {
    folders_asked.push_back(slozka);
    return programs;
  }
  std::string CestaPlochy() override { return desktop; }
  std::unique_ptr<ShellLink> VytvorOdkaz(const std::string& soubor,
                                         const std::string& popis) override {
    if (fail_create)
      throw ShellError("Objekt zástupce nelze vytvořit: test");
    return std::make_unique<Link>(*this, soubor, popis);
  }
  std::string PriponaOdkazu() const override { return ".lnk"; }
  bool BrowseForDirectory(void* owner, const std::string& initial, std::string& selected) override {
    browse_owner = owner;
    browse_initial = initial;
    if (!browse_answer)
      return false;
    selected = *browse_answer;
    return true;
  }
  std::string OtevriOdkaz(const std::string& odkaz, const std::string& parametry) override {
    opened.push_back(odkaz + "|" + parametry);
    return open_error;
  }

  std::string programs;
  std::string desktop;
  bool fail_create = false;
  std::set<std::string> refuse_save;  // paths whose save fails
  std::vector<Saved> saved;
  std::vector<int> folders_asked;
  std::optional<std::string> browse_answer;
  std::string browse_initial;
  void* browse_owner = nullptr;
  std::vector<std::string> opened;
  std::string open_error;

 private:
  class Link final : public ShellLink {
   public:
    Link(FakeShell& shell, std::string target, std::string description)
        : shell_(shell), target_(std::move(target)), description_(std::move(description)) {}
    std::string Save(const std::string& path) override {
      if (shell_.refuse_save.count(path))
        return "přístup odepřen";
      shell_.saved.push_back({path, target_, description_});
      return {};
    }

   private:
    FakeShell& shell_;
    std::string target_, description_;
  };
};

class FakeDialogView final : public InstallDialogView {
 public:
  void Refresh(DialogControl control) override { refreshed.push_back(control); }
  ModalResult ShowSearchForm(Tfrm_Instalace& form) override {
    lists_shown.push_back(form.ListBox1());
    selected_when_shown = form.ItemIndex();
    if (select)
      form.SetItemIndex(*select);
    return result;
  }
  void* NativeHandle() const override { return handle; }

  std::vector<DialogControl> refreshed;
  std::vector<std::vector<std::string>> lists_shown;
  int selected_when_shown = -2;
  std::optional<int> select;
  ModalResult result = ModalResult::kOk;
  void* handle = reinterpret_cast<void*>(0x1234);
};

// Records the steps; the update pass leaves a client program in the folder
// (or raises, when told to).
class InstallSteps final : public RunSteps {
 public:
  bool ZavriBeziciKlienty(TFrm_Data_Inst&) override { return true; }
  void ZobrazInstalaci(TFrm_Data_Inst&) override {}
  UpdateReport AktualizujModuly(TFrm_Data_Inst&, const UpdateRequest& request) override {
    const std::string& cesta = request.client_folder;
    calls.push_back("aktualizuj " + cesta + (request.first_install ? " prvni" : " reinstalace"));
    ini_during_pass = request.settings_path;
    login_during_pass = request.login;
    if (!pass_error.empty())
      throw std::runtime_error(pass_error);
    if (write_client)
      std::ofstream(ToFsPath(JoinPath(cesta, "TAVO.EXE"))) << "client";
    return {};
  }
  LaunchResult SpustProces(const std::string& app, const std::string& cmd) override {
    calls.push_back("spust " + app + " | " + cmd);
    return {start_error};
  }

  std::vector<std::string> calls;
  int start_error = 0;  // the system's code a start fails with; 0: it starts
  std::string pass_error;
  bool write_client = true;
  std::string ini_during_pass;
  db::ConnectionSettings login_during_pass;
};

}  // namespace dorvex::test
