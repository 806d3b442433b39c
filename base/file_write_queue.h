// Writes whole small files on a thread of its own, in the order they are
// handed over, while the caller reads and checks the next ones: a pass of
// thousands of small modules spends as long creating files as reading
// them, and on two threads the two overlap. At most a bounded number of
// bytes waits, so memory stays flat.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace dorvex {

class FileWriteQueue {
 public:
  // `flush`: each file is made durable through its handle as it is closed.
  FileWriteQueue(size_t max_waiting_bytes, bool flush);
  FileWriteQueue(const FileWriteQueue&) = delete;
  FileWriteQueue& operator=(const FileWriteQueue&) = delete;
  // Stops; files not written yet are dropped.
  ~FileWriteQueue();

  // Hands a file over (created or replaced; an ELF image or a script is made
  // executable where that matters). Waits while too much waits already.
  // Raises what writing an earlier file raised (FileError).
  void Put(std::string path, std::string bytes);
  // Waits until every file is written; raises what writing one raised.
  void Finish();

 private:
  struct File {
    std::string path;
    std::string bytes;
  };
  void Loop();
  void RaiseIfFailed();

  const size_t max_waiting_;
  const bool flush_;
  std::deque<File> files_;
  // Bytes and files in files_ and the file being written (an empty file
  // waits as much as any).
  size_t waiting_ = 0;
  size_t unwritten_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace dorvex
