// The worker of the module transfers: one thread for the whole update pass,
// started at the first job. A pass hands it one job, the whole list of
// modules to fetch, and the interface thread sleeps until the job is done,
// the job asks for it (a module worth showing has started), or its slice
// is over; nobody spins.
#pragma once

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
  // Waits at most `ms` milliseconds, or until the job calls Wake; true when
  // the job has finished.
  bool Wait(int ms);
  // From the job: ends the caller's current Wait early.
  void Wake();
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
  bool woken_ = false;
  int jobs_ = 0;
  std::thread thread_;
};

}  // namespace dorvex
