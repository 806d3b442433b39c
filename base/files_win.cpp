#include <windows.h>

#include "base/files.h"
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
};

}  // namespace

void MarkExecutableIfProgram(const std::string&) {}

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

FileSystem& RealFileSystem() {
  static WinFileSystem fs;
  return fs;
}

}  // namespace dorvex
