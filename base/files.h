// The file-system seam of the update pass: exactly the operations the swap
// protocol relies on, so tests can make any rename fail as a locked file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
  // Written through to the disk where the platform offers it (Windows);
  // elsewhere FlushFolder makes a batch of moves durable.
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

  // Makes the data of these files durable. One call for a batch, so a
  // platform that can flush a whole file system at once (Linux) does so.
  // Raises FileError naming the first file that could not be flushed (where
  // the whole file system is flushed, the first file of a folder stands
  // for the folder).
  virtual void FlushFiles(const std::vector<std::string>& paths) = 0;
  // Makes the names in a folder durable (the moves into and out of it).
  virtual bool FlushFolder(const std::string& folder) = 0;
  // Replaces `path` with `bytes` so that a crash leaves the old file or the
  // new one, never a mix: a temporary file beside it, flushed, renamed over
  // it, the folder flushed. Raises FileError with the system's reason.
  virtual void WriteFileDurably(const std::string& path, const std::string& bytes) = 0;
  // True where two names that differ only in case are two files (POSIX);
  // false on Windows.
  virtual bool CaseSensitiveNames() const = 0;
};

FileSystem& RealFileSystem();

// How files written for a later swap are made durable: on Windows each one
// through the handle that wrote it, as it is closed (reopening thousands of
// files to flush them costs more than the flushes); elsewhere one flush of
// the whole file system covers them all before the swap (FlushFiles).
bool FlushEachFileWhenWritten();

// POSIX keeps an execute permission that Windows has no need for: a file
// written from the module table whose content is a program (an ELF image
// or a script) is made executable, so the client can be started. `head`
// is the file's first bytes as they were written (four are enough), so
// the file is not opened again. Does nothing on Windows.
void MarkExecutableIfProgram(const std::string& path, std::string_view head);

// Reading a small file that must be an ordinary file: a folder, a pipe, a
// device or a file larger than `max_bytes` is not read (a pipe or device
// could block the program or never end).
enum class SmallFileRead { kOk, kMissing, kNotAFile, kTooLarge, kError };
SmallFileRead ReadSmallRegularFile(const std::string& path, size_t max_bytes, std::string& bytes);

// Makes `folder` an empty real folder for scratch work: a symbolic link,
// junction or other reparse point standing at the path is removed as
// itself (whatever it points to is not touched) and a real folder is
// created; everything inside is deleted, subfolders included, links again
// removed as links. Returns how many entries could not be deleted; raises
// FileError when no real folder can be made at the path.
size_t PrepareEmptyFolder(const std::string& folder);

// The path of the existing entry whose name matches the last part of
// `path` without regard to case: callers build "Tavo.Exe" and "Tavo.Ini"
// for files that lie as TAVO.EXE and TAVO.INI, which Windows finds as they
// are and POSIX finds only by searching the folder. `path` itself when it
// exists or when nothing matches.
std::string ExistingNameIgnoringCase(const std::string& path);

// Wildcard match of a file name (ASCII case-insensitive; "*.*" matches
// every name, also one without a dot, as on Windows).
bool MatchesMask(const std::string& name, const std::string& mask);

}  // namespace dorvex
