// POSIX only. The owner of one directory stream (opendir): closed once,
// when the owner goes.
#pragma once

#include <dirent.h>

namespace dorvex {

class UniqueDir {
 public:
  explicit UniqueDir(DIR* dir) : dir_(dir) {}
  UniqueDir(const UniqueDir&) = delete;
  UniqueDir& operator=(const UniqueDir&) = delete;
  ~UniqueDir() {
    if (dir_)
      ::closedir(dir_);
  }
  explicit operator bool() const { return dir_ != nullptr; }
  DIR* Get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace dorvex
