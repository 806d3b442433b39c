// The worker of the module transfers: one thread for the whole update pass,
// started at the first transfer and handed one job at a time, so that a
// module costs a job, not a thread. Each side waits for the other by
// spinning for a moment before it sleeps: a small module is handed over and
// back in microseconds, and putting a thread to sleep and waking it again
// for every module would cost more than the module's transfer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace dorvex {

class TransferWorker {
 public:
  TransferWorker() = default;
  TransferWorker(const TransferWorker&) = delete;
  TransferWorker& operator=(const TransferWorker&) = delete;
  // Waits for a job still running, then ends the thread.
  ~TransferWorker();

  // Starts `job` on the worker. The previous job must be finished (Wait
  // returned true).
  void Start(std::function<void()> job);
  // Waits at most `ms` milliseconds; true when the job has finished.
  bool Wait(int ms);
  // After Wait returned true: raises again what the job raised.
  void Finish();
  // Jobs run so far (tests).
  int jobs() const { return jobs_; }

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> job_;
  std::exception_ptr error_;
  bool busy_ = false;
  bool stop_ = false;
  // Mirrors of busy_ and of a waiting job, read while spinning without
  // the mutex; the mutex-held fields decide.
  std::atomic<bool> busy_hint_{false};
  std::atomic<bool> job_hint_{false};
  int jobs_ = 0;
  std::thread thread_;
};

}  // namespace dorvex
