#include "base/file_write_queue.h"

#include <string_view>
#include <utility>

#include "base/files.h"
#include "base/output_file.h"

namespace dorvex {

FileWriteQueue::FileWriteQueue(size_t max_waiting_bytes, bool flush)
    : max_waiting_(max_waiting_bytes), flush_(flush), thread_([this] { Loop(); }) {}

FileWriteQueue::~FileWriteQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void FileWriteQueue::RaiseIfFailed() {
  if (error_)
    std::rethrow_exception(error_);
}

void FileWriteQueue::Put(std::string path, std::string bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  // One file larger than the bound still goes, alone.
  changed_.wait(
      lock, [&] { return error_ || unwritten_ == 0 || waiting_ + bytes.size() <= max_waiting_; });
  RaiseIfFailed();
  waiting_ += bytes.size();
  ++unwritten_;
  files_.push_back({std::move(path), std::move(bytes)});
  lock.unlock();
  changed_.notify_all();
}

void FileWriteQueue::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return error_ || unwritten_ == 0; });
  RaiseIfFailed();
}

void FileWriteQueue::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || error_ || !files_.empty(); });
    if (stop_ || error_)
      return;
    File file = std::move(files_.front());
    files_.pop_front();
    lock.unlock();
    std::exception_ptr error;
    try {
      OutputFile out(file.path);
      out.Write(file.bytes.data(), file.bytes.size());
      if (flush_)
        out.Flush();
      out.Commit();
      MarkExecutableIfProgram(file.path, std::string_view(file.bytes).substr(0, 4));
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    waiting_ -= file.bytes.size();
    --unwritten_;
    if (error)
      error_ = error;
    changed_.notify_all();
  }
}

}  // namespace dorvex
