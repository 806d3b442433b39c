// The shell seam of the installation: special folders, shortcuts, the
// folder browser and opening a web address. Windows asks its shell
// (shell_win.cpp); elsewhere the freedesktop conventions stand in
// (shell_posix.cpp). Tests substitute their own.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace dorvex {

// Shell folder identifiers the installation uses.
inline constexpr int kCsidlDesktop = 0;   // CSIDL_DESKTOP
inline constexpr int kCsidlPrograms = 2;  // CSIDL_PROGRAMS, the start menu's programs
inline constexpr int kCsidlDrives = 17;   // CSIDL_DRIVES, the computer folder

// A shortcut that could not be made (the link object, its target or its
// description). The message says what failed.
class ShellError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One shortcut: target and description are set when it is made; it can be
// saved under several file names with the same content.
class ShellLink {
 public:
  virtual ~ShellLink() = default;
  // Writes the shortcut file, replacing one of the same name. Empty on
  // success, otherwise what failed.
  virtual std::string Save(const std::string& path) = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // The path of a special folder, "" when the shell has none; `vytvorit`
  // creates it when missing.
  virtual std::string CestaSpecialniSlozky(int slozka, bool vytvorit) = 0;
  // The user's desktop folder, "" when there is none.
  virtual std::string CestaPlochy() = 0;
  // A shortcut to `soubor` described by `popis` (no description when
  // empty). Raises ShellError when it cannot be made.
  virtual std::unique_ptr<ShellLink> VytvorOdkaz(const std::string& soubor,
                                                 const std::string& popis) = 0;
  // The extension of shortcut files, with its dot: ".lnk" or ".desktop".
  virtual std::string PriponaOdkazu() const = 0;
  // The folder browser owned by `owner` (a window handle or nullptr),
  // opening with `initial` selected when it exists. True with a chosen
  // folder; false when cancelled or nothing with a file-system path was
  // chosen.
  virtual bool BrowseForDirectory(void* owner,
                                  const std::string& initial,
                                  std::string& selected) = 0;
  // Opens a document or web address with the program the system has for
  // it. Empty on success, otherwise why it could not be opened.
  virtual std::string OtevriOdkaz(const std::string& odkaz, const std::string& parametry) = 0;
};

// The platform's shell.
Shell& RealShell();

// The platform's operations behind RealShell(), by the names the rest of
// the installation knows them.
std::string CestaSpecialniSlozky(int slozka, bool vytvorit);
std::string CestaPlochy();
std::unique_ptr<ShellLink> CreateShellLink(const std::string& soubor, const std::string& popis);
std::string ShellLinkExtension();
bool BrowseForDirectory(void* owner, const std::string& initial, std::string& selected);
std::string OtevriOdkaz(const std::string& odkaz, const std::string& parametry);

}  // namespace dorvex
