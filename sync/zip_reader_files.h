// The few file operations the zip reader's all-or-nothing extraction needs,
// with the guarantees it relies on: a new file is created exclusively and
// never through a link, its bytes reach the disk before it is renamed, a
// rename replaces a link itself, and "what is here" never follows a link.
// Failures carry the system's reason (std::error_code).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <system_error>

namespace dorvex::zipfs {

enum class Kind { kMissing, kFile, kFolder, kLink };

// What stands at `path`, links (and on Windows every reparse point: symbolic
// links, junctions) not followed. `ec` is set when it cannot be told.
Kind KindOf(const std::filesystem::path& path, std::error_code& ec);

// A file this process created and writes alone; closed (without flushing)
// when destroyed before Finish.
class NewFile {
 public:
  virtual ~NewFile() = default;
  virtual bool Write(const void* data, size_t n, std::error_code& ec) = 0;
  // Closes, after flushing the content to the disk when asked to.
  virtual bool Finish(bool flush, std::error_code& ec) = 0;
};

// Creates `path` for writing, failing (ec = file exists) when anything, a
// link included, already stands there. Null on failure.
std::unique_ptr<NewFile> CreateNewFile(const std::filesystem::path& path, std::error_code& ec);

// Renames `from` to `to`, replacing a file or a link (the link itself) at
// `to`; write-through where the platform offers it.
bool RenameReplacing(const std::filesystem::path& from,
                     const std::filesystem::path& to,
                     std::error_code& ec);
// Removes a file or a link (a read-only file too).
bool RemoveFile(const std::filesystem::path& path, std::error_code& ec);
// Creates one folder; fails when something stands there.
bool CreateFolder(const std::filesystem::path& path, std::error_code& ec);
// Removes an empty folder.
bool RemoveFolder(const std::filesystem::path& path, std::error_code& ec);
// Makes the renames done in `folder` durable where the platform needs that
// (POSIX: fsync of the folder); best effort.
void FlushFolder(const std::filesystem::path& folder);

}  // namespace dorvex::zipfs
