// POSIX only: the file system seam and folder preparation on POSIX calls.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "base/file_error.h"
#include "base/files.h"
#include "base/output_file.h"
#include "base/path.h"
#include "base/text.h"
#include "base/unique_dir_posix.h"
#include "base/unique_fd_posix.h"

namespace dorvex {

namespace {

// Hidden files are those whose name starts with a dot; POSIX has no
// read-only or system attribute of its own, so permissions stand in for
// read-only.
class PosixFileSystem final : public FileSystem {
 public:
  bool FileExists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  bool FolderExists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  bool Move(const std::string& from, const std::string& to) override {
    // Never over an existing file. renameat2(RENAME_NOREPLACE) does it in
    // one step; where the kernel or file system lacks it, link + unlink
    // gives the same guarantee on one file system and rename covers the
    // rest.
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      return false;
#endif
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
      return false;
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    if (errno == EEXIST)
      return false;
    if (::lstat(to.c_str(), &st) == 0)
      return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
  bool Delete(const std::string& path) override {
    return ::unlink(path.c_str()) == 0;
  }
  bool SetAttributes(const std::string& path, uint32_t attrs) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
      return false;
    mode_t mode = st.st_mode & 07777;
    if (attrs & kAttrReadOnly) {
      mode &= ~static_cast<mode_t>(0222);
    } else {
      mode |= S_IWUSR;
    }
    return ::chmod(path.c_str(), mode) == 0;
  }
  bool CreateFolders(const std::string& path) override {
    std::error_code ec;
    std::filesystem::create_directories(ToFsPath(path), ec);
    return FolderExists(path);
  }
  std::vector<std::string> FindFiles(const std::string& folder,
                                     const std::string& mask,
                                     uint32_t attrs) override {
    std::vector<std::string> names;
    const UniqueDir dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
      return names;
    while (const dirent* e = ::readdir(dir.Get())) {
      const std::string name = e->d_name;
      if (name == "." || name == "..")
        continue;
      if (name[0] == '.' && !(attrs & kAttrHidden))
        continue;
      // The name first: a folder of thousands of modules is looked at, not
      // every file in it.
      if (MatchesMask(name, mask) && FileExists(JoinPath(folder, name)))
        names.push_back(name);
    }
    return names;
  }
  bool SetCurrentFolder(const std::string& path) override {
    return ::chdir(path.c_str()) == 0;
  }

  void FlushFiles(const std::vector<std::string>& paths) override {
    // syncfs() writes out the whole file system of the first file in one
    // call: far cheaper than an fsync() per file for thousands of modules.
    // Files on another file system get one call each. The files of one
    // folder share its file system, so only the first file of each folder
    // is looked at, and a file is opened only to reach its file system.
    std::vector<dev_t> done;
    std::unordered_set<std::string> folders;
    for (const std::string& p : paths) {
      if (!folders.insert(FolderOf(p)).second)
        continue;
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0)
        throw FileError("Nelze uložit na disk soubor", p, errno);
      if (!S_ISREG(st.st_mode))
        throw FileError("Nelze uložit na disk soubor", p, EINVAL);
      if (std::find(done.begin(), done.end(), st.st_dev) != done.end())
        continue;
      const UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      if (!fd || ::syncfs(fd.Get()) != 0)
        throw FileError("Nelze uložit na disk soubor", p, errno);
      done.push_back(st.st_dev);
    }
  }
  bool FlushFolder(const std::string& folder) override {
    const UniqueFd fd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::fsync(fd.Get()) == 0;
  }
  void WriteFileDurably(const std::string& path, const std::string& bytes) override {
    const std::string tmp = path + ".~tmp";
    ::unlink(tmp.c_str());
    {
      OutputFile out(tmp);
      out.Write(bytes.data(), bytes.size());
      out.Flush();
      out.Commit();
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
      const int code = errno;
      ::unlink(tmp.c_str());
      throw FileError("Nelze přejmenovat soubor", tmp, code);
    }
    if (!FlushFolder(FolderOf(path)))
      throw FileError("Nelze uložit na disk složku", FolderOf(path), errno);
  }
  bool CaseSensitiveNames() const override {
    return true;
  }
};

// Deletes everything inside `folder` without following links; counts what
// stays.
size_t EmptyFolder(const std::string& folder) {
  size_t left = 0;
  std::vector<std::string> names;
  {
    const UniqueDir dir(::opendir(folder.c_str()));
    if (!dir)
      return 1;
    while (const dirent* e = ::readdir(dir.Get())) {
      const std::string name = e->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
  }
  for (const std::string& name : names) {
    const std::string path = JoinPath(folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode)) {
      left += EmptyFolder(path);
      if (::rmdir(path.c_str()) != 0)
        ++left;
    } else if (::unlink(path.c_str()) != 0) {
      ++left;
    }
  }
  return left;
}

}  // namespace

std::string ExistingNameIgnoringCase(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0)
    return path;
  const std::string folder = FolderOf(path);
  const std::string name = FileNameOf(path);
  const UniqueDir dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir)
    return path;
  while (const dirent* e = ::readdir(dir.Get())) {
    // Keep the folder text as given (also a doubled separator).
    if (EqualsIgnoreCase(e->d_name, name))
      return path.substr(0, path.size() - name.size()) + e->d_name;
  }
  return path;
}

void MarkExecutableIfProgram(const std::string& path, std::string_view magic) {
  const size_t n = magic.size();
  const bool elf =
      n >= 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
  const bool script = n >= 2 && magic[0] == '#' && magic[1] == '!';
  if (!elf && !script)
    return;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    ::chmod(path.c_str(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
  }
}

SmallFileRead ReadSmallRegularFile(const std::string& path, size_t max_bytes, std::string& bytes) {
  bytes.clear();
  // O_NONBLOCK: opening a pipe nobody writes to returns at once instead of
  // waiting for a writer; it is then refused as not a file.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file)
    return errno == ENOENT || errno == ENOTDIR ? SmallFileRead::kMissing : SmallFileRead::kError;
  const int fd = file.Get();
  struct stat st {};
  SmallFileRead result = SmallFileRead::kOk;
  if (::fstat(fd, &st) != 0) {
    result = SmallFileRead::kError;
  } else if (!S_ISREG(st.st_mode)) {
    result = SmallFileRead::kNotAFile;
  } else if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    result = SmallFileRead::kTooLarge;
  } else {
    char buf[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        result = SmallFileRead::kError;
        break;
      }
      if (n == 0)
        break;
      bytes.append(buf, static_cast<size_t>(n));
      // The file may grow while it is read.
      if (bytes.size() > max_bytes) {
        result = SmallFileRead::kTooLarge;
        break;
      }
    }
  }
  if (result != SmallFileRead::kOk)
    bytes.clear();
  return result;
}

size_t PrepareEmptyFolder(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    // A link (or a file) stands where the folder belongs: remove the link
    // itself; whatever it points to stays untouched.
    if (!S_ISLNK(st.st_mode))
      throw FileError("Nelze připravit složku", folder, EEXIST);
    if (::unlink(folder.c_str()) != 0)
      throw FileError("Nelze odstranit odkaz", folder, errno);
  }
  std::error_code ec;
  std::filesystem::create_directories(ToFsPath(folder), ec);
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw FileError("Nelze vytvořit složku", folder, ec ? ec.value() : ENOTDIR);
  return EmptyFolder(folder);
}

bool FlushEachFileWhenWritten() {
  return false;
}

FileSystem& RealFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace dorvex
