// Win32 only: the zip reader's file operations.
#include <windows.h>

#include "base/scoped_handle_win.h"
#include "sync/zip_reader_files.h"

namespace dorvex::zipfs {

namespace {

bool Fail(std::error_code& ec) {
  ec.assign(static_cast<int>(GetLastError()), std::system_category());
  return false;
}

class WinNewFile final : public NewFile {
 public:
  explicit WinNewFile(HANDLE h) : file_(h) {}

  bool Write(const void* data, size_t n, std::error_code& ec) override {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      const DWORD chunk = n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n);
      DWORD written = 0;
      if (!WriteFile(file_.Get(), p, chunk, &written, nullptr))
        return Fail(ec);
      if (written == 0) {
        SetLastError(ERROR_DISK_FULL);
        return Fail(ec);
      }
      p += written;
      n -= written;
    }
    return true;
  }

  bool Finish(bool flush, std::error_code& ec) override {
    if (flush && !FlushFileBuffers(file_.Get()))
      return Fail(ec);
    return CloseHandle(file_.Take()) || Fail(ec);
  }

 private:
  win::ScopedKernelHandle file_;
};

}  // namespace

Kind KindOf(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  const DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
      Fail(ec);
    return Kind::kMissing;
  }
  // Symbolic links and junctions are reparse points; so are other kinds
  // whose content lives elsewhere, none of which is written through.
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
    return Kind::kLink;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY)
    return Kind::kFolder;
  return Kind::kFile;
}

std::unique_ptr<NewFile> CreateNewFile(const std::filesystem::path& path, std::error_code& ec) {
  // CREATE_NEW fails on anything standing there, a link included.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Fail(ec);
    return nullptr;
  }
  return std::make_unique<WinNewFile>(h);
}

bool RenameReplacing(const std::filesystem::path& from,
                     const std::filesystem::path& to,
                     std::error_code& ec) {
  return MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
         Fail(ec);
}

bool RemoveFile(const std::filesystem::path& path, std::error_code& ec) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  // A link to a folder is removed as a folder (the link, not what it names).
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
      (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return RemoveDirectoryW(path.c_str()) || Fail(ec);
  }
  if (DeleteFileW(path.c_str()))
    return true;
  if (GetLastError() == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES &&
      (attrs & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(path.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (DeleteFileW(path.c_str()))
      return true;
  }
  return Fail(ec);
}

bool CreateFolder(const std::filesystem::path& path, std::error_code& ec) {
  return CreateDirectoryW(path.c_str(), nullptr) || Fail(ec);
}

bool RemoveFolder(const std::filesystem::path& path, std::error_code& ec) {
  return RemoveDirectoryW(path.c_str()) || Fail(ec);
}

void FlushFolder(const std::filesystem::path& /*folder*/) {
  // Renames were made with MOVEFILE_WRITE_THROUGH.
}

}  // namespace dorvex::zipfs
