#include <windows.h>

#include "base/files.h"
#include "base/path.h"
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
    return MoveFileW(Widen(from).c_str(), Widen(to).c_str()) != 0;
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
    const HANDLE h = FindFirstFileW(Widen(JoinPath(folder, mask)).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
      return names;
    // As a Delphi-style search: plain files always, hidden/system ones only
    // when their attribute was asked for.
    const DWORD special = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    do {
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        continue;
      if ((fd.dwFileAttributes & special) & ~attrs)
        continue;
      names.push_back(Narrow(fd.cFileName));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
  }
  bool SetCurrentFolder(const std::string& path) override {
    return SetCurrentDirectoryW(Widen(path).c_str()) != 0;
  }
};

}  // namespace

void MarkExecutableIfProgram(const std::string&) {}

FileSystem& RealFileSystem() {
  static WinFileSystem fs;
  return fs;
}

}  // namespace dorvex
