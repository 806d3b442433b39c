// Our resource reader against the Windows resource and version functions,
// on every module fixture and on the substitute client.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../unit/identity_test_support.h"
#include "base/path.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"
#include "sync/module_identity.h"

namespace dorvex {
namespace {

// A block's identifier: a number, or (id 0) a name.
struct Name {
  WORD id = 0;
  std::wstring text;
};

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  auto* names = reinterpret_cast<std::vector<Name>*>(param);
  Name n;
  if (IS_INTRESOURCE(name)) {
    n.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  } else {
    n.text = name;
  }
  names->push_back(n);
  return TRUE;
}

// The stamp as the platform's resource functions give it.
std::string PlatformStamp(const std::string& path) {
  const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS);
  win::ScopedModule owner(LoadLibraryExW(Widen(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  HMODULE module = owner.Get();
  SetErrorMode(old_mode);
  if (!module)
    return {};
  std::vector<Name> names;
  EnumResourceNamesW(module, MAKEINTRESOURCEW(6), CollectName, reinterpret_cast<LONG_PTR>(&names));
  std::wstring stamp;
  bool failed = false;
  for (const Name& n : names) {
    const wchar_t* id = n.id ? MAKEINTRESOURCEW(n.id) : n.text.c_str();
    HRSRC res = FindResourceW(module, id, MAKEINTRESOURCEW(6));
    HGLOBAL data = res ? LoadResource(module, res) : nullptr;
    const auto* p = data ? static_cast<const WORD*>(LockResource(data)) : nullptr;
    if (!p) {
      failed = true;
      break;
    }
    const size_t words = SizeofResource(module, res) / 2;
    size_t at = 0;
    for (int slot = 0; slot < 16 && at < words; ++slot) {
      const size_t len = p[at++];
      if (len > words - at) {
        failed = true;
        break;
      }
      const std::wstring s(reinterpret_cast<const wchar_t*>(p + at), len);
      at += len;
      if (s.find(L"DATECOMPILE") != std::wstring::npos) {
        stamp = s.size() > 12 ? s.substr(12, 12) : std::wstring();
        break;
      }
    }
    if (failed)
      break;
  }
  return failed ? std::string() : Narrow(stamp);
}

std::string PlatformVersion(const std::string& path) {
  const std::wstring file = Widen(path);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  if (size == 0)
    return {};
  std::vector<BYTE> buf(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, buf.data()))
    return {};
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(buf.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || len < 52) {
    return {};
  }
  char text[48];
  snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
           static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)),
           static_cast<unsigned>(HIWORD(fixed->dwFileVersionLS)),
           static_cast<unsigned>(LOWORD(fixed->dwFileVersionLS)));
  return text;
}

std::vector<std::string> Modules() {
  std::vector<std::string> files;
  const std::string dir = testing::FixturePath("");
  if (!dir.empty()) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(ToFsPath(dir))) {
      if (e.is_regular_file())
        files.push_back(FromFsPath(e.path()));
    }
  }
  if (const std::string client = testing::ClientExePath(); !client.empty()) {
    files.push_back(client);
  }
  return files;
}

TEST(PlatformAgreement, ReaderMatchesTheWindowsResourceFunctions) {
  const auto files = Modules();
  if (files.size() < 2)
    GTEST_SKIP() << "fixtures not built";
  int modules_with_stamp = 0;
  for (const std::string& f : files) {
    const std::string stamp = PlatformStamp(f);
    EXPECT_EQ(DatumKompilaceSouboru(f), stamp) << f;
    // Two damaged files where the platform's version functions part ways
    // with its own resource loader, which our reader follows: one formats
    // bytes from beyond the file, the other refuses a section count larger
    // than the file that the loader accepts.
    if (f.find("version_size_past_end") == std::string::npos &&
        f.find("huge_section_count") == std::string::npos) {
      EXPECT_EQ(VerzeSouboru(f), PlatformVersion(f)) << f;
    }
    modules_with_stamp += !stamp.empty();
  }
  EXPECT_GE(modules_with_stamp, 5) << "the platform read hardly any stamp: wrong folder?";
}

}  // namespace
}  // namespace dorvex
