// Win32 only: the file system seam and folder preparation on Win32 calls.
#include <windows.h>

#include <utility>
#include <vector>

#include "base/file_error.h"
#include "base/files.h"
#include "base/output_file.h"
#include "base/path.h"
#include "base/scoped_handle_win.h"
#include "base/text.h"

namespace dorvex {

namespace {

class WinFileSystem final : public FileSystem {
 public:
  bool FileExists(const std::string& path) override {
    const DWORD a = GetFileAttributesW(Widen(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool FolderExists(const std::string& path) override {
    const DWORD a = GetFileAttributesW(Widen(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool Move(const std::string& from, const std::string& to) override {
    // No MOVEFILE_REPLACE_EXISTING: an existing target makes the move fail.
    return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  }
  bool Delete(const std::string& path) override { return DeleteFileW(Widen(path).c_str()) != 0; }
  bool SetAttributes(const std::string& path, uint32_t attrs) override {
    return SetFileAttributesW(Widen(path).c_str(), attrs) != 0;
  }
  bool CreateFolders(const std::string& path) override {
    if (path.empty() || FolderExists(path))
      return !path.empty();
    const std::string parent = FolderOf(path);
    if (!parent.empty() && parent != path)
      CreateFolders(parent);
    CreateDirectoryW(Widen(path).c_str(), nullptr);
    return FolderExists(path);
  }
  std::vector<std::string> FindFiles(const std::string& folder,
                                     const std::string& mask,
                                     uint32_t attrs) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd;
    win::ScopedFindHandle h(FindFirstFileW(Widen(JoinPath(folder, mask)).c_str(), &fd));
    if (!h)
      return names;
    // Files without special attributes are always found; a hidden or system
    // file only when that attribute is among those asked for.
    const DWORD special = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    do {
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        continue;
      if ((fd.dwFileAttributes & special) & ~attrs)
        continue;
      names.push_back(Narrow(fd.cFileName));
    } while (FindNextFileW(h.Get(), &fd));
    return names;
  }
  bool SetCurrentFolder(const std::string& path) override {
    return SetCurrentDirectoryW(Widen(path).c_str()) != 0;
  }

  void FlushFiles(const std::vector<std::string>& paths) override {
    for (const std::string& p : paths) {
      // FlushFileBuffers needs a handle with write access.
      win::ScopedKernelHandle h(CreateFileW(Widen(p).c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!h || !FlushFileBuffers(h.Get()))
        throw FileError("Nelze uložit na disk soubor", p, static_cast<int>(GetLastError()));
    }
  }
  // Moves are written through already (MOVEFILE_WRITE_THROUGH).
  bool FlushFolder(const std::string&) override { return true; }
  void WriteFileDurably(const std::string& path, const std::string& bytes) override {
    const std::string tmp = path + ".~tmp";
    DeleteFileW(Widen(tmp).c_str());
    {
      OutputFile out(tmp);
      out.Write(bytes.data(), bytes.size());
      out.Flush();
      out.Commit();
    }
    if (!MoveFileExW(Widen(tmp).c_str(), Widen(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const int code = static_cast<int>(GetLastError());
      DeleteFileW(Widen(tmp).c_str());
      throw FileError("Nelze přejmenovat soubor", tmp, code);
    }
  }
  bool CaseSensitiveNames() const override { return false; }
};

// Removes a reparse point as itself: a folder link with RemoveDirectoryW, a
// file link with DeleteFileW. Neither touches the link's target.
bool RemoveLink(const std::wstring& path, DWORD attrs) {
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) != 0
                                            : DeleteFileW(path.c_str()) != 0;
}

size_t EmptyFolder(const std::wstring& folder) {
  size_t left = 0;
  WIN32_FIND_DATAW fd;
  std::vector<std::pair<std::wstring, DWORD>> entries;
  {
    win::ScopedFindHandle h(FindFirstFileW((folder + L"\\*").c_str(), &fd));
    if (!h)
      return 0;
    do {
      const std::wstring name = fd.cFileName;
      if (name != L"." && name != L"..")
        entries.emplace_back(name, fd.dwFileAttributes);
    } while (FindNextFileW(h.Get(), &fd));
  }
  for (const auto& [name, attrs] : entries) {
    const std::wstring path = folder + L"\\" + name;
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
      left += RemoveLink(path, attrs) ? 0 : 1;
    } else if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
      left += EmptyFolder(path);
      left += RemoveDirectoryW(path.c_str()) ? 0 : 1;
    } else {
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      left += DeleteFileW(path.c_str()) ? 0 : 1;
    }
  }
  return left;
}

}  // namespace

void MarkExecutableIfProgram(const std::string&, std::string_view) {}

size_t PrepareEmptyFolder(const std::string& folder) {
  std::wstring wide = Widen(folder);
  while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/'))
    wide.pop_back();
  DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (!RemoveLink(wide, attrs))
      throw FileError("Nelze odstranit odkaz", folder, static_cast<int>(GetLastError()));
    attrs = INVALID_FILE_ATTRIBUTES;
  }
  if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY))
    throw FileError("Nelze připravit složku", folder, ERROR_ALREADY_EXISTS);
  RealFileSystem().CreateFolders(folder);
  attrs = GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY) ||
      (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    throw FileError("Nelze vytvořit složku", folder, static_cast<int>(GetLastError()));
  }
  return EmptyFolder(wide);
}

SmallFileRead ReadSmallRegularFile(const std::string& path, size_t max_bytes, std::string& bytes) {
  bytes.clear();
  const std::wstring wide = Widen(path);
  const DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
      return SmallFileRead::kMissing;
    // Devices and pipes have no attributes to show; they are not files.
    return e == ERROR_INVALID_NAME || e == ERROR_BAD_PATHNAME ? SmallFileRead::kNotAFile
                                                              : SmallFileRead::kError;
  }
  if (attrs & FILE_ATTRIBUTE_DIRECTORY)
    return SmallFileRead::kNotAFile;
  win::ScopedKernelHandle h(CreateFileW(wide.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h)
    return SmallFileRead::kError;
  if (GetFileType(h.Get()) != FILE_TYPE_DISK)
    return SmallFileRead::kNotAFile;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h.Get(), &size))
    return SmallFileRead::kError;
  if (static_cast<uint64_t>(size.QuadPart) > max_bytes)
    return SmallFileRead::kTooLarge;
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  if (!bytes.empty() &&
      (!ReadFile(h.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
       got != bytes.size())) {
    bytes.clear();
    return SmallFileRead::kError;
  }
  return SmallFileRead::kOk;
}

// Windows finds a file whatever the case of its name.
std::string ExistingNameIgnoringCase(const std::string& path) {
  return path;
}

bool FlushEachFileWhenWritten() {
  return true;
}

FileSystem& RealFileSystem() {
  static WinFileSystem fs;
  return fs;
}

}  // namespace dorvex
