// The file-system seam of the update pass: exactly the operations the swap
// protocol relies on, so tests can make any rename fail as a locked file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dorvex {

// File attribute bits as Windows numbers them; used by SmazSoubory.
enum FileAttr : uint32_t {
  kAttrReadOnly = 1,
  kAttrHidden = 2,
  kAttrSystem = 4,
  kAttrArchive = 32,
  kAttrAnyFile = 511,
};

class FileSystem {
 public:
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  virtual ~FileSystem() = default;
  // True only for an existing file (not a folder), following links.
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool FolderExists(const std::string& path) = 0;
  // Rename without overwriting: fails when `to` exists or `from` is locked.
  virtual bool Move(const std::string& from, const std::string& to) = 0;
  virtual bool Delete(const std::string& path) = 0;
  virtual bool SetAttributes(const std::string& path, uint32_t attrs) = 0;
  // Creates the folder with all missing parents; true when it exists after.
  virtual bool CreateFolders(const std::string& path) = 0;
  // Names of the files directly in `folder` matching `mask` (with * and ?),
  // as a search with the attribute set `attrs` finds them: files without
  // special attributes always, hidden or system ones only when asked for.
  virtual std::vector<std::string> FindFiles(const std::string& folder,
                                             const std::string& mask,
                                             uint32_t attrs) = 0;
  virtual bool SetCurrentFolder(const std::string& path) = 0;
};

FileSystem& RealFileSystem();

// POSIX keeps an execute permission that Windows has no need for: a file
// written from the module table whose content is a program (an ELF image
// or a script) is made executable, so the client can be started. Does
// nothing on Windows.
void MarkExecutableIfProgram(const std::string& path);

// Reading a small file that must be an ordinary file: a folder, a pipe, a
// device or a file larger than `max_bytes` is not read (a pipe or device
// could block the program or never end).
enum class SmallFileRead { kOk, kMissing, kNotAFile, kTooLarge, kError };
SmallFileRead ReadSmallRegularFile(const std::string& path, size_t max_bytes, std::string& bytes);

// Wildcard match of a file name (ASCII case-insensitive; "*.*" matches
// every name, also one without a dot, as on Windows).
bool MatchesMask(const std::string& name, const std::string& mask);

}  // namespace dorvex
