// The shell links of the installed client: where the installation puts them
// in this prefix, read back through IShellLinkW as the shell would (so tests
// can check what the installation wrote), and removed again.
#pragma once

#include <windows.h>
// windows.h first
#include <shlobj.h>

#include <string>

#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "install/shell.h"

namespace dorvex::test {

struct LinkContent {
  std::string path, description;
};

// Empty fields when the file cannot be loaded as a shell link.
inline LinkContent ReadLink(const std::string& file) {
  win::ScopedComInit com;
  win::ComPtr<IShellLinkW> link;
  win::ComPtr<IPersistFile> persist;
  LinkContent c;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.ReceiveVoid())) ||
      FAILED(link.As(IID_IPersistFile, persist)) ||
      FAILED(persist->Load(Widen(file).c_str(), STGM_READ))) {
    return c;
  }
  wchar_t buf[MAX_PATH * 2] = {};
  if (SUCCEEDED(link->GetPath(buf, MAX_PATH * 2, nullptr, SLGP_RAWPATH)))
    c.path = Narrow(buf);
  buf[0] = 0;
  if (SUCCEEDED(link->GetDescription(buf, MAX_PATH * 2)))
    c.description = Narrow(buf);
  return c;
}

inline std::string StartMenuLink() {
  return CestaSpecialniSlozky(kCsidlPrograms, false) + "\\Quenta\\TAVO\\TAVO.lnk";
}

// The desktop link of an edition ("Tavo.lnk", "TavoLIRO.lnk", ...).
inline std::string DesktopLink(const std::string& name = "Tavo.lnk") {
  return CestaPlochy() + "\\" + name;
}

// Removes the links a test made in the prefix's start menu and desktop.
inline void RemoveClientLinks() {
  const std::string programs = CestaSpecialniSlozky(kCsidlPrograms, false);
  DeleteFileW(Widen(StartMenuLink()).c_str());
  RemoveDirectoryW(Widen(programs + "\\Quenta\\TAVO").c_str());
  RemoveDirectoryW(Widen(programs + "\\Quenta").c_str());
  for (const char* name : {"Tavo.lnk", "TavoLIRO.lnk", "TavoDunor.lnk"})
    DeleteFileW(Widen(DesktopLink(name)).c_str());
}

}  // namespace dorvex::test
