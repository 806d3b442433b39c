#include "sync/transfer_worker.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace dorvex {

TransferWorker::~TransferWorker() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !busy_; });
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

void TransferWorker::Start(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (busy_)
      throw std::logic_error("TransferWorker: a job is still running");
    job_ = std::move(job);
    error_ = nullptr;
    busy_ = true;
    woken_ = false;
    ++jobs_;
  }
  if (!thread_.joinable())
    thread_ = std::thread([this] { Loop(); });
  wake_.notify_all();
}

bool TransferWorker::Wait(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !busy_ || woken_; });
  woken_ = false;
  return !busy_;
}

void TransferWorker::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void TransferWorker::Finish() {
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    error = std::exchange(error_, nullptr);
  }
  if (error)
    std::rethrow_exception(error);
}

void TransferWorker::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || (busy_ && job_); });
    if (stop_)
      return;
    std::function<void()> job = std::move(job_);
    job_ = nullptr;
    lock.unlock();
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      error = std::current_exception();
    }
    // The job's captures go before the waiting thread hears it is done.
    job = nullptr;
    lock.lock();
    error_ = error;
    busy_ = false;
    wake_.notify_all();
  }
}

}  // namespace dorvex
