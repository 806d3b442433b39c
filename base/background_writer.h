// Writes an output file on a thread of its own while the caller reads the
// next piece: a large value arrives from the server or the store at the
// same time as the last piece goes to the disk, instead of one after the
// other. Two buffers take turns; the caller fills one while the other is
// written, so memory stays at two pieces whatever the file's size.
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
  // With `hash`, every piece is hashed on the writer's thread after it is
  // written, so the hashing costs the reader nothing.
  BackgroundWriter(OutputFile& out, size_t piece, Sha256* hash = nullptr);
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  // Ends the thread; pieces not written yet are dropped (the caller is
  // leaving on an error, and the output file is removed with it).
  ~BackgroundWriter();

  // A buffer of `piece` bytes to fill, once its last contents are written.
  // Raises what an earlier write raised.
  char* Buffer();
  // Hands the first `n` bytes of the buffer from Buffer() to the writer.
  void Submit(size_t n);
  // Waits until every piece is written; raises what a write raised.
  void Finish();

 private:
  void Loop();
  void RaiseIfFailed();

  OutputFile& out_;
  Sha256* hash_;
  const size_t piece_;
  std::unique_ptr<char[]> buffers_[2];
  size_t lengths_[2] = {0, 0};
  bool full_[2] = {false, false};
  int fill_next_ = 0;   // the caller's side
  int write_next_ = 0;  // the writer's side
  bool stop_ = false;
  std::exception_ptr error_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace dorvex
