#include "base/background_writer.h"

namespace dorvex {

BackgroundWriter::BackgroundWriter(OutputFile& out, size_t piece, Sha256* hash)
    : out_(out), hash_(hash), piece_(piece) {
  for (auto& b : buffers_)
    b = std::make_unique_for_overwrite<char[]>(piece_);
  writer_ = std::thread([this] { Loop(kWrite); });
  if (hash_)
    hasher_ = std::thread([this] { Loop(kHash); });
}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  writer_.join();
  if (hasher_.joinable())
    hasher_.join();
}

void BackgroundWriter::RaiseIfFailed() {
  if (error_)
    std::rethrow_exception(error_);
}

char* BackgroundWriter::Buffer() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !Busy(fill_next_) || error_; });
  RaiseIfFailed();
  return buffers_[fill_next_].get();
}

void BackgroundWriter::Submit(size_t n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lengths_[fill_next_] = n;
    pending_[fill_next_][kWrite] = true;
    pending_[fill_next_][kHash] = hash_ != nullptr;
    fill_next_ = (fill_next_ + 1) % kBuffers;
  }
  changed_.notify_all();
}

void BackgroundWriter::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] {
    if (error_)
      return true;
    for (int k = 0; k < kBuffers; ++k) {
      if (Busy(k))
        return false;
    }
    return true;
  });
  RaiseIfFailed();
}

void BackgroundWriter::Loop(Stage stage) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || error_ || pending_[next_[stage]][stage]; });
    if (stop_ || error_)
      return;
    const int k = next_[stage];
    lock.unlock();
    std::exception_ptr error;
    try {
      // Both stages only read the buffer, so they may work on one at once.
      if (stage == kWrite)
        out_.Write(buffers_[k].get(), lengths_[k]);
      else
        hash_->Update(buffers_[k].get(), lengths_[k]);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error) {
      // The caller hears of it at its next step; nothing more is written.
      error_ = error;
    } else {
      pending_[k][stage] = false;
      next_[stage] = (k + 1) % kBuffers;
    }
    changed_.notify_all();
    if (error_)
      return;
  }
}

}  // namespace dorvex
