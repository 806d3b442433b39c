// Win32 only: the shell operations of the installation: special folders,
// shell links (IShellLinkW saved through IPersistFile), the shell folder
// browser and opening a web address with ShellExecuteW.
#include <windows.h>
// windows.h first
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>

#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "base/window_win.h"
#include "install/shell.h"

namespace dorvex {

namespace {

// An item identifier list handed out by the shell, freed with the task
// allocator.
struct PidlTraits {
  using Handle = LPITEMIDLIST;
  static Handle Null() { return nullptr; }
  static bool IsValid(Handle h) { return h != nullptr; }
  static void Close(Handle h) { CoTaskMemFree(h); }
};
using ScopedPidl = win::ScopedHandle<PidlTraits>;

// "0x80070005 (Přístup byl odepřen.)": the code and the system's text.
std::string HResultText(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string r = code;
  if (n > 0 && text) {
    const std::string message = Trim(Narrow(std::wstring_view(text, n)));
    if (!message.empty())
      r += " (" + message + ")";
  }
  if (text)
    LocalFree(text);
  return r;
}

class WinShellLink final : public ShellLink {
 public:
  WinShellLink(const std::string& soubor, const std::string& popis) {
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  link_.ReceiveVoid());
    if (FAILED(hr))
      throw ShellError("Objekt zástupce nelze vytvořit: " + HResultText(hr));
    hr = link_.As(IID_IPersistFile, file_);
    if (FAILED(hr))
      throw ShellError("Zástupce nelze uložit do souboru: " + HResultText(hr));
    hr = link_->SetPath(Widen(soubor).c_str());
    if (FAILED(hr))
      throw ShellError("Cíl zástupce " + soubor + " nelze nastavit: " + HResultText(hr));
    if (!popis.empty()) {
      hr = link_->SetDescription(Widen(popis).c_str());
      if (FAILED(hr))
        throw ShellError("Popis zástupce nelze nastavit: " + HResultText(hr));
    }
  }

  std::string Save(const std::string& path) override {
    const HRESULT hr = file_->Save(Widen(path).c_str(), TRUE);
    return SUCCEEDED(hr) ? std::string() : HResultText(hr);
  }

 private:
  // Declared first, so COM stays initialised until both pointers are
  // released (balanced with the caller's own initialisation).
  win::ScopedComInit com_;
  win::ComPtr<IShellLinkW> link_;
  win::ComPtr<IPersistFile> file_;
};

bool IsFolder(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Once the browser is up, select the remembered folder when it exists.
int CALLBACK BrowseCallback(HWND browser, UINT msg, LPARAM, LPARAM data) {
  if (msg == BFFM_INITIALIZED) {
    const auto* remembered = reinterpret_cast<const std::wstring*>(data);
    if (remembered && !remembered->empty() && IsFolder(*remembered)) {
      SendMessageW(browser, BFFM_SETSELECTIONW, TRUE,
                   reinterpret_cast<LPARAM>(remembered->c_str()));
    }
  }
  return 0;
}

std::string PathOf(LPCITEMIDLIST pidl) {
  wchar_t path[MAX_PATH + 1] = {};
  if (!pidl || !SHGetPathFromIDListW(pidl, path))
    return {};
  return Narrow(path);
}

}  // namespace

std::string CestaSpecialniSlozky(int slozka, bool vytvorit) {
  wchar_t buf[261] = {};
  SHGetSpecialFolderPathW(nullptr, buf, slozka, vytvorit ? TRUE : FALSE);
  return Narrow(buf);
}

std::string CestaPlochy() {
  LPITEMIDLIST pidl = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(win::ApplicationWindow(), CSIDL_DESKTOP, &pidl)))
    return {};
  ScopedPidl owned(pidl);
  return PathOf(owned.Get());
}

std::unique_ptr<ShellLink> CreateShellLink(const std::string& soubor, const std::string& popis) {
  return std::make_unique<WinShellLink>(soubor, popis);
}

std::string ShellLinkExtension() {
  return ".lnk";
}

bool BrowseForDirectory(void* owner, const std::string& initial, std::string& selected) {
  win::ScopedComInit com;
  HWND owner_window = static_cast<HWND>(owner);
  // Read by the callback while the browser runs.
  const std::wstring remembered = Widen(initial);
  LPITEMIDLIST root_pidl = nullptr;
  SHGetSpecialFolderLocation(owner_window, CSIDL_DRIVES, &root_pidl);
  ScopedPidl root(root_pidl);

  wchar_t display_name[261] = {};
  BROWSEINFOW bi{};
  bi.hwndOwner = owner_window;
  bi.pidlRoot = root.Get();
  bi.pszDisplayName = display_name;
  bi.lpszTitle = L"Vyberte adresář, kam se bude nahrávat tavo";
  bi.ulFlags = BIF_DONTGOBELOWDOMAIN;
  bi.lpfn = BrowseCallback;
  bi.lParam = reinterpret_cast<LPARAM>(&remembered);
  ScopedPidl chosen(SHBrowseForFolderW(&bi));
  if (!chosen)
    return false;
  // The computer folder itself has no file-system path.
  const std::string path = PathOf(chosen.Get());
  if (path.empty())
    return false;
  selected = path;
  return true;
}

std::string OtevriOdkaz(const std::string& odkaz, const std::string& parametry) {
  const std::wstring target = Widen(odkaz);
  const std::wstring params = Widen(parametry);
  const HINSTANCE r =
      ShellExecuteW(win::ApplicationWindow(), L"Open", target.c_str(),
                    params.empty() ? nullptr : params.c_str(), nullptr, SW_SHOWNORMAL);
  const auto code = reinterpret_cast<INT_PTR>(r);
  if (code > 32)
    return {};
  return "chyba " + std::to_string(code);
}

}  // namespace dorvex
