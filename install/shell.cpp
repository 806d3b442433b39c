#include "install/shell.h"

namespace dorvex {

namespace {

class PlatformShell final : public Shell {
 public:
  std::string CestaSpecialniSlozky(int slozka, bool vytvorit) override {
    return dorvex::CestaSpecialniSlozky(slozka, vytvorit);
  }
  std::string CestaPlochy() override { return dorvex::CestaPlochy(); }
  std::unique_ptr<ShellLink> VytvorOdkaz(const std::string& soubor,
                                         const std::string& popis) override {
    return CreateShellLink(soubor, popis);
  }
  std::string PriponaOdkazu() const override { return ShellLinkExtension(); }
  bool BrowseForDirectory(void* owner, const std::string& initial, std::string& selected) override {
    return dorvex::BrowseForDirectory(owner, initial, selected);
  }
  std::string OtevriOdkaz(const std::string& odkaz, const std::string& parametry) override {
    return dorvex::OtevriOdkaz(odkaz, parametry);
  }
};

}  // namespace

Shell& RealShell() {
  static PlatformShell shell;
  return shell;
}

}  // namespace dorvex
