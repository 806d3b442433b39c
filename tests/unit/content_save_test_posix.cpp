// A write that fails while a value is saved (a full disk, a size limit):
// the error names the file and its reason, whether the failed write ran on
// the caller's thread or beside it, and no partial file stays.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "base/file_error.h"
#include "db/connection.h"
#include "tests/support/test_support.h"

namespace dorvex::db {
namespace {

// Caps the size of files this process writes; a write past the cap fails
// with EFBIG (its signal ignored) as a write to a full disk fails.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cap = saved_;
    cap.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &cap);
  }
  ~FileSizeCap() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

class OneValue : public ContentReader {
 public:
  explicit OneValue(size_t size) : size_(size) {}
  size_t Read(void* buf, size_t n) override {
    const size_t k = std::min(n, size_ - pos_);
    std::fill_n(static_cast<char*>(buf), k, 'x');
    pos_ += k;
    return k;
  }
  std::optional<uint64_t> Size() const override { return size_; }

 private:
  size_t size_;
  size_t pos_ = 0;
};

TEST(SaveContentToFile, FailedWriteIsReportedAndLeavesNoFile) {
  constexpr size_t kMb = 1 << 20;
  test::TempDir dir;
  // Written on the caller's thread, and beside the reading.
  for (const size_t size : {3 * kMb, 12 * kMb}) {
    const std::string path = dir.path() + "/out.bin";
    OneValue reader(size);
    std::string what;
    {
      FileSizeCap cap(2 * kMb + 100);
      try {
        SaveContentToFile(reader, path);
      } catch (const FileError& e) {
        what = e.what();
      }
    }
    EXPECT_NE(what.find(path), std::string::npos) << size << ": " << what;
    EXPECT_FALSE(test::Exists(path)) << size;
  }
}

}  // namespace
}  // namespace dorvex::db
