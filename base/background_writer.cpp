#include "base/background_writer.h"

namespace dorvex {

BackgroundWriter::BackgroundWriter(OutputFile& out, size_t piece, Sha256* hash)
    : out_(out), hash_(hash), piece_(piece) {
  for (auto& b : buffers_)
    b = std::make_unique_for_overwrite<char[]>(piece_);
  thread_ = std::thread([this] { Loop(); });
}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundWriter::RaiseIfFailed() {
  if (error_)
    std::rethrow_exception(error_);
}

char* BackgroundWriter::Buffer() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !full_[fill_next_] || error_; });
  RaiseIfFailed();
  return buffers_[fill_next_].get();
}

void BackgroundWriter::Submit(size_t n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lengths_[fill_next_] = n;
    full_[fill_next_] = true;
    fill_next_ ^= 1;
  }
  changed_.notify_all();
}

void BackgroundWriter::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return (!full_[0] && !full_[1]) || error_; });
  RaiseIfFailed();
}

void BackgroundWriter::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || full_[write_next_]; });
    if (stop_ || error_)
      return;
    const int k = write_next_;
    lock.unlock();
    std::exception_ptr error;
    try {
      out_.Write(buffers_[k].get(), lengths_[k]);
      if (hash_)
        hash_->Update(buffers_[k].get(), lengths_[k]);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error) {
      // The caller hears of it at its next step; nothing more is written.
      error_ = error;
    } else {
      full_[k] = false;
      write_next_ ^= 1;
    }
    changed_.notify_all();
    if (error_)
      return;
  }
}

}  // namespace dorvex
