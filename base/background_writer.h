// Writes an output file on a thread of its own while the caller reads the
// next piece: a large value arrives from the server or the store at the
// same time as the last piece goes to the disk, instead of one after the
// other. With a hash, a third thread hashes the same pieces while they are
// written: SHA-256 runs piece after piece and cannot be shared out, so on
// its own thread it costs the reader and the writer nothing. A few buffers
// take turns; the caller fills one while the others are written and
// hashed, so memory stays at a few pieces whatever the file's size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "base/output_file.h"
#include "base/sha256.h"

namespace dorvex {

class BackgroundWriter {
 public:
  // With `hash`, every piece is also hashed, in order, on a thread of its
  // own.
  BackgroundWriter(OutputFile& out, size_t piece, Sha256* hash = nullptr);
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // Ends the threads; pieces not written yet are dropped (the caller is
  // leaving on an error, and the output file is removed with it).
  ~BackgroundWriter();

  // A buffer of `piece` bytes to fill, once its last contents are written
  // and hashed. Raises what an earlier write raised.
  char* Buffer();
  // Hands the first `n` bytes of the buffer from Buffer() on.
  void Submit(size_t n);
  // Waits until every piece is written and hashed; raises what a write
  // raised.
  void Finish();

 private:
  static constexpr int kBuffers = 3;
  enum Stage { kWrite, kHash };

  void Loop(Stage stage);
  void RaiseIfFailed();
  bool Busy(int k) const { return pending_[k][kWrite] || pending_[k][kHash]; }

  OutputFile& out_;
  Sha256* hash_;
  const size_t piece_;
  std::unique_ptr<char[]> buffers_[kBuffers];
  size_t lengths_[kBuffers] = {};
  // What each buffer still waits for.
  bool pending_[kBuffers][2] = {};
  int fill_next_ = 0;     // the caller's side
  int next_[2] = {0, 0};  // each stage's next buffer
  bool stop_ = false;
  std::exception_ptr error_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread writer_;
  std::thread hasher_;
};

}  // namespace dorvex
