// A file system that passes every call to another one, for tests that
// change a few calls: a file that will not move ("locked"), or a crash at
// the n-th change.
#pragma once

#include "base/files.h"

namespace dorvex::test {

class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& target = RealFileSystem()) : real(target) {}
  bool FileExists(const std::string& p) override { return real.FileExists(p); }
  bool FolderExists(const std::string& p) override { return real.FolderExists(p); }
  bool Move(const std::string& from, const std::string& to) override { return real.Move(from, to); }
  bool Delete(const std::string& p) override { return real.Delete(p); }
  bool SetAttributes(const std::string& p, uint32_t a) override { return real.SetAttributes(p, a); }
  bool CreateFolders(const std::string& p) override { return real.CreateFolders(p); }
  std::vector<std::string> FindFiles(const std::string& f,
                                     const std::string& m,
                                     uint32_t a) override {
    return real.FindFiles(f, m, a);
  }
  bool SetCurrentFolder(const std::string& p) override { return real.SetCurrentFolder(p); }
  void FlushFiles(const std::vector<std::string>& paths) override { real.FlushFiles(paths); }
  bool FlushFolder(const std::string& f) override { return real.FlushFolder(f); }
  void WriteFileDurably(const std::string& p, const std::string& bytes) override {
    real.WriteFileDurably(p, bytes);
  }
  bool CaseSensitiveNames() const override { return real.CaseSensitiveNames(); }

  FileSystem& real;
};

}  // namespace dorvex::test
