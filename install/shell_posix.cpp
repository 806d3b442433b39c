// POSIX only: the shell operations of the installation after the
// freedesktop conventions. The start menu's programs folder is the
// applications folder of the XDG data home, the desktop is the XDG user
// desktop folder, a shortcut is a desktop entry, and a web address opens
// with xdg-open. There is no folder browser on a terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/files.h"
#include "base/path.h"
#include "install/freedesktop.h"
#include "install/home_folder.h"
#include "install/shell.h"
#include "procctl/process_launch.h"

namespace dorvex {

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(ToFsPath(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string DesktopFolder() {
  const std::string home = HomeFolder();
  const std::string config =
      freedesktop::BaseFolder(std::getenv("XDG_CONFIG_HOME"), home, ".config");
  const std::string named =
      freedesktop::DesktopFolderFromUserDirs(ReadText(config + "/user-dirs.dirs"), home);
  return named.empty() ? home + "/Desktop" : named;
}

std::string ApplicationsFolder() {
  return freedesktop::BaseFolder(std::getenv("XDG_DATA_HOME"), HomeFolder(), ".local/share") +
         "/applications";
}

// A desktop entry for one program. It is written anew for every file name,
// and named after the file, as a shell link shows its file name.
class DesktopEntryLink final : public ShellLink {
 public:
  DesktopEntryLink(std::string target, std::string comment)
      : target_(std::move(target)), comment_(std::move(comment)) {}

  std::string Save(const std::string& path) override {
    const std::string name = ChangeExtension(FileNameOf(path), "");
    const std::string text = freedesktop::DesktopEntryText(name, comment_, target_);
    {
      std::ofstream out(ToFsPath(path), std::ios::binary | std::ios::trunc);
      if (!out)
        return std::strerror(errno);
      out << text;
      out.close();
      if (!out)
        return "zápis se nezdařil";
    }
    // Desktops start only entries that their owner may execute.
    chmod(path.c_str(), 0755);
    return {};
  }

 private:
  std::string target_;
  std::string comment_;
};

bool OnPath(const std::string& program, std::string& found) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // An empty entry is the current folder.
    std::string candidate = JoinPath(dir.empty() ? std::string_view(".") : dir, program);
    if (access(candidate.c_str(), X_OK) == 0) {
      found = std::move(candidate);
      return true;
    }
    if (colon == std::string_view::npos)
      return false;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace

std::string CestaSpecialniSlozky(int slozka, bool vytvorit) {
  std::string folder;
  if (slozka == kCsidlPrograms) {
    folder = ApplicationsFolder();
  } else if (slozka == kCsidlDesktop) {
    folder = DesktopFolder();
  } else {
    return {};
  }
  if (vytvorit)
    RealFileSystem().CreateFolders(folder);
  return folder;
}

std::string CestaPlochy() {
  return DesktopFolder();
}

std::unique_ptr<ShellLink> CreateShellLink(const std::string& soubor, const std::string& popis) {
  // The client is built as "Tavo.Exe" but lies as TAVO.EXE: the entry
  // names the file that is there.
  return std::make_unique<DesktopEntryLink>(ExistingNameIgnoringCase(soubor), popis);
}

std::string ShellLinkExtension() {
  return ".desktop";
}

bool BrowseForDirectory(void*, const std::string&, std::string&) {
  return false;
}

std::string OtevriOdkaz(const std::string& odkaz, const std::string&) {
  std::string opener;
  if (!OnPath("xdg-open", opener))
    return "program xdg-open, který otevírá odkazy, není na tomto systému nainstalován";
  std::string command_line;
  try {
    command_line = "xdg-open " + CommandLineArgument(odkaz, true);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  const LaunchResult started = SpustProces(opener, command_line);
  if (!started.Started())
    return "program " + opener + " nelze spustit: " + ProcessLaunchReason(started.error);
  return {};
}

}  // namespace dorvex
