// Saving a value to a file: whole and in order whatever the size and the
// reader's piece lengths, large values written while the next piece is
// read, and nothing left behind when the reading fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "db/connection.h"
#include "tests/support/test_support.h"

namespace dorvex::db {
namespace {

std::string Pattern(size_t n) {
  return test::Pattern(n, 17);
}

// Hands out `bytes` in pieces of at most `step`, with or without telling
// its size up front, and fails once `fail_at` bytes were read.
class ScriptedReader : public ContentReader {
 public:
  ScriptedReader(const std::string& bytes, size_t step, bool sized, size_t fail_at = SIZE_MAX)
      : bytes_(bytes), step_(step), sized_(sized), fail_at_(fail_at) {}
  size_t Read(void* buf, size_t n) override {
    if (pos_ >= fail_at_)
      throw ServerError("connection lost");
    const size_t k = std::min({n, step_, bytes_.size() - pos_});
    std::copy_n(bytes_.data() + pos_, k, static_cast<char*>(buf));
    pos_ += k;
    return k;
  }
  std::optional<uint64_t> Size() const override {
    return sized_ ? std::optional<uint64_t>(bytes_.size()) : std::nullopt;
  }

 private:
  const std::string& bytes_;
  size_t step_;
  bool sized_;
  size_t fail_at_;
  size_t pos_ = 0;
};

TEST(SaveContentToFile, WritesEveryByteInOrderAtEverySize) {
  constexpr size_t kMb = 1 << 20;
  struct Case {
    size_t size;
    size_t step;
    bool sized;
  };
  const Case cases[] = {
      {0, kMb, true},                 // empty
      {3, kMb, true},                 // shorter than the head
      {70000, 4096, false},           // size unknown, small pieces
      {4 * kMb - 1, kMb, true},       // just below the overlapped writing
      {4 * kMb, kMb, true},           // overlapped, whole pieces
      {9 * kMb + 3, 333333, true},    // overlapped, pieces that divide nothing
      {5 * kMb + 17, 3 * kMb, true},  // reader offers more than a piece
      {6 * kMb, kMb, false},          // large, size unknown
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    const std::string bytes = Pattern(c.size);
    ScriptedReader reader(bytes, c.step, c.sized);
    const std::string path = dir.path() + "/out.bin";
    std::string head = "stale";
    EXPECT_EQ(SaveContentToFile(reader, path, &head), c.size) << c.size;
    EXPECT_TRUE(test::ReadFile(path) == bytes) << c.size;
    EXPECT_EQ(head, bytes.substr(0, 4)) << c.size;
  }
}

TEST(SaveContentToFile, ReadingThatFailsLeavesNoFile) {
  constexpr size_t kMb = 1 << 20;
  test::TempDir dir;
  // At the start, and deep into a value written while it is read.
  for (const size_t fail_at : {size_t{0}, 7 * kMb + 5}) {
    const std::string bytes = Pattern(12 * kMb);
    ScriptedReader reader(bytes, 100000, true, fail_at);
    const std::string path = dir.path() + "/out.bin";
    EXPECT_THROW(SaveContentToFile(reader, path), ServerError) << fail_at;
    EXPECT_FALSE(test::Exists(path)) << fail_at;
  }
}

}  // namespace
}  // namespace dorvex::db
