// Small files written on the queue's thread: each whole and under its own
// name whatever the bound on waiting bytes, and a file that cannot be
// written is the caller's error, naming it, with nothing written after it.
#include <gtest/gtest.h>

#include <string>

#include "base/file_error.h"
#include "base/file_write_queue.h"
#include "tests/support/test_support.h"

namespace dorvex {
namespace {

std::string Bytes(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(seed + i * 7);
  return s;
}

TEST(FileWriteQueue, WritesEveryFileWholeWhateverTheBound) {
  test::TempDir dir;
  // A bound smaller than some files: those go alone, the rest wait.
  FileWriteQueue queue(/*max_waiting_bytes=*/5000, /*flush=*/true);
  // Empty files last: they wait to be written as much as any.
  const size_t sizes[] = {1, 4999, 5000, 5001, 20000, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < std::size(sizes); ++i)
    queue.Put(dir.path() + "/f" + std::to_string(i), Bytes(sizes[i], static_cast<char>(i)));
  queue.Finish();
  for (size_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_TRUE(test::ReadFile(dir.path() + "/f" + std::to_string(i)) ==
                Bytes(sizes[i], static_cast<char>(i)))
        << i;
  }
}

TEST(FileWriteQueue, FinishWaitsForEmptyFilesBehindALargeOne) {
  test::TempDir dir;
  FileWriteQueue queue(64 << 20, /*flush=*/true);
  queue.Put(dir.path() + "/large", Bytes(16 << 20, 'x'));
  for (int i = 0; i < 20; ++i)
    queue.Put(dir.path() + "/empty" + std::to_string(i), "");
  queue.Finish();
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(test::Exists(dir.path() + "/empty" + std::to_string(i))) << i;
}

TEST(FileWriteQueue, AFileThatCannotBeWrittenStopsTheQueue) {
  test::TempDir dir;
  FileWriteQueue queue(1 << 20, false);
  queue.Put(dir.path() + "/first", "1");
  const std::string bad = dir.path() + "/no such folder/second";
  queue.Put(bad, "2");
  // The error reaches the caller at its next step, whichever it is.
  try {
    for (int i = 0; i < 1000; ++i)
      queue.Put(dir.path() + "/later" + std::to_string(i), "3");
    queue.Finish();
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), bad);
  }
  EXPECT_EQ(test::ReadFile(dir.path() + "/first"), "1");
  EXPECT_FALSE(test::Exists(dir.path() + "/later999"));
  EXPECT_THROW(queue.Finish(), FileError);
}

}  // namespace
}  // namespace dorvex
